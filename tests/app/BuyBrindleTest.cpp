/*
 * Tests the companion panel: how its download sentence becomes linked text, what its two buttons
 * do, and which links it opens. The fixture swaps the process-wide workspace for a recording one,
 * so an opened page appears as a recorded call instead of starting a browser. The panel reports to
 * a delegate that merely counts removal requests. The tests then read the document, the counter or
 * the recorded calls.
 */
#include "TestEnv.h"
#include "app/commercial/QVBuyBrindleCntrl.h"
#include "app/commercial/QVBuyBrindleDelegate.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/RecordingWorkspace.h"

#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

class RecordingPane : public QVBuyBrindleDelegate
{
public:
    void removeBrindleView() override { ++removed; }
    int removed = 0;
};

// The linked words of the document, with their target.
QList<QPair<QString, QString>> links(QTextDocument *document)
{
    QList<QPair<QString, QString>> found;
    // Goes through blocks, then runs of equal format. A link broken into two formats would give
    // two entries, so a size of 1 also proves that the link is a single run.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                found.append({it.fragment().text(), it.fragment().charFormat().anchorHref()});
    return found;
}

class BuyBrindleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        workspace = std::make_shared<platform::RecordingWorkspace>();
        // The former workspace is kept for TearDown, or later tests in this process would go on
        // using this recorder.
        previous = platform::setSharedWorkspace(workspace);
        panel = std::make_unique<QVBuyBrindleCntrl>(&pane);
    }
    void TearDown() override
    {
        // The panel goes first, while the workspace is still the recording one.
        panel.reset();
        platform::setSharedWorkspace(previous);
    }

    RecordingPane pane;
    std::unique_ptr<QVBuyBrindleCntrl> panel;
    std::shared_ptr<platform::RecordingWorkspace> workspace;
    std::shared_ptr<platform::Workspace> previous;
};

} // namespace

TEST_F(BuyBrindleTest, TheBracketedWordsLinkToThePageAndTheBracketsGo)
{
    panel->adjustDownloadString(QStringLiteral("Get it from [the <b>web</b> site] today."));
    QTextDocument *document = panel->dowloadFld()->document();
    // The tags come out literally: the sentence is taken as plain text, not as HTML.
    EXPECT_EQ(document->toPlainText(), "Get it from the <b>web</b> site today.");
    const auto found = links(document);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].first, "the <b>web</b> site");
    EXPECT_EQ(QUrl(found[0].second), QUrl(QVBuyBrindleCntrl::link()));

    // The shipped sentence too says plainly where to get it.
    panel->adjustDownloadString(platform::localizedString(QStringLiteral("brindle_download")));
    EXPECT_FALSE(document->toPlainText().contains(QLatin1Char('[')));
    EXPECT_EQ(links(document).size(), 1);
}

TEST_F(BuyBrindleTest, ASentenceWithoutBracketsStaysPlain)
{
    // A link needs an opening bracket with a closing one after it. The third sentence has both,
    // but in the wrong order.
    for (const char *sentence : {"No link here.", "Only an opening [ bracket.", "Backwards ] and [ brackets."}) {
        SCOPED_TRACE(sentence);
        panel->adjustDownloadString(QString::fromLatin1(sentence));
        EXPECT_EQ(panel->dowloadFld()->document()->toPlainText(), QString::fromLatin1(sentence));
        EXPECT_TRUE(links(panel->dowloadFld()->document()).isEmpty());
    }
}

TEST_F(BuyBrindleTest, BothButtonsRemoveThePanelAndTheWebSiteOneOpensThePage)
{
    QTest::mouseClick(panel->useVelmoraBtn(), Qt::LeftButton);
    EXPECT_EQ(pane.removed, 1);
    // Nothing is opened yet, so the single call found below must come from the second button.
    EXPECT_TRUE(workspace->calls().isEmpty());
    QTest::mouseClick(panel->webSiteBtn(), Qt::LeftButton);
    EXPECT_EQ(pane.removed, 2);
    ASSERT_EQ(workspace->operations(), QStringList{"openURL"});
    EXPECT_EQ(workspace->calls()[0].arguments[0].toUrl(), QUrl(QVBuyBrindleCntrl::link()));
}

TEST_F(BuyBrindleTest, OnlyHttpsAndMailLinksOfOurTextsOpen)
{
    EXPECT_TRUE(QVBuyBrindleCntrl::openOwnLink(QUrl(QStringLiteral("https://www.velmora.org/"))));
    EXPECT_TRUE(QVBuyBrindleCntrl::openOwnLink(QUrl(QStringLiteral("mailto:a@b.cc"))));
    EXPECT_FALSE(QVBuyBrindleCntrl::openOwnLink(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(QVBuyBrindleCntrl::openOwnLink(QUrl(QStringLiteral("http://www.velmora.org/"))));
    EXPECT_FALSE(QVBuyBrindleCntrl::openOwnLink(QUrl(QStringLiteral("javascript:alert(1)"))));
    // Two calls for the two accepted links: the three refused ones never reached the workspace.
    EXPECT_EQ(workspace->count("openURL"), 2);
}
