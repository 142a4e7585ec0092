/*
 * Runs the promo window against a loopback HTTP server and a fake web view, so each step of
 * showing it can be steered from the test. The fixture joins one promo object to a view factory,
 * an observer that counts closing notices and a recording workspace. A fixture test sets the
 * server's answers, calls showInfoWebWindow and waits for a closing notice or a load in the view,
 * then reports the load's result itself through finished. The two tests at the end call static
 * functions with tables of cases and need no server.
 */
#include "TestEnv.h"
#include "app/commercial/QVWebPromo.h"
#include "LoopbackServer.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "platform/workspace/RecordingWorkspace.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

// Stands in for the web view: it notes the addresses it is told to load and reports nothing by
// itself, so a test decides when a load ends and how.
class FakeView : public QVWebPromoView
{
public:
    // Handed to the window, which owns it from then on.
    QWidget *widget() override { return m_widget; }
    void load(const QUrl &url) override { loads.append(url); }
    QList<QUrl> loads;
    QWidget *m_widget = new QWidget;
};

class WebPromoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because the server address stored further down goes into these same
        // defaults.
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        workspace = std::make_shared<platform::RecordingWorkspace>();
        previous = platform::setSharedWorkspace(workspace);
        token = platform::NotificationCenter::defaultCenter().addObserver(
            QLatin1String(QVWebPromo::kWebPromoDidClose), platform::NotificationObject(&delegate),
            [this](const platform::Notification &) { ++closed; });
        promo = std::make_unique<QVWebPromo>(&delegate, [this] {
            auto view = std::make_unique<FakeView>();
            // The promo takes ownership of the view, so the fixture keeps a bare pointer. It stays
            // null until the factory runs, which is how tests see that no view was made.
            this->view = view.get();
            return view;
        });
        platform::UserDefaults::standardUserDefaults().setString(server.base(), QLatin1String(QVWebPromo::kBaseURLKey));
        folder = promo->folderURL().path();
    }
    void TearDown() override
    {
        // The promo goes while the observer and the recording workspace are still in place, so
        // whatever it does on its way out stays inside the test.
        promo.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        platform::setSharedWorkspace(previous);
    }

    void serve(const QByteArray &settings, int pageStatus = 200)
    {
        server.answers.insert(folder + "info_page.html", {pageStatus, "<html>hi</html>"});
        // A null array leaves settings.xml without an answer, while an empty but non-null one
        // would still be served.
        if (!settings.isNull())
            server.answers.insert(folder + "settings.xml", {200, settings});
    }
    static QByteArray settingsWith(const QString &entries)
    {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + entries.toUtf8() + "</dict></plist>";
    }

    // Its value is never used: its address identifies the sender, and the observer counts notices
    // for that address.
    int delegate = 0;
    int closed = 0;
    LoopbackServer server;
    QString folder;
    FakeView *view = nullptr;
    std::unique_ptr<QVWebPromo> promo;
    std::shared_ptr<platform::RecordingWorkspace> workspace;
    std::shared_ptr<platform::Workspace> previous;
    platform::ObserverToken token;
};

} // namespace

TEST_F(WebPromoTest, TheFolderIsForThisMajorVersionAndLanguage)
{
    // The project's version, 0.1.0 while this is written: "version_0".
    const QString major = QStringLiteral(VELMORA_VERSION).section(QLatin1Char('.'), 0, 0);
    EXPECT_EQ(folder, QStringLiteral("/upgrade/Velmora/version_%1/en/").arg(major));
}

TEST_F(WebPromoTest, AMissingPageClosesWithoutAskingForTheSettings)
{
    // The settings are on offer here too, so their absence from the log shows that the promo did
    // not ask for them.
    serve(settingsWith({}), 404);
    promo->showInfoWebWindow();
    ASSERT_TRUE(testenv::waitFor([&] { return closed == 1; }));
    EXPECT_EQ(server.log, QStringList{"HEAD " + folder + "info_page.html"});
    EXPECT_EQ(view, nullptr);
}

TEST_F(WebPromoTest, ANewerSystemRequirementClosesAndLoadsNothing)
{
    serve(settingsWith("<key>system_requirement</key><integer>99999999</integer>"));
    promo->showInfoWebWindow();
    ASSERT_TRUE(testenv::waitFor([&] { return closed == 1; }));
    EXPECT_EQ(view, nullptr);
    // Two requests mean that the promo went past the page check and turned back at the settings.
    EXPECT_EQ(server.log.size(), 2);
}

