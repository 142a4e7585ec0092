// The hand-off of the marked copies to the removal sheet: the request, the
// pause and resume of watching, the end notifications, the kept copies, and
// the refusal of a Photos library source where Photos cannot be scripted.
#include "MarkingTestSupport.h"

#include "library/apps/RecordingScriptBridge.h"
#include "sources/search/QVSearchItem.h"

#include <QDir>
#include <QFile>

using namespace resulttest;

namespace {

// Plays the part of the removal sheet: the starter only records the request, so the tests
// themselves post that copies were removed and that the removal ended. Each test makes its own
// controller, since some need another source or other groups first.
class ResultRemovalTest : public MarkingTest
{
protected:
    void TearDown() override
    {
        // The recorded payloads hold the source.
        observation.reset();
        // One test installs a script bridge, and the others rely on there being none.
        setCurrentScriptBridge(nullptr);
        MarkingTest::TearDown();
    }

    // n marked copies in groups of two (the second copy of each unmarked),
    // listed; their files need not exist.
    std::vector<QVFoundItemPtr> listMarkedCopies(size_t n)
    {
        std::vector<QVFoundItemPtr> items;
        for (size_t i = 0; i < 2 * n; ++i) {
            const QVariantMap row{{QStringLiteral("file_ID"), qint64(1000 + i)},
                                  {QStringLiteral("tot_size"), qint64(10)}};
            QVFoundItemPtr item = QVFoundItem::itemWithSearchItem(
                QVSearchItem::itemWithDictionary(row, folderOf(source) + QStringLiteral("/n%1").arg(i), false));
            // Two neighbours share a group: items 0 and 1 get group 100, items 2 and 3 get 101.
            // Marking the even ones leaves one copy per group, so the request holds exactly n
            // copies.
            item->setGroupID(qint64(100 + i / 2));
            item->setIsMarked(i % 2 == 0);
            items.push_back(item);
        }
        list->setListed(items);
        return items;
    }

    // The controller's address as the object says whose removal this is; the removed copies travel
    // in the payload.
    void postItemsDidRemove(const std::vector<QVFoundItemPtr> &removed, bool trash = true)
    {
        platform::NotificationCenter::defaultCenter().post(
            QString(QVRemovalRequest::kItemsDidRemove),
            platform::NotificationObject(static_cast<const void *>(cntrl.get())),
            QVRemovalRequest::itemsDidRemovePayload(removed, trash));
    }

    void postRemoveDidEnd()
    {
        platform::NotificationCenter::defaultCenter().post(
            QString(QVRemovalRequest::kRemoveDidEnd),
            platform::NotificationObject(static_cast<const void *>(cntrl.get())));
    }

    void remove()
    {
        cntrl->removeBtnDidClick();
        settle();
    }

    // Needs at least one recorded sheet. sheets() returns a copy of the list, but the starter
    // still holds the sheet itself, so the reference stays good after that copy is gone.
    const QVRemovalRequest &lastRequest() const { return starter->sheets().back()->request; }

