#include "library/FileMD5HashCreateWithPath.h"
#include "platform/settings/AppPaths.h"
#include "removal/QVRemoveDefaults.h"
#include "removal/QVRemoveStarter.h"

#include <QApplication>
#include <QMainWindow>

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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    prepareContentHashing(); // once, on the main thread, before any worker hashes
    QApplication::setOrganizationDomain(QStringLiteral("velmora.org"));
    QApplication::setDesktopFileName(platform::bundleIdentifier());
    registerRemovalDefaults();
    // The results open their removal sheet through the removal layer.
    QVRemoveStarter::registerRemovalStarter();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velmora"));
    window.resize(800, 500);
    window.show();
    return app.exec();
}
