/*
 * Drives PreviewView and PreviewPanel with real files and waits for their answers. setPreviewItem
 * puts the view in Loading and has the file rendered on previewQueue; the result comes back
 * through a queued call on the main thread and makes the state Shown, so the tests wait for that
 * state before they read content or facts. The renderer, the timeout and the fallback icon
 * provider are static and the panel is shared, so what a test puts there has to be taken out
 * again.
 */
#include "ByteNamedFiles.h"
#include "PreviewFixtures.h"
#include "Gate.h"
#include "NoIconTheme.h"
#include "TestEnv.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/quicklook/PreviewPanel.h"
#include "platform/quicklook/PreviewView.h"
#include "platform/threads/OperationQueue.h"

#include <QIcon>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using platform::PreviewContent;
using platform::PreviewPanel;
using platform::PreviewView;

namespace {

class PreviewViewTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        PreviewView::setRendererForTesting({});
        PreviewView::setTimeoutForTesting(0);
        // The tree is destroyed after TearDown, so a rendering still on the queue has to end
        // first.
        PreviewView::previewQueue().waitUntilAllOperationsAreFinished();
    }
    testenv::TempTree tree;
};

} // namespace

TEST_F(PreviewViewTest, ShowsTheFileByItsType)
{
    PreviewView view;
    view.resize(300, 300);
    view.setPreviewItem(
        QUrl::fromLocalFile(tree.createFile("a.png", previewtest::encoded(previewtest::halves(20, 10), "PNG"))));
    EXPECT_EQ(view.state(), PreviewView::State::Loading);
    ASSERT_TRUE(testenv::waitFor([&] { return view.state() == PreviewView::State::Shown; }));
    EXPECT_EQ(view.content().kind, PreviewContent::Kind::Image);

    // The next wait relies on setPreviewItem leaving Shown before it returns; otherwise it would
    // end at once on the picture.
    view.setPreviewItem(QUrl::fromLocalFile(tree.createFile("a.txt", "hello")));
    ASSERT_TRUE(testenv::waitFor([&] { return view.state() == PreviewView::State::Shown; }));
    EXPECT_EQ(view.content().text, QStringLiteral("hello"));

    view.setPreviewItem(QUrl());
    EXPECT_EQ(view.state(), PreviewView::State::Empty);
}

// A file whose name is not UTF-8 is read by its bytes (a picture, a text, a
// file shown by its icon alike) and its name reads "\xE9" under the icon.
TEST_F(PreviewViewTest, ANameThatIsNotUtf8IsReadByItsBytesAndShownReadably)
{
    struct Kind
    {
        const char *suffix;
        QByteArray bytes;
        PreviewContent::Kind expected;
    };
    const Kind kinds[] = {
        {".png", previewtest::encoded(previewtest::halves(20, 10), "PNG"), PreviewContent::Kind::Image},
        {".txt", "hello", PreviewContent::Kind::Text},
        {".bin", QByteArray("\x01\x02\x00\x03", 4), PreviewContent::Kind::Icon},
    };
    PreviewView view;
    view.resize(300, 300);
    for (const bytenames::Name &name : bytenames::kNames) {
        for (const Kind &kind : kinds) {
            // Counts on each name ending in a four-byte suffix, which is swapped for the kind's
            // own; the rest of the name stays byte for byte.
            const QByteArray relative = name.relative.chopped(4) + kind.suffix;
            SCOPED_TRACE(std::string(name.what) + kind.suffix);
            const QString path = bytenames::createFile(tree.root(), relative, kind.bytes);
            view.setPreviewItem(QUrl::fromLocalFile(path));
            ASSERT_TRUE(testenv::waitFor([&] { return view.state() == PreviewView::State::Shown; }));
            EXPECT_EQ(view.content().kind, kind.expected) << qPrintable(view.content().failure);
            EXPECT_EQ(view.content().size, quint64(kind.bytes.size()));
            if (kind.expected == PreviewContent::Kind::Text) {
                EXPECT_EQ(view.content().text, QStringLiteral("hello"));
            }
            // Two forms of one name are checked: content keeps it as the path has it, and the
            // first fact is the displayed form, which holds no escaped bytes.
            const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            EXPECT_EQ(view.content().name, fileName);
            ASSERT_FALSE(view.facts().isEmpty());
            EXPECT_EQ(view.facts().first(), platform::displayedPath(fileName));
            EXPECT_FALSE(platform::hasEscapedBytes(view.facts().first()));
        }
    }
    // The view still holds the last pair of the loops, so this depends on the order of kNames. The
    // doubled backslash is a single one in the text, followed by xE9.
    EXPECT_EQ(view.facts().first(), QStringLiteral("inside-\\xE9.bin"));
}

