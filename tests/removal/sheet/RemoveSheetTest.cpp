/*
 * Drives the removal sheet from its choice view (0) through the progress view (1) to the final
 * view (2), on real files in temporary folders, and checks the files, alerts, desktop notices and
 * notifications that come of it. A test first makes its files and sets the source's criteria, then
 * opens the sheet, picks trash or move, starts, and waits for the final view or the end. The
 * fixture hands the listed items and the undo records to the engine and logs the notifications in
 * one list, so their order can be compared as a whole. The hooks it sets are shared by the process
 * and have to be put back after each test.
 */
#include "../RemovalTestSupport.h"

#include "library/QVCriteriaKeys.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/undo/UndoManager.h"
#include "removal/sheet/QVRemoveCntrl.h"
#include "removal/sheet/DBusUserNotifier.h"
#include "removal/sheet/RecordingUserNotifier.h"
#include "ByteNamedFiles.h"
#include "TextsFit.h"

#include <QCheckBox>
#include <QDBusMetaType>
#include <QDialog>
#include <QDirIterator>
#include <QLabel>
#include <QLayout>
#include <QTextLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace removaltest;

namespace {

class RemoveSheetTest : public RemovalTest
{
protected:
    void SetUp() override
    {
        RemovalTest::SetUp();
        // These two and the hooks below are static settings that outlive the test: TearDown puts
        // back a factor of 1 and an interval of 100. A change to one place needs the same change
        // in the other.
        QVAnimationFactor::setFactor(0);
        QVRemoveCntrl::setFrameIntervalForTesting(0);
        notifier = std::make_shared<RecordingUserNotifier>();
        UserNotifier::setShared(notifier);
        // The lambda reads the members when an engine is prepared, not now, so files that a test
        // adds after SetUp are still seen. It holds this, which is why TearDown clears it.
        QVRemoveCntrl::setEnginePreparationForTesting([this](QVRemove &engine) {
            engine.setResultItemsForTesting(all);
            engine.setUndoRecords(records);
        });
        window.resize(700, 500);
        window.show();
        auto &center = platform::NotificationCenter::defaultCenter();
        // The three observers write to the same list, so a test can compare a whole sequence. A
        // status notice without isRemoving would read as false and be logged as status:NO.
        tokens.push_back(center.addObserver(QString::fromLatin1(QVRemoveCntrl::kRemovingProcessDidChangeStatus),
                                            nullptr, [this](const platform::Notification &n) {
                                                events << (n.userInfo().value("isRemoving").toBool() ? "status:YES"
                                                                                                     : "status:NO");
                                            }));
        tokens.push_back(center.addObserver(QString(QVRemovalRequest::kItemsDidRemove), nullptr,
                                            [this](const platform::Notification &n) {
                                                removedPayloads << n.userInfo();
                                                events << QStringLiteral("itemsDidRemove");
                                            }));
        tokens.push_back(
            center.addObserver(QString(QVRemovalRequest::kRemoveDidEnd), nullptr,
                               [this](const platform::Notification &) { events << QStringLiteral("removeDidEnd"); }));
    }
    void TearDown() override
    {
        // The observers go first because they hold this and write to the lists: whatever is posted
        // while the sheet is taken down is no longer logged. The sheet goes before the hooks it
        // was made with are cleared.
        for (platform::ObserverToken token : tokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
        sheet.reset();
        QVRemoveCntrl::setEnginePreparationForTesting({});
        QVRemoveCntrl::setFrameIntervalForTesting(100);
        UserNotifier::setShared(nullptr);
        QVAnimationFactor::setFactor(1);
        RemovalTest::TearDown();
    }

    // count groups of a kept copy and a marked copy each.
    void pairs(int count, const QString &folder = QStringLiteral("src"))
    {
        // For i = 0, keep/k0.txt and copies/c0.txt both hold "content 0" and share group number 1;
        // for i = 1 they hold "content 1" in group 2. The groups thus differ in content as well as
        // in number.
        for (int i = 0; i < count; ++i) {
            const QByteArray data = "content " + QByteArray::number(i);
            file(QStringLiteral("%1/keep/k%2.txt").arg(folder).arg(i), data, i + 1, false);
            file(QStringLiteral("%1/copies/c%2.txt").arg(folder).arg(i), data, i + 1, true);
        }
    }
    // The request is taken by value, so the parent window is set on a copy and the caller's
    // request stays as it was. The fixture holds one sheet at a time: a second open lets go of the
    // first, so the tests that open twice cancel the earlier sheet before that.
    std::shared_ptr<QVRemoveCntrl> open(QVRemovalRequest made)
    {
        made.parentWindow = &window;
        sheet = QVRemoveCntrl::initWithDictionary(made);
        return sheet;
    }
    std::shared_ptr<QVRemoveCntrl> open() { return open(request()); }
    // The waits ask for this beside the final view, because a removal that removed nothing closes
    // without showing one. Without it such a failure would sit out the whole 20 seconds.
    bool ended() const { return events.contains(QStringLiteral("removeDidEnd")); }
    // Keeps the order of all and shares its items, so a test can pick one by index and take its
    // file away before the start.
    std::vector<QVFoundItemPtr> marked() const
    {
        std::vector<QVFoundItemPtr> items;
        for (const QVFoundItemPtr &item : all)
            if (item->isMarked())
                items.push_back(item);
        return items;
    }

    QWidget window;
    std::shared_ptr<RecordingUserNotifier> notifier;
    std::shared_ptr<QVRemoveCntrl> sheet;
    std::vector<platform::ObserverToken> tokens;
    QStringList events;
    QList<QVariantMap> removedPayloads;
};

} // namespace

TEST_F(RemoveSheetTest, CancelBeforeStartClosesWithTheTwoNotices)
{
    pairs(2);
    open();
    EXPECT_TRUE(sheet->window()->isVisible());
    EXPECT_EQ(sheet->window()->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->summaryText().contains(QLatin1String("2 files")));
    EXPECT_TRUE(sheet->summaryText().contains(QLatin1String("Trash")));
    QTest::keyClick(sheet->window(), Qt::Key_Escape);
    // No status:YES comes before these, as nothing was started: closing posts both notices whether
    // or not there was any work.
    EXPECT_EQ(events, (QStringList{"status:NO", "removeDidEnd"}));
    EXPECT_FALSE(sheet->window()->isVisible());
    sheet->cancelAction();
    EXPECT_EQ(events.size(), 2); // once
}

TEST_F(RemoveSheetTest, AnEmptyRequestAndAMoveWithoutFolderCannotStart)
{
    open(QVRemovalRequest{});
    EXPECT_FALSE(sheet->startBtn()->isEnabled());
    // Called directly, past the disabled button, so the action itself has to turn down a request
    // with nothing in it: the view stays at 0 and no notice is posted.
    sheet->startAction();
    EXPECT_EQ(sheet->shownView(), 0);
    EXPECT_TRUE(events.isEmpty());
    sheet->cancelAction();

    pairs(1);
    open();
    EXPECT_TRUE(sheet->startBtn()->isEnabled());
    // The argument is the tag of the choice, 1 for move and 0 for trash. Moving files needs a
    // folder as well, so the button that was enabled a line ago goes off until one is set.
    sheet->replaceViewAction(1);
    EXPECT_EQ(sheet->currentAction(), QVRemoveCntrl::kMoveTag);
    EXPECT_FALSE(sheet->startBtn()->isEnabled());
    testenv::TempTree destination;
    sheet->setUrlToMove(QUrl::fromLocalFile(destination.root()));
    EXPECT_TRUE(sheet->startBtn()->isEnabled());
    EXPECT_TRUE(sheet->summaryText().contains(destination.root()));
    sheet->replaceViewAction(0);
    EXPECT_EQ(sheet->currentAction(), QVRemoveCntrl::kTrashTag);
}

// The summary wraps the destination's path at its slashes, never after a
// hyphen of a folder's name.
TEST_F(RemoveSheetTest, TheMoveSummaryNeverBreaksThePathAtAHyphen)
{
    pairs(1);
    open();
    sheet->replaceViewAction(1);
    testenv::TempTree destination;
    // Long names full of hyphens, so that the path has to wrap at each width tried below and has
    // many places where it could break wrongly.
    const QString folder =
        destination.createDir(QStringLiteral("photo-archive-from-the-old-laptop/holiday-pictures-twenty-twenty-six"));
    sheet->setUrlToMove(QUrl::fromLocalFile(folder));
    EXPECT_TRUE(sheet->summaryText().contains(folder)) << "read without the joiners";
    QLabel *summary = nullptr;
    // The label's own text carries U+2060, the word joiner, inside the path, so it is taken out
    // before the path is looked for. The test for visibility leaves out labels of the choice view
    // that is not shown.
    for (QLabel *label : sheet->window()->findChildren<QLabel *>())
        if (label->isVisibleTo(sheet->window()) && label->wordWrap()
            && label->text().remove(QChar(0x2060)).contains(folder))
            summary = label;
    ASSERT_NE(summary, nullptr);
    for (const int width : {260, 320, 400, 480}) {
        SCOPED_TRACE(width);
        // The text is laid out apart from the window, in the label's own font, so that several
        // widths can be tried without resizing the sheet. The wrap mode prefers word boundaries
        // and breaks inside a word when there is no other way.
        QTextLayout layout(summary->text(), summary->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << summary->text().mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        // With a single line there would be no break to judge, and the check below would pass
        // without having tested anything.
        ASSERT_GT(lines.size(), 1) << "the path wraps at this width";
        // Each line is copied because remove() changes it. A joiner left at the end would hide a
        // hyphen before it from endsWith().
        for (QString line : lines)
            EXPECT_FALSE(line.remove(QChar(0x2060)).endsWith(QLatin1Char('-')))
                << lines.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(RemoveSheetTest, HardLinksAreOfferedOnlyForGroupsMatchedByContent)
{
    pairs(1);
    open();
    EXPECT_FALSE(sheet->hardLinksOffered()); // a name-only source
    EXPECT_FALSE(sheet->hardLinksCheck()->isVisibleTo(sheet->window()));
    sheet->cancelAction();

    // Set between the two sheets, so that the second is made with the content criterion in place
    // and the offer can be seen to follow it.
    source->setCriteria({{QString(criteriakeys::kIsContent), true}});
    open();
    EXPECT_TRUE(sheet->hardLinksOffered());
    sheet->hardLinksCheck()->setChecked(true);
    EXPECT_TRUE(sheet->summaryText().contains(platform::localizedString("remove_summary_hard_links")));
}

TEST_F(RemoveSheetTest, APhotosSourceMarksAndNeedsNoFolder)
{
    photo("lib/one.jpg", "A1", 1);
    QVRemovalRequest made = request();
    made.isOnlyPhotos = true;
    open(made);
    EXPECT_EQ(sheet->titleText(), platform::localizedString("mark_images_trash"));
    // No folder is set after this, and the start button stays enabled all the same: for a photos
    // source both choices mark the pictures, as the two titles say.
    sheet->replaceViewAction(1);
    EXPECT_EQ(sheet->titleText(), platform::localizedString("mark_images"));
    EXPECT_TRUE(sheet->startBtn()->isEnabled());
    EXPECT_FALSE(sheet->hardLinksOffered());
}

TEST_F(RemoveSheetTest, BadDestinationsAreRefusedBeforeStart)
{
    pairs(1);
    open();
    testenv::TempTree destination;
    const QString trashFolder = trashFiles();
    // Made beforehand, so that the refusal is for lying in the Trash and not for being absent.
    QDir().mkpath(trashFolder);
    // An existing plain file is refused with the same key as a folder that is not there, since
    // neither can take the files. A folder inside the source has a key of its own.
    const std::pair<QString, QString> cases[] = {
        {destination.root(), QString()},
        {destination.path("gone"), "move_destination_gone"},
        {destination.createFile("plain.txt", "x"), "move_destination_gone"},
        {tree.createDir("src/inside"), "move_destination_in_source"},
        {trashFolder, "move_destination_in_trash"},
    };
    for (const auto &[folder, refusal] : cases)
        EXPECT_EQ(sheet->refusalOfDestination(QUrl::fromLocalFile(folder)), refusal) << qPrintable(folder);

    sheet->replaceViewAction(1);
    sheet->setUrlToMove(QUrl::fromLocalFile(tree.path("src/inside")));
    // A refused start costs one alert and nothing else: the choice view stays, and no status
    // notice says that a removal began.
    sheet->startAction();
    EXPECT_EQ(sheet->shownView(), 0);
    EXPECT_EQ(alerts->requests().size(), 1);
    EXPECT_TRUE(events.isEmpty());
}

// A folder whose name is not UTF-8 is a folder like any other: found by its
// bytes, and shown as "\xE9" in the field, the summary and the refusal.
TEST_F(RemoveSheetTest, ADestinationWhoseNameIsNotUtf8IsFoundAndShownReadably)
{
    pairs(1);
    open();
    testenv::TempTree destination;
    // Makes the folder from raw bytes, as a QString could not hold such a name unchanged, and
    // returns the path in the escaped form the program works with. The parent must exist: mkdir()
    // makes one level. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    const auto folderAt = [](const QString &parent, const QByteArray &name) {
        const QByteArray bytes = platform::bytesOfPath(parent) + '/' + name;
        EXPECT_EQ(::mkdir(bytes.constData(), 0755), 0) << bytes.toHex().constData();
        return platform::pathFromBytes(bytes);
    };
    // A lone 0xE9 is the start of a longer UTF-8 sequence that never follows here, and 0xFF and
    // 0xFE occur in no UTF-8 text, so neither name can be decoded.
    const QString elsewhere = folderAt(destination.root(), "keep-\xe9");
    const QString inSource = folderAt(tree.path("src"), "dir-\xff\xfe");
    const QString plainFile = bytenames::createFile(destination.root(), "plain-\xe9.txt", "x");
    EXPECT_EQ(sheet->refusalOfDestination(QUrl::fromLocalFile(elsewhere)), QString());
    EXPECT_EQ(sheet->refusalOfDestination(QUrl::fromLocalFile(inSource)), QStringLiteral("move_destination_in_source"));
    EXPECT_EQ(sheet->refusalOfDestination(QUrl::fromLocalFile(plainFile)), QStringLiteral("move_destination_gone"));

    sheet->replaceViewAction(1);
    sheet->setUrlToMove(QUrl::fromLocalFile(elsewhere));
    // The doubled backslash stands for one: the user reads keep-\xE9, four plain characters in
    // place of the byte.
    const QString shown = destination.root() + QStringLiteral("/keep-\\xE9");
    EXPECT_TRUE(sheet->summaryText().contains(shown)) << qPrintable(sheet->summaryText());
    QLabel *field = nullptr;
    for (QLabel *label : sheet->window()->findChildren<QLabel *>())
        if (label->accessibleName() == QLatin1String("Destination folder"))
            field = label;
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->toolTip(), shown);
    // Goes over the labels of both choice views, shown or not, so that the internal escaped form
    // does not turn up in one the test did not think of.
    for (QLabel *label : sheet->window()->findChildren<QLabel *>())
        EXPECT_FALSE(platform::hasEscapedBytes(label->text())) << qPrintable(label->accessibleName());
    EXPECT_TRUE(sheet->startBtn()->isEnabled());

    // Refused: the alert names the folder readably.
    sheet->setUrlToMove(QUrl::fromLocalFile(inSource));
    sheet->startAction();
    EXPECT_EQ(sheet->shownView(), 0);
    ASSERT_EQ(alerts->requests().size(), 1);
    const platform::AlertRequest alert = alerts->requests().first();
    EXPECT_TRUE((alert.title + alert.informativeText).contains(QStringLiteral("dir-\\xFF\\xFE")))
        << qPrintable(alert.title + QLatin1Char('|') + alert.informativeText);
    EXPECT_FALSE(platform::hasEscapedBytes(alert.title + alert.informativeText));
}

TEST_F(RemoveSheetTest, TheTrashIsKnownAsEverywhereElseWhateverXdgDataHomeSays)
{
    pairs(1);
    open();
    testenv::TempTree destination;
    // An empty or relative XDG_DATA_HOME counts as unset: the home trash is
    // below ~/.local/share, as for the Trash itself.
    const QString homeTrash = qEnvironmentVariable("HOME") + QStringLiteral("/.local/share/Trash/files/inside");
    // Made in advance, so that a refusal cannot come from the folder being absent.
    QDir().mkpath(homeTrash);
    const QString lookalike = destination.createDir(QStringLiteral(".Trash-old/keep"));
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    struct Case
    {
        const char *dataHome;
        QString folder;
        const char *refusal;
    };
    const Case cases[] = {
        {"", homeTrash, "move_destination_in_trash"},
        {"relative/data", homeTrash, "move_destination_in_trash"},
        {"", lookalike, ""}, // a folder named like a trash, not at a volume's top
    };
    // The same sheet is asked throughout; the variable and the folder are what change. The
    // variable is process-wide, so the value found at the start is put back after the loop.
    for (const Case &c : cases) {
        qputenv("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(sheet->refusalOfDestination(QUrl::fromLocalFile(c.folder)), QString::fromLatin1(c.refusal))
            << qPrintable(c.folder) << " with XDG_DATA_HOME=\"" << c.dataHome << "\"";
    }
    qputenv("XDG_DATA_HOME", dataHome);
}

TEST_F(RemoveSheetTest, TwelveTrashedCopiesAreAllInTheTrashAndTold)
{
    pairs(12);
    const std::vector<QVFoundItemPtr> copies = marked();
    QStringList oldPaths;
    // Written down before the start, so the check that the files are gone does not depend on what
    // the items' URLs say after the removal.
    for (const QVFoundItemPtr &item : copies)
        oldPaths << item->url().toLocalFile();
    open();
    sheet->startAction();
    // startAction() returns with the progress view up; the rest of the work goes on while the test
    // waits.
    EXPECT_EQ(sheet->shownView(), 1);
    ASSERT_TRUE(testenv::waitFor([&] { return sheet->shownView() == 2 || ended(); }, std::chrono::seconds(20)));
    // The wait also ends when the sheet has closed, so the final view has to be asserted
    // separately.
    ASSERT_EQ(sheet->shownView(), 2);
    // Every copy accounted for: gone from its place, in the Trash with its info file.
    EXPECT_EQ(trashed().size(), 12);
    EXPECT_EQ(QDir(trashInfo()).entryList({"*.trashinfo"}).size(), 12);
    for (const QString &path : oldPaths)
        EXPECT_FALSE(QFileInfo::exists(path)) << qPrintable(path);
    for (const QVFoundItemPtr &item : all) {
        if (!item->isMarked()) {
            EXPECT_TRUE(QFileInfo::exists(item->url().toLocalFile()));
        }
    }
    ASSERT_EQ(removedPayloads.size(), 1);
    EXPECT_EQ(QVRemovalRequest::removedItemsOfPayload(removedPayloads[0]).size(), 12u);
    EXPECT_TRUE(QVRemovalRequest::isMoveToTrashOfPayload(removedPayloads[0]));
    ASSERT_EQ(notifier->notifications().size(), 1);
    EXPECT_EQ(notifier->notifications()[0].second,
              platform::fillPlaceholders(platform::localizedString("moving_terminated"),
                                         {"12", platform::localizedString("trashing_action")}));
    EXPECT_FALSE(sheet->finalText().isEmpty());
    EXPECT_GE(sheet->refreshCount(), 1);
    // Two notices are still owed here: status:NO and removeDidEnd come when the final view is
    // closed, not when the work is done. Code that waits for removeDidEnd therefore waits for the
    // user too.
    EXPECT_EQ(events, (QStringList{"status:YES", "itemsDidRemove"}));
    sheet->closeAction();
    EXPECT_EQ(events, (QStringList{"status:YES", "itemsDidRemove", "status:NO", "removeDidEnd"}));
}

TEST_F(RemoveSheetTest, AMoveRebuildsTheFoldersInTheChosenFolder)
{
    pairs(3);
    const std::vector<QVFoundItemPtr> copies = marked();
    testenv::TempTree destination;
    open();
    sheet->replaceViewAction(1);
    sheet->setUrlToMove(QUrl::fromLocalFile(destination.root()));
    sheet->createFolderCheck()->setChecked(true);
    sheet->renameCheck()->setChecked(true);
    sheet->startAction();
    ASSERT_TRUE(testenv::waitFor([&] { return sheet->shownView() == 2 || ended(); }, std::chrono::seconds(20)));
    ASSERT_EQ(sheet->shownView(), 2);
    QStringList moved;
    QDirIterator it(destination.root(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        moved << it.next();
    ASSERT_EQ(moved.size(), 3);
    // The iterator gives no fixed order, so each name is looked for in the whole list. The ending
    // /copies/c0.txt shows that the folder above the file was rebuilt, not just the file moved.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::any_of(moved.begin(), moved.end(), [i](const QString &path) {
            return path.endsWith(QStringLiteral("/copies/c%1.txt").arg(i));
        })) << moved.join(", ").toStdString();
    // value(0) gives an empty map when no payload came, where an index would run past the end of
    // the list.
    EXPECT_FALSE(QVRemovalRequest::isMoveToTrashOfPayload(removedPayloads.value(0)));
    EXPECT_TRUE(trashed().isEmpty());
}

TEST_F(RemoveSheetTest, TrashWithHardLinksLeavesALinkToTheKeptCopy)
{
    source->setCriteria({{QString(criteriakeys::kIsContent), true}});
    pairs(2);
    open();
    ASSERT_TRUE(sheet->hardLinksOffered());
    sheet->hardLinksCheck()->setChecked(true);
    sheet->startAction();
    ASSERT_TRUE(testenv::waitFor([&] { return sheet->shownView() == 2 || ended(); }, std::chrono::seconds(20)));
    // The same inode means one file under two names. src/copies/c0.txt still exists, but now as a
    // link to src/keep/k0.txt, while the copy that stood there is one of the two files in the
    // Trash.
    for (int i = 0; i < 2; ++i) {
        const QString old = tree.path(QStringLiteral("src/copies/c%1.txt").arg(i));
        const QString kept = tree.path(QStringLiteral("src/keep/k%1.txt").arg(i));
        ASSERT_TRUE(QFileInfo::exists(old));
        EXPECT_EQ(inodeOf(old), inodeOf(kept));
    }
    EXPECT_EQ(trashed().size(), 2);
}

TEST_F(RemoveSheetTest, ARemovalThatRemovedNothingClosesWithoutSuccess)
{
    pairs(3);
    // The files go from the disk but their items stay listed and marked, so the sheet opens and
    // starts as usual and fails on each of the three.
    for (const QVFoundItemPtr &item : marked())
        QFile::remove(item->url().toLocalFile());
    open();
    sheet->startAction();
    // Waits for the end alone: with nothing removed the sheet closes by itself. No itemsDidRemove
    // stands between the status notices, so listeners are not told of a removal.
    ASSERT_TRUE(testenv::waitFor([&] { return ended(); }, std::chrono::seconds(20)));
    EXPECT_EQ(events, (QStringList{"status:YES", "status:NO", "removeDidEnd"}));
    EXPECT_TRUE(removedPayloads.isEmpty());
    EXPECT_TRUE(notifier->notifications().isEmpty());
    // One summary alert, whatever kinds of failure there were.
    EXPECT_EQ(alerts->requests().size(), 1);
    EXPECT_FALSE(sheet->window()->isVisible());
}

TEST_F(RemoveSheetTest, ProgressRefreshesNeverCloserThanATenthOfASecond)
{
    pairs(1);
    open();
    bool stop = false;
    // The tenth is counted from the last refresh, not from the last call: 10.199 is 0.099 after
    // 10.1 and is passed over, 10.21 is 0.11 after it and refreshes, and 10.3 is then 0.09 too
    // early. In doubles 10.1 - 10.0 comes out just below 0.1, so a plain comparison of the
    // difference with 0.1 would miss the second refresh.
    for (double time : {10.0, 10.05, 10.1, 10.15, 10.199, 10.21, 10.3})
        sheet->updateProgressStatus(time, stop);
    EXPECT_FALSE(stop);
    EXPECT_EQ(sheet->refreshCount(), 3); // at 10.0, 10.1 and 10.21
}

TEST_F(RemoveSheetTest, StartTakesTheMarkUndoAway)
{
    pairs(1);
    int markUndone = 0;
    int otherUndone = 0;
    // These two lend their addresses as undo targets and nothing else. They must be separate
    // variables, as the target is what tells the mark's undo from the other one.
    const int markTarget = 0;
    const int otherTarget = 0;
    platform::UndoManager *undo = platform::UndoManager::forWindow(&window);
    undo->registerUndoWithTarget(&otherTarget, [&] { ++otherUndone; });
    undo->registerUndoWithTarget(&markTarget, [&] { ++markUndone; });
    QVRemovalRequest made = request();
    made.undoMarkTarget = &markTarget;
    open(made);
    sheet->startAction();
    ASSERT_TRUE(testenv::waitFor([&] { return sheet->shownView() == 2 || ended(); }, std::chrono::seconds(20)));
    // Undoes until nothing is left, so a mark step still on the stack would have run. The other
    // target's step has to survive: the start takes away the steps of undoMarkTarget and not the
    // window's whole history.
    while (undo->undo()) {}
    EXPECT_EQ(markUndone, 0);
    EXPECT_EQ(otherUndone, 1);
}

// While it works the sheet stays; its final view goes with Escape, and with
// the window's close (the title bar's button, Alt+F4), as with its Close
// button: both were ignored there.
TEST_F(RemoveSheetTest, EscapeWaitsForTheWorkAndClosesTheFinalView)
{
    pairs(1);
    open();
    sheet->startAction();
    // Sent before the test first waits, while the progress view is up. A status:NO here would mean
    // that the sheet had closed under the running work.
    QTest::keyClick(sheet->window(), Qt::Key_Escape);
    EXPECT_FALSE(events.contains("status:NO"));
    ASSERT_TRUE(testenv::waitFor([&] { return sheet->shownView() == 2 || ended(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(sheet->window()->isVisible());
    QTest::keyClick(sheet->window(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isClosed());
    EXPECT_FALSE(sheet->window()->isVisible());
    EXPECT_TRUE(events.contains("status:NO"));
}

TEST_F(RemoveSheetTest, TheWindowsCloseClosesTheFinalView)
{
    pairs(1);
    open();
    sheet->startAction();
    ASSERT_TRUE(testenv::waitFor([&] { return sheet->shownView() == 2 || ended(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(sheet->window()->isVisible());
    sheet->window()->close(); // what the title bar's button and Alt+F4 send
    EXPECT_TRUE(sheet->isClosed());
    EXPECT_FALSE(sheet->window()->isVisible());
    EXPECT_TRUE(events.contains("status:NO"));
}

TEST_F(RemoveSheetTest, EveryKindOfFailureIsInOneSummary)
{
    pairs(4);
    const std::vector<QVFoundItemPtr> copies = marked();
    const QString lockedPath = copies[0]->url().toLocalFile();
    // Fakes the lock for the first copy without touching the file, and reports the others as not
    // locked. With the second copy deleted below, two of the four are left to be trashed, hence
    // the "2" and "2" in the title.
    platform::FileFlags::setReaderForTesting(
        [lockedPath](const QString &path) { return std::optional<bool>(path == lockedPath); });
    QFile::remove(copies[1]->url().toLocalFile());
    open();
    sheet->startAction();
    ASSERT_TRUE(testenv::waitFor([&] { return sheet->shownView() == 2 || ended(); }, std::chrono::seconds(20)));
    // Locked and gone: two kinds, one alert, with the counts of what was and was not removed.
    ASSERT_EQ(alerts->requests().size(), 1);
    const platform::AlertRequest summary = alerts->requests().first();
    // One line break makes two lines, one for each kind of failure.
    EXPECT_EQ(summary.informativeText.count(QLatin1Char('\n')), 1) << qPrintable(summary.informativeText);
    EXPECT_EQ(summary.title, platform::fillPlaceholders(platform::localizedString("remove_summary_title"), {"2", "2"}));
    EXPECT_EQ(trashed().size(), 2);
    // The notification counts what was removed.
    ASSERT_EQ(notifier->notifications().size(), 1);
    EXPECT_EQ(notifier->notifications()[0].second,
              platform::fillPlaceholders(platform::localizedString("moving_terminated"),
                                         {"2", platform::localizedString("trashing_action")}));
}

// One item removed, one not: each count in its own number.
TEST_F(RemoveSheetTest, TheSummaryAndTheNoticeSayOneItemInTheSingular)
{
    pairs(2);
    const std::vector<QVFoundItemPtr> copies = marked();
    QFile::remove(copies[0]->url().toLocalFile());
    open();
    sheet->startAction();
    ASSERT_TRUE(testenv::waitFor([&] { return sheet->shownView() == 2 || ended(); }, std::chrono::seconds(20)));
    ASSERT_EQ(alerts->requests().size(), 1);
    // Spelled out in English and not built from the string table as in the test before, so that a
    // wrong plural cannot be on both sides of the comparison.
    EXPECT_EQ(alerts->requests().first().title, QStringLiteral("1 item was removed, 1 was not."));
    ASSERT_EQ(notifier->notifications().size(), 1);
    EXPECT_EQ(notifier->notifications()[0].second,
              QStringLiteral("1 item ") + platform::localizedString("trashing_action"));
}

namespace {

// The desktop notice carries the application's icon: by name for a desktop
// where it is installed, and as pixels for one where it is not.
TEST(DesktopNoticeTest, TheNoticeCarriesTheApplicationsIcon)
{
    // The message is built but not sent, so the test needs no session bus and no notification
    // service.
    const QDBusMessage call =
        DBusUserNotifier::notifyMessage(QStringLiteral("Velmora"), QStringLiteral("<b>3</b> moved"));
    EXPECT_EQ(call.member(), QStringLiteral("Notify"));
    const QList<QVariant> arguments = call.arguments();
    // Notify takes eight arguments by position; the ones looked at here are the icon at 2, the
    // body at 4 and the hints at 6.
    ASSERT_EQ(arguments.size(), 8);
    EXPECT_EQ(arguments[2].toString(), QStringLiteral("org.velmora.Velmora")) << "app_icon";
    // Notification services may read markup in the body, so a name with angle brackets would
    // otherwise be taken for tags.
    EXPECT_EQ(arguments[4].toString(), QStringLiteral("&lt;b&gt;3&lt;/b&gt; moved")) << "the body is escaped";
    const QVariantMap hints = arguments[6].toMap();
    EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.velmora.Velmora"));
    ASSERT_TRUE(hints.contains(QStringLiteral("image-data")));
    const QMetaType type = hints.value(QStringLiteral("image-data")).metaType();
    // The signature is that of raw pixels: width, height, row stride, an alpha flag, bits per
    // sample, channels and the bytes. QtDBus knows a signature for registered types only, so this
    // also shows that the image type is registered.
    EXPECT_STREQ(QDBusMetaType::typeToSignature(type), "(iiibiiay)");
}

} // namespace

// At larger fonts the sheet grows to its texts; each choice view fills the
// area it slides in, and that area, like the window, is as tall as the view
// shown needs: no empty band under the trash view's few lines.
TEST_F(RemoveSheetTest, TheSheetGrowsToItsTextsAndToTheViewShown)
{
    source->setCriteria({{QString(criteriakeys::kIsContent), true}}); // the long hard-link box shows
    pairs(2);
    for (const qreal points : {0.0, 12.0, 16.0}) {
        SCOPED_TRACE(points);
        // Lives for one round of the loop and is empty for 0 points, which keeps the default font.
        // The sheet is reset at the end of the round, before the font is taken back.
        std::optional<testenv::ScopedApplicationFont> font;
        if (points > 0)
            font.emplace(points);
        open();
        QDialog *window = sheet->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_GE(window->width(), 540);
        // The order matters: a fresh sheet opens on the trash view, so tag 0 is measured as it
        // stands and tag 1 after the switch.
        for (const int tag : {0, 1}) {
            SCOPED_TRACE(tag);
            if (tag == 1)
                sheet->replaceViewAction(1);
            // Each choice view has its own hard-link box. Its parent is the view, and the view's
            // parent is the area it slides in, so moving a box into a nested widget would make
            // this measure the wrong ones.
            QWidget *shown = (tag == 0 ? sheet->hardLinksCheck() : sheet->hardLinksCheck2())->parentWidget();
            QWidget *area = shown->parentWidget();
            // The window may reach its new height some time after the switch, so the height is
            // waited for before the geometry is compared.
            ASSERT_TRUE(testenv::waitFor([&] {
                return window->height() == window->layout()->totalMinimumSize().height();
            })) << window->height()
                << " for " << window->layout()->totalMinimumSize().height();
            EXPECT_GE(window->width(), window->layout()->totalMinimumSize().width());
            EXPECT_EQ(shown->geometry(), area->rect()) << "the view fills its area";
            EXPECT_EQ(area->height(), shown->layout()->totalHeightForWidth(area->width())) << "no band under the view";
            EXPECT_TRUE(testenv::textsFit(window));
        }
        sheet->cancelAction();
        sheet.reset();
    }
}
