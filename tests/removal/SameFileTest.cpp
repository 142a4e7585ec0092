// A copy leaves its place only when a kept copy is another file: one file
// reached by two paths (a bind mount, a hard link, a folder reached through
// a symbolic link) is never removed as its own duplicate.
#include "ByteNames.h"
#include "RemovalTestSupport.h"

#include "library/QVCriteriaKeys.h"
#include "platform/PathBytes.h"
#include "platform/volumes/Volumes.h"

#include <QFile>

#include <sys/mount.h>
#include <unistd.h>

using namespace removaltest;

namespace {

// Sets up a kept and a marked path that lead either to one file or to two equal files, and runs
// removals over them. One file must survive at both paths and be reported as another name, while a
// real copy must go, which shows that the check does not simply refuse everything. layout() builds
// the pair, choicesFor() turns a pass into choices, and the tables cross the two. Bind mounts are
// listed in m_mounts and must be undone before the tree is cleaned up. The last two tests look at
// the byte check alone and at names that are not UTF-8.
enum class Kind { BindMount, HardLink, LinkedFolder, RealCopy };
enum class Pass { Trash, TrashWithLinks, Move, MoveWithLinks, Delete, DeleteWithLinks };

const char *nameOf(Kind kind)
{
    switch (kind) {
    case Kind::BindMount:
        return "bind mount";
    case Kind::HardLink:
        return "hard link";
    case Kind::LinkedFolder:
        return "folder through a link";
    case Kind::RealCopy:
        return "real copy";
    }
    // Reached only by a value outside the enum. Without a default case, a compiler can warn when a
    // new kind has no name.
    return "";
}

const char *nameOf(Pass pass)
{
    switch (pass) {
    case Pass::Trash:
        return "trash";
    case Pass::TrashWithLinks:
        return "trash, hard links";
    case Pass::Move:
        return "move";
    case Pass::MoveWithLinks:
        return "move, hard links";
    case Pass::Delete:
        return "delete for good";
    case Pass::DeleteWithLinks:
        return "delete for good, hard links";
    }
    return "";
}

// Unset, empty and "0" mean that a layout which cannot be made is passed over. Any other value,
// even "no", turns it into a failure.
bool mustNotSkip()
{
    const QByteArray value = qgetenv("VELMORA_REQUIRE_UNPRIVILEGED");
    return !value.isEmpty() && value != "0";
}

class SameFileTest : public RemovalTest
{
protected:
    void SetUp() override
    {
        RemovalTest::SetUp();
        m_net = tree.createDir(QStringLiteral("net"));
        // Its files are deleted for good once the user said so.
        mountFromServer(m_net);
        // The user's trash folder on this volume is a symbolic link, which may not be used, so the
        // volume counts as having no Trash. Nothing in this fixture creates the link's target.
        ASSERT_TRUE(QFile::link(tree.path(QStringLiteral("elsewhere")),
                                m_net + QStringLiteral("/.Trash-") + QString::number(::getuid())));
    }
    void TearDown() override
    {
        // Newest first, so that a mount lying on an earlier one goes before it. This has to happen
        // before the tree is cleaned up: a mounted folder cannot be removed, and a recursive
        // delete would reach the real files through it. MNT_DETACH works even while something
        // still uses the mount.
        for (auto point = m_mounts.rbegin(); point != m_mounts.rend(); ++point)
            ::umount2(platform::bytesOfPath(*point).constData(), MNT_DETACH);
        platform::Volumes::setSharedForTesting(nullptr);
        RemovalTest::TearDown();
    }

