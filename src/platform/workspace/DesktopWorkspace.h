#pragma once

#include "platform/workspace/Workspace.h"

#include <QDBusMessage>
#include <QStringList>

#include <functional>

namespace platform {

// The workspace of a freedesktop.org desktop.
// - open: QDesktopServices (the desktop's default application);
// - reveal: org.freedesktop.FileManager1 ShowItems(file URIs, "") on the
//   session bus, answered asynchronously; without a session bus, or when the
//   call fails, the folders that hold the files are opened instead;
// - open with an application: the program started detached with an argument
//   list, never a shell string;
// - beep: QApplication::beep().
// What it does to the outside goes through Effects, so tests see what it
// would send without starting anything.
class DesktopWorkspace : public Workspace
{
public:
    struct Effects
    {
        std::function<bool(const QUrl &url)> openUrl;
        // Sends the call; done(ok) runs later on the main thread. Answers false
        // when the call could not be sent at all (no session bus).
        std::function<bool(const QDBusMessage &call, std::function<void(bool ok)> done)> callDBus;
        std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
        std::function<void()> beep;
    };
    // The effects of the real desktop.
    static Effects desktopEffects();

    DesktopWorkspace();
    explicit DesktopWorkspace(Effects effects);

    bool openURL(const QUrl &url) override;
    bool activateFileViewerSelectingURLs(const QList<QUrl> &urls) override;
    bool openFile(const QString &path, const QString &application, bool deactivate = true) override;
    bool startProgram(const QString &program, const QStringList &arguments) override;
    void beep() override;

    // The ShowItems call for these files: the file URIs and an empty startup id.
    static QDBusMessage showItemsMessage(const QList<QUrl> &urls);
    // The folders that hold the files, each once, in the files' order.
    static QList<QUrl> parentFolders(const QList<QUrl> &urls);

private:
    void openParentFolders(const QList<QUrl> &urls);

    Effects m_effects;
};

} // namespace platform
