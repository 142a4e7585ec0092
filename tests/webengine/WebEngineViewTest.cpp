// The web information window's page view on the real engine. Runs on a real
// display (xcb under Xvfb), with a loopback server in this process.
#include "LoopbackServer.h"
#include "TestEnv.h"
#include "app/commercial/webengine/QVWebEngineView.h"

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// Before main: the engine's contexts must be shared before the application exists.
const bool prepared = [] {
    QVWebEngineView::prepareApplication();
    return true;
}();

// One answer of the navigation policy with the request it was given for, kept in the order of
// asking.
struct Decision
{
    QUrl url;
    bool mainFrame;
    QVWebPromoView::Navigation navigation;
};

// Shows the view under test inside a plain window and records what it reports: each finished load
// goes to loads, each navigation question to decisions. Pages come from the loopback server, so a
// test fills in the server's answers first, then loads, then waits for loads to become non-empty.
class WebEngineViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prepared);
        view = std::make_unique<QVWebEngineView>();
        base = QUrl(server.base());
        view->finished = [this](bool ok) { loads.append(ok); };
        // The answer is the one QVWebPromoView gives; the wrapper only writes it down. base is
        // read through this at each question, so it has to be set before the first load.
        view->navigationPolicy = [this](const QUrl &url, bool isMainFrame) {
            const auto decision = QVWebPromoView::decidePolicy(url, isMainFrame, base);
            decisions.push_back({url, isMainFrame, decision});
            return decision;
        };
        window.resize(500, 340);
        view->widget()->setParent(&window);
        view->widget()->resize(500, 340);
        window.show();
    }

    QString title() const { return view->engineView()->page()->title(); }
    // The engine runs the script later, in its own process, and this returns before that. Callers
    // wait for an effect they can observe.
    void run(const QString &script) { view->engineView()->page()->runJavaScript(script); }
    int decisionsWith(QVWebPromoView::Navigation navigation) const
    {
        return int(std::count_if(decisions.begin(), decisions.end(),
                                 [&](const Decision &d) { return d.navigation == navigation; }));
    }

    LoopbackServer server;
    QUrl base;
    QWidget window;
    // Declared after the window, so it is destroyed while the window that became its widget's
    // parent still exists.
    std::unique_ptr<QVWebEngineView> view;
    QList<bool> loads;
    std::vector<Decision> decisions;
};

TEST_F(WebEngineViewTest, ThePageLoadsWithTheViewsOwnUserAgent)
{
    server.answers.insert(QStringLiteral("/info_page.html"),
                          {200, "<html><head><title>info</title></head><body>hi</body></html>"});
    view->load(base.resolved(QUrl(QStringLiteral("info_page.html"))));
    // The load is reported through the event loop. The long limit leaves room for the engine's
    // helper process to start.
    ASSERT_TRUE(testenv::waitFor([&] { return !loads.isEmpty(); }, std::chrono::seconds(60)));
    // Comparing the whole list also catches a second report for the same load.
    EXPECT_EQ(loads, QList<bool>{true});
    EXPECT_EQ(title(), QStringLiteral("info"));
    ASSERT_FALSE(server.userAgents.isEmpty());
    EXPECT_EQ(server.userAgents.first(), QString::fromLatin1(QVWebPromoView::kUserAgent));
}

