// The whole road through the application as the program assembles it: a
// folder dropped onto the first-run view, switched on, its groups listed and
// marked, the marked copies removed to the Trash and restored, moved to a
// folder and brought back by Edit > Undo, then the source removed with the
// Delete key and brought back by Edit > Undo without hashing anything again.
#include "ShellTestSupport.h"
#include "../../sources/SourcesWatchingSupport.h"
#include "../sourcelist/SourceListWidgetSupport.h"

#include "app/content/QVContentViewCntrl.h"
#include "app/content/QVMainContentViewCntrl.h"
#include "app/content/QVQuickLookPanel.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "library/interface/QVThemeImageSwitchButton.h"
#include "library/interface/ScriptedOpenPanel.h"
#include "platform/settings/StringTables.h"
#include "platform/undo/UndoManager.h"
#include "removal/QVRemoveStarter.h"
#include "removal/QVUndoRecords.h"
#include "removal/restore/QVRestoreRemovedFiles.h"
#include "removal/restore/QVRestoreWindowCntrl.h"
#include "removal/sheet/QVRemoveCntrl.h"
#include "removal/sheet/RecordingUserNotifier.h"
#include "removal/sheet/UserNotifier.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVResultTableView.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/list/QVFirstViewCntrl.h"
#include "sources/list/QVSourceDropView.h"
#include "sources/list/QVSourceTableCellView.h"
#include "sources/list/QVSourceTableModel.h"
#include "sources/list/QVSourceTableView.h"
#include "sources/list/QVSourceViewCntrl.h"
#include "sources/list/QVWindowMainViewCntrl.h"
#include "library/FileMD5HashCreateWithPath.h"
#include "platform/PathBytes.h"

#include <QAccessible>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace shelltest;