    // Records from the construction of the fixture on, so tests that run several removals compare
    // differences and not totals.
    std::unique_ptr<sourcetest::NotificationRecorder> observation = std::make_unique<sourcetest::NotificationRecorder>(
        QStringList{QString(sourcekeys::kPauseObservation), QString(sourcekeys::kStartObservation)});
};

TEST_F(ResultRemovalTest, NothingMarkedIsToldAndOpensNoSheet)
{
    makeMarkingController();
    remove();
    EXPECT_EQ(starter->count(), 0u);
    EXPECT_FALSE(cntrl->isRemoving());
    EXPECT_EQ(alertTitles(), QStringList{platform::localizedString(QStringLiteral("nothing_to_remove"), "Errors")});
}

TEST_F(ResultRemovalTest, TheRequestCarriesTheMarkedCopiesInListOrderWithGroupCountsAndKeptCopies)
{
    makeMarkingController();
    choose(6); // a1, a2 and b1 marked
    settle();
    // Makes sure there is a step to lose; otherwise the later check that the undo is gone would
    // prove nothing.
    ASSERT_TRUE(undo()->canUndo());
    remove();

    ASSERT_EQ(starter->count(), 1u);
    const QVRemovalRequest &request = lastRequest();
    ASSERT_EQ(request.itemsToRemove.size(), 3u);
    EXPECT_EQ(request.itemsToRemove[0], listed("a1"));
    EXPECT_EQ(request.itemsToRemove[1], listed("a2"));
    EXPECT_EQ(request.itemsToRemove[2], listed("b1"));
    EXPECT_EQ(request.size, listed("a1")->size() + listed("a2")->size() + listed("b1")->size());
    ASSERT_TRUE(request.itemsInGroupCountDict);
    // Counts the listed copies of each group, marked or not: three in group 1 and two in group 2.
    EXPECT_EQ(*request.itemsInGroupCountDict, (std::map<qint64, quint64>{{1, 3}, {2, 2}}));
    EXPECT_FALSE(request.isEmptyFolders);
    EXPECT_TRUE(request.areFiles);
    EXPECT_FALSE(request.isOnlyPhotos);
    EXPECT_EQ(request.undoMarkTarget, static_cast<const void *>(list.get()));
    EXPECT_EQ(request.sourceItem.lock(), source);
    EXPECT_EQ(request.resultCntrl.lock(), cntrl);
    EXPECT_EQ(request.parentWindow, window.get());
    // The one copy that stays in each group: a3, since a1 and a2 go, and b2, since b1 goes.
    EXPECT_EQ(request.mastersAlias, (std::vector<QVFoundItemPtr>{listed("a3"), listed("b2")}));

    EXPECT_TRUE(cntrl->isRemoving());
    EXPECT_TRUE(cntrl->removeCntrl());
    // Once the copies are handed over, the marks must not be changed behind the sheet by an undo,
    // so the step is dropped and not merely paused.
    EXPECT_FALSE(undo()->canUndo()); // the mark undo is dropped
    EXPECT_FALSE(cntrl->undoMarkedDict());

    // A second click while the sheet is open opens none.
    remove();
    EXPECT_EQ(starter->count(), 1u);

    // Only the end notification frees the controller for another removal; until then it holds the
    // sheet.
    postRemoveDidEnd();
    EXPECT_FALSE(cntrl->isRemoving());
    EXPECT_FALSE(cntrl->removeCntrl());
}

TEST_F(ResultRemovalTest, KeptCopiesOnlyWhereExactlyOneCopyStaysAndNoLibraryItem)
{
    makeMarkingController({{1, {"/a1", "/a2", "/a3"}}, {2, {"/b1", "/b2", "/b3"}}});
    // Group 1 keeps two copies, a2 and a3, so none of them is the single kept one. Group 2 keeps
    // b3 alone, and only b3 is answered.
    setMarks("x--xx-");
    EXPECT_EQ(cntrl->masterForAliasArrayWithArray({listed("a1"), listed("b1"), listed("b2")}),
              (std::vector<QVFoundItemPtr>{listed("b3")}));

    // The smallest item that reports itself as part of a Photos library; the group it stands in is
    // set below.
    class PhotosItem : public QVFoundItem
    {
    public:
        PhotosItem() : QVFoundItem(PrivateTag{}) {}
        bool isPhotosItem() const override { return true; }
    };
    auto photo = std::make_shared<PhotosItem>();
    photo->setGroupID(2);
    // b3 is still the only unmarked copy of group 2, but a library item among those to remove
    // rules the whole group out.
    EXPECT_TRUE(cntrl->masterForAliasArrayWithArray({listed("b1"), photo}).empty());

    // Index 5 is b3, the first copy of group 2 without a mark. A group that is not in the list
    // gives no index at all.
    EXPECT_EQ(QVResultCntrl::indexOfNotMarkedItemInArray(list->foundItems(), 2), std::optional<size_t>(5));
    EXPECT_EQ(QVResultCntrl::indexOfNotMarkedItemInArray(list->foundItems(), 7), std::nullopt);
}

TEST_F(ResultRemovalTest, CopiesRemovedEarlierInTheSessionAreNeitherHandedOverNorCounted)
{
    makeMarkingController();
    // a1 and a2 left their place in a first removal; they are still listed and marked.
    setMarks("xxx--");
    listed("a1")->setIsRemoved(true);
    listed("a2")->setIsRemoved(true);
    remove();
    ASSERT_EQ(starter->count(), 1u);
    const QVRemovalRequest &request = lastRequest();
    EXPECT_EQ(request.itemsToRemove, (std::vector<QVFoundItemPtr>{listed("a3")}));
    EXPECT_EQ(request.size, listed("a3")->size());
    // a3 is the last real copy of its group: the engine sees it so.
    EXPECT_EQ(request.itemsInGroupCountDict->at(1), 1u);
    // With a1 and a2 gone and a3 about to go, group 1 has no copy left that could be named as the
    // kept one.
    EXPECT_TRUE(request.mastersAlias.empty());
    // Without this end the controller would still be removing, and the second removal below would
    // open no sheet.
    postRemoveDidEnd();

    // A copy whose file went away outside the program is no copy either.
    listed("a1")->setIsRemoved(false);
    listed("a2")->setIsRemoved(false);
    ASSERT_TRUE(QFile::remove(listed("b2")->url().toLocalFile()));
    // Marks a2, a3 and b1. Group 2 has only b1 left on disk, so it counts 1 although two copies
    // are listed.
    setMarks("-xxx-");
    remove();
    ASSERT_EQ(starter->count(), 2u);
    EXPECT_EQ(*lastRequest().itemsInGroupCountDict, (std::map<qint64, quint64>{{1, 3}, {2, 1}}));
    // Group 1 keeps a1; group 2 keeps nothing real, so no hard link goes there.
    EXPECT_EQ(lastRequest().mastersAlias, (std::vector<QVFoundItemPtr>{listed("a1")}));
}

TEST_F(ResultRemovalTest, WatchingPausesFromMoreThanAHundredCopiesOfASwitchedOnSource)
{
    makeMarkingController();
    const struct
    {
        size_t copies;
        bool switchedOn;
        // The limit lies between 100 and 101 copies, and a source that is switched off is not
        // paused whatever the number.
        bool paused;
    } cases[] = {{100, true, false}, {101, true, true}, {101, false, false}, {250, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.copies << (c.switchedOn ? " on" : " off"));
        source->setSwitchIsOn(c.switchedOn);
        // An earlier case that paused leaves this flag set, and the check after the removal would
        // then pass or fail for the wrong reason.
        source->setIndexWasStopped(false);
        const qsizetype pausesBefore = observation->count(QString(sourcekeys::kPauseObservation));
        const qsizetype startsBefore = observation->count(QString(sourcekeys::kStartObservation));
        const std::vector<QVFoundItemPtr> items = listMarkedCopies(c.copies);
        remove();
        ASSERT_TRUE(cntrl->isRemoving());
        EXPECT_EQ(lastRequest().itemsToRemove.size(), c.copies);
        EXPECT_EQ(observation->count(QString(sourcekeys::kPauseObservation)) - pausesBefore, c.paused ? 1 : 0);
        EXPECT_EQ(cntrl->watchingWasOn(), c.paused);
        if (c.paused) {
            // The post's object is the notification's own name and not the source; the source
            // travels in the payload, with a flag saying that the pause is for a removal.
            const auto pause = observation->posts(QString(sourcekeys::kPauseObservation)).back();
            EXPECT_EQ(pause.object, platform::NotificationObject(QString(sourcekeys::kPauseObservation)));
            EXPECT_EQ(platform::sharedFromVariant<QVSourceItem>(pause.userInfo.value(sourcekeys::kSourceItem)), source);
            EXPECT_TRUE(pause.userInfo.value(sourcekeys::kPauseForRemotion).toBool());
        }
        // The first report of removed copies already resumes watching, before the removal has
        // ended. The end posted below must not resume it a second time.
        postItemsDidRemove({items[0]});
        EXPECT_EQ(observation->count(QString(sourcekeys::kStartObservation)) - startsBefore, c.paused ? 1 : 0);
        EXPECT_EQ(source->indexWasStopped(), c.paused);
        postRemoveDidEnd();
        // Each end is handled once.
        EXPECT_EQ(observation->count(QString(sourcekeys::kStartObservation)) - startsBefore, c.paused ? 1 : 0);
        EXPECT_FALSE(cntrl->isRemoving());
    }
}

TEST_F(ResultRemovalTest, ARemovalThatRemovedNothingResumesWatchingAtItsEnd)
{
    makeMarkingController();
    listMarkedCopies(101);
    remove();
    ASSERT_EQ(observation->count(QString(sourcekeys::kPauseObservation)), 1);
    // No removed copies were reported, so the end itself has to resume watching.
    postRemoveDidEnd();
    EXPECT_EQ(observation->count(QString(sourcekeys::kStartObservation)), 1);
    EXPECT_TRUE(source->indexWasStopped());
    EXPECT_FALSE(cntrl->watchingWasOn());

    // The next removal, from the now paused source, neither pauses nor resumes.
    source->setSwitchIsOn(false);
    const std::vector<QVFoundItemPtr> items = listMarkedCopies(101);
    remove();
    postItemsDidRemove({items[0]});
    postRemoveDidEnd();
    EXPECT_EQ(observation->count(QString(sourcekeys::kPauseObservation)), 1);
    EXPECT_EQ(observation->count(QString(sourcekeys::kStartObservation)), 1);
}

TEST_F(ResultRemovalTest, ARunningSearchIsAskedToStopUntilTheRemovalEnds)
{
    makeMarkingController();
    setMarks("x----");
    // The request to stop can be taken back in two ways: by the report of removed copies or, when
    // none comes, by the end alone.
    for (const bool endWithItems : {true, false}) {
        SCOPED_TRACE(endWithItems);
        source->setIsSearching(true);
        remove();
        EXPECT_TRUE(source->stopSearching());
        if (endWithItems) {
            postItemsDidRemove({listed("a1")});
            EXPECT_FALSE(source->stopSearching());
            // Set again by hand to show that the end clears it too, even after the first report
            // has already done so.
            source->setStopSearching(true);
        }
        postRemoveDidEnd();
        EXPECT_FALSE(source->stopSearching());
        source->setIsSearching(false);
    }
}

TEST_F(ResultRemovalTest, WithoutARegisteredSheetTheRemovalEndsAtOnce)
{
    makeMarkingController();
    // No sheet can start now, so no end notification will ever come. With 101 copies watching is
    // paused first, and the controller has to resume it by itself.
    QVRemovalStarter::setShared(nullptr);
    listMarkedCopies(101);
    remove();
    EXPECT_FALSE(cntrl->isRemoving());
    EXPECT_FALSE(cntrl->watchingWasOn());
    EXPECT_EQ(observation->count(QString(sourcekeys::kStartObservation)), 1);
}

// Runs the removal on sources that belong to an application's library, recognised by the folder
// they lie in.
class LibraryRemovalTest : public ResultRemovalTest
{
protected:
    // The fixture's source becomes a library of the application of that extension.
    void makeLibrarySource(const QString &name)
    {
        const QString folder = QDir(testenv::home()).filePath(name);
        QDir().mkpath(folder);
        // The source is replaced before the controller is made, because the controller receives it
        // when it is created.
        source = makeSource(folder, name + QStringLiteral(".vdb"));
        source->setIsAppSupport(true);
        // The library cannot be read here; its report waits for the tab.
        pane->dupesTabShown = false;
        makeMarkingController();
        setMarks("x----");
    }