TEST_F(PreviewViewTest, AViewReusedBeforeItsDecodeEndsShowsTheNewFileOnly)
{
    // Holds the first file's rendering, to reuse the view while it runs.
    testenv::Gate gate(std::chrono::seconds(10));
    const QString first = tree.createFile("first.txt", "first");
    const QString second = tree.createFile("second.txt", "second");
    // Only the first path waits at the gate. The second has to be rendered while the first is
    // held, so the test counts on a queue that runs more than one rendering at a time.
    PreviewView::setRendererForTesting([&gate, first](const QString &path, const QSize &bounds) {
        if (path == first)
            gate.pass();
        return platform::PreviewRenderer::renderFile(path, bounds);
    });
    PreviewView view;
    view.setPreviewItem(QUrl::fromLocalFile(first));
    view.setPreviewItem(QUrl::fromLocalFile(second));
    ASSERT_TRUE(testenv::waitFor([&] { return view.state() == PreviewView::State::Shown; }));
    EXPECT_EQ(view.content().text, QStringLiteral("second"));
    gate.open();
    // First the queue ends, then the calls it left for the main thread run; without both steps the
    // late answer might not have arrived before the last check. After this wait no rendering uses
    // gate, which the renderer holds by reference.
    PreviewView::previewQueue().waitUntilAllOperationsAreFinished();
    testenv::runQueuedMainCalls();
    EXPECT_EQ(view.content().text, QStringLiteral("second"));
}

TEST_F(PreviewViewTest, AFileThatDoesNotAnswerShowsItsIconAfterTheTimeout)
{
    testenv::Gate gate(std::chrono::seconds(10));
    PreviewView::setRendererForTesting([&gate](const QString &path, const QSize &bounds) {
        gate.pass(); // a stalled network mount
        return platform::PreviewRenderer::renderFile(path, bounds);
    });
    PreviewView::setTimeoutForTesting(50);
    PreviewView view;
    view.setPreviewItem(QUrl::fromLocalFile(tree.createFile("stalled.txt", "never read")));
    // The gate is still shut, so Shown comes from the timeout. The file is a plain text, so a late
    // answer that got through would turn the kind from Icon to Text.
    ASSERT_TRUE(testenv::waitFor([&] { return view.state() == PreviewView::State::Shown; }));
    EXPECT_EQ(view.content().kind, PreviewContent::Kind::Icon);
    gate.open();
    PreviewView::previewQueue().waitUntilAllOperationsAreFinished();
    testenv::runQueuedMainCalls();
    EXPECT_EQ(view.content().kind, PreviewContent::Kind::Icon); // the late answer is dropped
}

namespace {

// Plays both roles for the panel: it hands out urls and notes each key it is asked about. handles
// is its answer, true meaning that the panel must not act on the key.
class Source : public PreviewPanel::DataSource, public PreviewPanel::Delegate
{
public:
    QList<QUrl> urls;
    QList<int> keys;
    bool handles = false;
    int numberOfPreviewItems() const override { return int(urls.size()); }
    QUrl previewItemAt(int index) const override { return urls.value(index); }
    bool handleKeyEvent(QKeyEvent *event) override
    {
        keys << event->key();
        return handles;
    }
    QRect sourceFrameOnScreenForPreviewItem(int) const override { return {}; }
};

} // namespace

