/*
 * Sorts a navigation by scheme, origin and frame; a subframe navigation is refused even within the
 * base's own origin.
 */
#include "app/commercial/QVWebPromoView.h"

QVWebPromoView::Navigation QVWebPromoView::decidePolicy(const QUrl &url, bool isMainFrame, const QUrl &base)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return Navigation::Refuse;
    // Ports are compared with the scheme's default filled in, so https without a port equals https
    // with port 443.
    const bool sameOrigin = scheme == base.scheme().toLower() && url.host().compare(base.host(), Qt::CaseInsensitive) == 0
                            && url.port(scheme == QLatin1String("https") ? 443 : 80)
                                   == base.port(scheme == QLatin1String("https") ? 443 : 80);
    if (sameOrigin)
        return isMainFrame ? Navigation::Allow : Navigation::Refuse;
    return isMainFrame ? Navigation::OpenInBrowser : Navigation::Refuse;
}
