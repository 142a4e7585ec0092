/*
 * Wraps the web engine's view, page and profile behind the interface QVWebPromo drives. The widget
 * owns the page and the profile, and the page reports load results and asks about navigations
 * through a plain pointer to the QVWebPromoView. Once the widget sits in a window, either side may
 * be destroyed first, so detach() cuts that pointer and a QPointer notices a deleted widget.
 */
#include "app/commercial/webengine/QVWebEngineView.h"

#include <QCoreApplication>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

class PromoPage : public QWebEnginePage
{
public:
    // The profile passed to the base is not a parent: the page has none, and ~PromoWebView() must
    // delete it.
    PromoPage(QWebEngineProfile *profile, QVWebPromoView *owner) : QWebEnginePage(profile), m_owner(owner)
    {
        // The page never gets to keep an exception for a bad certificate.
        connect(this, &QWebEnginePage::certificateError, this,
                [](QWebEngineCertificateError error) { error.rejectCertificate(); });
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            history()->clear(); // no going back or forward
            if (m_owner && m_owner->finished)
                m_owner->finished(ok);
        });
    }

    // After this no load result is reported and each navigation the page is asked about is
    // refused.
    void detach() { m_owner = nullptr; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // Without a policy nothing leaves the page that was asked for.
        if (!m_owner || !m_owner->navigationPolicy)
            return false;
        // OpenInBrowser is a refusal here as well, since the policy has already handed the address
        // to the browser.
        return m_owner->navigationPolicy(url, isMainFrame) == QVWebPromoView::Navigation::Allow;
    }

    // Null means no page for a new window, so links or scripts that ask for one open nothing.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    QVWebPromoView *m_owner;
};

// Deletes the page before its profile, as the engine requires.
class PromoWebView : public QWebEngineView
{
public:
    explicit PromoWebView(QVWebPromoView *owner) : m_profile(new QWebEngineProfile) // no storage name: off the record
    {
        m_profile->setHttpUserAgent(QString::fromLatin1(QVWebPromoView::kUserAgent));
        m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings *settings = m_profile->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        QObject::connect(m_profile, &QWebEngineProfile::downloadRequested, m_profile,
                         [](QWebEngineDownloadRequest *download) { download->cancel(); });
        m_page = new PromoPage(m_profile, owner);
        setPage(m_page);
        setContextMenuPolicy(Qt::NoContextMenu);
        setAccessibleName(QStringLiteral("Velmora information"));
    }

    // Detached first, so nothing during the teardown calls the owner. The view then lets go of the
    // page, because the base destructor still runs after the page is deleted.
    ~PromoWebView() override
    {
        m_page->detach();
        setPage(nullptr);
        delete m_page;
        delete m_profile;
    }

    void detach() { m_page->detach(); }

private:
    QWebEngineProfile *m_profile;
    PromoPage *m_page;
};

} // namespace

// The page only stores this pointer; the two callbacks are set later and tested before each call.
QVWebEngineView::QVWebEngineView() : m_view(new PromoWebView(this))
{
}

QVWebEngineView::~QVWebEngineView()
{
    // The window may keep the widget a little longer; it must not call back.
    if (m_view) {
        static_cast<PromoWebView *>(m_view.data())->detach();
        // A widget with a parent is deleted by that parent; one never put in a window has no other
        // owner. The cast above holds because m_view is only ever set to a PromoWebView.
        if (!m_view->parent())
            delete m_view;
    }
}

// Null once the window has deleted the widget.
QWidget *QVWebEngineView::widget()
{
    return m_view;
}

void QVWebEngineView::load(const QUrl &url)
{
    if (m_view)
        m_view->load(url);
}

std::unique_ptr<QVWebPromoView> QVWebEngineView::make()
{
    return std::make_unique<QVWebEngineView>();
}

void QVWebEngineView::prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QWebEngineView *QVWebEngineView::engineView() const
{
    return m_view;
}