TEST_F(WebPromoTest, ThePageShowsAtItsSizePlusTwentyAndAVisibleWindowIsOnlyRaised)
{
    // The requirement is a string here and an integer in the test above; both forms have to be
    // understood.
    serve(settingsWith("<key>system_requirement</key><string>65536</string>"
                       "<key>window_size</key><string>{480, 300}</string>"));
    promo->showInfoWebWindow();
    ASSERT_TRUE(testenv::waitFor([&] { return view && !view->loads.isEmpty(); }));
    EXPECT_EQ(view->loads[0].path(), folder + "info_page.html");
    view->finished(true);
    ASSERT_TRUE(promo->window()->isVisible());
    EXPECT_EQ(promo->window()->size(), QSize(480, 320));
    EXPECT_TRUE(promo->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(closed, 0);

    const qsizetype requests = server.log.size();
    promo->showInfoWebWindow();
    // The condition is never true, so this waits the full 100 ms and gives an unwanted second
    // request time to reach the log.
    testenv::waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(server.log.size(), requests);

    promo->window()->close();
    EXPECT_EQ(closed, 1);
}

TEST_F(WebPromoTest, AFailedLoadClosesAndShowsNothing)
{
    // Without settings the page is still loaded; it is the failed load reported below that closes
    // the promo.
    serve(QByteArray());
    promo->showInfoWebWindow();
    ASSERT_TRUE(testenv::waitFor([&] { return view && !view->loads.isEmpty(); }));
    view->finished(false);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(promo->window()->isVisible());
}

TEST_F(WebPromoTest, NoServerAddressClosesAtOnce)
{
    platform::UserDefaults::standardUserDefaults().setString(QString(), QLatin1String(QVWebPromo::kBaseURLKey));
    promo->showInfoWebWindow();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(server.log.isEmpty());
}

TEST_F(WebPromoTest, AServerThatNeverAnswersClosesAfterTheTimeout)
{
    server.hang = true;
    promo->setTimeoutForTesting(200);
    promo->showInfoWebWindow();
    EXPECT_TRUE(testenv::waitFor([&] { return closed == 1; }));
}

TEST(WebPromoSizeTest, WindowSizesFromTheSettings)
{
    // Twenty is added to the height, so 300 becomes 320, and the result is held to the screen:
    // 5000 by 9000 ends as 1024 by 700. Missing, zero, negative or unreadable sizes fall back to
    // 500 by 340.
    const QSize screen(1024, 700);
    const struct
    {
        QVariant size;
        QSize expected;
    } cases[] = {
        {QStringLiteral("{480, 300}"), QSize(480, 320)},
        {QStringLiteral("{480.4,300}"), QSize(480, 320)},
        {QVariant(), QSize(500, 340)},
        {QStringLiteral("{0, 0}"), QSize(500, 340)},
        {QStringLiteral("{-5, 300}"), QSize(500, 340)},
        {QStringLiteral("garbage"), QSize(500, 340)},
        {QStringLiteral("{5000, 9000}"), QSize(1024, 700)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size.toString().toStdString());
        QVariantMap settings;
        // An invalid variant leaves the key out altogether, which tests a missing entry and not an
        // empty one.
        if (c.size.isValid())
            settings.insert(QStringLiteral("window_size"), c.size);
        EXPECT_EQ(QVWebPromo::windowSizeWithSettings(settings, screen), c.expected);
    }
}

TEST(WebPromoNavigationTest, OnlyTheServersOwnPagesStayInTheView)
{
    using N = QVWebPromoView::Navigation;
    // Scheme, host and port must all match for a page to stay in the view; 443 is the https
    // default and so equals no port. Other web addresses go to the browser from the main frame,
    // while a subframe is refused even on the server's own host.
    const QUrl base(QStringLiteral("https://info.example.org/upgrade/Velmora/version_1/en/"));
    const struct
    {
        const char *url;
        bool mainFrame;
        N expected;
    } cases[] = {
        {"https://info.example.org/upgrade/other.html", true, N::Allow},
        {"https://info.example.org:443/x", true, N::Allow},
        {"https://info.example.org:8443/x", true, N::OpenInBrowser},
        {"http://info.example.org/x", true, N::OpenInBrowser},
        {"https://other.example.com/", true, N::OpenInBrowser},
        {"https://other.example.com/", false, N::Refuse},
        {"https://info.example.org/frame", false, N::Refuse},
        {"file:///etc/passwd", true, N::Refuse},
        {"javascript:alert(1)", true, N::Refuse},
        {"data:text/html,hi", true, N::Refuse},
        {"velmora-custom://x", true, N::Refuse},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(QVWebPromoView::decidePolicy(QUrl(QString::fromLatin1(c.url)), c.mainFrame, base), c.expected);
    }
}
