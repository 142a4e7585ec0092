/*
 * Checks the label names and colours by key, the dots and badges drawn for them, and the
 * arithmetic behind the rim and alternate colours. Keys run from 0 to 7; key 0 has a name and a
 * colour but no picture, and keys outside the range give an empty name, no colour and a null
 * image. Drawn images are judged by sampling single pixels, with a tolerance where edges are
 * smoothed.
 */
#include "library/media/QVFinderLabels.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

namespace {

QVFinderLabels *labels()
{
    return QVFinderLabels::sharedControl();
}

// Colour distance small enough for anti-aliasing aside.
bool near(QRgb a, QRgb b, int tolerance = 3)
{
    // Alpha counts like the other channels, so a half-clear pixel does not match an opaque one of
    // the same colour. A difference equal to the tolerance still passes.
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

} // namespace

TEST(FinderLabelsTest, NamesAndColoursOfTheEightLabels)
{
    const QStringList names{QStringLiteral("None"),   QStringLiteral("Gray"),  QStringLiteral("Green"),
                            QStringLiteral("Purple"), QStringLiteral("Blue"),  QStringLiteral("Yellow"),
                            QStringLiteral("Red"),    QStringLiteral("Orange")};
    EXPECT_EQ(labels()->allLabelNames(), names);
    for (int key = 0; key < 8; ++key) {
        EXPECT_EQ(labels()->labelNameWithKey(key), names[key]);
        ASSERT_TRUE(labels()->labelColorWithKey(key)) << key;
        EXPECT_TRUE(labels()->labelColorWithKey(key)->isValid()) << key;
    }
    // The keys just outside the range, and one whose low 32 bits are zero: cut down to an int it
    // would wrongly become key 0, "None".
    for (qint64 key : {qint64(-1), qint64(8), qint64(1) << 40}) {
        EXPECT_EQ(labels()->labelNameWithKey(key), QString()) << key;
        // QString() equals any empty string, so only this line tells an empty name from a null
        // one.
        EXPECT_FALSE(labels()->labelNameWithKey(key).isNull()) << key;
        EXPECT_FALSE(labels()->labelColorWithKey(key)) << key;
    }
}

TEST(FinderLabelsTest, NoDotOrBadgeWithoutAColourLabel)
{
    for (qint64 key : {qint64(0), qint64(8), qint64(-1)}) {
        EXPECT_TRUE(labels()->imageLabelWithBackgroundWithKey(key, QSizeF(11, 11), 1).isNull()) << key;
        EXPECT_TRUE(labels()->imageLabelWithKey(key, QSizeF(11, 11), 1).isNull()) << key;
        EXPECT_TRUE(labels()->alternateImageLabelWithKey(key, QSizeF(11, 11), 1).isNull()) << key;
    }
}

TEST(FinderLabelsTest, TheBadgeIsTheDotCentredOnAWhiteDiscTwoPointsWider)
{
    const QRgb green = labels()->labelColorWithKey(2)->rgba();
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage badge = labels()->imageLabelWithBackgroundWithKey(2, QSizeF(11, 11), ratio);
        ASSERT_FALSE(badge.isNull());
        // 11 points for the dot and 2 on either side make 15; at ratio 2 that is 30 pixels.
        EXPECT_EQ(badge.deviceIndependentSize(), QSizeF(15, 15));
        EXPECT_EQ(badge.size(), QSize(int(15 * ratio), int(15 * ratio)));
        EXPECT_EQ(badge.devicePixelRatio(), ratio);
        // Takes a place in points and reads the pixel there: (13.9, 7.5) at ratio 2 is pixel (27,
        // 15). The same places thus serve both ratios.
        const auto at = [&](qreal x, qreal y) { return badge.pixel(int(x * ratio), int(y * ratio)); };
        EXPECT_TRUE(near(at(7.5, 7.5), green)) << Qt::hex << at(7.5, 7.5);
        // Two points of white on every side of the dot.
        for (const QPointF &p : {QPointF(1, 7.5), QPointF(13.9, 7.5), QPointF(7.5, 1), QPointF(7.5, 13.9)})
            EXPECT_TRUE(near(at(p.x(), p.y()), qRgb(255, 255, 255), 40))
                << p.x() << "," << p.y() << " " << Qt::hex << at(p.x(), p.y());
        // Outside the disc nothing is drawn.
        EXPECT_EQ(qAlpha(at(0, 0)), 0);
        EXPECT_EQ(qAlpha(at(14.9, 14.9)), 0);
    }
}

