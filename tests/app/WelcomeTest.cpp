/*
 * Exercises the welcome window's five pages: moving between them, the notices it posts, the
 * pictures in its text and its layout at larger fonts. The fixture marks the run as the first,
 * turns the slide's duration off and counts two notices, one for closing and one for reaching page
 * two. Tests then click the real buttons or call navAction and read positions, counters and
 * documents at once. The animation factor and the notification centre are shared by the whole
 * process, so TearDown puts the factor back and removes the observers.
 */
#include "TestEnv.h"
#include "TextsFit.h"
#include "app/welcome/QVWelcomeCntrl.h"
#include "library/interface/QVAnimationFactor.h"
#include "library/interface/QVImageCatalog.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"

#include <QLayout>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

class WelcomeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        platform::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("is_first_run"));
        // With the factor at 0 a slide is over when navAction returns, so tests can check page
        // positions without waiting.
        QVAnimationFactor::setFactor(0);
        auto &center = platform::NotificationCenter::defaultCenter();
        tokens.push_back(center.addObserver(QLatin1String(QVWelcomeCntrl::kWelcomeDidClose),
                                            platform::NotificationObject(&delegate),
                                            [this](const platform::Notification &) { ++closed; }));
        // This notice is posted for the application's bundle identifier and not for the delegate,
        // so it needs an observer of its own.
        tokens.push_back(center.addObserver(QLatin1String(QVWelcomeCntrl::kOpenForThefirstTime),
                                            platform::NotificationObject(platform::bundleIdentifier()),
                                            [this](const platform::Notification &) { ++firstTime; }));
        welcome = std::make_unique<QVWelcomeCntrl>(&delegate);
        welcome->showWindow();
    }
    void TearDown() override
    {
        welcome.reset();
        for (const auto &token : tokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
        // The factor is static and would otherwise stay at 0 for tests that run later in this
        // process.
        QVAnimationFactor::setFactor(1);
    }

    // Builds the expected counter text from the localized pattern. The page number counts from 1
    // while currIndex counts from 0, so counter(5) belongs to index 4.
    QString counter(int page) const
    {
        return platform::fillPlaceholders(platform::localizedString(QStringLiteral("_of_int")),
                                          {QString::number(page), QStringLiteral("5")});
    }

    int delegate = 0;
    int closed = 0;
    int firstTime = 0;
    std::vector<platform::ObserverToken> tokens;
    std::unique_ptr<QVWelcomeCntrl> welcome;
};

} // namespace

TEST_F(WelcomeTest, PagesSlideWithTheCounterAndTheButtonsAtTheEnds)
{
    EXPECT_EQ(welcome->navInfoFld()->text(), counter(1));
    EXPECT_FALSE(welcome->prevBtn()->isEnabled());
    EXPECT_TRUE(welcome->nextBtn()->isEnabled());
    // Four clicks lead from index 0 to index 4, the last page.
    for (int page = 2; page <= 5; ++page)
        QTest::mouseClick(welcome->nextBtn(), Qt::LeftButton);
    EXPECT_EQ(welcome->currIndex(), 4);
    EXPECT_EQ(welcome->navInfoFld()->text(), counter(5));
    EXPECT_FALSE(welcome->nextBtn()->isEnabled());
    EXPECT_TRUE(welcome->prevBtn()->isEnabled());
    // The page shown sits at x = 0, the one it replaced a width to the left.
    EXPECT_EQ(welcome->views()[4]->x(), 0);
    EXPECT_EQ(welcome->views()[3]->x(), -welcome->views()[4]->width());
    // A disabled button does nothing, and the index stays inside.
    welcome->navAction(1);
    EXPECT_EQ(welcome->currIndex(), 4);
    QTest::mouseClick(welcome->prevBtn(), Qt::LeftButton);
    EXPECT_EQ(welcome->currIndex(), 3);
    // Going back mirrors the slide: the page just left now waits one width to the right.
    EXPECT_EQ(welcome->views()[4]->x(), welcome->views()[3]->width());
}