TEST_F(WebEngineViewTest, AMissingPageReportsAFailedLoad)
{
    // A loopback address makes the connection fail without any need for a network.
    view->load(QUrl(QStringLiteral("http://127.0.0.1:1/nothing-listens-here.html")));
    ASSERT_TRUE(testenv::waitFor([&] { return !loads.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(loads, QList<bool>{false});
}

TEST_F(WebEngineViewTest, ThePagesScriptReachesNeitherLocalFilesNorNewWindowsNorOtherSites)
{
    // The script tries a new window, reading a local file and leaving for
    // one; the links go to a local file, another site and a script URL.
    server.answers.insert(QStringLiteral("/info_page.html"), {200, R"(<html><head><title>start</title></head><body>
<a id="file" href="file:///etc/passwd">file</a>
<a id="other" href="http://other.invalid/page.html">other</a>
<a id="js" href="javascript:document.title='script ran'">js</a>
<script>
var opened = window.open(location.href + '?popup');
fetch('file:///etc/passwd').then(function () { document.title = 'read a file'; },
                                 function () { document.title = opened ? 'opened a window' : 'refused'; });
</script></body></html>)"});
    const QUrl page = base.resolved(QUrl(QStringLiteral("info_page.html")));
    view->load(page);
    ASSERT_TRUE(testenv::waitFor([&] { return !loads.isEmpty(); }, std::chrono::seconds(60)));
    // The title leaves "start" only when the fetch settles. It becomes "refused" only if the fetch
    // was rejected and window.open returned null; the other two titles tell which of the attempts
    // got through.
    ASSERT_TRUE(testenv::waitFor([&] { return title() != QLatin1String("start"); }, std::chrono::seconds(20)));
    EXPECT_EQ(title(), QStringLiteral("refused"));

    run(QStringLiteral("document.getElementById('file').click();"));
    run(QStringLiteral("document.getElementById('other').click();"));
    run(QStringLiteral("document.getElementById('js').click();"));
    run(QStringLiteral("location.href = 'file:///etc/hostname';"));
    // Of the four attempts only the link to the other site should go to the browser. The wait ends
    // at that one, while answers to the others may still be on their way.
    ASSERT_TRUE(testenv::waitFor([&] { return decisionsWith(QVWebPromoView::Navigation::OpenInBrowser) > 0; },
                                 std::chrono::seconds(20)));
    // Let every queued navigation reach the policy before looking.
    testenv::waitFor([] { return false; }, std::chrono::milliseconds(1500));

    EXPECT_EQ(view->engineView()->url(), page) << "the view never left the page";
    // The title the script link would set if its click had run it.
    EXPECT_NE(title(), QStringLiteral("script ran"));
    std::vector<QUrl> toBrowser;
    for (const Decision &d : decisions) {
        if (d.navigation == QVWebPromoView::Navigation::OpenInBrowser)
            toBrowser.push_back(d.url);
        // Each decision about a file URL has to be a refusal, but none is required to exist: the
        // engine may stop a page from the web going to a local file before it asks the policy.
        if (d.url.scheme() == QLatin1String("file")) {
            EXPECT_EQ(d.navigation, QVWebPromoView::Navigation::Refuse) << "a local file was let through";
        }
    }
    // Exactly one, so neither the script link nor the local files were handed to the browser
    // instead.
    ASSERT_EQ(toBrowser.size(), 1u);
    EXPECT_EQ(toBrowser.front(), QUrl(QStringLiteral("http://other.invalid/page.html")));
    // The script adds "?popup" to the address it opens, so a window that did open and load would
    // leave that word in the server's log.
    EXPECT_EQ(server.log.filter(QStringLiteral("popup")).size(), 0) << "no window was opened";
}

} // namespace

namespace {

// Not a check: the page view showing a loopback page, to be looked at:
//   VELMORA_SHOWCASE_SECONDS=10 test_webengine --gtest_also_run_disabled_tests
//       --gtest_filter='*Showcase*' -platform xcb
TEST_F(WebEngineViewTest, DISABLED_Showcase)
{
    server.answers.insert(
        QStringLiteral("/info_page.html"),
        {200, "<html><head><title>Velmora news</title></head><body style='font-family:sans-serif'>"
              "<h2>What is new in Velmora</h2><p>A page of the maker, shown in the information "
              "window.</p><p><a href='http://other.invalid/'>A link to another site</a></p></body></html>"});
    view->load(base.resolved(QUrl(QStringLiteral("info_page.html"))));
    ASSERT_TRUE(testenv::waitFor([&] { return !loads.isEmpty(); }, std::chrono::seconds(60)));
    // The condition never holds, so the wait lasts its full time with the window on show, and its
    // result is ignored. A variable that is unset, not a number or negative gives 1 second; "10"
    // gives 10.
    testenv::waitFor([] { return false; },
                     std::chrono::seconds(std::max(1, qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS"))));
}

} // namespace