TEST(FinderLabelsTest, TheDotHasADarkerRimAndClearCorners)
{
    const QColor red = *labels()->labelColorWithKey(6);
    // At four pixels to the point the image is 44 pixels wide, enough to sample the rim apart from
    // the fill.
    const QImage dot = labels()->imageLabelWithKey(6, QSizeF(11, 11), 4);
    ASSERT_EQ(dot.size(), QSize(44, 44));
    EXPECT_EQ(dot.deviceIndependentSize(), QSizeF(11, 11));
    EXPECT_TRUE(near(dot.pixel(22, 22), red.rgba()));
    EXPECT_EQ(qAlpha(dot.pixel(0, 0)), 0);
    // Just inside the edge: the rim colour.
    const QColor rim = QVFinderLabels::rimColorWithColor(red);
    EXPECT_TRUE(near(dot.pixel(22, 1), rim.rgba(), 12)) << Qt::hex << dot.pixel(22, 1) << " " << rim.rgba();
}

TEST(FinderLabelsTest, RimColourStaysInRange)
{
    struct Case
    {
        QColor color;
        QColor rim;
    };
    // The rim takes 0.1 from red, green and blue and stops at 0, while alpha stays: (0.05, 0.0,
    // 1.0) becomes (0.0, 0.0, 0.9). The last case starts as HSV and must come back as RGB.
    const Case cases[] = {
        {QColor::fromRgbF(0.5, 0.6, 0.7, 1), QColor::fromRgbF(0.4, 0.5, 0.6, 1)},
        {QColor::fromRgbF(0.05, 0.0, 1.0, 0.5), QColor::fromRgbF(0.0, 0.0, 0.9, 0.5)},
        {QColor(Qt::black), QColor(Qt::black)},
        {QColor::fromHsv(120, 255, 255), QColor::fromRgbF(0.0, 0.9, 0.0, 1)},
    };
    for (const Case &c : cases) {
        const QColor rim = QVFinderLabels::rimColorWithColor(c.color);
        // Plain RGB: an extended-range colour differs from its RGB form.
        EXPECT_EQ(rim, rim.toRgb()) << c.color.name().toStdString();
        EXPECT_NEAR(rim.redF(), c.rim.redF(), 1e-4);
        EXPECT_NEAR(rim.greenF(), c.rim.greenF(), 1e-4);
        EXPECT_NEAR(rim.blueF(), c.rim.blueF(), 1e-4);
        EXPECT_NEAR(rim.alphaF(), c.rim.alphaF(), 1e-4);
    }
}

TEST(FinderLabelsTest, ImagesDrawnWithoutARatioTakeTheScreensOrOne)
{
    const QImage dot = labels()->imageLabelWithKey(4, QSizeF(11, 11));
    ASSERT_FALSE(dot.isNull());
    // The ratio depends on the screen, if there is one, so only its lower bound can be checked.
    EXPECT_GE(dot.devicePixelRatio(), 1.0);
    EXPECT_EQ(dot.deviceIndependentSize(), QSizeF(11, 11));
    // A bare dot of a colour of one's own, and its badge.
    const QImage own = QVFinderLabels::createImageWithColor(QColor(10, 20, 30), QSizeF(5, 7), 1);
    EXPECT_EQ(own.size(), QSize(5, 7));
    // The two-point margin applies to each side separately: 5 x 7 becomes 9 x 11.
    EXPECT_EQ(QVFinderLabels::imageAndBackgroundWithImage(own, QSizeF(5, 7)).size(), QSize(9, 11));
    EXPECT_TRUE(QVFinderLabels::createImageWithColor(QColor(10, 20, 30), QSizeF(0, 0), 1).isNull());
}

TEST(FinderLabelsTest, AlternateDotIsShadedTowardsBlack)
{
    // Each colour channel is scaled by 0.7, so 0.5 becomes 0.35.
    const QColor shaded = QVFinderLabels::alternateColorWithColor(QColor::fromRgbF(1.0, 0.5, 0.0, 1.0));
    EXPECT_NEAR(shaded.redF(), 0.7, 1e-3);
    EXPECT_NEAR(shaded.greenF(), 0.35, 1e-3);
    EXPECT_NEAR(shaded.blueF(), 0.0, 1e-3);
    const QImage dot = labels()->alternateImageLabelWithKey(7, QSizeF(11, 11), 1);
    ASSERT_FALSE(dot.isNull());
    // Pixel (5, 5) is the centre of the 11 x 11 dot, away from its rim.
    EXPECT_TRUE(near(dot.pixel(5, 5), QVFinderLabels::alternateColorWithColor(*labels()->labelColorWithKey(7)).rgba()));
}
