/*
 * Checks the progress bar through its layer tree: tests start a mode, look layers up by name and
 * compare frames, colours and paths with worked-out numbers. The two modes exclude each other, and
 * each builds its layers on start and drops them on stop, so a layer has to be fetched again after
 * a restart. Tests of moving stripes wait for the offset to change, not for a fixed time, and two
 * of them use a second bar as proof that frames still come.
 */
#include "TestEnv.h"

#include "library/interface/QVLayer.h"
#include "library/interface/QVLinearProgressIndicatorView.h"

#include <QPainter>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

using Bar = QVLinearProgressIndicatorView;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

std::unique_ptr<Bar> makeBar(int width, int height = 12)
{
    auto bar = std::make_unique<Bar>();
    bar->resize(width, height);
    // Without a duration the new width can be read right after updateProgress(), with no wait.
    bar->setWidthAnimationDuration(0);
    return bar;
}

// Null when the tree has no layer of that name, which is how the tests see that a mode has ended.
QVLayer::Ptr named(Bar &bar, const char *name)
{
    return bar.rootLayer()->layerWithName(s(name));
}

QVLayer::Ptr replicator(Bar &bar)
{
    const QVLayer::Ptr indeterminate = named(bar, Bar::kIndeterminateName);
    if (!indeterminate || !indeterminate->sublayerWithNameExists(s(Bar::kReplicatorStripeName)))
        return nullptr;
    return indeterminate->sublayerWithName(s(Bar::kReplicatorStripeName));
}

void expectColor(const QColor &color, double r, double g, double b, double a, const char *what)
{
    // Stored colour channels are rounded. 0.003 admits rounding to 8 bits, at most 0.002, but not
    // a whole step of 1 / 255, about 0.004.
    EXPECT_NEAR(color.redF(), r, 0.003) << what;
    EXPECT_NEAR(color.greenF(), g, 0.003) << what;
    EXPECT_NEAR(color.blueF(), b, 0.003) << what;
    EXPECT_NEAR(color.alphaF(), a, 0.003) << what;
}

} // namespace

TEST(ProgressIndicatorTest, EachModeHasItsNamedLayersAndStartingOneEndsTheOther)
{
    // 202 less the border of 1 at each side leaves an inner width of 200, so a percentage doubles
    // into pixels.
    auto bar = makeBar(202);
    ASSERT_TRUE(bar->rootLayer()->sublayerWithNameExists(s("superLayer")));
    EXPECT_EQ(bar->rootLayer()->superLayer()->sublayers().size(), 0u);
    EXPECT_EQ(bar->animateDirection(), 1);
    EXPECT_EQ(bar->offset(), 0);
    EXPECT_EQ(bar->markerHeight(), 10);

    bar->startDeterminateAnimation();
    EXPECT_FALSE(bar->isInderminate());
    ASSERT_TRUE(named(*bar, Bar::kDeterminateBackgroundName));
    ASSERT_TRUE(named(*bar, Bar::kDeterminateBarName));
    EXPECT_EQ(named(*bar, Bar::kDeterminateBackgroundName)->frame, QRectF(0, 0, 202, 12));
    // The bar starts empty, inset by the border of 1: no width, and 12 - 2 = 10 high.
    EXPECT_EQ(named(*bar, Bar::kDeterminateBarName)->frame, QRectF(1, 1, 0, 10));
    EXPECT_FALSE(named(*bar, Bar::kIndeterminateName));

    bar->startIndeterminateAnimation();
    EXPECT_TRUE(bar->isInderminate());
    EXPECT_TRUE(bar->isStepping());
    EXPECT_FALSE(named(*bar, Bar::kDeterminateBackgroundName));
    EXPECT_FALSE(named(*bar, Bar::kDeterminateBarName));
    ASSERT_TRUE(named(*bar, Bar::kIndeterminateName));
    EXPECT_TRUE(replicator(*bar)) << "the stripes show from the start, before the first step";

    // Starting the determinate mode while the stripes run ends them and their link at once.
    bar->startDeterminateAnimation();
    EXPECT_FALSE(bar->isInderminate());
    EXPECT_FALSE(bar->isStepping());
    EXPECT_FALSE(named(*bar, Bar::kIndeterminateName));
    EXPECT_TRUE(named(*bar, Bar::kDeterminateBarName));

    bar->stopAnimation();
    EXPECT_EQ(bar->rootLayer()->superLayer()->sublayers().size(), 0u);
}

