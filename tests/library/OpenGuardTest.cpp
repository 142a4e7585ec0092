/*
 * Checks which files may be handed to the desktop to open and which are merely shown in their
 * folder because opening them could start a program. The verdict tests build small files with
 * chosen content, name and mode, then ask for a verdict on each path. The opening tests swap in a
 * recording workspace and alert presenter, pass a list of paths and compare the recorded calls.
 * Opening finishes through a callback, so these tests must run the queued main calls until it
 * arrives.
 */
#include "library/QVOpenGuard.h"
#include "TestEnv.h"

#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/PathBytes.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/RecordingWorkspace.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Verdict = QVOpenGuard::Verdict;

// The length is given because the bytes contain zeros, at which a plain C string would end. The
// literal is split after \x7f since the E that follows is a hex digit and would be read as part of
// the escape.
const QByteArray kElfHead = QByteArray("\x7f"
                                       "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                                       16);
const QByteArray kPngHead = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

class OpenGuardTest : public testing::Test
{
protected:
    QString make(const char *name, const QByteArray &data, mode_t mode = 0644)
    {
        const QString path = tree.createFile(QString::fromUtf8(name), data);
        // The mode is set after creation, as chmod is not reduced by the umask and gives exactly
        // the bits asked for.
        EXPECT_EQ(::chmod(platform::bytesOfPath(path).constData(), mode), 0) << name;
        return path;
    }
    QString link(const char *name, const QString &target)
    {
        const QString path = tree.path(QString::fromUtf8(name));
        // symlink does not need its target to exist, which lets the same helper make a dangling
        // link.
        EXPECT_EQ(::symlink(platform::bytesOfPath(target).constData(), platform::bytesOfPath(path).constData()), 0);
        return path;
    }

    testenv::TempTree tree;
};

// Adds nothing to its base; it gives the test that needs an ordinary user a suite name of its own.
class OpenGuardAsUserTest : public OpenGuardTest
{
};

TEST_F(OpenGuardTest, FilesThatCouldRunAProgramAreRevealed)
{
    // The script and the desktop entry are made ahead of the table because the links in it point
    // at them.
    const QString script = make("run.sh", "#!/bin/sh\necho hi\n", 0755);
    const QString entry = make("app.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n");
    struct Case
    {
        const char *what;
        QString path;
        Verdict verdict;
    };
    // Any one sign is enough to reveal a file: an execute bit for anyone, telling content, or a
    // telling name. A picture's name does not outweigh "MZ" at the start, and links are judged by
    // their target. Mode 0641 gives the execute bit to others alone. A dangling link is revealed
    // because the link itself exists, while a path with nothing there is Missing.
    const Case cases[] = {
        {"an executable script", script, Verdict::Reveal},
        {"a script without the execute bit", make("notes.txt", "#!/usr/bin/python3\nprint(1)\n"), Verdict::Reveal},
        {"a desktop entry", entry, Verdict::Reveal},
        {"a desktop entry by content, under another name, after comments",
         make("readme.txt", "# made by hand\n\n[Desktop Entry]\nExec=xterm\n"), Verdict::Reveal},
        {"a desktop entry whose name is upper-case", make("APP.DESKTOP", "hello"), Verdict::Reveal},
        {"an ELF binary without the execute bit", make("tool", kElfHead), Verdict::Reveal},
        {"an ELF binary with the execute bit", make("tool-x", kElfHead, 0755), Verdict::Reveal},
        {"an execute bit for others only", make("other-x.txt", "text", 0641), Verdict::Reveal},
        {"a Windows program", make("setup.exe", "MZ\x90\0"), Verdict::Reveal},
        {"a Windows program under a picture's name", make("photo.jpg", "MZ\x90\0"), Verdict::Reveal},
        {"a Java archive", make("game.jar", "PK\x03\x04"), Verdict::Reveal},
        {"a picture with the execute bit (as on FAT volumes)", make("fat.png", kPngHead, 0755), Verdict::Reveal},
        {"a link with a picture's name to the executable script", link("photo.png", script), Verdict::Reveal},
        {"a link with a plain name to the desktop entry", link("readme", entry), Verdict::Reveal},
        {"a dangling link", link("gone-link.txt", tree.path("nothing")), Verdict::Reveal},
        {"a plain text", make("plain.txt", "hello\nworld\n"), Verdict::Open},
        {"a picture", make("picture.png", kPngHead), Verdict::Open},
        {"an empty file", make("empty", ""), Verdict::Open},
        {"a text that only mentions a desktop entry", make("doc.txt", "see [Desktop Entry] below\n"), Verdict::Open},
        {"a folder", tree.createDir("folder"), Verdict::Open},
        {"nothing there", tree.path("missing.txt"), Verdict::Missing},
        {"no path", QString(), Verdict::Missing},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVOpenGuard::verdictForPath(c.path), c.verdict) << c.what;
}

// Opening a FIFO for reading blocks until someone writes to it, so the file type has to be known
// before the content is read. Otherwise this test would hang.
TEST_F(OpenGuardTest, AFifoIsRevealedWithoutWaitingForAWriter)
{
    const QString fifo = tree.path("pipe");
    ASSERT_EQ(::mkfifo(platform::bytesOfPath(fifo).constData(), 0644), 0);
    EXPECT_EQ(QVOpenGuard::verdictForPath(fifo), Verdict::Reveal);
}

TEST_F(OpenGuardAsUserTest, AFileThatCannotBeReadIsRevealed)
{
    // Root can read files whatever their mode, so the files below would not be unreadable for it.
    TESTENV_REQUIRE_ORDINARY_USER();
    const QString text = make("secret.txt", "hello", 0);
    // Mode 0111 lets the file be run but not read, so its content cannot be examined.
    const QString program = make("secret-tool", kElfHead, 0111);
    // Makes sure that the file really is unreadable before the verdict is judged.
    ASSERT_NE(::access(platform::bytesOfPath(text).constData(), R_OK), 0);
    EXPECT_EQ(QVOpenGuard::verdictForPath(text), Verdict::Reveal);
    EXPECT_EQ(QVOpenGuard::verdictForPath(program), Verdict::Reveal);
}

class OpenGuardOpenTest : public OpenGuardTest
{
protected:
    // Both replacements are process-wide, so the earlier objects are kept for TearDown to put
    // back.
    void SetUp() override
    {
        previousWorkspace = platform::setSharedWorkspace(workspace);
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
    }
    void TearDown() override
    {
        platform::setSharedWorkspace(previousWorkspace);
        platform::setCurrentAlertPresenter(previousAlerts);
    }
    // The callback sets a local flag, and the wait runs queued main calls in slices of 20 ms until
    // it is set or ten seconds pass. A failed ASSERT here leaves this helper, not the test that
    // called it.
    void openAndWait(const QStringList &paths)
    {
        bool done = false;
        QVOpenGuard::openFiles(paths, [&] { done = true; });
        ASSERT_TRUE(testenv::waitFor(
            [&] {
                testenv::runQueuedMainCalls(std::chrono::milliseconds(20));
                return done;
            },
            std::chrono::seconds(10)));
    }

    // The fixture keeps the recorder under its own type so that tests can read the calls, while
    // the code under test sees a plain Workspace.
    std::shared_ptr<platform::RecordingWorkspace> workspace = std::make_shared<platform::RecordingWorkspace>();
    std::shared_ptr<platform::RecordingAlertPresenter> alerts = std::make_shared<platform::RecordingAlertPresenter>();
    std::shared_ptr<platform::Workspace> previousWorkspace;
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
};

TEST_F(OpenGuardOpenTest, OpensTheSafeFilesInOrderAndRevealsTheOthersTogether)
{
    const QString text = make("a.txt", "hello");
    const QString script = make("b.sh", "#!/bin/sh\n", 0755);
    const QString picture = make("c.png", kPngHead);
    const QString entry = make("d.desktop", "[Desktop Entry]\n");
    const QString gone = tree.path("gone.txt");
    // The kinds are mixed on purpose, so that the recorded order shows how they are sorted out.
    openAndWait({text, script, gone, picture, entry});

    // The openable files go first, one call each in the order given, and a single reveal then
    // covers both others. ASSERT is used because the calls are indexed next.
    ASSERT_EQ(workspace->operations(), (QStringList{"openURL", "openURL", "reveal"}));
    EXPECT_EQ(workspace->calls()[0].arguments.value(0).toUrl(), QUrl::fromLocalFile(text));
    EXPECT_EQ(workspace->calls()[1].arguments.value(0).toUrl(), QUrl::fromLocalFile(picture));
    EXPECT_EQ(workspace->revealedFileNames(), (QStringList{"b.sh", "d.desktop"}));
    // The file that is gone is told, not passed over.
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_TRUE(alerts->requests()[0].title.contains(gone));
}

TEST_F(OpenGuardOpenTest, AFileTheDesktopWouldNotTakeIsTold)
{
    const QString text = make("a.txt", "hello");
    // Makes the workspace report failure, while the call itself is still recorded.
    workspace->setAnswer(false);
    openAndWait({text});
    EXPECT_EQ(workspace->operations(), QStringList{"openURL"});
    ASSERT_EQ(alerts->requests().size(), 1);
    // The expected title is built from the same table entry and path, so the check does not depend
    // on the wording.
    EXPECT_EQ(alerts->requests()[0].title,
              platform::fillPlaceholders(
                  platform::localizedString(QStringLiteral("cant_open_url"), QStringLiteral("Errors")), {text}));
}

} // namespace
