/*
 * Opens the real removal sheet over a plain window, on twelve generated pairs of files, and keeps
 * it on screen for as many seconds as the environment asks. The view variable decides what happens
 * before the wait: the move or the trash choice is filled in, or the removal is started. The hooks
 * for the engine and the notifier are static, so they are set before the sheet is made and taken
 * back after it is closed.
 */
#include "../RemovalTestSupport.h"
#include "ShowcasePalette.h"

#include "library/QVCriteriaKeys.h"
#include "removal/sheet/QVRemoveCntrl.h"
#include "removal/sheet/RecordingUserNotifier.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

// Not a check: the removal sheet over a window, to be looked at:
//   VELMORA_SHOWCASE_SECONDS=20 VELMORA_SHOWCASE_VIEW=trash|move|progress|final
//       test_removal --gtest_also_run_disabled_tests --gtest_filter='*RemoveSheetShowcase*' -platform xcb
// VELMORA_SHOWCASE_DARK: the dark palette.
using namespace removaltest;

namespace {

class RemoveSheetShowcaseTest : public RemovalTest
{
};

// Records that take their time, so the progress view stays up.
class SlowRecords : public QVRecordingUndoRecords
{
public:
    // Waits 400 ms and then hands on to the base, so the record is still kept. Twelve such calls
    // take at least 4.8 seconds.
    void addItemToPermanentUndo(const QVariantMap &record, const QString &trashedPath) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        QVRecordingUndoRecords::addItemToPermanentUndo(record, trashedPath);
    }
};

} // namespace

TEST_F(RemoveSheetShowcaseTest, DISABLED_RemoveSheetShowcase)
{
    // Unset or not a number reads as 0, and the sheet then closes without a wait.
    const int seconds = qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS");
    const QString view = qEnvironmentVariable("VELMORA_SHOWCASE_VIEW", QStringLiteral("trash"));
    if (qEnvironmentVariableIsSet("VELMORA_SHOWCASE_DARK"))
        testenv::useDarkPalette();
    UserNotifier::setShared(std::make_shared<RecordingUserNotifier>());
    source->setCriteria({{QString(criteriakeys::kIsContent), true}});
    for (int i = 0; i < 12; ++i) {
        // Size and letter both change with i, from 2000 times 'a' to 5300 times 'l', so the two
        // files of a pair are equal and no two pairs are.
        const QByteArray data = QByteArray(2000 + 300 * i, 'a' + char(i));
        file(QStringLiteral("Photos/keep/IMG_%1.txt").arg(i), data, i + 1, false);
        file(QStringLiteral("Photos/copies/IMG_%1 copy.txt").arg(i), data, i + 1, true);
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Velmora"));
    window.resize(760, 520);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Duplicates of Photos"), &window));
    layout->addStretch(1);
    window.show();

    QVRemovalRequest made = request();
    made.parentWindow = &window;
    if (view == QLatin1String("progress"))
        records = std::make_shared<SlowRecords>();
    QVRemoveCntrl::setEnginePreparationForTesting([this](QVRemove &engine) {
        engine.setResultItemsForTesting(all);
        engine.setUndoRecords(records);
    });
    auto sheet = QVRemoveCntrl::initWithDictionary(made);
    if (view == QLatin1String("move")) {
        sheet->replaceViewAction(1);
        sheet->setUrlToMove(QUrl::fromLocalFile(tree.createDir("Backup/Removed duplicates")));
        sheet->createFolderCheck()->setChecked(true);
    } else if (view == QLatin1String("trash")) {
        sheet->hardLinksCheck()->setChecked(true);
    } else {
        sheet->startAction();
    }
    // The condition never holds, so the wait runs its full time.
    testenv::waitFor([] { return false; }, std::chrono::seconds(seconds));
    if (!sheet->isClosed())
        sheet->closeAction();
    QVRemoveCntrl::setEnginePreparationForTesting({});
    UserNotifier::setShared(nullptr);
}
