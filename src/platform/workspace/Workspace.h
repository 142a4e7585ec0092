#pragma once

#include "platform/notifications/NotificationCenter.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace platform {

// The workspace's notices of applications starting and quitting, posted on the
// workspace's own notification centre, always on the main thread. The user
// info carries the application's bundle identifier under both keys.
inline constexpr char kWorkspaceDidLaunchApplicationNotification[] = "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr char kWorkspaceDidTerminateApplicationNotification[] = "NSWorkspaceDidTerminateApplicationNotification";
inline constexpr char kApplicationBundleIdentifierKey[] = "NSApplicationBundleIdentifier";
inline constexpr char kWorkspaceApplicationKey[] = "NSWorkspaceApplicationKey";

// Either notice, object the workspace: the identifier under both keys.
struct WorkspaceApplicationNotice
{
    QString bundleIdentifier;
    QString workspaceApplication;
    static constexpr auto fields()
    {
        return noticeFields(
            field(&WorkspaceApplicationNotice::bundleIdentifier, noticeName(kApplicationBundleIdentifierKey)),
            field(&WorkspaceApplicationNotice::workspaceApplication, noticeName(kWorkspaceApplicationKey)));
    }
};
struct WorkspaceDidLaunchApplication : WorkspaceApplicationNotice
{
    static constexpr QLatin1String kName = noticeName(kWorkspaceDidLaunchApplicationNotification);
};
struct WorkspaceDidTerminateApplication : WorkspaceApplicationNotice
{
    static constexpr QLatin1String kName = noticeName(kWorkspaceDidTerminateApplicationNotification);
};

struct RunningApplication
{
    QString bundleIdentifier;
    QString name;
    qint64 processIdentifier = 0;
};

// What the windows ask of the desktop: open, reveal, start a program, beep,
// and the applications that run. Main thread, except the running-application
// queries, which any thread may make.
//
// Linux keeps no list of running applications by bundle identifier, so the
// registry below starts empty and changes only through noteApplication...()
// (the tests' fake drives it); the notices follow each change.
class Workspace
{
public:
    virtual ~Workspace();

    // Opens a file or web URL with the user's default application; answers
    // whether it could be handed on.
    virtual bool openURL(const QUrl &url) = 0;
    // Shows the files in the file manager, selected together. Answers whether
    // the request was handed on (the file manager may still fail later; the
    // real workspace then opens the folders instead).
    virtual bool activateFileViewerSelectingURLs(const QList<QUrl> &urls) = 0;
    // Opens the file at path with the program `application` (a path, or a
    // name found on PATH), the file's absolute path its only argument; never
    // through a shell. deactivate is kept for the callers' sake: Linux desktops
    // decide the focus themselves.
    virtual bool openFile(const QString &path, const QString &application, bool deactivate = true) = 0;
    // Starts program with these arguments, each passed as it is, never
    // through a shell; answers whether it started.
    virtual bool startProgram(const QString &program, const QStringList &arguments) = 0;
    virtual void beep() = 0;

    // The launch and quit notices.
    NotificationCenter &notificationCenter() { return m_center; }

    QList<RunningApplication> runningApplications() const;
    QList<RunningApplication> runningApplicationsWithBundleIdentifier(const QString &bundleIdentifier) const;
    // Record a start or a quit and post its notice on the main thread (at once
    // when called there, else queued). A quit of an application that is not
    // listed changes nothing and posts nothing.
    void noteApplicationLaunched(const RunningApplication &application);
    void noteApplicationTerminated(const QString &bundleIdentifier);

protected:
    // Expires with the workspace: queued work checks it before touching it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

private:
    template<class Notice>
    void postNotice(const QString &bundleIdentifier);

    NotificationCenter m_center;
    mutable QMutex m_mutex;
    QList<RunningApplication> m_running;
};

// The workspace every window uses: a DesktopWorkspace unless replaced.
std::shared_ptr<Workspace> sharedWorkspace();
// Replaces it (null restores the desktop one) and answers the previous one.
std::shared_ptr<Workspace> setSharedWorkspace(std::shared_ptr<Workspace> workspace);

} // namespace platform
