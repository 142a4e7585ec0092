/*
 * Puts the toolkit's widgets on screen for a person to look at: one window has a light and a dark
 * column with the help popover, the other has progress bars and the progress window. Both tests
 * carry the DISABLED_ prefix, so googletest skips them unless told otherwise, and environment
 * variables choose the variant and how long it stays. The pictures are drawn in code and entered
 * in the shared catalog by name before the widgets that ask for those names are built. Each column
 * hands back its help button, to which the popover is then attached.
 */
#include "TestEnv.h"

#include "library/interface/QVButtonBehaviorTextField.h"
#include "library/interface/QVGenericProgressWindowCntrl.h"
#include "library/interface/QVGradientBackView.h"
#include "library/interface/QVImageCatalog.h"
#include "library/interface/QVImageView.h"
#include "library/interface/QVInfoPopover.h"
#include "library/interface/QVLinearProgressIndicatorView.h"
#include "library/interface/QVThemeImageSwitchButton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Not a check: a window holding every widget, light and dark, with the help
// popover open, to be looked at on a real display:
//   VELMORA_SHOWCASE_SECONDS=20 test_library --gtest_also_run_disabled_tests
//       --gtest_filter='*Showcase*' -platform xcb
// VELMORA_SHOWCASE_DARK: the popover on the dark side; VELMORA_SHOWCASE_RIGHT:
// beside the button; VELMORA_SHOWCASE_DELAY_MS: opened that much later.
namespace {

// Draws a switch picture: a rounded track from x 1 to 39 with a white knob, which spans 3 to 19
// when off and 20 to 36 when on.
QPixmap pill(const QColor &color, bool on)
{
    QPixmap pixmap(40, 22);
    // A new pixmap has undefined content, so it is cleared first; the corners outside the track
    // then let the panel show through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 38, 20), 10, 10);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(on ? 20 : 3, 3, 16, 16));
    return pixmap;
}

QPixmap badge()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(30, 110, 230));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    return pixmap;
}

// Builds one side of the showcase with its own palette, which the child widgets inherit, so both
// appearances can stand in one window. The parent owns everything made here, and the button handed
// back through info lives only as long as that parent.
QWidget *column(QWidget *parent, bool dark, QPushButton **info)
{
    auto *area = new QWidget(parent);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(236, 236, 236));
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    palette.setColor(QPalette::Base, dark ? QColor(30, 30, 30) : Qt::white);
    palette.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
    palette.setColor(QPalette::Button, dark ? QColor(60, 60, 60) : QColor(225, 225, 225));
    palette.setColor(QPalette::ButtonText, dark ? Qt::white : Qt::black);
    area->setPalette(palette);
    // A plain child widget does not paint its Window colour by itself; without this the dark
    // column would show the background of the outer window.
    area->setAutoFillBackground(true);
    // The children are placed by fixed coordinates, so the area must not be resized by the layout.
    // The panel leaves 50 free at the right and at the bottom, where its shadow falls.
    area->setFixedSize(480, 640);

    auto *panel = new QVGradientBackView(area);
    panel->setGeometry(30, 30, 400, 560);
    // The geometry has to be set before this call, since a panel without size installs no layers.
    // The tags in the title are there to be seen as characters.
    panel->backgroundLayerWithTitle(
        dark ? QStringLiteral("Dark appearance <b>plain</b>") : QStringLiteral("Light appearance <b>plain</b>"), 12);

    auto *offSwitch = new QVThemeImageSwitchButton(QStringLiteral("showswitch"), QStringLiteral("showswitch_on"), panel);
    offSwitch->setGeometry(40, 80, 40, 22);
    auto *onSwitch = new QVThemeImageSwitchButton(QStringLiteral("showswitch"), QStringLiteral("showswitch_on"), panel);
    onSwitch->setGeometry(100, 80, 40, 22);
    // Both switches use the same image names and differ only in state. Setting the state from code
    // sends no action.
    onSwitch->setNewState(1);

    auto *enabled = new QVImageView(panel);
    enabled->setName(QStringLiteral("show-badge"));
    // An image view counts as disabled until its first setEnabled(), so the whole picture needs
    // this explicit call; its neighbour shows the ghosted form.
    enabled->setEnabled(true);
    enabled->setGeometry(40, 130, 32, 32);
    auto *disabled = new QVImageView(panel);
    disabled->setName(QStringLiteral("show-badge"));
    disabled->setEnabled(false);
    disabled->setGeometry(100, 130, 32, 32);

    auto *box = new QCheckBox(panel);
    box->setGeometry(40, 190, 20, 20);
    auto *text = new QVButtonBehaviorTextField(QStringLiteral("Include <i>hidden</i> files"), panel);
    text->setGeometry(64, 190, 300, 20);
    // This links the text to its box for the highlight and the clickable area. The click itself
    // reaches the box only through the connection below.
    text->setCheckBtn(box);
    QObject::connect(text, &QVButtonBehaviorTextField::action, box, &QCheckBox::click);

    *info = new QPushButton(QStringLiteral("?"), panel);
    (*info)->setAccessibleName(QStringLiteral("Help"));
    (*info)->setGeometry(40, 240, 28, 28);
    return area;
}

} // namespace

