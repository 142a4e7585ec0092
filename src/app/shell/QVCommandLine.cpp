/*
 * Walks the arguments once from left to right and stops at the first that settles the outcome:
 * help, version or an error. If none does, the action stays Run, and the result carries the three
 * Qt values the program reads itself. The tables below decide whether an option stands alone,
 * takes the next argument or may carry its value after an equals sign. The usage and version texts
 * are only built here; the caller prints them.
 */
#include "app/shell/QVCommandLine.h"

namespace {

// Qt's options, read by QGuiApplication, QApplication and the X11 plugin.
const QStringList kQtOptionsWithValue = {QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
                                         QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
                                         QStringLiteral("qwindowgeometry"), QStringLiteral("geometry"),
                                         QStringLiteral("qwindowicon"),     QStringLiteral("icon"),
                                         QStringLiteral("qwindowtitle"),    QStringLiteral("title"),
                                         QStringLiteral("display"),         QStringLiteral("name"),
                                         QStringLiteral("visual"),          QStringLiteral("session"),
                                         QStringLiteral("style"),           QStringLiteral("stylesheet")};
// These take no value, so the argument after one is parsed as an option of its own.
const QStringList kQtFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                              QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("testability")};
// The options Qt also reads as -name=value.
const QStringList kQtOptionsWithEquals = {QStringLiteral("style"), QStringLiteral("stylesheet"),
                                          QStringLiteral("qmljsdebugger")};

} // namespace

// The first deciding argument wins: "--help --bogus" shows the help, "--bogus --help" is a usage
// error.
QVCommandLine QVCommandLine::parse(const QStringList &arguments)
{
    QVCommandLine line;
    // Returns a copy of line, so values read before the error stay in the result.
    auto fail = [&line](const QString &error) {
        line.m_action = Action::UsageError;
        line.m_error = error;
        return line;
    };
    // Index 0 is the program's name; an empty list or the name alone gives Run.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help") || argument == QLatin1String("-help")) {
            line.m_action = Action::ShowHelp;
            return line;
        }
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            line.m_action = Action::ShowVersion;
            return line;
        }
        // An empty argument ends here too, as it has no leading dash.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            return fail(QStringLiteral("unexpected argument '%1'").arg(argument));
        // Qt reads -name and --name alike.
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        // "-style=fusion" has its equals sign at 5, which leaves "style" to look up. "-=x" has it
        // at 0 and is refused further down as unknown; "-platform=xcb" is refused here, since
        // platform takes its value only as the next argument.
        if (equals > 0) {
            if (!kQtOptionsWithEquals.contains(name.left(equals)))
                return fail(QStringLiteral("unknown option '%1'").arg(argument));
            continue;
        }
        if (kQtFlags.contains(name))
            continue;
        if (!kQtOptionsWithValue.contains(name))
            return fail(QStringLiteral("unknown option '%1'").arg(argument));
        if (i + 1 >= arguments.size())
            return fail(QStringLiteral("the option '%1' needs a value").arg(argument));
        // Stepping i past the value keeps it from being read as an option: in "-title --help" the
        // help text is a title. A repeated option keeps its last value.
        const QString &value = arguments.at(++i);
        if (name == QLatin1String("platform"))
            line.m_platform = value;
        else if (name == QLatin1String("platformpluginpath"))
            line.m_platformPluginPath = value;
        else if (name == QLatin1String("display"))
            line.m_display = value;
    }
    return line;
}

QString QVCommandLine::usage()
{
    return QStringLiteral("Usage: velmora [--help | --version] [Qt options]\n"
                          "Finds duplicate files in the folders you choose and keeps a live index of each.\n"
                          "\n"
                          "  -h, --help     show this help and exit\n"
                          "  -v, --version  show the version and exit\n"
                          "\n"
                          "Qt's own options (-platform NAME, -display DISPLAY, -style NAME, -session ID, ...)\n"
                          "are passed on. Velmora needs a desktop session (X11 or Wayland).\n");
}

QString QVCommandLine::versionText(const QString &version)
{
    return QStringLiteral("Velmora %1\n").arg(version);
}
