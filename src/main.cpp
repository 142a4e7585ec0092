#include "app/commercial/webengine/QVWebEngineView.h"
#include "app/content/QVMainContentViewCntrl.h"
#include "app/content/QVPreviewQuickLookPanel.h"
#include "app/content/QVQuickLookPanel.h"
#include "app/interface/QVInterfaceCntrl.h"
#include "app/interface/QVMainWindow.h"
#include "app/interface/QVWindowCntrl.h"
#include "app/shell/QVSingleInstance.h"
#include "app/sourcelist/QVSourceListMainViews.h"
#include "app/shell/QVTerminationSignals.h"
#include "app/shell/QVVelmoraDelegate.h"
#include "library/FileMD5HashCreateWithPath.h"
#include "library/apps/LibraryAppsScriptBridge.h"
#include "platform/quicklook/PreviewRenderer.h"
#include "platform/settings/AppPaths.h"
#include "removal/QVRemoveDefaults.h"
#include "removal/restore/QVRestoreRemovedFiles.h"
#include "removal/sheet/QVRemoveCntrl.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultTableView.h"
#include "sources/list/QVSourceListHost.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// What the source list asks of the application: the removal flag and the
// dropping of the pane of a source whose volume went away.
class ApplicationSourceListHost : public QVSourceListHost
{
public:
    explicit ApplicationSourceListHost(QVVelmoraDelegate &delegate) : m_delegate(delegate) {}

    bool isRemoving() const override { return m_delegate.isRemoving(); }
    void dropContentPaneOfSource(const std::shared_ptr<QVSourceItem> &record) override
    {
        QVInterfaceCntrl *interface = m_delegate.interfaceCntrl();
        QVWindowCntrl *window = interface ? interface->windowController() : nullptr;
        if (window && window->contentCntrl() && record)
            window->contentCntrl()->dropPaneOf(record.get());
    }

private:
    QVVelmoraDelegate &m_delegate;
};

} // namespace

int main(int argc, char **argv)
{
    // Without a display QApplication aborts; say what is needed instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Velmora needs a desktop session: no DISPLAY or WAYLAND_DISPLAY is set.\n");
        return EXIT_FAILURE;
    }

    QVWebEngineView::prepareApplication(); // before the application is made
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationDomain(QStringLiteral("velmora.org"));
    QApplication::setDesktopFileName(platform::bundleIdentifier());
    // A tray application lives on when its window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    // One registry per settings and databases: a second start brings the
    // running one forward and ends.
    QVSingleInstance instance;
    if (!instance.acquire()) {
        if (!instance.sendShow())
            std::fprintf(stderr, "Velmora is already running.\n");
        return EXIT_SUCCESS;
    }

    prepareContentHashing(); // once, on the main thread, before any worker hashes
    registerRemovalDefaults();
    platform::PreviewRenderer::installAllocationLimit();
    // The results open their removal sheet through the removal layer.
    registerRemoveSheet();
    // The engine hands every session's records to the undo and restore controller.
    QVRestoreRemovedFiles::install();
    QVResultListCntrl::registerListFactory();
    installLibraryAppsScriptBridge();
    setCurrentQuickLookPanel(std::make_shared<QVPreviewQuickLookPanel>());
    QVVelmoraDelegate::setWebPromoViewFactory(&QVWebEngineView::make);

    QVVelmoraDelegate delegate;
    installSourceListMainViews(
        [&delegate]() -> std::shared_ptr<QVSourcesCntrl> {
            QVInterfaceCntrl *interface = delegate.interfaceCntrl();
            return interface ? interface->sourcesCntrl() : nullptr;
        },
        std::make_shared<ApplicationSourceListHost>(delegate));
    QVTerminationSignals signals_;
    signals_.install();
    // A signal stops, saves and exits without the question.
    QObject::connect(&signals_, &QVTerminationSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.terminateWithoutQuestion(); });
    QObject::connect(&instance, &QVSingleInstance::showRequested, &delegate, &QVVelmoraDelegate::showMainInterface);
    // Start-up runs inside the event loop.
    QTimer::singleShot(0, &delegate, &QVVelmoraDelegate::applicationDidFinishLaunching);
    return app.exec();
}
