/*
 * Checks a set of free functions: number and version conversions, row drawing by palette, screen
 * grabs, process lookup and a sort table shared between threads. Several of them read process-wide
 * state, namely the application palette, the process finder, the shared workspace and the sort
 * table. A scoped object puts the palette back, the lookup test clears its finder and workspace
 * itself, and the sort test sets its own table before reading. The drawing tests paint into a
 * small image and compare single pixels.
 */
#include "library/SystemUtilities.h"
#include "platform/workspace/RecordingWorkspace.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QPalette paletteWith(const QColor &window, const QColor &text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// Replaces the application palette for the length of a scope. The destructor restores it even when
// a failed ASSERT leaves the test early, so later tests start from the same appearance.
class PaletteOverride
{
public:
    // The old palette is saved in the initialiser list, before the body replaces it.
    explicit PaletteOverride(const QPalette &palette) : m_saved(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~PaletteOverride() { QApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

// One channel is enough for a grey, where red, green and blue are equal.
int greyAt(const QImage &image, int x, int y)
{
    return qRed(image.pixel(x, y));
}

QImage drawnRow(const QVariantMap &info, const QRectF &rect = QRectF(0, 0, 40, 10))
{
    QImage image(40, 10, QImage::Format_RGB32);
    // Unpainted pixels read as 255 through greyAt(), which is more than 1 away from each expected
    // fill, the nearest being 252. A row that was not filled therefore fails the test.
    image.fill(Qt::red);
    QPainter painter(&image);
    // A pen colour that the row drawing has no use for, so a changed pen shows up in the check
    // after the call.
    painter.setPen(Qt::blue);
    DrawAlternateBackgroundColor(&painter, info, rect);
    EXPECT_EQ(painter.pen().color(), QColor(Qt::blue)) << "the painter's state is kept";
    // The painter has to let go of the image before the image is handed out.
    painter.end();
    return image;
}

} // namespace

TEST(SystemUtilitiesTest, SystemVersionIsAFixedVersionAboveTheThreshold)
{
    // The decimal digits are strung together and read as hexadecimal: 10, 14 and 6 give 0x10146,
    // which is 65862.
    EXPECT_EQ(systemVersionFromComponents(10, 14, 6), 65862u);
    EXPECT_EQ(systemVersionFromComponents(10, 12, 0), 0x10120u);
    EXPECT_EQ(systemVersionFromComponents(10, 15, 7), 0x10157u);
    EXPECT_EQ(systemVersionFromComponents(11, 0, 0), 0x1100u);
    // The digits would form 123456789012, twelve hexadecimal places where 32 bits hold eight, so
    // the result is 0.
    EXPECT_EQ(systemVersionFromComponents(123456, 7890, 12), 0u); // more than 32 bits
    EXPECT_GE(SystemVersion(), 0x10120u);
    EXPECT_EQ(SystemVersion(), SystemVersion());
}

TEST(SystemUtilitiesTest, SmallConversions)
{
    EXPECT_DOUBLE_EQ(DegreesToRadians(180), 3.141592653589793);
    EXPECT_DOUBLE_EQ(DegreesToRadians(-90), -3.141592653589793 / 2);

    const struct
    {
        double w, h, m;
        QSizeF size;
    } sizes[] = {
        {8, 4, 100, QSizeF(16, 16)}, {400, 300, 100, QSizeF(400, 75)}, {0, 10, 100, QSizeF(0, 0)},
        {10, -1, 100, QSizeF(0, 0)}, {100, 50, 100, QSizeF(100, 50)},
    };
    for (const auto &c : sizes)
        EXPECT_EQ(PropotionalSizeWithSize(c.w, c.h, c.m), c.size) << c.w << "x" << c.h << " max " << c.m;

    const struct
    {
        // The major part is what stands before the first dot. Without a dot it is the whole text,
        // and with a leading dot it is empty.
        const char *version, *major;
    } versions[] = {{"3.2.1", "3"}, {"12", "12"}, {"", ""}, {".5", ""}, {"1.", "1"}};
    for (const auto &c : versions)
        EXPECT_EQ(majorAppVersionWithVersion(QString::fromUtf8(c.version)), QString::fromUtf8(c.major)) << c.version;

    EXPECT_FALSE(MainIsSearching());
}

TEST(SystemUtilitiesTest, DarkMeansAWindowDarkerThanItsText)
{
    // The comparison is relative: 236 against black text is light, 30 against text of 220 is dark.
    EXPECT_FALSE(appearanceIsDark(paletteWith(QColor(236, 236, 236), Qt::black)));
    EXPECT_TRUE(appearanceIsDark(paletteWith(QColor(30, 30, 30), QColor(220, 220, 220))));
    // The call without an argument looks at the application's palette, so that one has to be
    // replaced.
    PaletteOverride dark(paletteWith(QColor(30, 30, 30), Qt::white));
    EXPECT_TRUE(appearanceIsDark());
}

TEST(SystemUtilitiesTest, RowBackgroundsFollowParityAndAppearance)
{
    struct Case
    {
        bool dark;
        QVariantMap info;
        int fill; // 0-255
        int line; // -1: no line
    };
    const QVariantMap none;
    const QVariantMap odd{{QStringLiteral("colorCode"), 3}};
    // The flag is a bool here and the number 1 in the next entry; both have to count as set.
    const QVariantMap evenFirst{{QStringLiteral("colorCode"), 2}, {QStringLiteral("isFirstGroupLine"), true}};
    const QVariantMap oddFirst{{QStringLiteral("colorCode"), 1}, {QStringLiteral("isFirstGroupLine"), 1}};
    // Parity picks the grey: codes 1 and 3 are odd, 2 and a missing code are even. In light
    // appearance that gives 252 and 242, in dark 31 and 20.
    const Case cases[] = {
        {false, none, 242, -1}, // no "colorCode": the even grey; no "isFirstGroupLine": no line
        {false, odd, 252, -1},  {false, evenFirst, 242, 192}, {true, none, 20, -1}, {true, oddFirst, 31, 69},
    };
    for (const Case &c : cases) {
        // Must be in place before the row is drawn, since the drawing takes no palette argument.
        // It ends with the loop body, so each case starts from the original palette.
        PaletteOverride palette(c.dark ? paletteWith(QColor(30, 30, 30), Qt::white)
                                       : paletteWith(QColor(236, 236, 236), Qt::black));
        const QImage image = drawnRow(c.info);
        SCOPED_TRACE(std::string(c.dark ? "dark " : "light ") + std::to_string(c.info.value("colorCode").toInt()));
        EXPECT_NEAR(greyAt(image, 20, 5), c.fill, 1);
        // The bottom row shows that the fill reaches the lower edge and that no line is drawn
        // there.
        EXPECT_NEAR(greyAt(image, 20, 9), c.fill, 1);
        if (c.line < 0)
            EXPECT_NEAR(greyAt(image, 20, 0), c.fill, 1);
        else {
            // A half-point line along the top edge: the top row moves from the fill toward the line grey.
            const int top = greyAt(image, 20, 0);
            EXPECT_GT(std::abs(top - c.fill), 5);
            EXPECT_LE(std::abs(top - c.line), std::abs(c.fill - c.line));
        }
    }
}

TEST(SystemUtilitiesTest, ScreenImageIsGrabbedFromTheView)
{
    QWidget view;
    view.setFixedSize(80, 60);
    view.setAutoFillBackground(true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, QColor(10, 200, 30));
    view.setPalette(palette);
    view.move(100, 50);
    view.show();

    // Asked for after show(), because the window may end up elsewhere than at the position
    // requested.
    const QPoint origin = view.mapToGlobal(QPoint(0, 0));
    const QImage image =
        imageFromScreenWithRect(QRectF(origin + QPoint(10, 10), QSizeF(40, 20)), QRectF(0, 0, 40, 20), &view);
    ASSERT_FALSE(image.isNull());
    // Compared in device-independent units, so the check also holds on a scaled screen, where the
    // image has more pixels.
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(40, 20));
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(10, 200, 30));
    // Without a view there is nothing to grab, and the result is a null image.
    EXPECT_TRUE(imageFromScreenWithRect(QRectF(0, 0, 10, 10), QRectF(0, 0, 10, 10), nullptr).isNull());
}

