/*
 * Finds out whether one of the platforms Qt would try can start, and words the reasons when none
 * can. problem() puts the candidates to the probes in order and returns at the first that passes;
 * otherwise it joins the reasons gathered into one sentence. The built-in probes look up plugin
 * keys on disk and open a trial connection through client libraries resolved at run time. From
 * problem() and the connection probes, an empty string means success.
 */
#include "platform/display/DisplayCheck.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QLibraryInfo>
#include <QPluginLoader>

#include <memory>
#include <optional>

namespace platform {

namespace {

// "XCB:arg" gives "xcb": the case is folded because the plugin keys it is compared with are
// lowered too.
QString baseName(const QString &candidate)
{
    return candidate.section(QLatin1Char(':'), 0, 0).toLower();
}

// The keys of the platform plugins in the folders Qt searches.
QStringList platformPluginKeys(const QStringList &folders)
{
    QStringList keys;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QString &file : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            // Reads the plugin's metadata without loading it.
            const QPluginLoader loader(dir.filePath(file));
            // A .so that is no Qt plugin has empty metadata, so the lookups end in an empty array
            // and add no key.
            const QJsonArray names =
                loader.metaData().value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray();
            for (const auto &name : names)
                keys << name.toString().toLower();
        }
    }
    return keys;
}

