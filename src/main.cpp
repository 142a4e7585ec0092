#include "app/commercial/webengine/QVWebEngineView.h"
#include "app/shell/QVApplicationParts.h"
#include "app/shell/QVSingleInstance.h"
#include "app/shell/QVTerminationSignals.h"
#include "app/shell/QVVelmoraDelegate.h"
#include "library/interface/QVImageCatalog.h"
#include "platform/settings/AppPaths.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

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
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("velmora.org"));
    QApplication::setDesktopFileName(platform::bundleIdentifier());
    QApplication::setWindowIcon(QVImageCatalog::applicationIcon());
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

    QVApplicationParts::installProcessParts();
    QVVelmoraDelegate::setWebPromoViewFactory(&QVWebEngineView::make);

    QVVelmoraDelegate delegate;
    const QVApplicationParts parts(delegate);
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