TEST(SystemUtilitiesTest, FindAProcessAsksTheRegisteredFinder)
{
    EXPECT_FALSE(FindAProcess(QStringLiteral("com.apple.Photos")));
    setProcessFinder([](const QString &id) { return id == QStringLiteral("com.apple.iTunes"); });
    EXPECT_TRUE(FindAProcess(QStringLiteral("com.apple.iTunes")));
    EXPECT_FALSE(FindAProcess(QStringLiteral("com.apple.Photos")));
    // An empty function removes the finder, and the lookup falls back to the workspace used below.
    setProcessFinder({});
    EXPECT_FALSE(FindAProcess(QStringLiteral("com.apple.iTunes")));

    // Without a finder: the workspace's registry of running applications.
    auto workspace = std::make_shared<platform::RecordingWorkspace>();
    platform::setSharedWorkspace(workspace);
    workspace->noteApplicationLaunched({QStringLiteral("com.apple.iTunes"), QStringLiteral("iTunes"), 7});
    EXPECT_TRUE(FindAProcess(QStringLiteral("com.apple.iTunes")));
    EXPECT_FALSE(FindAProcess(QStringLiteral("com.apple.Photos")));
    workspace->noteApplicationTerminated(QStringLiteral("com.apple.iTunes"));
    EXPECT_FALSE(FindAProcess(QStringLiteral("com.apple.iTunes")));
    // Takes the workspace out of the shared slot, so that its registry does not answer in later
    // tests.
    platform::setSharedWorkspace(nullptr);
}

TEST(SystemUtilitiesTest, SortTableReplacementNeverFreesAReadersTable)
{
    SetSortingAscendingDict({{QStringLiteral("name"), true}});
    // Holding the pointer keeps this table alive. A replacement puts a new table in place and
    // leaves the old one to its holders.
    const std::shared_ptr<const QVariantMap> held = SortingAscendingDict();
    SetSortingAscendingDict({{QStringLiteral("size"), false}});
    ASSERT_TRUE(held);
    EXPECT_EQ(held->value(QStringLiteral("name")), QVariant(true)); // still alive and unchanged
    EXPECT_EQ(*SortingAscendingDict(), (QVariantMap{{QStringLiteral("size"), false}}));

    // One writer, several readers: every table read is whole.
    SetSortingAscendingDict({{QStringLiteral("a"), true}, {QStringLiteral("b"), true}});
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                // Fetched once per round, so both values come from one table. Two fetches could
                // fall on either side of a replacement and differ without any table being torn.
                const auto table = SortingAscendingDict();
                if (!table || table->size() != 2
                    || table->value(QStringLiteral("a")) != table->value(QStringLiteral("b")))
                    ++torn;
            }
        });
    }
    // Even rounds store true for both keys and odd rounds false, so a mix of two tables would show
    // unequal values.
    for (int i = 0; i < 2000; ++i)
        SetSortingAscendingDict({{QStringLiteral("a"), i % 2 == 0}, {QStringLiteral("b"), i % 2 == 0}});
    stop = true;
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(torn, 0);
}