namespace {

using namespace std::chrono_literals;

// Indexing, hashing and searching a small tree; long enough for a loaded
// machine and the sanitizer build, and every wait ends as soon as it holds.
constexpr auto kRoadTimeout = 60s;

// The reference digest for a file, as hex text. It is worked out with Qt's own MD5 rather than
// FileMD5HashCreateWithPath, so the checks on file contents don't rest on the hashing function of
// the library under test.
QByteArray md5Of(const QString &path)
{
    return QCryptographicHash::hash(testenv::contents(path), QCryptographicHash::Md5).toHex();
}

// A file made by its bytes, for names QFile cannot make.
QString createFileAtBytes(const QByteArray &path, const QByteArray &data, const QDateTime &mtime)
{
    // Makes each parent folder in turn, starting the search at 1 to step over the leading slash:
    // for "/a/b/c" it makes "/a", then "/a/b", and stops when no slash is left. A folder that is
    // there already makes mkdir fail with EEXIST, which is expected, so the result is not looked
    // at.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    // O_TRUNC lets the same path be written again with other bytes. A short write counts as a
    // failure too, and the path is printed as hex because its bytes may not be printable text.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size())
        qFatal("cannot create %s", path.toHex().constData());
    // The first entry is the access time and the second the modification time. Both are whole
    // seconds, so any milliseconds in mtime are dropped.
    const timespec times[2] = {{mtime.toSecsSinceEpoch(), 0}, {mtime.toSecsSinceEpoch(), 0}};
    ::futimens(fd, times);
    ::close(fd);
    // The caller gets the path in the QString form that platform::pathFromBytes gives these bytes.
    // Lists and digests use that form as their key, so every later comparison has to go through
    // the same conversion.
    return platform::pathFromBytes(path);
}

// Drives the assembled application through its widgets and menus, then checks the outcome on the
// disk. The tree makers fill groupPaths, uniquePaths and digests before launch; the accessors look
// up the window's parts afresh on each call, because views come and go as sources are added and
// removed; the step helpers press the buttons and wait. What SetUp installs for the whole process,
// TearDown takes back, so a new hook needs a line in both.
class ApplicationRoadTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, and the hooks this test needs are put on top of it before
        // any test body calls launch.
        ShellFixture::SetUp();
        QVRemoveCntrl::setFrameIntervalForTesting(0);
        // The notifier that was shared before is kept, so that TearDown can put back that same
        // object.
        previousNotifier = UserNotifier::setShared(notifier);
        // The factory is given the same deque and vector that the fixture holds, so an answer
        // pushed onto panelScript later in a test reaches panels opened after that.
        QVInterfaceUtilities::sharedControl()->setOpenPanelFactory(ScriptedOpenPanel::factory(panelScript, panelRecords));
    }

    void TearDown() override
    {
        // Cleared here and not at the end of the test that sets it, because a failed ASSERT leaves
        // a test body early and would let the counting hook live on into later tests.
        QVIndexerCntrl::setContentHashForTesting({});
        ShellFixture::TearDown();
        // What the program's parts installed for the whole process goes, so
        // the tests after this one find the state they expect.
        QVResultCntrl::setListCntrlFactory({});
        QVRemoveStarter::registerRemovalStarter({});
        setCurrentUndoRecords(nullptr);
        setCurrentQuickLookPanel(nullptr);
        QVInterfaceUtilities::sharedControl()->setOpenPanelFactory({});
        UserNotifier::setShared(previousNotifier);
        // Unlike the notifier, the interval is not read beforehand, so this literal is the value
        // that later tests in the process run with.
        QVRemoveCntrl::setFrameIntervalForTesting(100);
    }

    // The tree: groups of copies (contents differ from group to group, names
    // differ within one), and unique files, one of them as long as a group's
    // copies so that only the content tells it apart.
    void makeTree()
    {
        // The folder name has a space and an accented letter, so the drop only works if
        // percent-encoding and decoding agree. It must stay equal to the prefix in relative(), or
        // the files land in another folder than the one dropped.
        source = tree.createDir(QStringLiteral("Road trip été"));
        const QDateTime when = QDateTime::currentDateTime().addDays(-3);
        // Three groups of 3, 2 and 4 copies, 9 files in all, of 800, 1530 and 1500 bytes. With one
        // copy kept in each group, 6 are marked. The tests derive their counts from groupPaths, so
        // a group can be added here without touching them.
        const QList<QPair<QByteArray, QStringList>> groups{
            {QByteArray("holiday photo bytes ").repeated(40),
             {"DCIM/IMG_0001.jpg", "Backup/IMG_0001 copy.jpg", "Old/holiday.jpg"}},
            {QByteArray("quarterly report ").repeated(90), {"Docs/report.pdf", "Desktop/report (1).pdf"}},
            {QByteArray("song ").repeated(300),
             {"Music/song.mp3", "Music/Copies/song 2.mp3", "Backup/song.mp3", "Inbox/song-final.mp3"}},
        };
        for (const auto &[bytes, names] : groups) {
            QStringList paths;
            for (const QString &name : names)
                paths << tree.createFile(relative(name), bytes, when);
            groupPaths.push_back(paths);
        }
        // A changed copy of the first group's bytes: still 800 long, but the 'a' of the first
        // "holiday" becomes 'X'. Comparing sizes alone would put this file in the group and make
        // the count 10 instead of 9.
        QByteArray sameSizeOtherBytes = groups[0].first;
        sameSizeOtherBytes[5] = 'X';
        uniquePaths << tree.createFile(relative(QStringLiteral("DCIM/IMG_0002.jpg")), sameSizeOtherBytes, when)
                    << tree.createFile(relative(QStringLiteral("Docs/notes.txt")), "only one of these", when)
                    << tree.createFile(relative(QStringLiteral("Inbox/readme.md")), "# readme\n", when);
        // Digests are read back from the disk while the tree is untouched. They are the reference
        // for every later check that a file came back with its own bytes, so this must run before
        // anything can move the files.
        for (const QStringList &paths : groupPaths)
            for (const QString &path : paths)
                digests[path] = md5Of(path);
        for (const QString &path : uniquePaths)
            digests[path] = md5Of(path);
    }
    QString relative(const QString &name) const { return QStringLiteral("Road trip été/") + name; }

    // Names that are bytes: a Latin-1 byte, a lone 0xff, a UTF-8 name beside
    // its Latin-1 twin, a folder whose name is not UTF-8 with files inside.
    void makeTreeOfByteNames()
    {
        // The source folder's own name is not UTF-8 either: dropped as its
        // bytes, percent-encoded, as a file manager gives it.
        const QByteArray root = platform::bytesOfPath(tree.root()) + "/Road trip caf\xe9/";
        // The slash at the end of root is handy for joining names, but the dropped folder is named
        // without it, so one byte is cut off for source.
        source = platform::pathFromBytes(root.chopped(1));
        const QDateTime when = QDateTime::currentDateTime().addDays(-3);
        // Two groups of 3 copies, so 6 files with 4 marked. A \x escape takes in every hex digit
        // that follows it, so the character after one must not be 0-9 or a-f; here it is a dash, a
        // slash, a dot, another escape or the end of the literal. A name such as "\xe9a" would
        // need the literal split in two.
        const QList<QPair<QByteArray, QList<QByteArray>>> groups{
            {QByteArray("latin-1 bytes ").repeated(40),
             {"caf\xe9-latin1.bin", "caf\xc3\xa9-latin1.bin", "dir-\xe9/caf\xe9-latin1.bin"}},
            {QByteArray("lone ff ").repeated(90), {"bad-\xff\xfe-name.bin", "dir-\xe9/\xff", "plain.bin"}},
        };
        // These files are made by createFileAtBytes and not by tree.createFile, since QFile cannot
        // make such names. The first group holds the byte e9 and the pair c3 a9, which both stand
        // for é in their own encodings: code that normalised names would confuse two separate
        // files.
        for (const auto &[bytes, names] : groups) {
            QStringList paths;
            for (const QByteArray &name : names)
                paths << createFileAtBytes(root + name, bytes, when);
            groupPaths.push_back(paths);
        }
        uniquePaths << createFileAtBytes(root + "dir-\xe9/only-\xe9.txt", "only one of these", when);
        for (const QStringList &paths : groupPaths)
            for (const QString &path : paths)
                digests[path] = md5Of(path);
        for (const QString &path : uniquePaths)
            digests[path] = md5Of(path);
    }
    quint64 copiesInGroups() const
    {
        // The number the badge has to show: 3 + 2 + 4 = 9 for the plain tree and 3 + 3 = 6 for the
        // tree of byte names. Unique files are not counted.
        quint64 count = 0;
        for (const QStringList &paths : groupPaths)
            count += quint64(paths.size());
        return count;
    }

    // ---- The window's parts ----------------------------------------------------
    QVWindowCntrl *windowCntrl() const { return interface()->windowController(); }
    // The cast gives null when there is no first-run view or it is of another class, which is why
    // the tests check it before use.
    QVFirstViewCntrl *firstView() const { return qobject_cast<QVFirstViewCntrl *>(windowCntrl()->firstView()); }
    // Null when the main view controller is missing or of another kind. The wait conditions call
    // this while the window is still changing, so they test it before reaching for a cell.
    QVSourceViewCntrl *list() const
    {
        auto *main = qobject_cast<QVWindowMainViewCntrl *>(windowCntrl()->mainViewController());
        return main ? main->sourceViewCntrl() : nullptr;
    }
    int rows() const { return list() ? list()->model()->rowCount() : 0; }
    // Each test adds a single source, so the first item is the one meant. The shared pointer is
    // handed out by value, so a caller can hold on to the source after the list has dropped it.
    std::shared_ptr<QVSourceItem> record() const
    {
        const auto items = interface()->sourcesCntrl()->sourceItems();
        return items && !items->empty() ? items->front() : nullptr;
    }
    // The first link of a chain: result() asks pane(), and resultList() asks result(). Each passes
    // a null on, so a condition can be polled before the pane or its list exists.
    std::shared_ptr<QVContentViewCntrl> pane() const
    {
        QVMainContentViewCntrl *host = windowCntrl()->contentCntrl();
        return host ? std::dynamic_pointer_cast<QVContentViewCntrl>(host->currentViewCntrl()) : nullptr;
    }
    std::shared_ptr<QVResultCntrl> result() const { return pane() ? pane()->resultCntrl() : nullptr; }
    std::shared_ptr<QVResultListCntrl> resultList() const
    {
        const auto cntrl = result();
        return cntrl ? std::dynamic_pointer_cast<QVResultListCntrl>(cntrl->listCntrl()) : nullptr;
    }
    // What a failed wait shows: the counts and the listed copies.
    std::string state() const
    {
        // Evaluated only when an assertion fails, since gtest builds the streamed message just
        // then. It must cope with any half-built window, hence the early answer when the row or
        // its cell is missing.
        const auto item = record();
        QVSourceTableCellView *cell = list() ? list()->sourceCellAt(0) : nullptr;
        if (!item || !cell)
            return "no row";
        QString text =
            QStringLiteral("counted %1, shown %2, busy %3").arg(item->dupesCount()).arg(cell->dupesShown()).arg(busy(*item));
        // The path is filled in by the last arg call on purpose: a "%1" inside a file name would
        // otherwise be taken as a placeholder by a following call.
        for (const auto &[group, items] : listedGroups())
            for (const QVFoundItemPtr &found : items)
                text += QStringLiteral("\n  group %1%2 %3")
                            .arg(group)
                            .arg(found->isMarked() ? QStringLiteral(" marked") : QString())
                            .arg(found->url().toLocalFile());
        return text.toStdString();
    }
    // One flag is not enough, because the work passes from one stage to another. A source counts
    // as idle only when all six are off.
    bool busy(const QVSourceItem &item) const
    {
        return item.isIndexing() || item.isWholeIndexing() || item.isUpdating() || item.isSearching()
               || item.isLoadingStored() || item.isUpadingIndex();
    }
    // The row's badge shows what the source's result counts, the work done.
    bool badgeShows(quint64 count) const
    {
        // The item's count and the number painted in the cell are separate values, and both must
        // have arrived. Asking that the source is idle as well keeps a passing count in mid-search
        // from ending the wait too early. Without a row the answer is false, even for a count of
        // 0.
        const auto item = record();
        QVSourceTableCellView *cell = list() ? list()->sourceCellAt(0) : nullptr;
        return item && cell && !busy(*item) && item->dupesCount() == count && cell->dupesShown() == count;
    }
    // The listed groups, by group number, once the list and the marks settled.
    std::map<qint64, std::vector<QVFoundItemPtr>> listedGroups() const
    {
        // Ordered by group number, and within a group in the order of the list. With no result
        // list the map is empty, so listedAndMarkedByDefault() stays false because the number of
        // groups differs.
        std::map<qint64, std::vector<QVFoundItemPtr>> groups;
        if (const auto listCntrl = resultList())
            for (const QVFoundItemPtr &item : listCntrl->model()->foundItems())
                groups[item->groupID()].push_back(item);
        return groups;
    }
    // Every group listed whole, with all its copies but one marked.
    bool listedAndMarkedByDefault() const
    {
        const auto cntrl = result();
        const auto groups = listedGroups();
        if (!cntrl || groups.size() != groupPaths.size())
            return false;
        // One unmarked copy per group does not yet prove that the groups are whole. If the group
        // of 3 were listed with only 2 copies, marked would come to 1 + 1 + 3 = 5, not 9 - 3 = 6.
        // The controller's own markedCount() has to agree too, so the total it keeps is checked
        // against the marks on the items.
        quint64 marked = 0;
        for (const auto &[group, items] : groups) {
            const auto kept =
                std::count_if(items.begin(), items.end(), [](const QVFoundItemPtr &item) { return !item->isMarked(); });
            if (kept != 1)
                return false;
            marked += items.size() - 1;
        }
        return marked == copiesInGroups() - groupPaths.size() && cntrl->markedCount() == marked;
    }
    QStringList markedPaths() const
    {
        // A snapshot of the paths. Take it before a removal, since the removed copies leave the
        // list and could not be named afterwards.
        QStringList paths;
        for (const auto &[group, items] : listedGroups())
            for (const QVFoundItemPtr &item : items)
                if (item->isMarked())
                    paths << item->url().toLocalFile();
        return paths;
    }

    // ---- Steps -------------------------------------------------------------------
    // Presses "Remove Marked…" and answers the sheet: to the Trash, or moved
    // into destination, a taken name numbered; waits for its end and closes it.
    void removeMarked(const QString &destination = QString())
    {
        // This helper returns void because the ASSERT macros need that. A failed one leaves only
        // the helper, not the test that called it.
        QPushButton *removeBtn = pane()->removeDupesBtn();
        ASSERT_TRUE(removeBtn->isVisible());
        ASSERT_TRUE(removeBtn->isEnabled());
        QTest::mouseClick(removeBtn, Qt::LeftButton);
        ASSERT_TRUE(testenv::waitFor([&] { return result()->removeCntrl() != nullptr; }, kRoadTimeout));
        // The registered starter makes the removal sheet.
        const auto sheet = std::static_pointer_cast<QVRemoveCntrl>(result()->removeCntrl());
        ASSERT_TRUE(testenv::waitFor([&] { return sheet->window() && sheet->window()->isVisible(); }));
        EXPECT_EQ(sheet->window()->parentWidget(), window()) << "a sheet of the main window";
        if (!destination.isEmpty()) {
            // The scripted answer has to be queued before chooseAction asks for a folder, since no
            // user is there to give one. The wait that follows holds the helper back until the
            // sheet has taken the folder over.
            sheet->replaceViewAction(1);
            panelScript->push_back({kOpenPanelOKResponse, {QUrl::fromLocalFile(destination)}});
            sheet->chooseAction();
            ASSERT_TRUE(testenv::waitFor([&] { return sheet->urlToMove().toLocalFile() == destination; }));
            // Copies of one name meet in one folder.
            ASSERT_TRUE(sheet->renameCheck()->isVisible());
            // Copies from different folders can share a last name, as Music/song.mp3 and
            // Backup/song.mp3 do. Without this option two such files could not both arrive under a
            // name of their own.
            QTest::mouseClick(sheet->renameCheck(), Qt::LeftButton);
            ASSERT_TRUE(sheet->renameCheck()->isChecked());
        }
        ASSERT_TRUE(sheet->startBtn()->isEnabled());
        QTest::mouseClick(sheet->startBtn(), Qt::LeftButton);
        ASSERT_TRUE(testenv::waitFor([&] { return sheet->shownView() == 2; }, kRoadTimeout)) << "the final view";
        // Reaching the final view does not end the removal. The wait after closing lasts until the
        // result has let go of its sheet and the delegate no longer reports a removal, so a test
        // can go on to the next removal or restore.
        sheet->closeAction();
        ASSERT_TRUE(testenv::waitFor([&] { return !result()->removeCntrl() && !delegate->isRemoving(); }, kRoadTimeout));
    }

    // Edit > Restore, the one removal session checked and restored: every
    // trashed path is back, the tree whole, the Trash empty, the window closed.
    void restoreFromTheRestoreWindow(const QStringList &trashedPaths)
    {
        // The menu item is found by its tag and not by its text, so the lookup doesn't depend on
        // the language of the menus.
        QAction *restoreItem =
            delegate->actionWithTag(QVVelmoraDelegate::MenuName::Edit, QVVelmoraDelegate::kRestoreMenuTag);
        ASSERT_NE(restoreItem, nullptr);
        QMenu *edit = delegate->menu(QVVelmoraDelegate::MenuName::Edit);
        ASSERT_TRUE(testenv::waitFor(
            [&] {
                // The menu is never really opened, so the signal is sent by hand to have its items
                // brought up to date. It is sent on each poll because the item may become enabled
                // only some time after the removal.
                emit edit->aboutToShow();
                return restoreItem->isEnabled();
            },
            kRoadTimeout))
            << "the Trash holds a restore file";
        // The window can be visible before its rows have been read, so both are waited for;
        // counting rows any earlier could find none.
        restoreItem->trigger();
        QVRestoreWindowCntrl *restoreWindow = delegate->restoreWindowCntrl();
        ASSERT_NE(restoreWindow, nullptr);
        ASSERT_TRUE(testenv::waitFor(
            [&] { return restoreWindow->window()->isVisible() && restoreWindow->rowsAreLoaded(); }, kRoadTimeout));
        ASSERT_EQ(restoreWindow->model()->rowCount(), 1) << "one removal session";
        // Checked through the model, as a view does when its checkbox is clicked. The restore
        // button is asserted right after it without a wait, so it must react to the model's change
        // at once.
        ASSERT_TRUE(restoreWindow->model()->setData(restoreWindow->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        ASSERT_TRUE(restoreWindow->restoreBtn()->isEnabled());
        QTest::mouseClick(restoreWindow->restoreBtn(), Qt::LeftButton);
        const auto restorer = QVRestoreRemovedFiles::sharedControl();
        // Both halves are needed. The restorer may not have started yet, and then it isn't working
        // either; and the last path may exist while the restorer is still busy with its remaining
        // steps.
        ASSERT_TRUE(testenv::waitFor(
            [&] {
                return !restorer->isWorking() && std::all_of(trashedPaths.begin(), trashedPaths.end(), testenv::exists);
            },
            kRoadTimeout));
        expectTreeWhole();
        EXPECT_TRUE(trashedNames().isEmpty()) << platform::displayedPath(trashedNames().join(", ")).toStdString();
        EXPECT_TRUE(trashInfoNames().isEmpty());
        // The restore window is closed only once the progress display has gone, so nothing of this
        // restore is left open when the next step begins.
        ASSERT_TRUE(testenv::waitFor([] { return !QVRestoreRemovedFiles::isProgressOpen(); }, kRoadTimeout));
        restoreWindow->restoreAction(QVRestoreWindowCntrl::kCloseTag);
    }

    // Every file of the tree is where it was, with its bytes.
    void expectTreeWhole() const
    {
        // Goes over every file made, unique ones included, so it shows a changed or missing
        // bystander as well as a removed copy that did not come back.
        for (const auto &[path, digest] : digests) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_EQ(md5Of(path), digest);
        }
    }
    // The home Trash as freedesktop.org lays it out, inside the test's own root: files/ holds the
    // trashed files and info/ a .trashinfo file for each.
    QString trashFolder() const { return testenv::root() + QStringLiteral("/data/Trash"); }
    // The names in the Trash's two folders.
    QStringList trashedNames() const { return visibleFilesIn(trashFolder() + QStringLiteral("/files")); }
    QStringList trashInfoNames() const { return visibleFilesIn(trashFolder() + QStringLiteral("/info")); }
    // The files of a folder that are not hidden, by their exact names.
    static QStringList visibleFilesIn(const QString &folder)
    {
        QStringList files;
        // Names come from testenv::namesIn and the type from a stat, so a name that is not UTF-8
        // is neither skipped nor altered. Folders and dot files are left out, which keeps the
        // counts to ordinary files.
        for (const QString &name : testenv::namesIn(folder))
            if (!name.startsWith(QLatin1Char('.')) && S_ISREG(testenv::statOf(folder + QLatin1Char('/') + name).st_mode))
                files << name;
        return files;
    }
    // Where each trashed file was, as its information file names it: the
    // percent-encoded bytes of the path.
    QStringList trashedFrom() const
    {
        QStringList from;
        for (const QString &name : trashedNames()) {
            const QString info = trashFolder() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
            const QByteArray text = testenv::contents(info);
            // The search text begins with the line break so that only a line starting with "Path="
            // matches. That makes 6 characters to skip, and the value runs to the next line break.
            // A value ending in "song%202.mp3" decodes to "song 2.mp3", and "%E9" to the single
            // byte e9, which need not be valid UTF-8.
            const qsizetype at = text.indexOf("\nPath=");
            EXPECT_GE(at, 0) << qPrintable(info) << ": " << text.toStdString();
            if (at < 0)
                continue;
            const QByteArray encoded = text.mid(at + 6).split('\n').front();
            const QString path = platform::pathFromBytes(QByteArray::fromPercentEncoding(encoded));
            // Ties the information file to its contents: the bytes under files/ must be those the
            // tree had at the decoded path. at() throws for a path that was never made, so a
            // wrongly decoded name cannot pass unnoticed.
            EXPECT_EQ(md5Of(trashFolder() + QStringLiteral("/files/") + name), digests.at(path))
                << platform::displayedPath(path).toStdString();
            from << path;
        }
        // The order of names in a folder is arbitrary, so callers must compare this with a sorted
        // list.
        from.sort();
        return from;
    }

    testenv::TempTree tree;
    QString source;
    // One list of full paths for each group of equal files. The number of lists and their sizes
    // give every expected count, so only files that are true copies belong here.
    std::vector<QStringList> groupPaths;
    QStringList uniquePaths;
    // MD5 by full path for all files of the tree, filled once by the tree makers and then used as
    // the fixed reference.
    std::map<QString, QByteArray> digests;
    std::shared_ptr<RecordingUserNotifier> notifier = std::make_shared<RecordingUserNotifier>();
    std::shared_ptr<UserNotifier> previousNotifier;
    // Answers for the open panels still to come. Each one is pushed by the step that is about to
    // open a panel.
    std::shared_ptr<std::deque<ScriptedOpenPanel::Answer>> panelScript =
        std::make_shared<std::deque<ScriptedOpenPanel::Answer>>();
    std::shared_ptr<std::vector<ScriptedOpenPanel::Record>> panelRecords =
        std::make_shared<std::vector<ScriptedOpenPanel::Record>>();
};