    // Writes a desktop entry into the test's data folder, so that a lookup of the application by
    // its identifier finds the given name.
    static void registerDesktopEntry(const QString &identifier, const QString &name)
    {
        const QString folder = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/applications");
        QDir().mkpath(folder);
        QFile entry(folder + QLatin1Char('/') + identifier + QStringLiteral(".desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\n");
    }

    QString unavailable(const QString &name) const
    {
        return platform::fillPlaceholders(platform::localizedString(QStringLiteral("app_unavailable"), "Errors"), {name});
    }
};

TEST_F(LibraryRemovalTest, APhotosLibraryIsRefusedWithOneAlertNamingPhotosBeforeAnySheet)
{
    makeLibrarySource(QStringLiteral("Pictures.photoslibrary"));
    ASSERT_EQ(source->appTag(), 1);
    remove();
    EXPECT_EQ(starter->count(), 0u);
    EXPECT_FALSE(cntrl->isRemoving());
    EXPECT_EQ(alertTitles(), QStringList{unavailable(QStringLiteral("Photos"))});
    // The refusal comes before any preparation: watching was not paused, so nothing has to be
    // resumed.
    EXPECT_EQ(observation->count(QString(sourcekeys::kPauseObservation)), 0);
    EXPECT_TRUE(listed("a1")->isMarked()); // nothing else changed

    // The system's own name of the application, when it has an entry.
    registerDesktopEntry(QStringLiteral("com.apple.Photos"), QStringLiteral("Fotos"));
    // The refused removal left the controller free, so the same click works again. The alerts add
    // up, and the second one uses the name from the desktop entry.
    remove();
    EXPECT_EQ(alertTitles().size(), 2);
    EXPECT_EQ(alertTitles().last(), unavailable(QStringLiteral("Fotos")));
}

TEST_F(LibraryRemovalTest, APhotosLibraryGoesToTheSheetWhenPhotosCanBeScripted)
{
    // With a bridge in place the same library that is refused above is handed to the sheet as
    // usual.
    setCurrentScriptBridge(std::make_shared<RecordingScriptBridge>());
    makeLibrarySource(QStringLiteral("Pictures.photoslibrary"));
    remove();
    ASSERT_EQ(starter->count(), 1u);
    EXPECT_TRUE(lastRequest().isOnlyPhotos);
    EXPECT_TRUE(alertTitles().isEmpty());
}

TEST_F(LibraryRemovalTest, AMusicLibraryIsRemovedAsFilesAndTheUserIsToldOncePerRunThatTheLibraryStillListsThem)
{
    ASSERT_TRUE(QFile(QDir(testenv::home()).filePath(QStringLiteral("Music"))).exists()
                || QDir().mkpath(QDir(testenv::home()).filePath(QStringLiteral("Music"))));
    {
        // The block closes the file before the source is made. It stays empty: its presence in the
        // Music folder is enough for the source to get tag 4.
        QFile xml(QDir(testenv::home()).filePath(QStringLiteral("Music/iTunes Library.xml")));
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    }
    makeLibrarySource(QStringLiteral("Music"));
    ASSERT_EQ(source->appTag(), 4);
    // The list does not change in between, so a1 is still marked and is handed over again. Two
    // removals run, but only the first may bring the alert.
    for (int removal = 0; removal < 2; ++removal) {
        remove();
        ASSERT_EQ(starter->count(), size_t(removal + 1));
        EXPECT_TRUE(lastRequest().isiTunesSearch);
        postItemsDidRemove({listed("a1")});
        postRemoveDidEnd();
        settle();
    }
    EXPECT_EQ(alertTitles(), QStringList{unavailable(QStringLiteral("iTunes"))});
}

TEST_F(ResultRemovalTest, TheIdentifiersOfDeletedTracksAreHexLinesWithoutATrailingLineFeed)
{
    // Each identifier is written in lower case without leading zeros. The largest value must come
    // out as sixteen f, not as a negative number.
    EXPECT_EQ(QVResultCntrl::iTunesIdentifiersText({0x1a2b, 0xffffffffffffffffull}),
              QStringLiteral("1a2b\nffffffffffffffff"));
    EXPECT_EQ(QVResultCntrl::iTunesIdentifiersText({}), QString());
}

} // namespace
