/*
 * Shows the preview column in a real window for a chosen number of seconds so that a person can
 * judge it; it makes no expectation of its own. The photo is painted in code and both files are
 * written through the fixture, so no outside material is needed. Environment variables pick
 * palette, selection and panel. The controller gets its selection only after the window is shown,
 * and the panel, if one came to exist, is ordered out before the test ends.
 */
#include "PreviewTestSupport.h"
#include "ShowcasePalette.h"

#include "../../platform/quicklook/PreviewFixtures.h"
#include "platform/quicklook/PreviewPanel.h"
#include "results/preview/QVFoundItemPreviewCntrl.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

// Not a check: the preview column with a portrait photo (EXIF orientation 6)
// and a text file beside a stand-in list, to be looked at:
//   VELMORA_SHOWCASE_SECONDS=20 test_results --gtest_also_run_disabled_tests
//       --gtest_filter='*PreviewShowcase*' -platform xcb
// VELMORA_SHOWCASE_DARK: the dark palette; VELMORA_SHOWCASE_PANEL: the shared
// panel open on the selection; VELMORA_SHOWCASE_EMPTY: nothing selected.
using namespace previewtest;

TEST_F(PreviewTest, DISABLED_PreviewShowcase)
{
    // Unset or not a number gives 0, which makes the final wait zero seconds long.
    const int seconds = qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS");
    if (qEnvironmentVariableIsSet("VELMORA_SHOWCASE_DARK"))
        testenv::useDarkPalette();
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(QColor(90, 160, 220));
    {
        // The inner scope ends the painter before the image is encoded below.
        QPainter painter(&photo);
        painter.fillRect(0, 140, 300, 60, QColor(60, 140, 60));
        painter.setBrush(QColor(250, 220, 80));
        painter.drawEllipse(QPoint(240, 45), 25, 25);
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("Sans"), 16));
        painter.drawText(QRect(0, 60, 300, 60), Qt::AlignCenter, QStringLiteral("sky up, grass left"));
    }
    // Stored as 300 x 200; orientation 6 asks for a quarter turn clockwise, so it should appear
    // 200 wide and 300 high, the grass from the stored bottom edge now on the left.
    const QVFoundItemPtr image = file("Pictures/2024/holiday.jpg", previewtest::jpegWithOrientation(photo, 6));
    // The accented letter takes two bytes in UTF-8, and the last line holds markup that should
    // appear as plain characters.
    const QVFoundItemPtr text = file("Documents/notes/report.txt",
                                     "Quarterly report\n================\n\nSales rose by 4 % in the north.\n"
                                     "Caf\xC3\xA9 au lait is still the favourite.\n<b>not bold</b> & <img src=x>\n");
    QWidget window;
    window.setWindowTitle(QStringLiteral("Preview column"));
    window.resize(900, 680);
    auto *layout = new QHBoxLayout(&window);
    auto *list = new QLabel(QStringLiteral("holiday.jpg\nreport.txt"), &window);
    list->setAlignment(Qt::AlignTop);
    layout->addWidget(list, 1);
    auto *column = new QWidget(&window);
    auto *stack = new QGridLayout(column);
    auto *scroll = new QScrollArea(column);
    auto *empty = new QLabel(QStringLiteral("No file selected"), column);
    empty->setAlignment(Qt::AlignCenter);
    stack->addWidget(scroll, 0, 0);
    stack->addWidget(empty, 0, 0);
    layout->addWidget(column, 2);
    column->setMinimumWidth(560);
    // Declared after the window, so it is destroyed first, while the widgets it was given still
    // exist.
    QVFoundItemPreviewCntrl cntrl(scroll, empty, {});
    window.show();
    // Comes before VELMORA_SHOWCASE_EMPTY: "image" or "text" shows that file alone, under the
    // number it has in the full selection. Another value counts as unset.
    const QString only = qEnvironmentVariable("VELMORA_SHOWCASE_ONLY");
    if (only == QLatin1String("image"))
        cntrl.showPreviewWithArray({{image, 0}});
    else if (only == QLatin1String("text"))
        cntrl.showPreviewWithArray({{text, 1}});
    else if (!qEnvironmentVariableIsSet("VELMORA_SHOWCASE_EMPTY"))
        cntrl.showPreviewWithArray({{image, 0}, {text, 1}});
    testenv::runQueuedMainCalls();
    if (qEnvironmentVariableIsSet("VELMORA_SHOWCASE_PANEL"))
        cntrl.quickLookAction();
    // The condition never holds, so the wait runs for its whole time.
    testenv::waitFor([] { return false; }, std::chrono::seconds(seconds));
    if (platform::PreviewPanel::sharedPreviewPanelExists())
        platform::PreviewPanel::sharedPreviewPanel()->orderOut();
}
