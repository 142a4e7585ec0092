#pragma once

#include <QString>
#include <QStringList>

// The program's command line, read before the application object is made,
// so that --help and --version need no display and touch no settings. Qt's
// own options (-platform, -display, -style, -session, ...) are let through
// for the application object to take.
class QVCommandLine
{
public:
    enum class Action { Run, ShowHelp, ShowVersion, UsageError };

    // arguments as main receives them, the program's name first.
    static QVCommandLine parse(const QStringList &arguments);

    Action action() const { return m_action; }
    // The reason of a UsageError.
    QString error() const { return m_error; }
    // The values of Qt's -platform, -platformpluginpath and -display, empty when not given.
    QString platform() const { return m_platform; }
    QString platformPluginPath() const { return m_platformPluginPath; }
    QString display() const { return m_display; }

    static QString usage();
    static QString versionText(const QString &version);

private:
    Action m_action = Action::Run;
    QString m_error;
    QString m_platform;
    QString m_platformPluginPath;
    QString m_display;
};
