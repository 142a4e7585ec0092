/*
 * Drives the about window with synthetic mouse and key events and checks what comes out: alerts
 * recorded, close notices counted, version text, logo colours. The fixture swaps in a recording
 * presenter and subscribes to the close notice before the window exists, so nothing it sends is
 * missed. TearDown then destroys the window before it takes those two away again.
 */
#include "TestEnv.h"
#include "app/about/QVAboutCntrl.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class AboutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        previous = platform::setCurrentAlertPresenter(alerts);
        // The address of the delegate member is the notice's object, so only closes of a
        // controller made with it are counted.
        token = platform::NotificationCenter::defaultCenter().addObserver(
            QLatin1String(QVAboutCntrl::kAboutDidClose), platform::NotificationObject(&delegate),
            [this](const platform::Notification &) { ++closed; });
        about = std::make_unique<QVAboutCntrl>(&delegate);
        about->showWindow();
    }
    void TearDown() override
    {
        about.reset();
        // The observer's lambda captures this, so it has to go before the fixture does.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        platform::setCurrentAlertPresenter(previous);
        // The palette belongs to the whole application; left dark by the appearance test, it would
        // carry over into the next one.
        QApplication::setPalette(QPalette());
    }

    // A real press, drag and release sequence through the button's own handlers.
    void mouse(QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons)
    {
        QWidget *button = about->splashBtn();
        // buttons is what is held after the event: LeftButton for a press or drag, NoButton for a
        // release. sendEvent() returns once the event is handled, so callers can check the state
        // at once.
        QMouseEvent event(type, at, button->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    }

    int delegate = 0;
    int closed = 0;
    std::unique_ptr<QVAboutCntrl> about;
    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<platform::AlertPresenter> previous;
    platform::ObserverToken token;
};

} // namespace

TEST_F(AboutTest, TheButtonActsOnlyOnAReleaseInside)
{
    const QPoint inside = about->splashBtn()->rect().center();
    // In the button's own coordinates, whose top left is (0, 0), so this point is outside at
    // whatever size the button has.
    const QPoint outside(-20, -20);

    // Pressed, dragged out, back in, released: once.
    mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton);
    EXPECT_TRUE(about->isPressed());
    EXPECT_TRUE(about->splashBtn()->isDown());
    mouse(QEvent::MouseMove, outside, Qt::LeftButton);
    EXPECT_FALSE(about->isPressed());
    EXPECT_FALSE(about->splashBtn()->isDown());
    mouse(QEvent::MouseMove, inside, Qt::LeftButton);
    EXPECT_TRUE(about->isPressed());
    mouse(QEvent::MouseButtonRelease, inside, Qt::NoButton);
    EXPECT_FALSE(about->isPressed());
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests()[0].title, platform::localizedString(QStringLiteral("acknowledgment")));

    // Released outside: nothing.
    mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton);
    mouse(QEvent::MouseMove, outside, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, outside, Qt::NoButton);
    // Still the one request of the first gesture.
    EXPECT_EQ(alerts->requests().size(), 1);
    EXPECT_FALSE(about->isPressed());
}

TEST_F(AboutTest, TheCloseNoticeComesOnceTheWindowIsOffTheScreen)
{
    EXPECT_EQ(closed, 0);
    QTest::mouseClick(about->closeBtn(), Qt::LeftButton);
    EXPECT_FALSE(about->window()->isVisible());
    EXPECT_EQ(closed, 1);
    // Closing a window that is already closed must not post a second notice.
    about->closeAboutWindow();
    EXPECT_EQ(closed, 1);
}

TEST_F(AboutTest, EscapeClosesTheWindowToo)
{
    QTest::keyClick(about->window(), Qt::Key_Escape);
    EXPECT_FALSE(about->window()->isVisible());
    EXPECT_EQ(closed, 1);
}

TEST_F(AboutTest, TheVersionFieldHoldsTheShortVersionThenTheBuild)
{
    const QString before = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.5"));
    EXPECT_EQ(QVAboutCntrl::versionText(),
              platform::fillPlaceholders(platform::localizedString(QStringLiteral("about_version")),
                                         {QStringLiteral("2.5"), QStringLiteral("1")}));
    // The comparison above would hold for whatever the string table says; this one pins the order
    // and the brackets.
    EXPECT_TRUE(QVAboutCntrl::versionText().contains(QStringLiteral("2.5 (1)")));
    QCoreApplication::setApplicationVersion(before);
}

TEST_F(AboutTest, TheLogoHasItsShadowAndFollowsTheAppearance)
{
    QVAppNameLogoView *logo = about->appNameLogo();
    EXPECT_EQ(logo->logoFont().pointSize(), 76);
    EXPECT_EQ(logo->shadow()->offset(), QPointF(4, 4));
    EXPECT_EQ(logo->shadow()->blurRadius(), 8);
    EXPECT_EQ(logo->shadow()->color(), QColor(0, 0, 0, 128));
    // 0.333 of full red is about 85 of 255, and the 0.867 expected on the dark palette about 221.
    EXPECT_NEAR(logo->currentColor().redF(), 0.333, 0.01);

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    // Lets events queued by the palette change arrive before the colour is read again.
    QCoreApplication::processEvents();
    EXPECT_NEAR(logo->currentColor().redF(), 0.867, 0.01);
}

TEST_F(AboutTest, ReturnPressesTheDefaultButton)
{
    QTest::keyClick(about->window(), Qt::Key_Return);
    EXPECT_FALSE(about->window()->isVisible());
    EXPECT_EQ(closed, 1);
}
