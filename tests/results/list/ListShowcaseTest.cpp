#include "ResultListTestSupport.h"
#include "ShowcasePalette.h"

#include "platform/settings/UserDefaults.h"
#include "results/list/QVColumnsWindowCntrl.h"
#include "results/list/QVNoDupesViewCntrl.h"
#include "results/list/QVResultBackView.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

// Not a check: a list of three groups of mixed kinds (text, image, audio)
// over real files, beside the no-duplicates box, to be looked at:
//   VELMORA_SHOWCASE_SECONDS=20 test_results --gtest_also_run_disabled_tests
//       --gtest_filter='*ListShowcase*' -platform xcb
// VELMORA_SHOWCASE_DARK: the dark palette; VELMORA_SHOWCASE_CHOOSER: the
// column chooser open as a sheet. Two rows are selected; a third
// group arrives after a second with its highlight.
using namespace resulttest;

namespace {

QByteArray png(const QColor &color)
{
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ListShowcaseTest : public ResultListTest
{
protected:
    void addFiles() override
    {
        platform::standardUserDefaults().setDictionary(
            {{"date_modified_col", 1}, {"size_col", 1}, {"kind_col", 1}, {"path_col", 0}}, "result_list_columns");
        addFile("notes/report.txt", "the quarterly report, draft");
        addFile("backup/report copy.txt", "the quarterly report, draft");
        addFile("old/report.txt", "the quarterly report, draft");
        addFile("Pictures/holiday.png", png(Qt::blue));
        addFile("Desktop/holiday (1).png", png(Qt::blue));
        addFile("Music/song.mp3", QByteArray("ID3") + QByteArray(2000, 's'));
        addFile("Downloads/song.mp3", QByteArray("ID3") + QByteArray(2000, 's'));
        addFile(".hidden/song.mp3", QByteArray("ID3") + QByteArray(2000, 's'));
    }
};

TEST_F(ListShowcaseTest, DISABLED_ListShowcase)
{
    const bool dark = qEnvironmentVariableIsSet("VELMORA_SHOWCASE_DARK");
    if (dark)
        testenv::useDarkPalette();
    QVResultListModel::setAnimationsEnabled(true);
    show({{1, {"/notes/report.txt", "/backup/report copy.txt", "/old/report.txt"}},
          {2, {"/Pictures/holiday.png", "/Desktop/holiday (1).png"}}});
    realList->currSortDescriptors();

    QWidget window;
    window.setWindowTitle(dark ? "Duplicates list (dark)" : "Duplicates list (light)");
    auto *layout = new QHBoxLayout(&window);
    table->setParent(&window);
    layout->addWidget(table.get(), 3);
    auto *noDupes = new QWidget(&window);
    int pane = 0;
    QVNoDupesViewCntrl noDupesCntrl(noDupes, &pane);
    noDupesCntrl.backView()->setSwitchIsOn(true);
    layout->addWidget(noDupes, 1);
    window.resize(1000, 520);
    window.move(10, 10);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    selectName("report copy.txt");
    table->setFocus();

    QTest::qWait(1000);
    // The audio group arrives while the list is shown: its rows flash in.
    show({{1, {"/notes/report.txt", "/backup/report copy.txt", "/old/report.txt"}},
          {2, {"/Pictures/holiday.png", "/Desktop/holiday (1).png"}},
          {3, {"/Music/song.mp3", "/Downloads/song.mp3", "/.hidden/song.mp3"}}});
    if (qEnvironmentVariableIsSet("VELMORA_SHOWCASE_CHOOSER")) {
        QVColumnsWindowCntrl::sharedControl()->showWindow({&window, realList->headerCntrl(), table.get()});
        QVColumnsWindowCntrl::sharedControl()->window()->move(window.x() + 300, window.y() + 60);
    }
    QTest::qWait(qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS") * 1000);
    if (QVColumnsWindowCntrl::sharedControl()->window()->isVisible())
        QVColumnsWindowCntrl::sharedControl()->doneAction();
    table->setParent(nullptr);
}

} // namespace