TEST_F(ApplicationRoadTest, AddSwitchOnSeeGroupsRemoveRestoreUndoAndRemoveTheSourceWithUndo)
{
    makeTree();
    launch(/*withTray=*/false, /*withApplicationParts=*/true);
    ASSERT_TRUE(testenv::waitFor([&] { return window() && window()->isVisible(); })) << "window mode without a tray";

    // ---- Added by a drop onto the first-run view ------------------------------------
    ASSERT_NE(firstView(), nullptr) << "the installed first-run view of the source list";
    ASSERT_TRUE(firstView()->isVisible());
    QVSourceDropView *dropArea = firstView()->dropView();
    ASSERT_TRUE(dropArea->isVisible());
    // The bytes a file manager puts on the clipboard: percent-encoded file
    // URLs, CRLF line ends, a comment line.
    const std::unique_ptr<QMimeData> data = sourcelisttest::uriList({source});
    const sourcelisttest::DragAnswers answers = sourcelisttest::dragAndDrop(dropArea, data.get());
    ASSERT_TRUE(answers.entered) << "accepted as a copy";
    EXPECT_TRUE(answers.moved);
    ASSERT_TRUE(answers.dropped);
    // The drop returns before the row exists: the folder is added afterwards, while the event loop
    // runs. That is why the next check has to wait and not look at once.
    ASSERT_EQ(rows(), 0);
    ASSERT_TRUE(testenv::waitFor(
        [&] { return record() && rows() == 1 && list()->sourceCellAt(0) && list()->isVisible(); }, kRoadTimeout))
        << "the dropped folder is listed in the window";
    ASSERT_TRUE(alerts->requests().isEmpty()) << qPrintable(alertTitles().join(", "));
    ASSERT_EQ(record()->url().toLocalFile(), source) << "the encoded name decoded to the folder's own";
    EXPECT_EQ(list()->sourceCellAt(0)->nameFld()->text(), QStringLiteral("Road trip été"));
    EXPECT_FALSE(record()->switchIsOn());
    QVSourceTableCellView *switchCell = list()->switchCellAt(0);
    ASSERT_NE(switchCell, nullptr);
    EXPECT_EQ(switchCell->switchBtn()->state(), 0);
    // The new row is selected by itself, which matters further on, where the content pane is
    // expected to show this source without a click on it.
    EXPECT_EQ(list()->selectedRows(), QList<qint64>{0});

    // ---- Switched on through the row's switch; the badge shows the count -------------
    ASSERT_TRUE(switchCell->switchBtn()->isVisible());
    QTest::mouseClick(switchCell->switchBtn(), Qt::LeftButton);
    // The switch takes effect within the click and needs no wait, while the count needs indexing,
    // hashing and searching and is waited for.
    EXPECT_TRUE(record()->switchIsOn());
    const quint64 expected = copiesInGroups();
    ASSERT_TRUE(testenv::waitFor([&] { return badgeShows(expected); }, kRoadTimeout))
        << "expected " << expected << ": " << state();
    EXPECT_FALSE(list()->sourceCellAt(0)->badgeImageView()->pixmap().isNull());
    EXPECT_EQ(list()->switchCellAt(0)->switchBtn()->state(), 1);
    {
        // A screen reader reads the row's switch as on.
        QAccessibleInterface *sources = QAccessible::queryAccessibleInterface(list()->tableView());
        ASSERT_NE(sources->tableInterface(), nullptr);
        QAccessibleInterface *switchAccessible = sources->tableInterface()->cellAt(0, QVSourceTableModel::SwitchColumn);
        ASSERT_NE(switchAccessible, nullptr);
        EXPECT_TRUE(switchAccessible->state().checkable);
        EXPECT_TRUE(switchAccessible->state().checked);
    }

    // ---- Its pane lists the groups, marked by the default rule ------------------------
    ASSERT_NE(pane(), nullptr);
    EXPECT_EQ(pane()->sourceItem(), record());
    ASSERT_TRUE(testenv::waitFor([&] { return listedAndMarkedByDefault(); }, kRoadTimeout)) << state();
    if (!pane()->isDupesTabSelected())
        pane()->touchTabAction();
    ASSERT_TRUE(testenv::waitFor([&] { return resultList()->tableView()->isVisible(); }));
    // Exactly the 9 copies are listed, so the file of equal length and the other unique ones are
    // not among them.
    EXPECT_EQ(resultList()->model()->foundItems().size(), expected);
    // Group numbers are the application's own choice and say nothing about the order in which the
    // tree was made. So each listed group is matched by its sorted paths against all groups; the
    // lambda takes paths by value in order to sort a copy.
    for (const auto &[group, items] : listedGroups()) {
        QStringList listed;
        for (const QVFoundItemPtr &item : items)
            listed << item->url().toLocalFile();
        listed.sort();
        const bool known = std::any_of(groupPaths.begin(), groupPaths.end(), [&](QStringList paths) {
            paths.sort();
            return paths == listed;
        });
        EXPECT_TRUE(known) << "group " << group << ": " << qPrintable(listed.join(", "));
    }
    {
        // A copy's mark, toggled as a screen reader toggles it, and back.
        const int checkColumn = QVResultListModel::columnWithIdentifier(QVFoundItem::kCheckCol);
        QAccessibleInterface *results = QAccessible::queryAccessibleInterface(resultList()->tableView());
        ASSERT_NE(results->tableInterface(), nullptr);
        QAccessibleInterface *mark = results->tableInterface()->cellAt(0, checkColumn);
        ASSERT_NE(mark, nullptr);
        const QVFoundItemPtr item = resultList()->model()->itemAtRow(0);
        ASSERT_NE(item, nullptr);
        // The starting mark is read and not assumed, because which copy stands in row 0 and
        // whether it is the kept one is up to the list. Toggling twice must end where it began, or
        // the removal below would take another set of files.
        const bool marked = item->isMarked();
        EXPECT_TRUE(mark->state().checkable);
        EXPECT_EQ(mark->state().checked, marked);
        mark->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(item->isMarked(), !marked);
        EXPECT_EQ(mark->state().checked, !marked);
        mark->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(item->isMarked(), marked) << "as before, for the rest of the road";
    }

    // ---- Marked copies removed to the Trash ----------------------------------------
    const QStringList trashedPaths = markedPaths();
    ASSERT_EQ(quint64(trashedPaths.size()), expected - groupPaths.size());
    removeMarked();
    for (const QStringList &paths : groupPaths) {
        const auto left =
            std::count_if(paths.begin(), paths.end(), [](const QString &path) { return testenv::exists(path); });
        EXPECT_EQ(left, 1) << "every group keeps one copy: " << qPrintable(paths.join(", "));
    }
    for (const QString &path : trashedPaths)
        EXPECT_FALSE(testenv::exists(path)) << qPrintable(path);
    for (const QString &path : uniquePaths)
        EXPECT_EQ(md5Of(path), digests[path]) << "no unique file touched: " << qPrintable(path);
    // Each trashed file beside its information file, which names where it was
    // (the second "song.mp3" under a name the Trash numbered).
    QStringList marked = trashedPaths;
    marked.sort();
    // Both sides are sorted, so equality means the same files with none missing and none extra.
    EXPECT_EQ(trashedFrom(), marked) << "the marked copies, and only those, in the home Trash";
    EXPECT_FALSE(platform::UndoManager::forWindow(window())->canUndo()) << "a Trash removal registers no undo";
    // The one copy left of each group has no partner any more, so the count must fall to 0 and not
    // to the 3 files kept.
    ASSERT_TRUE(testenv::waitFor([&] { return badgeShows(0); }, kRoadTimeout)) << "no group left to show: " << state();

    // ---- Put back through Edit > Restore ------------------------------------------------
    restoreFromTheRestoreWindow(trashedPaths);
    // A failed ASSERT inside the helper ends only the helper. Without this check the test would go
    // on with a tree restored in part and report failures that follow from the first.
    if (HasFatalFailure())
        return;
    const auto restorer = QVRestoreRemovedFiles::sharedControl();
    ASSERT_TRUE(testenv::waitFor([&] { return badgeShows(expected) && listedAndMarkedByDefault(); }, kRoadTimeout))
        << "the groups come back whole: " << state();

    // ---- Moved into a folder, brought back by Edit > Undo ------------------------------
    testenv::TempTree elsewhere;
    // A tree of its own, outside the source, so the copies moved there no longer count as
    // duplicates within it.
    const QString destination = elsewhere.createDir(QStringLiteral("Removed copies"));
    // Read again and not reused from the first removal: the list was filled anew after the
    // restore, and nothing here says that the same copy of each group is kept. Only the number has
    // to match.
    const QStringList movedPaths = markedPaths();
    ASSERT_EQ(movedPaths.size(), trashedPaths.size());
    removeMarked(destination);
    ASSERT_TRUE(testenv::waitFor([&] { return badgeShows(0); }, kRoadTimeout)) << state();
    // Moved files may have been given numbered names, so they are compared by content. Copies of a
    // group share one digest, so a multiset is needed: the 6 files give one digest twice, one once
    // and one three times, where a plain set would hold 3 and miss a lost copy.
    std::multiset<QByteArray> movedDigests, arrivedDigests;
    for (const QString &path : movedPaths) {
        EXPECT_FALSE(testenv::exists(path)) << qPrintable(path);
        movedDigests.insert(digests[path]);
    }
    for (const QString &name : QDir(destination).entryList(QDir::Files))
        arrivedDigests.insert(md5Of(destination + QLatin1Char('/') + name));
    EXPECT_EQ(arrivedDigests, movedDigests) << "every marked copy, and only those, in the folder";
    QAction *undo = delegate->undoAction();
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(testenv::waitFor([&] { return undo->isEnabled(); }, kRoadTimeout)) << "a move registers its undo";
    undo->trigger();
    // As with the restore window, an idle restorer alone could mean that it has not begun, so the
    // files have to be back as well.
    ASSERT_TRUE(testenv::waitFor(
        [&] { return !restorer->isWorking() && std::all_of(movedPaths.begin(), movedPaths.end(), testenv::exists); },
        kRoadTimeout));
    expectTreeWhole();
    EXPECT_TRUE(QDir(destination).entryList(QDir::Files).isEmpty());
    ASSERT_TRUE(testenv::waitFor([] { return !QVRestoreRemovedFiles::isProgressOpen(); }, kRoadTimeout));
    ASSERT_TRUE(testenv::waitFor([&] { return badgeShows(expected) && listedAndMarkedByDefault(); }, kRoadTimeout))
        << state();

    // ---- The source removed with the Delete key, brought back by Edit > Undo -------------
    sourcetest::settleSources(interface()->sourcesCntrl().get(), kRoadTimeout);
    // Installed once the sources have settled, so that only hashing caused by the removal and its
    // undo is counted. The counter is atomic because hashing may run on other threads, and the
    // hook holds it by shared pointer so it outlives this function. The hook still returns the
    // real digest, so the search goes on as usual.
    auto hashed = std::make_shared<std::atomic<int>>(0);
    QVIndexerCntrl::setContentHashForTesting([hashed](const QString &path) {
        ++*hashed;
        return FileMD5HashCreateWithPath(path, kFileMD5HashChunkSize);
    });
    // Keeps the source object alive after the list has let it go, so the pointer comparison after
    // the undo really tells whether the same object returned.
    const std::shared_ptr<QVSourceItem> removed = record();
    QVSourceTableView *table = list()->tableView();
    table->setFocus();
    // The answer is queued before the key press, because the alert is asked and answered within
    // it: the request count is checked straight afterwards with no wait.
    alerts->enqueueAnswer(platform::kAlertFirstButtonReturn);
    const qsizetype asked = alerts->requests().size();
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_EQ(alerts->requests().size(), asked + 1) << qPrintable(alertTitles().join(", "));
    EXPECT_EQ(alerts->requests().back().title, platform::localizedString(QStringLiteral("remove_folder")));
    EXPECT_EQ(alerts->requests().back().informativeText,
              platform::localizedString(QStringLiteral("remove_folder_no_undo_mess")))
        << "the only source";
    ASSERT_TRUE(testenv::waitFor([&] { return !record() && rows() == 0 && firstView() && firstView()->isVisible(); },
                                 kRoadTimeout))
        << "the row leaves and the first-run view comes back";
    ASSERT_TRUE(undo->isEnabled());
    // The recorder must exist before the undo is triggered, or notifications posted during the
    // trigger would be missed.
    sourcetest::NotificationRecorder posts({sourcetest::kNeedSearching, sourcetest::kNeedToBeReindexed});
    undo->trigger();
    ASSERT_TRUE(testenv::waitFor([&] { return rows() == 1 && list()->isVisible() && list()->sourceCellAt(0); }, kRoadTimeout))
        << "rows " << rows() << ", listed " << (record() != nullptr) << ", list shown "
        << (list() && list()->isVisible()) << ", first view shown " << (firstView() && firstView()->isVisible());
    EXPECT_EQ(record(), removed) << "the same source comes back";
    EXPECT_TRUE(record()->switchIsOn());
    EXPECT_EQ(list()->switchCellAt(0)->switchBtn()->state(), 1);
    // Watched again from its saved position: the replay of an unchanged
    // folder ends in a search, and nothing is indexed again.
    ASSERT_TRUE(testenv::waitFor(
        [&] {
            const auto searches = posts.posts(sourcetest::kNeedSearching);
            // Any search is not enough; the posted address must be that of the source brought
            // back.
            return std::any_of(searches.begin(), searches.end(), [&](const sourcetest::Posted &posted) {
                return posted.userInfo.value(watcherkeys::kUrl) == removed->url();
            });
        },
        kRoadTimeout));
    // The work has to come to rest before the counter is read. A zero seen while indexing was
    // still to come would prove nothing.
    sourcetest::settleSources(interface()->sourcesCntrl().get(), kRoadTimeout);
    ASSERT_TRUE(testenv::waitFor([&] { return badgeShows(expected); }, kRoadTimeout)) << state();
    EXPECT_EQ(hashed->load(), 0) << "the replay from the saved position hashes nothing";
    EXPECT_EQ(posts.count(sourcetest::kNeedToBeReindexed), 0);
    EXPECT_FALSE(delegate->redoAction()->isEnabled()) << "the undo leaves no redo";
    expectTreeWhole();
}