TEST_F(PreviewViewTest, ThePanelStepsThroughItsItemsAndTellsWhenItCloses)
{
    Source source;
    source.urls = {QUrl::fromLocalFile(tree.createFile("1.txt", "one")),
                   QUrl::fromLocalFile(tree.createFile("2.txt", "two"))};
    PreviewPanel *panel = PreviewPanel::sharedPreviewPanel();
    EXPECT_EQ(panel, PreviewPanel::sharedPreviewPanel());
    panel->setDataSource(&source);
    panel->setDelegate(&source);
    panel->makeKeyAndOrderFront();
    EXPECT_EQ(panel->previewView()->previewItem(), source.urls[0]);

    // The delegate is asked first and declines, so the panel itself steps from 0 to 1.
    QTest::keyClick(panel, Qt::Key_Right);
    EXPECT_EQ(panel->currentPreviewItemIndex(), 1);
    EXPECT_EQ(panel->previewView()->previewItem(), source.urls[1]);
    // A delegate that takes the key: the panel leaves its index.
    source.handles = true;
    QTest::keyClick(panel, Qt::Key_Left);
    EXPECT_EQ(source.keys, (QList<int>{Qt::Key_Right, Qt::Key_Left}));
    EXPECT_EQ(panel->currentPreviewItemIndex(), 1);
    // Fewer items: the index stays within them.
    source.urls.removeLast();
    panel->reloadData();
    EXPECT_EQ(panel->currentPreviewItemIndex(), 0);

    int notices = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    // Only notices sent by this panel count. The callback holds notices by reference, so the
    // observer is removed before the test returns.
    const auto token =
        center.addObserver(QString::fromLatin1(PreviewPanel::kWillCloseNotification), static_cast<const void *>(panel),
                           [&](const platform::Notification &) { ++notices; });
    // handles is still true here, so Escape has to close the panel even with a delegate that takes
    // keys.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(notices, 1);
    center.removeObserver(token);
    // The shared panel outlives source, a local, and must not keep pointers to it.
    panel->setDataSource(nullptr);
    panel->setDelegate(nullptr);
}

// A type the icon theme has no icon for (none here: the theme is taken away)
// gets the fallback's icon, asked once per type, and the style's plain file
// without a fallback.
TEST_F(PreviewViewTest, ATypeWithoutAThemeIconTakesTheFallbacksIcon)
{
    const testenv::NoIconTheme noTheme(tree.createDir(QStringLiteral("no-themes")));
    QStringList asked;
    PreviewView::setFallbackIconProvider([&asked](const QString &mimeType, const QSize &size) {
        asked.append(mimeType);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        return image;
    });
    const QImage icon = PreviewView::iconForMimeType(QStringLiteral("audio/x-velmora-test")).toImage();
    // The result is dropped: the call is there for asked, which must still hold one entry because
    // the first answer is kept for the type.
    PreviewView::iconForMimeType(QStringLiteral("audio/x-velmora-test"));
    EXPECT_EQ(icon.size(), QSize(64, 64));
    EXPECT_EQ(icon.pixelColor(32, 32), QColor(Qt::magenta));
    EXPECT_EQ(asked, QStringList{QStringLiteral("audio/x-velmora-test")});

    // TearDown does not reset this hook, and the lambda refers to the local asked.
    PreviewView::setFallbackIconProvider({});
    // Another type is needed here, because the magenta icon of the first is already kept.
    const QImage plain = PreviewView::iconForMimeType(QStringLiteral("video/x-velmora-test")).toImage();
    EXPECT_FALSE(plain.isNull());
    EXPECT_NE(plain.pixelColor(32, 32), QColor(Qt::magenta));
}
