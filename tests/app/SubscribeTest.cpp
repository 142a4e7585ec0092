/*
 * Checks the newsletter window from the typed fields to the mail it asks the workspace to open.
 * fill() sets the name and address, a click or the Return key sends them, and one of three things
 * follows: a refused address turns red with a beep, an accepted one opens a mailto URL and closes
 * the window, and a failed opening raises an alert and leaves the window open. Recorders stand in
 * for the workspace and the alerts, and an observer counts the closings.
 */
#include "TestEnv.h"
#include "app/subscribe/QVSubscribe.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/RecordingWorkspace.h"

#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

class SubscribeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        workspace = std::make_shared<platform::RecordingWorkspace>();
        previous = platform::setSharedWorkspace(workspace);
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
        // Listens for notifications about this fixture's delegate, whose address the window is
        // given as well; the callback holds this, so TearDown must remove it before the fixture
        // goes.
        token = platform::NotificationCenter::defaultCenter().addObserver(
            QLatin1String(QVSubscribe::kNewsletterDidClose), platform::NotificationObject(&delegate),
            [this](const platform::Notification &) { ++closed; });
        subscribe = std::make_unique<QVSubscribe>(&delegate);
        subscribe->showWindow();
    }
    void TearDown() override
    {
        subscribe.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        platform::setSharedWorkspace(previous);
        platform::setCurrentAlertPresenter(previousAlerts);
    }

    void fill(const QString &name, const QString &email)
    {
        subscribe->nameFld()->setText(name);
        subscribe->emailFld()->setText(email);
    }

    bool isRed() const { return subscribe->emailFld()->palette().color(QPalette::Text) == QColor(Qt::red); }

    int delegate = 0;
    int closed = 0;
    std::unique_ptr<QVSubscribe> subscribe;
    std::shared_ptr<platform::RecordingWorkspace> workspace;
    std::shared_ptr<platform::Workspace> previous;
    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
    platform::ObserverToken token;
};

} // namespace

TEST_F(SubscribeTest, RefusedAddressesTurnRedAndBeep)
{
    // In turn: no dot in the domain, an ending of one letter, a digit in the ending, nothing at
    // all, and a line break before and after the at sign.
    for (const char *email :
         {"ann@example", "ann@example.c", "ann@example.c0m", "", "ann\n@example.com", "ann@exa\nmple.com"}) {
        SCOPED_TRACE(email);
        workspace->clear();
        fill(QStringLiteral("Ann"), QString::fromLatin1(email));
        QTest::mouseClick(subscribe->subscribeBtn(), Qt::LeftButton);
        EXPECT_TRUE(isRed());
        EXPECT_EQ(workspace->operations(), QStringList{"beep"});
        EXPECT_TRUE(subscribe->window()->isVisible());
    }
    EXPECT_EQ(closed, 0);
}

TEST_F(SubscribeTest, AValidAddressComposesOneMailAndCloses)
{
    // A refused address comes first, so that the check below proves the red is taken back; clear()
    // then drops its beep from the record.
    fill(QStringLiteral("Ann"), QStringLiteral("wrong"));
    QTest::mouseClick(subscribe->subscribeBtn(), Qt::LeftButton);
    ASSERT_TRUE(isRed());
    workspace->clear();
    // Left bare, an ampersand would start a new field of the URL, the hash sign a fragment, and
    // "&bcc=" in the address a field of its own; encoded, they stay part of the body.
    fill(QStringLiteral("Ann & Bo? #1 100%+"), QStringLiteral("a&bcc=x@y.zz@b.cc"));
    QTest::keyClick(subscribe->emailFld(), Qt::Key_Return);
    EXPECT_FALSE(isRed());
    ASSERT_EQ(workspace->operations(), QStringList{"openURL"});
    const QUrl url = workspace->calls()[0].arguments[0].toUrl();
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), QString::fromLatin1(QVSubscribe::kNewsletterAddress));
    // Exactly two fields, each decoding back to what was typed.
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), "Ann & Bo? #1 100%+\ta&bcc=x@y.zz@b.cc");
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded),
              platform::localizedString("subscribe_subject") + " - Velmora - " + platform::localizedString("language"));
    EXPECT_FALSE(url.hasFragment());
    EXPECT_FALSE(subscribe->window()->isVisible());
    EXPECT_EQ(closed, 1);
}

TEST_F(SubscribeTest, NoMailClientIsSaidAndTheWindowStaysOpen)
{
    // The workspace now reports that nothing could be opened, as when no mail program is
    // installed.
    workspace->setAnswer(false);
    fill(QStringLiteral("Ann"), QStringLiteral("ann@example.com"));
    QTest::mouseClick(subscribe->subscribeBtn(), Qt::LeftButton);
    EXPECT_EQ(alerts->requests().size(), 1);
    EXPECT_TRUE(subscribe->window()->isVisible());
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(subscribe->emailFld()->text(), "ann@example.com");
}
