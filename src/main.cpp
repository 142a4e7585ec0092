#include "app/commercial/webengine/QVWebEngineView.h"
#include "app/shell/QVApplicationParts.h"
#include "app/shell/QVCommandLine.h"
#include "app/shell/QVSingleInstance.h"
#include "app/shell/QVTerminationSignals.h"
#include "app/shell/QVVelmoraDelegate.h"
#include "library/interface/QVImageCatalog.h"
#include "platform/display/DisplayCheck.h"
#include "platform/settings/AppPaths.h"
#include "platform/threads/ProcessLifetime.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    // First: every thread of the program is joined before anything made
    // below it, or any static, is destroyed.
    platform::ProcessLifetime lifetime;

    // Read before any application object: --help and --version need no
    // display and must not touch the settings.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QVCommandLine commandLine = QVCommandLine::parse(arguments);
    switch (commandLine.action()) {
    case QVCommandLine::Action::ShowHelp:
        std::fputs(qPrintable(QVCommandLine::usage()), stdout);
        return EXIT_SUCCESS;
    case QVCommandLine::Action::ShowVersion:
        std::fputs(qPrintable(QVCommandLine::versionText(QStringLiteral(VELMORA_VERSION))), stdout);
        return EXIT_SUCCESS;
    case QVCommandLine::Action::UsageError:
        // 2, as for a wrong call of a command-line tool; 1 says the call was
        // right and the program could not run.
        std::fprintf(stderr, "velmora: %s\n%s", qPrintable(commandLine.error()), qPrintable(QVCommandLine::usage()));
        return 2;
    case QVCommandLine::Action::Run:
        break;
    }

    // Without a platform that can start QApplication aborts; say why instead.
    const QString displayProblem =
        platform::DisplayCheck::problem({commandLine.platform(), commandLine.platformPluginPath(), commandLine.display()},
                                        QProcessEnvironment::systemEnvironment());
    if (!displayProblem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(displayProblem));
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
    // The delegate and the parts outlive the end of the work: a job still
    // running may reach them.
    return lifetime.end(app.exec());
}