TEST(ProgressIndicatorTest, TheColoursOfTheTable)
{
    auto bar = makeBar(100);
    bar->startDeterminateAnimation();
    const QVLayer::Ptr background = named(*bar, Bar::kDeterminateBackgroundName);
    ASSERT_EQ(background->gradientStops.size(), 2);
    // First colour at the bottom edge (unit y 1), second at the top.
    EXPECT_EQ(background->gradientStart, QPointF(0, 1));
    EXPECT_EQ(background->gradientEnd, QPointF(0, 0));
    expectColor(background->gradientStops[0].second, 0.226, 0.7, 0.399, 0.7, "background first");
    expectColor(background->gradientStops[1].second, 0.176, 0.65, 0.349, 1.0, "background second");
    expectColor(background->borderColor, 0.226, 0.7, 0.399, 0.7, "border");
    EXPECT_EQ(background->borderWidth, 1);
    EXPECT_EQ(background->cornerRadius, 2);
    EXPECT_TRUE(background->masksToBounds);
    const QVLayer::Ptr light = named(*bar, Bar::kDeterminateBarName);
    // The light colours are the background's made brighter: 0.03 more in each channel for the
    // first (0.226 to 0.256) and 0.25 more for the second (0.176 to 0.426).
    expectColor(light->gradientStops[0].second, 0.256, 0.73, 0.429, 0.6, "light first");
    expectColor(light->gradientStops[1].second, 0.426, 0.9, 0.599, 1.0, "light second");
    EXPECT_EQ(light->cornerRadius, 2);

    bar->startIndeterminateAnimation();
    const QVLayer::Ptr indeterminate = named(*bar, Bar::kIndeterminateName);
    expectColor(indeterminate->borderColor, 0.226, 0.7, 0.399, 0.7, "stripes' border");
    ASSERT_FALSE(indeterminate->sublayers().empty());
    // The light layer is unnamed and found by its place as the first child, so the order in which
    // the children are added matters here.
    const QVLayer::Ptr fullLight = indeterminate->sublayers().front();
    EXPECT_TRUE(fullLight->name.isEmpty());
    EXPECT_EQ(fullLight->frame, QRectF(0, 0, 100, 12));
    ASSERT_TRUE(fullLight->mask && fullLight->mask->path);
    EXPECT_EQ(fullLight->mask->path->boundingRect(), QRectF(0, 0, 100, 12));
    expectColor(fullLight->gradientStops[1].second, 0.426, 0.9, 0.599, 1.0, "stripes' light");
    ASSERT_EQ(replicator(*bar)->sublayers().size(), 1u);
    // The same colour as the light's first stop, but with alpha 0.8 instead of 0.6.
    expectColor(replicator(*bar)->sublayers().front()->fillColor, 0.256, 0.73, 0.429, 0.8, "stripe fill");
}

TEST(ProgressIndicatorTest, TheBarsWidthIsItsShareOfTheInnerWidthClamped)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double percent;
        double width;
        double kept;
    };
    // Values out of range are clamped, so 150 becomes 100 and fills the whole 200. NaN and both
    // infinities count as 0; positive infinity is not treated as a large percentage.
    const Case cases[] = {
        {50, 100, 50},   {25, 50, 25}, {100, 200, 100}, {0, 0, 0},     {-5, 0, 0},
        {150, 200, 100}, {kNaN, 0, 0}, {kInf, 0, 0},    {-kInf, 0, 0}, {0.5, 1, 0.5},
    };
    auto bar = makeBar(202);
    bar->startDeterminateAnimation();
    for (const Case &c : cases) {
        bar->updateProgress(c.percent);
        const QVLayer::Ptr layer = named(*bar, Bar::kDeterminateBarName);
        EXPECT_EQ(layer->frame, QRectF(1, 1, c.width, 10)) << c.percent;
        EXPECT_EQ(bar->percent(), c.kept) << c.percent;
    }

    // A resize keeps the share.
    bar->updateProgress(50);
    bar->resize(302, 12);
    EXPECT_EQ(named(*bar, Bar::kDeterminateBarName)->frame, QRectF(1, 1, 150, 10));

    // Without a determinate bar nothing happens.
    auto idle = makeBar(202);
    idle->updateProgress(50);
    // The value is dropped, not kept for later: percent() stays 0.
    EXPECT_EQ(idle->percent(), 0);
    EXPECT_FALSE(named(*idle, Bar::kDeterminateBarName));
    idle->startIndeterminateAnimation();
    idle->updateProgress(50);
    EXPECT_EQ(idle->percent(), 0);
    EXPECT_FALSE(named(*idle, Bar::kDeterminateBarName));
}

