/*
 * Checks what the workspace asks of the desktop without touching it. DesktopWorkspace gets its
 * outside effects as functions; SentEffects supplies ones that record every request and keep each
 * D-Bus answer back until the test gives it. A reveal can thus be followed from the ShowItems call
 * through success, failure or a missing bus to the folders opened instead. Other tests follow file
 * names that are not UTF-8 into URLs and program arguments. The last two use RecordingWorkspace,
 * for its launch and quit notices and as the shared instance that tests run with.
 */
#include "ByteNamedFiles.h"
#include "TestEnv.h"

#include "platform/threads/MainThread.h"
#include "platform/workspace/DesktopWorkspace.h"
#include "platform/workspace/FileUrls.h"
#include "platform/workspace/RecordingWorkspace.h"

#include <QDBusMessage>
#include <QDir>

#include <gtest/gtest.h>

#include <thread>

using platform::DesktopWorkspace;

namespace {

// What a DesktopWorkspace sent out, with the D-Bus answer scripted.
struct SentEffects
{
    QList<QUrl> opened;
    QList<QDBusMessage> calls;
    // The reply callbacks, in step with calls: entry i answers call i. Nothing runs them until a
    // test does, which lets it act between request and reply.
    QList<std::function<void(bool)>> pending;
    QList<QPair<QString, QStringList>> started;
    int beeps = 0;
    bool busConnected = true;

