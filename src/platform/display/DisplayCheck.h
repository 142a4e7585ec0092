#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// Whether the GUI can start, asked before QGuiApplication is made: when no
// platform plugin that Qt tries can start, Qt aborts the process instead of
// returning an error.
class DisplayCheck
{
public:
    // The command-line options that choose the platform (Qt's -platform,
    // -platformpluginpath and -display); empty when not given.
    struct Choice
    {
        QString platform;
        QString platformPluginPath;
        QString display;
    };

    // The probes of the platforms, swapped out by tests.
    struct Probes
    {
        // A platform plugin answering to name (lower case) can be found.
        std::function<bool(const QString &name)> pluginExists;
        // Empty when an X server accepts a connection on display (as DISPLAY
        // names it), else the reason.
        std::function<QString(const QString &display)> connectX11;
        // The same for a Wayland compositor on display (WAYLAND_DISPLAY; empty: the default).
        std::function<QString(const QString &display)> connectWayland;
    };

    // The platforms Qt tries, in its order, each as "name" or "name:arguments":
    // the -platform option, else QT_QPA_PLATFORM, else Wayland when the
    // session has it, then X11.
    static QStringList platformCandidates(const QString &platformOption, const QProcessEnvironment &env);

    // Empty when one of the platforms Qt tries can start; else one line that
    // says why none can.
    static QString problem(const Choice &choice, const QProcessEnvironment &env, const Probes &probes);
    static QString problem(const Choice &choice, const QProcessEnvironment &env);

    // The probes of this machine: Qt's plugin folders, libxcb and libwayland-client.
    static Probes systemProbes(const QString &platformPluginPath, const QProcessEnvironment &env);
};

} // namespace platform