    // base/real/b1.bin, and base/view/b1.bin as the kind has it. False when
    // the kind cannot be made here (a bind mount takes root).
    bool layout(Kind kind, const QString &base, const QByteArray &data)
    {
        const QString real = tree.createFile(base + QStringLiteral("/real/b1.bin"), data);
        const QString realFolder = tree.path(base + QStringLiteral("/real"));
        const QString view = tree.path(base + QStringLiteral("/view"));
        switch (kind) {
        case Kind::BindMount:
            QDir().mkpath(view);
            if (::mount(platform::bytesOfPath(realFolder).constData(), platform::bytesOfPath(view).constData(), nullptr,
                        MS_BIND, nullptr)
                != 0)
                return false;
            // Listed only once the mount has succeeded, so that the clean-up does not try to
            // unmount a plain folder.
            m_mounts.append(view);
            return true;
        case Kind::HardLink:
            QDir().mkpath(view);
            return ::link(platform::bytesOfPath(real).constData(), platform::bytesOfPath(view + "/b1.bin").constData())
                   == 0;
        case Kind::LinkedFolder:
            // Here the folder is the link and b1.bin is an ordinary file behind it, so looking at
            // the last path component alone would not reveal it.
            return QFile::link(realFolder, view);
        case Kind::RealCopy:
            tree.createFile(base + QStringLiteral("/view/b1.bin"), data);
            return true;
        }
        return false;
    }

    QVRemoveChoices choicesFor(Pass pass, const QString &dest) const
    {
        // Delete and DeleteWithLinks get the same choices as the Trash passes. What makes them
        // delete is the place of the files, under net/, together with the queued answer.
        QVRemoveChoices choices = pass == Pass::Move || pass == Pass::MoveWithLinks ? moveTo(dest) : trash();
        choices.isCreateAlias =
            pass == Pass::TrashWithLinks || pass == Pass::MoveWithLinks || pass == Pass::DeleteWithLinks;
        return choices;
    }