TEST(ProgressIndicatorTest, TheWidthMovesToItsValueInSteps)
{
    // Made without the helper, to keep the default duration of the width animation.
    Bar bar;
    bar.resize(202, 12);
    bar.startDeterminateAnimation();
    bar.updateProgress(50);
    const QVLayer::Ptr layer = named(bar, Bar::kDeterminateBarName);
    // Read before events have been processed, so the move cannot have ended yet.
    EXPECT_LT(layer->frame.width(), 100) << "the width animates";
    std::set<double> seen;
    ASSERT_TRUE(testenv::waitFor([&] {
        seen.insert(layer->frame.width());
        return layer->frame.width() == 100;
    }));
    // More than two distinct widths means at least one besides the start and the end.
    EXPECT_GT(seen.size(), 2u) << "in between values were shown";
    // Stopping during a move leaves no animation writing to a removed layer.
    bar.updateProgress(10);
    bar.stopDeterminateAnimation();
    bar.startDeterminateAnimation();
    const QVLayer::Ptr fresh = named(bar, Bar::kDeterminateBarName);
    // Another animation as long as the width's runs to its end meanwhile.
    QVariantAnimation witness;
    witness.setDuration(Bar::kWidthAnimationMs);
    witness.setStartValue(0.0);
    witness.setEndValue(1.0);
    witness.start();
    // Started after the interrupted move and just as long, so once it has stopped, a move that
    // survived would have ended too.
    ASSERT_TRUE(testenv::waitFor([&] { return witness.state() == QAbstractAnimation::Stopped; }));
    // A surviving move would have headed for 10 percent of 200, that is 20.
    EXPECT_EQ(fresh->frame.width(), 0);
}

TEST(ProgressIndicatorTest, StripeCountSpacingAndPlace)
{
    struct Case
    {
        int width;
        int count;
    };
    // round(w / 16) + 1, halves away from zero: 8 / 16 is 0.5, which makes 1.
    const Case cases[] = {{160, 11}, {100, 7}, {8, 2}, {7, 1}, {24, 3}, {0, 1}};
    // Worked through: 160 / 16 is 10, which makes 11; 100 / 16 is 6.25, rounded to 6, which makes
    // 7; 24 / 16 is 1.5, rounded to 2, which makes 3. A width of 0 still has one stripe, so
    // dividing by the count below is defined.
    for (const Case &c : cases) {
        auto bar = makeBar(c.width, 12);
        bar->startIndeterminateAnimation();
        const QVLayer::Ptr layer = replicator(*bar);
        ASSERT_TRUE(layer) << c.width;
        EXPECT_EQ(layer->data.value(s(Bar::kInstanceCountKey)).toInt(), c.count) << c.width;
        // The distance between stripes grows as the count falls: 11 stripes give 16 + 6 / 11,
        // about 16.55, and a single one gives 22.
        EXPECT_DOUBLE_EQ(layer->data.value(s(Bar::kInstanceShiftKey)).toDouble(), 16 + 6.0 / c.count) << c.width;
    }

    // The stripe covers the inner height, from 1 to the height less 1, and
    // the first one is centred 5 to the right of the offset.
    auto bar = makeBar(160, 12);
    bar->startIndeterminateAnimation();
    const QVLayer::Ptr layer = replicator(*bar);
    ASSERT_EQ(layer->sublayers().size(), 1u);
    const QVLayer::Ptr stripe = layer->sublayers().front();
    const QRectF placed = stripe->frame.translated(layer->frame.topLeft());
    // The stripe's frame is relative to the layer that holds it, hence the translation. It is 14
    // wide and centred at offset + 5: at offset 0 it reaches from -2 to 12.
    EXPECT_EQ(placed, QRectF(bar->offset() + 5 - 7, 1, 14, 10));
    EXPECT_EQ(layer->frame.width(), 8);
}