// The same road for names that are bytes, not UTF-8: each copy is listed,
// trashed, restored, moved and brought back under its exact bytes.
TEST_F(ApplicationRoadTest, NamesThatAreNotUtf8GoTheWholeRoadUnderTheirOwnBytes)
{
    // The tree has 6 copies in 2 groups, so 4 are marked. Failure messages print paths through
    // platform::displayedPath where they can, as the raw names are not valid text.
    makeTreeOfByteNames();
    launch(/*withTray=*/false, /*withApplicationParts=*/true);
    ASSERT_TRUE(testenv::waitFor([&] { return window() && window()->isVisible(); }));
    ASSERT_NE(firstView(), nullptr);
    const std::unique_ptr<QMimeData> data = sourcelisttest::uriList({source});
    ASSERT_TRUE(sourcelisttest::dragAndDrop(firstView()->dropView(), data.get()).dropped);
    ASSERT_TRUE(testenv::waitFor([&] { return record() && rows() == 1 && list()->switchCellAt(0); }, kRoadTimeout));
    QTest::mouseClick(list()->switchCellAt(0)->switchBtn(), Qt::LeftButton);
    const quint64 expected = copiesInGroups();
    ASSERT_TRUE(testenv::waitFor([&] { return badgeShows(expected); }, kRoadTimeout))
        << "expected " << expected << ": " << state();
    ASSERT_TRUE(testenv::waitFor([&] { return listedAndMarkedByDefault(); }, kRoadTimeout)) << state();
    if (!pane()->isDupesTabSelected())
        pane()->touchTabAction();
    ASSERT_TRUE(testenv::waitFor([&] { return resultList()->tableView()->isVisible(); }));
    {
        std::vector<QStringList> listed;
        for (const auto &[group, items] : listedGroups()) {
            QStringList paths;
            for (const QVFoundItemPtr &item : items)
                paths << item->url().toLocalFile();
            paths.sort();
            listed.push_back(paths);
        }
        // Sorted within each group and then across the groups, since neither the group numbers nor
        // the order of the list follow the order of making. Full equality is asked here, so a name
        // altered by even one byte makes the lists differ.
        std::vector<QStringList> made = groupPaths;
        for (QStringList &paths : made)
            paths.sort();
        std::sort(listed.begin(), listed.end());
        std::sort(made.begin(), made.end());
        EXPECT_EQ(listed, made) << "every copy listed under its own bytes: " << state();
    }
    const auto expectAt = [](const QStringList &paths, bool there) {
        for (const QString &path : paths)
            EXPECT_EQ(testenv::exists(path), there) << platform::displayedPath(path).toStdString();
    };

    // ---- To the Trash: the information file names the exact bytes --------------------
    QStringList trashedPaths = markedPaths();
    trashedPaths.sort();
    ASSERT_EQ(quint64(trashedPaths.size()), expected - groupPaths.size());
    removeMarked();
    expectAt(trashedPaths, false);
    EXPECT_EQ(trashedFrom(), trashedPaths);
    ASSERT_TRUE(testenv::waitFor([&] { return badgeShows(0); }, kRoadTimeout)) << state();

    // ---- Back from the Restore window ---------------------------------------------------
    restoreFromTheRestoreWindow(trashedPaths);
    if (HasFatalFailure())
        return;
    const auto restorer = QVRestoreRemovedFiles::sharedControl();
    ASSERT_TRUE(testenv::waitFor([&] { return badgeShows(expected) && listedAndMarkedByDefault(); }, kRoadTimeout))
        << state();

    // ---- Moved into a folder under their own names, brought back by Undo ---------------
    testenv::TempTree elsewhere;
    const QString destination = elsewhere.createDir(QStringLiteral("Removed copies"));
    const QStringList movedPaths = markedPaths();
    // The set holds a shared last name once: if both files called caf\xe9-latin1.bin are moved,
    // they give one entry. The number of files that arrived is therefore compared with movedPaths,
    // which counts both, and the set only asks that each original name is present.
    QSet<QString> movedNames;
    for (const QString &path : movedPaths)
        movedNames.insert(path.section(QLatin1Char('/'), -1));
    removeMarked(destination);
    ASSERT_TRUE(testenv::waitFor([&] { return badgeShows(0); }, kRoadTimeout)) << state();
    expectAt(movedPaths, false);
    // Read with visibleFilesIn and not QDir, so that names which are not UTF-8 are counted and can
    // be compared by their exact bytes.
    const QStringList arrived = visibleFilesIn(destination);
    EXPECT_EQ(arrived.size(), movedPaths.size());
    for (const QString &name : movedNames)
        EXPECT_TRUE(arrived.contains(name)) << platform::displayedPath(name).toStdString() << " among "
                                            << platform::displayedPath(arrived.join(", ")).toStdString();
    QAction *undo = delegate->undoAction();
    ASSERT_TRUE(testenv::waitFor([&] { return undo->isEnabled(); }, kRoadTimeout));
    undo->trigger();
    ASSERT_TRUE(testenv::waitFor(
        [&] { return !restorer->isWorking() && std::all_of(movedPaths.begin(), movedPaths.end(), testenv::exists); },
        kRoadTimeout));
    expectTreeWhole();
    // Looks at every name, hidden ones included, so the undo may not leave even a helper file
    // behind in the folder.
    EXPECT_TRUE(testenv::namesIn(destination).isEmpty());
    ASSERT_TRUE(testenv::waitFor([] { return !QVRestoreRemovedFiles::isProgressOpen(); }, kRoadTimeout));
    ASSERT_TRUE(testenv::waitFor([&] { return badgeShows(expected) && listedAndMarkedByDefault(); }, kRoadTimeout))
        << state();
}

} // namespace