    QString m_net;
    QStringList m_mounts;
};

TEST_F(SameFileTest, OneFileAtTwoPathsStaysAndIsToldInEveryPass)
{
    const QByteArray data(27 * 1024 + 10, 'b');
    int number = 0;
    // Two criteria, four kinds and six passes make 48 rows.
    for (const bool content : {true, false})
        for (const Kind kind : {Kind::BindMount, Kind::HardLink, Kind::LinkedFolder, Kind::RealCopy})
            for (const Pass pass : {Pass::Trash, Pass::TrashWithLinks, Pass::Move, Pass::MoveWithLinks, Pass::Delete,
                                    Pass::DeleteWithLinks}) {
                SCOPED_TRACE(testing::Message() << nameOf(kind) << ", " << nameOf(pass) << ", content " << content);
                freshWorld();
                if (content)
                    source->setCriteria(
                        {{criteriakeys::kIsContent, true},
                         {criteriakeys::kContentStruct, QVariantMap{{criteriakeys::kIsCompareContent, true}}}});
                else
                    source->setCriteria({{criteriakeys::kIsName, true}, {criteriakeys::kIsSize, true}});
                const bool deletes = pass == Pass::Delete || pass == Pass::DeleteWithLinks;
                // Deleted for good on the volume without a Trash, after the question's "Delete All".
                const QString base = (deletes ? QStringLiteral("net/") : QString()) + QString::number(++number);
                if (!layout(kind, base, data)) {
                    // A bind mount needs root, so an ordinary run goes on to the next row. FAIL()
                    // ends the whole test instead, when the environment asks for that.
                    if (mustNotSkip())
                        FAIL() << "cannot make a " << nameOf(kind) << " (root is needed for a bind mount)";
                    continue;
                }
                // Queued after freshWorld(), which would have thrown the answer away with the old
                // presenter.
                if (deletes)
                    alerts->enqueueAnswer(1001);
                const QString realPath = tree.path(base + QStringLiteral("/real/b1.bin"));
                const QString viewPath = tree.path(base + QStringLiteral("/view/b1.bin"));
                const QVFoundItemPtr kept = itemAt(realPath, 1, false);
                const QVFoundItemPtr marked = itemAt(viewPath, 1, true);
                // Lies beside the row's folder, "5-dest" next to "5", and is made in every pass so
                // that it can be checked for strays even when nothing should move.
                const QString dest = tree.createDir(base + QStringLiteral("-dest"));

                const auto engine = run(choicesFor(pass, dest));

                const bool oneFile = kind != Kind::RealCopy;
                EXPECT_EQ(testenv::contents(realPath), data) << "the kept copy is untouched";
                EXPECT_EQ(engine->otherNameCount(), oneFile ? 1u : 0u);
                if (oneFile) {
                    EXPECT_EQ(testenv::contents(viewPath), data) << "one file stays at both paths";
                    EXPECT_FALSE(marked->isRemoved());
                    EXPECT_TRUE(trashed().isEmpty()) << trashed().join(u',').toStdString();
                    EXPECT_TRUE(engine->removedArray().empty());
                    EXPECT_TRUE(testenv::namesIn(dest).isEmpty()) << testenv::namesIn(dest).join(u',').toStdString();
                    EXPECT_EQ(testenv::statOf(realPath).st_ino, testenv::statOf(viewPath).st_ino);
                    // Said once, in the summary, in its own words.
                    bool said = false;
                    for (const QVRemove::SummaryLine &line : engine->summaryLines())
                        said |= line.count == 1 && QLatin1String(line.singularKey) == QLatin1String("other_name_sing");
                    EXPECT_TRUE(said);
                    // In the deletion passes the old presenter may already hold the question, so a
                    // new one is put in to receive nothing but the summary's alert.
                    alerts = std::make_shared<platform::RecordingAlertPresenter>();
                    platform::setCurrentAlertPresenter(alerts);
                    engine->showErrors();
                    EXPECT_EQ(alertTitles(), QStringList{errorText("other_name_sing")});
                } else if (pass == Pass::TrashWithLinks || pass == Pass::MoveWithLinks || pass == Pass::DeleteWithLinks) {
                    // The copy began with an inode of its own, so equal numbers now mean that its
                    // path was replaced by a link.
                    EXPECT_EQ(testenv::statOf(realPath).st_ino, testenv::statOf(viewPath).st_ino)
                        << "a hard link of the kept copy took the copy's place";
                    if (pass == Pass::TrashWithLinks) {
                        EXPECT_EQ(trashed(), QStringList{QStringLiteral("b1.bin")});
                    }
                } else {
                    EXPECT_FALSE(testenv::exists(viewPath)) << "a real copy goes";
                    if (pass == Pass::Trash) {
                        EXPECT_EQ(trashed(), QStringList{QStringLiteral("b1.bin")});
                    }
                    if (pass == Pass::Move) {
                        EXPECT_EQ(testenv::namesIn(dest), QStringList{QStringLiteral("b1.bin")});
                    }
                }
                // If the lookup answered with the key itself, the comparison of alert titles would
                // match without any real wording behind it.
                EXPECT_NE(errorText("other_name_sing"), QStringLiteral("other_name_sing"));
                // Unmounted at the end of each row and then forgotten, so that TearDown does not
                // try again. If the test ends early, TearDown does this work.
                for (auto point = m_mounts.rbegin(); point != m_mounts.rend(); ++point)
                    ::umount2(platform::bytesOfPath(*point).constData(), MNT_DETACH);
                m_mounts.clear();
            }
}

// The check compares the bytes of another file only: a kept path that names
// the copy's own file gives no proof, however equal its bytes.
TEST_F(SameFileTest, TheByteCheckNeverTakesAFileForItsOwnCopy)
{
    const QString path = tree.createFile(QStringLiteral("a/x"), "xxxx");
    const QString twin = tree.createFile(QStringLiteral("b/x"), "xxxx");
    // a/x and a/y are one inode, while b/x is a separate file with the same four bytes.
    const QString link = tree.path(QStringLiteral("a/y"));
    ASSERT_EQ(::link(platform::bytesOfPath(path).constData(), platform::bytesOfPath(link).constData()), 0);
    using Verdict = QVKeptCopyCheck::Verdict;
    EXPECT_EQ(QVKeptCopyCheck::compare(path, {link}, {}).verdict, Verdict::SameFile);
    // The twin comes first and would give Same by itself, yet one other name in the list decides
    // the verdict.
    EXPECT_EQ(QVKeptCopyCheck::compare(path, {twin, link}, {}).verdict, Verdict::SameFile)
        << "another name of it stays whatever is done with this one";
    EXPECT_EQ(QVKeptCopyCheck::compare(path, {twin}, {}).verdict, Verdict::Same);

    // Taken later: a kept path that became another name of the copy since its check.
    QVKeptCopyCheck check({{path, {twin}}}, {}, 1);
    // The twin's bytes are the same before and after the swap. Only its identity has changed, so
    // the answer at the time of taking cannot rest on content alone.
    ASSERT_TRUE(QFile::remove(twin));
    ASSERT_EQ(::link(platform::bytesOfPath(path).constData(), platform::bytesOfPath(twin).constData()), 0);
    EXPECT_EQ(check.take(0, path).verdict, Verdict::SameFile);
}

// The same for names that are not UTF-8: a hard link and a folder reached
// through a link are still one file, compared on the bytes of their paths.
TEST_F(SameFileTest, OneFileAtTwoPathsStaysWhateverTheBytesOfItsNames)
{
    using namespace bytenames;
    const QByteArray data(4096 + 7, 'c');
    int number = 0;
    for (const Kind kind : {Kind::HardLink, Kind::LinkedFolder, Kind::RealCopy})
        for (const Pass pass : {Pass::Trash, Pass::Move}) {
            SCOPED_TRACE(testing::Message() << nameOf(kind) << ", " << nameOf(pass));
            freshWorld();
            source->setCriteria({{criteriakeys::kIsContent, true},
                                 {criteriakeys::kContentStruct, QVariantMap{{criteriakeys::kIsCompareContent, true}}}});
            // Paths are built as bytes and used with system calls, so that no conversion to text
            // can alter a name.
            const QByteArray base = platform::bytesOfPath(tree.root()) + '/' + QByteArray::number(++number);
            // A lone 0xE9 before '.' or '/' is an incomplete UTF-8 sequence, and 0xFF never occurs
            // in UTF-8. The character after each escape must not be a hex digit, or the compiler
            // would read it as part of the number.
            const QByteArray real = base + "/dir-\xe9/caf\xe9.bin";
            const QByteArray view = base + "/view-\xff/caf\xe9.bin";
            ASSERT_TRUE(makeFileAt(real, data));
            // Needs the row's folder to exist, so the real file is made first. The linked-folder
            // row removes this folder again, because the symbolic link takes its name.
            ASSERT_EQ(::mkdir((base + "/view-\xff").constData(), 0755), 0);
            if (kind == Kind::HardLink)
                ASSERT_EQ(::link(real.constData(), view.constData()), 0);
            else if (kind == Kind::RealCopy)
                ASSERT_TRUE(makeFileAt(view, data));
            else
                ASSERT_EQ(::rmdir((base + "/view-\xff").constData()) == 0
                              && ::symlink((base + "/dir-\xe9").constData(), (base + "/view-\xff").constData()) == 0,
                          true);
            itemAt(platform::pathFromBytes(real), 1, false);
            const QVFoundItemPtr marked = itemAt(platform::pathFromBytes(view), 1, true);
            const QByteArray dest = base + "/dest";
            ASSERT_EQ(::mkdir(dest.constData(), 0755), 0);

            const auto engine = run(pass == Pass::Move ? moveTo(platform::pathFromBytes(dest)) : trash());

            const bool oneFile = kind != Kind::RealCopy;
            EXPECT_EQ(contentsAt(real), data) << "the kept copy is untouched";
            EXPECT_EQ(engine->otherNameCount(), oneFile ? 1u : 0u);
            // Only the real copy may be marked as removed, and only its path may be gone; the
            // other kinds keep both.
            EXPECT_EQ(marked->isRemoved(), !oneFile);
            EXPECT_EQ(existsAt(view), oneFile);
            // The name must arrive with its 0xE9 byte unchanged, neither re-encoded nor replaced.
            const QList<QByteArray> moved = namesAt(pass == Pass::Move ? dest : platform::bytesOfPath(trashFiles()));
            EXPECT_EQ(moved, oneFile ? QList<QByteArray>() : QList<QByteArray>{"caf\xe9.bin"});
        }
}

} // namespace