QString connectX11(const QString &display)
{
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    // Version 1 asks for libxcb.so.1, the runtime library's name. Resolving it here turns a
    // missing library into a reason instead of a program that cannot be loaded.
    QLibrary xcb(QStringLiteral("xcb"), 1);
    const auto connect = reinterpret_cast<Connect>(xcb.resolve("xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(xcb.resolve("xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(xcb.resolve("xcb_disconnect"));
    if (!connect || !hasError || !disconnect)
        return QStringLiteral("the X11 library libxcb cannot be loaded (%1)").arg(xcb.errorString());
    int screen = 0;
    const QByteArray name = display.toLocal8Bit();
    // xcb_connect does not return null on failure: the error is kept in the connection object, so
    // hasError() has to be asked, and a failed connection still needs disconnect().
    void *connection = connect(name.constData(), &screen);
    const bool failed = hasError(connection) != 0;
    disconnect(connection);
    if (failed)
        return QStringLiteral("no X server accepts a connection on DISPLAY=%1").arg(display);
    return {};
}

QString connectWayland(const QString &display)
{
    using Connect = void *(*)(const char *);
    using Roundtrip = int (*)(void *);
    using Disconnect = void (*)(void *);
    QLibrary wayland(QStringLiteral("wayland-client"), 0);
    const auto connect = reinterpret_cast<Connect>(wayland.resolve("wl_display_connect"));
    const auto roundtrip = reinterpret_cast<Roundtrip>(wayland.resolve("wl_display_roundtrip"));
    const auto disconnect = reinterpret_cast<Disconnect>(wayland.resolve("wl_display_disconnect"));
    if (!connect || !roundtrip || !disconnect)
        return QStringLiteral("the Wayland library libwayland-client cannot be loaded (%1)").arg(wayland.errorString());
    const QByteArray name = display.toLocal8Bit();
    // Null lets libwayland pick its default; an empty string would be taken as a socket name. A
    // failure here is a null pointer, which leaves nothing to disconnect.
    void *connection = connect(display.isEmpty() ? nullptr : name.constData());
    const QString shown = display.isEmpty() ? QStringLiteral("wayland-0") : display;
    if (!connection)
        return QStringLiteral("no Wayland compositor accepts a connection on WAYLAND_DISPLAY=%1").arg(shown);
    // A socket nobody serves accepts and then hangs up: only an answer counts.
    const bool answered = roundtrip(connection) >= 0;
    disconnect(connection);
    if (!answered)
        return QStringLiteral("the Wayland compositor on WAYLAND_DISPLAY=%1 does not answer").arg(shown);
    return {};
}

} // namespace

QStringList DisplayCheck::platformCandidates(const QString &platformOption, const QProcessEnvironment &env)
{
    QString names = platformOption;
    if (names.isEmpty())
        names = env.value(QStringLiteral("QT_QPA_PLATFORM"));
    // "wayland;xcb" gives two candidates. A lone ";" is not empty but gives none, which problem()
    // words separately.
    if (!names.isEmpty())
        return names.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Qt's own order when nothing is chosen: Wayland first where the session
    // has it, then X11, which is also the default.
    QStringList order;
    // A WAYLAND_DISPLAY that is set but empty still counts, hence contains().
    if (env.contains(QStringLiteral("WAYLAND_DISPLAY"))
        || env.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland"))
        order << QStringLiteral("wayland");
    order << QStringLiteral("xcb");
    return order;
}

QString DisplayCheck::problem(const Choice &choice, const QProcessEnvironment &env, const Probes &probes)
{
    const QStringList candidates = platformCandidates(choice.platform, env);
    const bool chosen = !choice.platform.isEmpty() || !env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty();
    const QString x11Display = choice.display.isEmpty() ? env.value(QStringLiteral("DISPLAY")) : choice.display;
    const QString waylandDisplay = env.value(QStringLiteral("WAYLAND_DISPLAY"));
    // With XDG_SESSION_TYPE=wayland the candidates are wayland and xcb, so this shortcut is passed
    // over and the probes give their reasons, even when neither display variable is set.
    if (!chosen && x11Display.isEmpty() && !env.contains(QStringLiteral("WAYLAND_DISPLAY"))
        && candidates == QStringList{QStringLiteral("xcb")})
        return QStringLiteral("Velmora needs a desktop session: no DISPLAY or WAYLAND_DISPLAY is set.");

    QStringList reasons;
    for (const QString &candidate : candidates) {
        const QString name = baseName(candidate);
        QString reason;
        // The prefix also covers names such as wayland-egl. The plugin comes first, since a
        // compositor that answers is of no use without it.
        if (name.startsWith(QLatin1String("wayland"))) {
            if (!probes.pluginExists(name))
                reason = QStringLiteral("Wayland needs Qt's Wayland platform plugin (Debian package qt6-wayland)");
            else
                reason = probes.connectWayland(waylandDisplay);
        } else if (!probes.pluginExists(name)) {
            reason = QStringLiteral("Qt has no platform plugin \"%1\"").arg(name);
        } else if (name == QLatin1String("xcb")) {
            // For any other platform, such as offscreen, an existing plugin is enough: reason
            // stays empty and the candidate passes.
            reason = x11Display.isEmpty() ? QStringLiteral("DISPLAY is not set") : probes.connectX11(x11Display);
        }
        if (reason.isEmpty())
            return {};
        if (!reasons.contains(reason))
            reasons << reason;
    }
    // Only an empty candidate list gets here without a reason, as each pass of the loop either
    // returns or leaves one.
    if (reasons.isEmpty())
        reasons << QStringLiteral("no platform is named");
    return QStringLiteral("Velmora needs a desktop session: %1.").arg(reasons.join(QStringLiteral("; ")));
}

QString DisplayCheck::problem(const Choice &choice, const QProcessEnvironment &env)
{
    return problem(choice, env, systemProbes(choice.platformPluginPath, env));
}

DisplayCheck::Probes DisplayCheck::systemProbes(const QString &platformPluginPath, const QProcessEnvironment &env)
{
    // The folders Qt's platform factory searches: the plugin path given, then
    // the platforms folder below each library path.
    QStringList folders;
    // The option wins over the variable. This folder is searched as it stands, while the later
    // ones get /platforms appended: QT_PLUGIN_PATH=/a:/b adds /a/platforms and /b/platforms.
    const QString given =
        platformPluginPath.isEmpty() ? env.value(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH")) : platformPluginPath;
    if (!given.isEmpty())
        folders << given;
    for (const QString &path : env.value(QStringLiteral("QT_PLUGIN_PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << path + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");

    // Shared, so that copies of the probe use one list. The optional tells "not searched yet" from
    // "nothing found", so the folders are read at most once, on the first question.
    auto keys = std::make_shared<std::optional<QStringList>>();
    Probes probes;
    probes.pluginExists = [folders, keys](const QString &name) {
        if (!*keys)
            *keys = platformPluginKeys(folders);
        return (*keys)->contains(name);
    };
    probes.connectX11 = &connectX11;
    probes.connectWayland = [env](const QString &display) {
        // libwayland would print its own complaint about this.
        const bool runtimeFolder = env.value(QStringLiteral("XDG_RUNTIME_DIR")).startsWith(QLatin1Char('/'));
        // An absolute display path needs no runtime folder; a bare name such as wayland-1 is
        // looked up below it. A relative XDG_RUNTIME_DIR is treated like an unset one.
        if (!display.startsWith(QLatin1Char('/')) && !runtimeFolder)
            return QStringLiteral("XDG_RUNTIME_DIR is not set, so no Wayland compositor can be found");
        return connectWayland(display);
    };
    return probes;
}

} // namespace platform