TEST_F(WelcomeTest, ReachingPageTwoOnTheFirstRunTellsEachTime)
{
    // An argument of 1 goes forward and 0 goes back. The index runs 1, 2, 1, 0, 1 through this
    // part, and each of the three arrivals at 1 adds a notice, from either direction.
    welcome->navAction(1);
    EXPECT_EQ(firstTime, 1);
    welcome->navAction(1);
    welcome->navAction(0);
    EXPECT_EQ(firstTime, 2);
    welcome->navAction(0);
    welcome->navAction(1);
    EXPECT_EQ(firstTime, 3);

    // Changed while the controller is alive: the count stays at 3, so the flag has to be read at
    // each arrival and not once at the start.
    platform::UserDefaults::standardUserDefaults().setBool(false, QStringLiteral("is_first_run"));
    welcome->navAction(0);
    welcome->navAction(1);
    EXPECT_EQ(firstTime, 3);
}

TEST_F(WelcomeTest, TheSlideTellsOnlyOnceItHasEnded)
{
    // A factor of 0.2 giving 150 ms means a full slide of 750 ms. The notice must still be missing
    // right after the call and come once the page has arrived at x = 0.
    QVAnimationFactor::setFactor(0.2); // 150 ms
    welcome->navAction(1);
    EXPECT_EQ(firstTime, 0);
    EXPECT_TRUE(testenv::waitFor([&] { return firstTime == 1; }));
    EXPECT_EQ(welcome->views()[1]->x(), 0);
}

TEST_F(WelcomeTest, EveryWayOfClosingPostsTheNotice)
{
    QTest::mouseClick(welcome->startUsingBtn(), Qt::LeftButton);
    EXPECT_FALSE(welcome->window()->isVisible());
    EXPECT_EQ(closed, 1);

    // The new controller is built before the assignment destroys the old one. The old window is
    // already closed, and the total of 2 below shows that destroying it adds no further notice.
    welcome = std::make_unique<QVWelcomeCntrl>(&delegate);
    int subscribed = 0;
    welcome->subscribeNewsletter = [&] { ++subscribed; };
    welcome->showWindow();
    QTest::mouseClick(welcome->subscribeBtn(), Qt::LeftButton);
    EXPECT_EQ(subscribed, 1);
    EXPECT_EQ(closed, 2);

    welcome = std::make_unique<QVWelcomeCntrl>(&delegate);
    welcome->showWindow();
    QTest::keyClick(welcome->window(), Qt::Key_Escape);
    EXPECT_EQ(closed, 3);
}

TEST_F(WelcomeTest, PageTwoShowsThreeInlineImagesInPlaceOfItsMarks)
{
    QTextDocument *document = welcome->views()[1]->textView()->document();
    EXPECT_FALSE(document->toPlainText().contains(QStringLiteral("[image]")));
    std::vector<QImage> images;
    // A document is a chain of blocks, each made of fragments with one format, and an inline image
    // is a fragment whose format is an image format.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                const QTextImageFormat format = it.fragment().charFormat().toImageFormat();
                EXPECT_EQ(format.width(), 16);
                // The format holds only a name and a size; the pixels are kept in the document as
                // a resource under that name.
                const QImage image =
                    document->resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
                EXPECT_EQ(image.size(), QSize(16, 16));
                images.push_back(image);
            }
    // An assertion that stops the test, because the comparisons below index three elements.
    ASSERT_EQ(images.size(), 3u);
    // Three different pictures (the menu-bar icon, the info and the detach
    // buttons), not three placeholders.
    EXPECT_NE(images[0], images[1]);
    EXPECT_NE(images[1], images[2]);
    EXPECT_NE(images[0], images[2]);
    for (const char *name : {"menu_bar", "info_14", "detach"})
        EXPECT_FALSE(QVImageCatalog::missingImageNames().contains(QString::fromLatin1(name))) << name;
    // Each is a template in the text colour: every pixel drawn has that colour.
    const QColor ink = QVWelcomeView::textColor();
    for (const QImage &image : images) {
        // Counts pixels with any opacity, but compares colours only from an alpha of 160 up and
        // within 4 per channel, since rounding distorts the colour of faint edge pixels.
        int drawn = 0, otherInk = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > 0) {
                    ++drawn;
                    if (pixel.alpha() >= 160)
                        otherInk += std::abs(pixel.red() - ink.red()) > 4 || std::abs(pixel.green() - ink.green()) > 4
                                    || std::abs(pixel.blue() - ink.blue()) > 4;
                }
        // A blank image would pass the colour check with nothing to compare, so some pixels must
        // be drawn.
        EXPECT_GT(drawn, 10);
        EXPECT_EQ(otherInk, 0);
    }
    EXPECT_FALSE(welcome->views()[0]->textView()->document()->toPlainText().isEmpty());
}

