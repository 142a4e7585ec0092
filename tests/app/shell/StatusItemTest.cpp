// The status items: the badge painted into the tray icon, the "none" item
// and the installed item.
#include "TestEnv.h"

#include "app/shell/QVVelmoraDelegate.h"
#include "platform/statusitem/FakeStatusItem.h"
#include "platform/statusitem/NoStatusItem.h"
#include "platform/statusitem/StatusItem.h"
#include "platform/statusitem/TrayStatusItem.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(StatusItemTest, TheBadgeIsPaintedIntoTheIconsTopRightCorner)
{
    const QIcon plain = QVVelmoraDelegate::menuBarImage();
    const QImage before = plain.pixmap(64, 64).toImage();
    const QImage badged = platform::TrayStatusItem::iconWithBadge(plain, QStringLiteral("12")).pixmap(64, 64).toImage();
    const QColor corner = badged.pixelColor(badged.width() - 8, 6);
    EXPECT_GT(corner.red(), 180);
    EXPECT_LT(corner.green(), 90);
    EXPECT_EQ(before.pixelColor(before.width() - 8, 6).alpha(), 0) << "the plain icon is clear there";
    // The bottom left keeps the icon's own drawing.
    EXPECT_EQ(badged.pixelColor(8, 56), before.pixelColor(8, 56));
    EXPECT_EQ(platform::TrayStatusItem::iconWithBadge(plain, QString()).cacheKey(), plain.cacheKey())
        << "an empty badge clears it";
}

TEST(StatusItemTest, TheNoneItemIsUnavailableAndTheInstalledItemIsFound)
{
    platform::NoStatusItem none;
    EXPECT_FALSE(none.isAvailable());
    EXPECT_TRUE(none.geometry().isNull());
    auto fake = std::make_shared<platform::FakeStatusItem>();
    const auto previous = platform::setCurrentStatusItem(fake);
    platform::currentStatusItem()->setBadge(QStringLiteral("3"));
    EXPECT_EQ(fake->badge(), QStringLiteral("3"));
    platform::setCurrentStatusItem(previous);
    // Offscreen has no tray: the system's item is the "none" one.
    EXPECT_FALSE(platform::makeSystemStatusItem()->isAvailable());
}

} // namespace