TEST(ProgressIndicatorTest, TheStripeLeansRightGoingUp)
{
    // y-up (14, h), (6, h), (0, 0), (8, 0): the top edge lies 6 to the right
    // of the bottom edge. Drawn as written in y-down it would lean the other way.
    auto bar = makeBar(160, 12);
    bar->startIndeterminateAnimation();
    const QVLayer::Ptr stripe = replicator(*bar)->sublayers().front();
    ASSERT_TRUE(stripe->path);
    const QPainterPath &path = *stripe->path;
    // The start values lie beyond the path's coordinates, so an edge without points fails the
    // checks below. Minimum and maximum do not depend on where the path starts or whether it
    // repeats its first point.
    double topMin = 1e9, topMax = -1e9, bottomMin = 1e9, bottomMax = -1e9;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPointF point = path.elementAt(i);
        if (point.y() == 0) { // the top, y-down
            topMin = std::min(topMin, point.x());
            topMax = std::max(topMax, point.x());
        } else {
            EXPECT_EQ(point.y(), 10);
            bottomMin = std::min(bottomMin, point.x());
            bottomMax = std::max(bottomMax, point.x());
        }
    }
    EXPECT_EQ(topMin, 6);
    EXPECT_EQ(topMax, 14);
    EXPECT_EQ(bottomMin, 0);
    EXPECT_EQ(bottomMax, 8);

    // And so painted: on a white ground, the stripe's top row is filled right
    // of where its bottom row is.
    QVLayer::Ptr ground = QVLayer::create();
    ground->frame = QRectF(0, 0, 14, 10);
    QVLayer::Ptr alone = QVLayer::create();
    alone->frame = QRectF(0, 0, 14, 10);
    alone->path = path;
    alone->fillColor = Qt::black;
    ground->addSublayer(alone);
    QImage image(14, 10, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&image);
        ground->paint(&painter);
    }
    // Halfway down row 0 the stripe covers 5.7 to 13.7, halfway down row 9 it covers 0.3 to 8.3,
    // so columns 1 and 12 each lie well inside one row's span and outside the other's.
    EXPECT_LT(qRed(image.pixel(12, 0)), 128) << "top right filled";
    EXPECT_GT(qRed(image.pixel(1, 0)), 200) << "top left empty";
    EXPECT_LT(qRed(image.pixel(1, 9)), 128) << "bottom left filled";
    EXPECT_GT(qRed(image.pixel(12, 9)), 200) << "bottom right empty";
}

TEST(ProgressIndicatorTest, TheOffsetCyclesThroughSeventeenPlaces)
{
    auto bar = makeBar(160);
    bar->startIndeterminateAnimation();
    std::vector<int> offsets;
    // 17 places from -16 to 0, then one more step to see the cycle begin again.
    for (int i = 0; i < 18; ++i) {
        bar->incrementOffset();
        offsets.push_back(bar->offset());
    }
    EXPECT_EQ(offsets.front(), -16) << "from 0 the offset starts again at -16";
    for (int i = 1; i < 17; ++i)
        EXPECT_EQ(offsets[size_t(i)], -16 + i);
    EXPECT_EQ(offsets[17], -16);
    EXPECT_EQ(replicator(*bar)->frame.x(), -16 + 5);

    // The other direction, as the field allows.
    auto reverse = makeBar(160);
    reverse->setAnimateDirection(-1);
    reverse->startIndeterminateAnimation();
    std::vector<int> down;
    for (int i = 0; i < 18; ++i) {
        reverse->incrementOffset();
        down.push_back(reverse->offset());
    }
    // Sixteen steps lead from 0 to -16. The next one jumps to 16, not 0, so this direction is no
    // mirror of the other.
    EXPECT_EQ(down[0], -1);
    EXPECT_EQ(down[15], -16);
    EXPECT_EQ(down[16], 16);
    EXPECT_EQ(down[17], 15);
}

TEST(ProgressIndicatorTest, AStepComesAtMostEveryNineAndAHalfMilliseconds)
{
    auto bar = makeBar(160);
    bar->startIndeterminateAnimation();
    struct Case
    {
        double time;
        bool steps;
    };
    // Times on the link's monotonic clock.
    const Case cases[] = {{0.0, true}, {0.005, false}, {0.0095, true}, {0.0095 + 0.009, false}, {0.0095 + 0.0096, true},
                          {5.0, true}};
    // The order matters, as each time is measured from the last step taken, not from the last
    // frame: 0.0185 comes 9 ms after the step at 0.0095 and is refused, 0.0191 comes 9.6 ms after
    // it and steps. Exactly 9.5 ms is enough.
    for (const Case &c : cases) {
        const qint16 before = bar->offset();
        bool shouldStop = false;
        bar->updateProgressStatus(c.time, shouldStop);
        EXPECT_EQ(bar->offset() != before, c.steps) << c.time;
        EXPECT_FALSE(shouldStop) << c.time;
    }
    // Once the mode has ended, a frame that still comes asks the link to stop.
    bar->stopIndeterminateAnimation();
    bool shouldStop = false;
    bar->updateProgressStatus(10.0, shouldStop);
    EXPECT_TRUE(shouldStop);
}