TEST(ShowcaseTest, DISABLED_EveryWidgetLightAndDark)
{
    QVImageCatalog::setImage(QStringLiteral("showswitch"), pill(QColor(150, 150, 150), false));
    QVImageCatalog::setImage(QStringLiteral("showswitch-pressed"), pill(QColor(110, 110, 110), false));
    // The on state has no pressed picture, so holding the button down in that state shows this
    // same image.
    QVImageCatalog::setImage(QStringLiteral("showswitch_on"), pill(QColor(40, 160, 70), true));
    QVImageCatalog::setImage(QStringLiteral("show-badge"), badge());
    QWidget window;
    window.setWindowTitle(QStringLiteral("Interface toolkit"));
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPushButton *lightInfo = nullptr;
    QPushButton *darkInfo = nullptr;
    layout->addWidget(column(&window, false, &lightInfo));
    layout->addWidget(column(&window, true, &darkInfo));
    window.move(20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // An unset variable reads as 0, which means no extra delay.
    QTest::qWait(qEnvironmentVariableIntValue("VELMORA_SHOWCASE_DELAY_MS"));
    // Only the presence of the variable counts, so setting it to 0 also picks the dark side.
    QPushButton *info = qEnvironmentVariableIsSet("VELMORA_SHOWCASE_DARK") ? darkInfo : lightInfo;
    QVInfoPopover::sharedControl()->showPopoverWithView(
        info, info->rect(),
        QStringLiteral("Searches compare the criteria you switch on. A file named \"<b>%@ [image]</b>\" shows as written."),
        qEnvironmentVariableIsSet("VELMORA_SHOWCASE_RIGHT") ? QVInfoPopover::Edge::MaxX : QVInfoPopover::Edge::MinY);
    const int seconds = qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS");
    // Without the variable the window still stays for one second: max(1, 0) * 1000 ms.
    QTest::qWait(std::max(1, seconds) * 1000);
    // The popover is shared and hangs on a button of this local window, so it is closed before the
    // window is destroyed.
    QVInfoPopover::sharedControl()->close();
    // The catalog is shared by the whole process; images left in it would be found by later tests.
    QVImageCatalog::removeAllAddedImages();
}

// Not a check either: a window with a determinate bar at 60 % and running
// stripes, and the progress window as its sheet (VELMORA_SHOWCASE_FLOATING:
// as a window of its own, centred), to be looked at:
//   VELMORA_SHOWCASE_SECONDS=20 test_library --gtest_also_run_disabled_tests
//       --gtest_filter='*ShowcaseTest.DISABLED_Progress*' -platform xcb
TEST(ShowcaseTest, DISABLED_ProgressBarsAndWindow)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Progress"));
    window.resize(560, 300);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(30, 140, 30, 30);
    layout->setSpacing(12);
    layout->addWidget(new QLabel(QStringLiteral("Determinate, 60 %"), &window));
    auto *determinate = new QVLinearProgressIndicatorView(&window);
    determinate->setFixedHeight(12);
    layout->addWidget(determinate);
    layout->addWidget(new QLabel(QStringLiteral("Indeterminate"), &window));
    auto *indeterminate = new QVLinearProgressIndicatorView(&window);
    indeterminate->setFixedHeight(12);
    layout->addWidget(indeterminate);
    layout->addStretch(1);
    window.move(20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    determinate->startDeterminateAnimation();
    determinate->updateProgress(60);
    indeterminate->startIndeterminateAnimation();

    // Declared after the window, so it is destroyed first, while the parent of its sheet still
    // exists.
    QVGenericProgressWindowCntrl progress;
    progress.setIsInderminate(false);
    // The flag set above does not drive the bar, so the bar's mode has to be started on its own.
    progress.spinner()->startDeterminateAnimation();
    progress.infoFld()->setText(QStringLiteral("Restoring 3 items of <b>Photos</b>…"));
    progress.stopBtn()->show();
    progress.stopBtn()->setEnabled(true);
    progress.showWindow(qEnvironmentVariableIsSet("VELMORA_SHOWCASE_FLOATING") ? nullptr : &window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(progress.window()));
    progress.setCount(1234, 5000);
    // The count line and the bar are fed separately: setCount() takes the raw numbers and the bar
    // takes a percentage, here 24.68. The 1234.0 avoids an integer division, which would give 0.
    progress.spinner()->updateProgress(1234.0 / 5000 * 100);

    const int seconds = qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS");
    QTest::qWait(std::max(1, seconds) * 1000);
    // The one real check on the result: the stripes must still be moving after the whole wait.
    EXPECT_TRUE(indeterminate->isStepping());
    progress.spinner()->stopAnimation();
    progress.closeWindow();
    indeterminate->stopAnimation();
}
