#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

// The page view of the web information window, as QVWebPromo uses it: load
// a page, say when it has loaded (or failed), and ask before each
// navigation. A real engine implements it; logic tests use a fake.
//
// Its user agent is "Velmora_promo"; it keeps no history (no going back or
// forward), no cache and no cookies.
class QVWebPromoView
{
public:
    enum class Navigation { Allow, OpenInBrowser, Refuse };

    static constexpr char kUserAgent[] = "Velmora_promo";

    virtual ~QVWebPromoView() = default;

    // The view's widget; the window it is put in takes it over.
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;

    // Set by QVWebPromo; the view calls them on the main thread.
    std::function<void(bool ok)> finished;
    std::function<Navigation(const QUrl &url, bool isMainFrame)> navigationPolicy;

    // Only main-frame navigations to the base's scheme, host and port stay
    // in the view; other http and https links go to the browser; every
    // other scheme (file:, data:, javascript:...) is refused outright.
    static Navigation decidePolicy(const QUrl &url, bool isMainFrame, const QUrl &base);
};