TEST(ProgressIndicatorTest, NoStepAfterStopWhileAnotherBarGoesOn)
{
    auto stopped = makeBar(160);
    auto witness = makeBar(100);
    stopped->setFrameInterval(0);
    witness->setFrameInterval(0);
    stopped->startIndeterminateAnimation();
    witness->startIndeterminateAnimation();
    const qint16 first = stopped->offset();
    ASSERT_TRUE(testenv::waitFor([&] { return stopped->offset() != first; })) << "the stripes move";
    ASSERT_TRUE(stopped->isStepping());

    stopped->stopIndeterminateAnimation();
    EXPECT_FALSE(stopped->isStepping());
    EXPECT_FALSE(named(*stopped, Bar::kIndeterminateName));
    const qint16 still = stopped->offset();
    // The witness steps on: frames keep coming, and none reaches the stopped bar.
    int witnessSteps = 0;
    // Each change of the offset needs at least one step, so five changes prove that frames went on
    // after the stop.
    qint16 last = witness->offset();
    ASSERT_TRUE(testenv::waitFor([&] {
        if (witness->offset() != last) {
            ++witnessSteps;
            last = witness->offset();
        }
        return witnessSteps >= 5;
    }));
    EXPECT_EQ(stopped->offset(), still);
    EXPECT_TRUE(witness->isStepping());
}

TEST(ProgressIndicatorTest, AQuickStopAndStartKeepsTheStripesMovingWithTheCurrentHeight)
{
    auto bar = makeBar(160, 12);
    bar->setFrameInterval(0);
    bar->startIndeterminateAnimation();
    EXPECT_EQ(replicator(*bar)->sublayers().front()->frame.height(), 10);
    // Stop and start again in one turn of the event loop: the new run has its link.
    bar->stopIndeterminateAnimation();
    // Resized while no stripes exist, so the new height has to be picked up by the next start.
    bar->resize(160, 20);
    bar->startIndeterminateAnimation();
    EXPECT_TRUE(bar->isStepping());
    const qint16 first = bar->offset();
    ASSERT_TRUE(testenv::waitFor([&] { return bar->offset() != first; }));
    EXPECT_EQ(bar->markerHeight(), 18);
    const QVLayer::Ptr layer = replicator(*bar);
    const QRectF placed = layer->sublayers().front()->frame.translated(layer->frame.topLeft());
    EXPECT_EQ(placed.top(), 1);
    // QRectF::bottom() is top + height, without the - 1 of QRect: 1 + 18.
    EXPECT_EQ(placed.bottom(), 19);
}

TEST(ProgressIndicatorTest, ABarDestroyedWhileItsStripesRunLeavesNoFrameBehind)
{
    auto witness = makeBar(100);
    witness->setFrameInterval(0);
    witness->startIndeterminateAnimation();
    {
        auto bar = makeBar(160);
        bar->setFrameInterval(0);
        bar->startIndeterminateAnimation();
        const qint16 first = bar->offset();
        // Waits until frames really arrive, so that the bar is destroyed in the middle of a run
        // and not before its first frame.
        ASSERT_TRUE(testenv::waitFor([&] { return bar->offset() != first; }));
    }
    const qint16 from = witness->offset();
    int steps = 0;
    qint16 last = from;
    // Gives a frame still meant for the destroyed bar time to arrive, which would touch freed
    // memory. It also shows that the end of one bar does not stop the other's frames.
    ASSERT_TRUE(testenv::waitFor([&] {
        if (witness->offset() != last) {
            ++steps;
            last = witness->offset();
        }
        return steps >= 3;
    }));
}

TEST(ProgressIndicatorTest, PaintedBarShowsTheFilledShareOnTheLeft)
{
    auto bar = makeBar(202, 12);
    bar->startDeterminateAnimation();
    bar->updateProgress(50);
    QImage image(202, 12, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        bar->rootLayer()->paint(&painter);
    }
    // The light bar on the left half, the darker ground on the right, the
    // border's green on the edge.
    const int left = qGreen(image.pixel(50, 6));
    // Half of 200, starting at 1, ends at 101, so column 50 lies in the light bar and 150 beyond
    // it; row 6 is at mid-height, away from the border.
    const int right = qGreen(image.pixel(150, 6));
    EXPECT_GT(left, right + 30) << left << " " << right;
    // The border's green of 0.7 at alpha 0.7 gives about 125 over black, even without what lies
    // beneath it.
    EXPECT_GT(qGreen(image.pixel(0, 6)), 100) << "the border";
    EXPECT_LT(qGreen(image.pixel(0, 0)), qGreen(image.pixel(0, 6)) / 2) << "the rounded corner stays mostly clear";
}