// At larger fonts the window grows to its texts: no button or label is cut,
// the navigation row lies inside the window and no page needs scrolling.
TEST_F(WelcomeTest, TheWindowGrowsToItsTextsAtLargerFonts)
{
    for (const qreal points : {12.0, 16.0}) {
        SCOPED_TRACE(points);
        // The font has to be in force before the controller is built, so the one made in SetUp is
        // replaced on each pass.
        testenv::ScopedApplicationFont font(points);
        welcome = std::make_unique<QVWelcomeCntrl>(&delegate);
        welcome->showWindow();
        QWidget *window = welcome->window();
        // Geometry is read only once the window is exposed, when its layout has been applied.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_GE(window->width(), QVWelcomeCntrl::kWidth);
        EXPECT_GE(window->height(), QVWelcomeCntrl::kHeight);
        QWidget *nav = welcome->startUsingBtn()->parentWidget();
        EXPECT_GE(nav->width(), nav->layout()->minimumSize().width());
        EXPECT_GE(nav->height(), nav->layout()->minimumSize().height());
        EXPECT_TRUE(window->rect().contains(nav->geometry()));
        EXPECT_TRUE(testenv::textsFit(window));
        for (int page = 0; page < QVWelcomeCntrl::kPageCount; ++page) {
            SCOPED_TRACE(page);
            QVWelcomeView *view = welcome->views()[size_t(page)];
            EXPECT_TRUE(window->rect().contains(view->geometry()));
            EXPECT_EQ(view->textView()->verticalScrollBar()->maximum(), 0) << "the text needs no scrolling";
            // Moves on after the checks, so each page is measured while it is the one shown. The
            // fifth call finds the last page and leaves the index there.
            welcome->navAction(1);
        }
    }
}

// Where the desktop has no tray, page 2 speaks of the window, with no tray
// icon and no detach button in its text.
TEST_F(WelcomeTest, PageTwoSaysWhatTheDesktopHas)
{
    // Fetches the document anew at each call, because setHasTray changes what the page says while
    // the controller lives.
    const auto pageTwo = [this] { return welcome->views()[1]->textView()->document()->toPlainText(); };
    const auto imagesOfPageTwo = [this] {
        int count = 0;
        QTextDocument *document = welcome->views()[1]->textView()->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                count += it.fragment().charFormat().isImageFormat();
        return count;
    };
    EXPECT_TRUE(welcome->hasTray());
    EXPECT_TRUE(pageTwo().contains(QStringLiteral("tray"))) << pageTwo().toStdString();
    EXPECT_EQ(imagesOfPageTwo(), 3);
    // Switches the text of a window that is already open: three images become one and no mark may
    // be left behind.
    welcome->setHasTray(false);
    const QString window = pageTwo();
    EXPECT_TRUE(window.contains(QStringLiteral("no tray"))) << window.toStdString();
    EXPECT_TRUE(window.contains(QStringLiteral("window")));
    EXPECT_FALSE(window.contains(QStringLiteral("detach")));
    EXPECT_EQ(imagesOfPageTwo(), 1) << "the info button's picture alone";
    EXPECT_FALSE(window.contains(QStringLiteral("[image]")));
    EXPECT_TRUE(testenv::textsFit(welcome->window()));
}