    // The functions hold a pointer to this object, so it must stay in place and outlive every use
    // of the workspace built from them. That is why the tests declare it first.
    DesktopWorkspace::Effects effects()
    {
        DesktopWorkspace::Effects e;
        e.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        e.callDBus = [this](const QDBusMessage &call, std::function<void(bool)> done) {
            // With no bus, the request is neither recorded nor answered: done is dropped without
            // being run. The false return is all the workspace has to go on for its fallback. The
            // flag is read at each call.
            if (!busConnected)
                return false;
            calls.append(call);
            pending.append(std::move(done));
            return true;
        };
        e.startDetached = [this](const QString &program, const QStringList &arguments) {
            started.append({program, arguments});
            return true;
        };
        e.beep = [this] { ++beeps; };
        return e;
    }
};

QUrl file(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

TEST(WorkspaceTest, RevealSendsShowItemsWithTheFileURIsAndAnEmptyStartupId)
{
    SentEffects sent;
    DesktopWorkspace workspace(sent.effects());
    ASSERT_TRUE(workspace.activateFileViewerSelectingURLs({file(QStringLiteral("/home/u/a b.jpg")),
                                                           file(QStringLiteral("/home/u/100%.txt")),
                                                           QUrl(QStringLiteral("https://example.org/x"))}));
    // Both files travel in a single call, not one call per file.
    ASSERT_EQ(sent.calls.size(), 1);
    const QDBusMessage &call = sent.calls.first();
    EXPECT_EQ(call.service(), QStringLiteral("org.freedesktop.FileManager1"));
    EXPECT_EQ(call.path(), QStringLiteral("/org/freedesktop/FileManager1"));
    EXPECT_EQ(call.interface(), QStringLiteral("org.freedesktop.FileManager1"));
    EXPECT_EQ(call.member(), QStringLiteral("ShowItems"));
    ASSERT_EQ(call.arguments().size(), 2);
    // Encoded URIs; the web URL is no file and is left out.
    EXPECT_EQ(call.arguments().at(0).toStringList(),
              (QStringList{QStringLiteral("file:///home/u/a%20b.jpg"), QStringLiteral("file:///home/u/100%25.txt")}));
    EXPECT_EQ(call.arguments().at(1).toString(), QString());
    EXPECT_TRUE(sent.opened.isEmpty());
    // The file manager reports success, so the folder fallback must stay unused.
    sent.pending.first()(true);
    EXPECT_TRUE(sent.opened.isEmpty());
}

TEST(WorkspaceTest, RevealOpensTheFoldersWhenTheFileManagerFailsOrThereIsNoBus)
{
    const QList<QUrl> files{file(QStringLiteral("/a/one")), file(QStringLiteral("/b/two")),
                            file(QStringLiteral("/a/three"))};
    // Three files lie in two folders: /a is opened once although it holds two of them, and the
    // folders come in the order in which they first appear.
    const QList<QUrl> folders{file(QStringLiteral("/a")), file(QStringLiteral("/b"))};
    {
        SentEffects sent;
        DesktopWorkspace workspace(sent.effects());
        ASSERT_TRUE(workspace.activateFileViewerSelectingURLs(files));
        ASSERT_EQ(sent.pending.size(), 1);
        // The request was accepted, so the fallback can start only with this failed reply; it has
        // opened both folders by the time the callback returns.
        sent.pending.first()(false);
        EXPECT_EQ(sent.opened, folders);
    }
    {
        SentEffects sent;
        sent.busConnected = false;
        DesktopWorkspace workspace(sent.effects());
        ASSERT_TRUE(workspace.activateFileViewerSelectingURLs(files));
        // No reply will come here, so the folders are already opened when the reveal call returns.
        EXPECT_EQ(sent.opened, folders);
    }
    {
        SentEffects sent;
        DesktopWorkspace workspace(sent.effects());
        // Once the web URL is left out no file remains, and the call answers false before it
        // reaches the bus.
        EXPECT_FALSE(workspace.activateFileViewerSelectingURLs({QUrl(QStringLiteral("https://example.org"))}));
        EXPECT_TRUE(sent.calls.isEmpty());
        EXPECT_TRUE(sent.opened.isEmpty());
    }
}

TEST(WorkspaceTest, AFailedRevealAnsweredAfterTheWorkspaceIsGoneOpensNothing)
{
    SentEffects sent;
    auto workspace = std::make_unique<DesktopWorkspace>(sent.effects());
    workspace->activateFileViewerSelectingURLs({file(QStringLiteral("/a/one"))});
    // The workspace goes while its reply is still outstanding. The callback lives on in
    // sent.pending and is run below, so it must notice that its workspace is gone before it uses
    // it.
    workspace.reset();
    sent.pending.first()(false);
    EXPECT_TRUE(sent.opened.isEmpty());
}

TEST(WorkspaceTest, OpenFileStartsTheProgramWithThePathAsItsOneArgument)
{
    SentEffects sent;
    DesktopWorkspace workspace(sent.effects());
    struct Case
    {
        QString path;
        QString argument;
    };
    const QString cwd = QDir::currentPath();
    // The first two names are full of shell characters. They must arrive unchanged as one list
    // element, with no quoting added and no splitting at spaces, as no shell is to read them.
    const Case cases[] = {
        {QStringLiteral("/tmp/export; rm -rf ~.plist"), QStringLiteral("/tmp/export; rm -rf ~.plist")},
        {QStringLiteral("/tmp/$(touch x) 'q'.txt"), QStringLiteral("/tmp/$(touch x) 'q'.txt")},
        // A relative name that looks like an option reaches the program as a path.
        {QStringLiteral("-rf"), cwd + QStringLiteral("/-rf")},
    };
    for (const Case &c : cases) {
        // All cases share one recorder, so it is emptied to keep the count of one true for each.
        sent.started.clear();
        ASSERT_TRUE(workspace.openFile(c.path, QStringLiteral("/usr/bin/companion"))) << qPrintable(c.path);
        ASSERT_EQ(sent.started.size(), 1);
        EXPECT_EQ(sent.started.first().first, QStringLiteral("/usr/bin/companion"));
        EXPECT_EQ(sent.started.first().second, QStringList{c.argument});
    }
    sent.started.clear();
    // An empty path or an empty program name is refused before anything is started.
    EXPECT_FALSE(workspace.openFile(QString(), QStringLiteral("/usr/bin/companion")));
    EXPECT_FALSE(workspace.openFile(QStringLiteral("/tmp/x"), QString()));
    EXPECT_TRUE(sent.started.isEmpty());
}

// Another program reads a file URL's path as percent-encoded bytes: the URL
// of a name that is not UTF-8 must name those bytes, not the UTF-8 of the
// escapes the program holds them as.
TEST(WorkspaceTest, FileUrlsHandedOutNameTheFilesBytes)
{
    const QString folder = testenv::home();
    const QByteArray folderBytes = platform::bytesOfPath(folder);
    // What the receiver finds at the URL it was handed.
    const auto target = [](const QString &uri) {
        EXPECT_TRUE(uri.startsWith(QLatin1String("file:///"))) << qPrintable(uri);
        return QByteArray::fromPercentEncoding(uri.mid(7).toLatin1());
    };
    for (const bytenames::Name &name : bytenames::kNames) {
        SCOPED_TRACE(name.what);
        const QString path = bytenames::createFile(folder, name.relative, "x");
        const QByteArray bytes = folderBytes + '/' + name.relative;
        // Cut at the last slash of the whole path, because a relative name may itself contain
        // folders.
        const QByteArray folderOfFile = bytes.left(bytes.lastIndexOf('/'));
        const QUrl held = QUrl::fromLocalFile(path); // the program's own form
        // The slash is exempt from encoding, so it still separates folders; other bytes outside
        // the unreserved set become %XX.
        EXPECT_EQ(platform::outgoingFileUrl(path).toEncoded(), "file://" + bytes.toPercentEncoding("/"));
        EXPECT_EQ(platform::outgoingUrl(held), platform::outgoingFileUrl(path));
        if (!platform::hasEscapedBytes(path)) {
            EXPECT_EQ(platform::outgoingFileUrl(path), held) << "a valid name's URL is as it always was";
        }
        // Both forms give the path back.
        EXPECT_EQ(platform::pathOfFileUrl(held), path);
        EXPECT_EQ(platform::pathOfFileUrl(platform::outgoingFileUrl(path)), path);

        // A new recorder for each name, so the counts below start from zero.
        SentEffects sent;
        DesktopWorkspace workspace(sent.effects());
        ASSERT_TRUE(workspace.openURL(held));
        ASSERT_EQ(sent.opened.size(), 1);
        EXPECT_EQ(target(QString::fromLatin1(sent.opened.first().toEncoded())), bytes);
        EXPECT_TRUE(bytenames::existsAt(bytes));

        ASSERT_TRUE(workspace.activateFileViewerSelectingURLs({held}));
        ASSERT_EQ(sent.calls.size(), 1);
        const QStringList uris = sent.calls.first().arguments().at(0).toStringList();
        ASSERT_EQ(uris.size(), 1);
        EXPECT_EQ(target(uris.first()), bytes);
        // The file manager failed: the folder that holds the file is opened.
        sent.pending.first()(false);
        // The first entry came from openURL above, the second from the failed reveal.
        ASSERT_EQ(sent.opened.size(), 2);
        EXPECT_EQ(target(QString::fromLatin1(sent.opened.last().toEncoded())), folderOfFile);
        EXPECT_TRUE(bytenames::existsAt(folderOfFile));
    }
    // A URL read from outside (a drop, the portal) names the bytes too.
    EXPECT_EQ(platform::bytesOfPath(platform::pathOfFileUrl(QUrl::fromEncoded("file:///tmp/caf%E9.bin"))),
              QByteArray("/tmp/caf\xe9.bin"));
    // C3 A9 is valid UTF-8 and decodes to a plain é, and %20 to a space. The lone E9 above is not
    // valid, and has to survive as that very byte.
    EXPECT_EQ(platform::pathOfFileUrl(QUrl::fromEncoded("file:///tmp/caf%C3%A9%20x.bin")),
              QStringLiteral(u"/tmp/café x.bin"));
    // A URL that is not a file's has no path, and the answer is an empty string.
    EXPECT_EQ(platform::pathOfFileUrl(QUrl(QStringLiteral("https://example.org/x"))), QString());
}

// A program gets its arguments as UTF-8 (QProcess): a path that is not
// UTF-8 would reach another file, so it is refused and the caller tells it.
TEST(WorkspaceTest, AProgramIsNeverHandedAPathThatWouldNameAnotherFile)
{
    SentEffects sent;
    DesktopWorkspace workspace(sent.effects());
    const QString latin1 = platform::pathFromBytes("/tmp/caf\xe9.bin");
    EXPECT_FALSE(workspace.openFile(latin1, QStringLiteral("/usr/bin/companion")));
    // The refusal covers the whole argument list: one such path among valid arguments is enough to
    // keep the program from starting.
    EXPECT_FALSE(workspace.startProgram(QStringLiteral("/usr/bin/companion"), {QStringLiteral("--open"), latin1}));
    EXPECT_TRUE(sent.started.isEmpty());
    // The same visible name in valid UTF-8 is accepted, so it is the undecodable byte that causes
    // the refusal and not the accent.
    EXPECT_TRUE(workspace.openFile(QStringLiteral(u"/tmp/café.bin"), QStringLiteral("/usr/bin/companion")));
    EXPECT_EQ(sent.started.size(), 1);
}

TEST(WorkspaceTest, OpenAndBeepGoToTheDesktop)
{
    SentEffects sent;
    DesktopWorkspace workspace(sent.effects());
    EXPECT_TRUE(workspace.openURL(QUrl(QStringLiteral("https://example.org/page"))));
    // An empty URL answers false and never reaches the desktop, as the list below shows.
    EXPECT_FALSE(workspace.openURL(QUrl()));
    EXPECT_EQ(sent.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/page"))});
    workspace.beep();
    EXPECT_EQ(sent.beeps, 1);
}

TEST(WorkspaceTest, LaunchAndQuitNoticesReachObserversOnTheMainThread)
{
    platform::RecordingWorkspace workspace;
    QStringList seen;
    bool allOnMain = true;
    // With an empty name and no sender given, this one observer hears both the launch and the quit
    // notice.
    workspace.notificationCenter().addObserver(QString(), nullptr, [&](const platform::Notification &notice) {
        allOnMain = allOnMain && platform::isMainThread();
        seen.append(notice.name() + QLatin1Char(' ')
                    + notice.userInfo().value(QString::fromLatin1(platform::kApplicationBundleIdentifierKey)).toString()
                    + QLatin1Char(' ')
                    + notice.userInfo().value(QString::fromLatin1(platform::kWorkspaceApplicationKey)).toString());
    });
    workspace.noteApplicationLaunched({QStringLiteral("com.apple.Photos"), QStringLiteral("Photos"), 42});
    EXPECT_EQ(workspace.runningApplicationsWithBundleIdentifier(QStringLiteral("com.apple.Photos")).size(), 1);
    // A quit of an application that is not listed posts nothing.
    workspace.noteApplicationTerminated(QStringLiteral("com.apple.iTunes"));
    // The quit is reported from another thread, while the observer has to run on the main one. The
    // main thread is blocked in join until the worker ends, so the notice can arrive only
    // afterwards, during the wait below.
    std::thread worker([&] { workspace.noteApplicationTerminated(QStringLiteral("com.apple.Photos")); });
    worker.join();
    ASSERT_TRUE(testenv::waitFor([&] { return seen.size() == 2; }));
    EXPECT_TRUE(allOnMain);
    // The exact list also proves that the quit of the unlisted application added no entry.
    EXPECT_EQ(seen,
              (QStringList{
                  QStringLiteral("NSWorkspaceDidLaunchApplicationNotification com.apple.Photos com.apple.Photos"),
                  QStringLiteral("NSWorkspaceDidTerminateApplicationNotification com.apple.Photos com.apple.Photos")}));
    EXPECT_TRUE(workspace.runningApplications().isEmpty());
}

TEST(WorkspaceTest, TestsRunWithARecordingWorkspaceThatRecordsEveryCall)
{
    auto recording = std::dynamic_pointer_cast<platform::RecordingWorkspace>(platform::sharedWorkspace());
    ASSERT_TRUE(recording);
    // From here on the recorder answers false; the calls must be recorded all the same.
    recording->setAnswer(false);
    EXPECT_FALSE(platform::sharedWorkspace()->openURL(QUrl(QStringLiteral("https://example.org"))));
    platform::sharedWorkspace()->activateFileViewerSelectingURLs({file(QStringLiteral("/a/b"))});
    platform::sharedWorkspace()->openFile(QStringLiteral("/a/b"), QStringLiteral("viewer"), false);
    platform::sharedWorkspace()->beep();
    // The comparison is with the full list, so the shared recorder must hold no earlier calls when
    // this test begins.
    EXPECT_EQ(recording->operations(), (QStringList{QStringLiteral("openURL"), QStringLiteral("reveal"),
                                                    QStringLiteral("openFile"), QStringLiteral("beep")}));
    const auto calls = recording->calls();
    EXPECT_EQ(calls.at(2).arguments, (QVariantList{QStringLiteral("/a/b"), QStringLiteral("viewer"), false}));
    // A reveal is stored with its URLs as one list in the first argument, hence the two steps to
    // reach the first URL.
    EXPECT_EQ(calls.at(1).arguments.first().toList().first().toUrl(), file(QStringLiteral("/a/b")));
}
