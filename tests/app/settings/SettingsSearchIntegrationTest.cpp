// The panes, the registry's stored entry and the search together, on a real
// tree and its index: each setting changed in a pane is in the property list
// on disk and changes the groups the next search finds.
#include "../../sources/SearchTestSupport.h"
#include "SettingsTreeSupport.h"

#include "app/settings/QVExtensionsTableCellView.h"
#include "app/settings/QVLimitationPaneCntrl.h"
#include "app/settings/QVSettingsCntrl.h"
#include "library/QVCriteriaKeys.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/threads/OperationQueue.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using namespace searchtest;
using sourcetest::NotificationRecorder;

namespace {

// The panes and the registry meet in one stored entry: a pane action writes it through the source
// item, storedEntry() reads it back from disk, and search() runs the driver on the same item. The
// source, the folder and the driver come from the base fixture, so its SetUp() has to run first
// and its TearDown() last.
class SettingsSearchTest : public SearchTest
{
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        // The factor is global to the process; TearDown() sets it back to 1 so that later tests
        // don't inherit it.
        QVAnimationFactor::setFactor(0);
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
        // The source as the user added it: an entry in "folders_to_observe",
        // which the registry keeps.
        sourcetest::writeStoredSettings({{sourcetest::kFoldersToObserve, QVariantList{sourcetest::newEntry(folder)}}});
        // Created only after the entry has been written, so that the entry is already in the
        // stored settings when the registry starts.
        registry = QVSourcesCntrl::initWithDictionary({});
        source->setSourcesCntrl(registry);
    }
    void TearDown() override
    {
        // The panes were given the area as a bare pointer, so they go before it. The queue is then
        // drained and its posted results delivered while the registry still exists.
        settings.reset();
        delete area;
        limitationsOperationQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(10));
        QCoreApplication::processEvents();
        registry->applicationWillTerminate();
        registry.reset();
        platform::setCurrentAlertPresenter(previousAlerts);
        QVAnimationFactor::setFactor(1);
        SearchTest::TearDown();
    }

    // The stored entry as the property list on disk holds it.
    QVariantMap storedEntry() const
    {
        // With no entry stored, value(0) gives an invalid variant and the result is an empty map,
        // so a missing entry shows up as a failed comparison and not as a crash.
        return sourcetest::storedValue(sourcetest::kFoldersToObserve).toList().value(0).toMap();
    }
    QList<QStringList> search()
    {
        // The recorder has to exist before doSearch(), or a notification posted during the search
        // would be lost. A search that never completes returns an empty list, which can't equal
        // the non-empty groups the test expects.
        NotificationRecorder posts(kResultNames);
        driver()->doSearch(source);
        if (posts.posts(QString(searchkeys::kSearchDidComplete)).empty())
            return {};
        return groupSets(handedGroups(posts));
    }

    std::shared_ptr<QVSourcesCntrl> registry;
    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
    QWidget *area = nullptr;
    std::shared_ptr<QVSettingsCntrl> settings;
};

} // namespace

TEST_F(SettingsSearchTest, EachSettingChangedInAPaneIsStoredAndSearched)
{
    const settingstest::DuplicateTree files;
    files.write([this](const QString &relative, const QByteArray &data) { addFile(relative, data); });
    const QStringList &big = files.big, &inB = files.inB, &small = files.small, &text = files.text;
    const auto sorted = &settingstest::DuplicateTree::sorted;
    const QList<QStringList> all = files.all();
    // The baseline: with no setting changed, the search finds all four groups. Each later step
    // removes one of them and then brings it back.
    ASSERT_EQ(sorted(search()), all);

    source->setSwitchIsOn(false); // settings change while the source is off
    area = new QWidget;
    area->resize(640, 1000);
    settings =
        QVSettingsCntrl::initWithDictionary({{QStringLiteral("sourceItem"), platform::variantFromPointer(source)},
                                             {QStringLiteral("tableView"), platform::variantFromPointer<QWidget>(area)}});
    area->show();
    QCoreApplication::processEvents();
    auto *limitation = dynamic_cast<QVLimitationPaneCntrl *>(settings->paneWithTag(3));
    QTest::keyClick(settings->rowViewAtRow(2), Qt::Key_Space);
    // The folder rows arrive some time after the row is opened, so each poll also processes events
    // to let queued results in.
    ASSERT_TRUE(testenv::waitFor([&] {
        QCoreApplication::processEvents();
        return limitation->hasFolderContent();
    }));

    // Exclude b.
    ASSERT_EQ(limitation->folderModel()->rowCount(), 1);
    // The model has a single row, so row 0 has to be b. The action toggles: this call excludes the
    // folder and the same call further down includes it again.
    limitation->excludeAction(0);
    const QString b = folder + QStringLiteral("/b");
    EXPECT_EQ(storedEntry().value(sourcekeys::kExcludedByLocation).toList(), QVariantList{b});
    EXPECT_EQ(storedEntry().value(sourcekeys::kExcludedByUser).toList(), QVariantList{b});
    // The group inside b drops out, and the three others stay.
    EXPECT_EQ(sorted(search()), sorted({big, small, text}));
    limitation->excludeAction(0);
    EXPECT_TRUE(storedEntry().value(sourcekeys::kExcludedByLocation).toList().isEmpty());

    // A minimum size of 2 kB.
    limitation->skipPopup()->setCurrentIndex(limitation->skipPopup()->findData(qint64(1)));
    limitation->skipFld()->setText(QStringLiteral("2"));
    // The three controls are filled first because skipSizeAction(), called directly here, takes
    // the limit from their state.
    limitation->skipCheck()->setChecked(true);
    limitation->skipSizeAction();
    const QVariantMap content =
        storedEntry().value(sourcekeys::kCriteria).toMap().value(criteriakeys::kContentStruct).toMap();
    // The number is stored as typed, with its scale beside it: 2 and 1, not a count of bytes.
    EXPECT_EQ(content.value(criteriakeys::kSkipSize).toLongLong(), 2);
    EXPECT_EQ(content.value(criteriakeys::kSkipWhichScale).toLongLong(), 1);
    EXPECT_EQ(sorted(search()), sorted({big, inB, text}));
    // The field still holds 2 here, so it is the check box alone that decides whether the limit
    // applies.
    limitation->skipCheck()->setChecked(false);
    limitation->skipSizeAction();
    EXPECT_EQ(sorted(search()), all);

    // ".TXT" typed into the extension line.
    limitation->updateExtensionsWithTokens(QStringLiteral(".TXT"), 0);
    // The typed token is normalized before it is stored: ".TXT" loses its dot and becomes lower
    // case, "txt".
    EXPECT_EQ(storedEntry().value(sourcekeys::kRawExcludedExtensions).toList(), QVariantList{QStringLiteral("txt")});
    EXPECT_TRUE(storedEntry().value(sourcekeys::kCriteria).toMap().value(criteriakeys::kIsExtension).toBool());
    EXPECT_EQ(sorted(search()), sorted({big, inB, small}));
    // An empty line clears the extension list, which brings the text group back.
    limitation->updateExtensionsWithTokens(QString(), 0);
    EXPECT_EQ(sorted(search()), all) << "turning the settings back restores the groups";
}
