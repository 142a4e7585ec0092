/*
 * Checks the texts made for sizes, plain numbers, durations and coordinates, down to the rounding
 * and the limits of the number types. The calls go to one shared object, apart from a static
 * conversion to whole seconds. That object depends on two process-wide settings, the locale and
 * the string tables, so the fixture pins both before each test and switches the tables back
 * afterwards. Most tests are tables of input and expected text run through a loop.
 */
#include "library/QVNumberUtilities.h"
#include "PinnedLocale.h"
#include "TestEnv.h"
#include "platform/settings/StringTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using testlocale::PinnedLocale;

namespace {

// The object is shared by all tests here, so a change of tables or locale made by one would carry
// over to the next unless it is undone.
QVNumberUtilities *numbers()
{
    return QVNumberUtilities::sharedControl();
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr quint64 kMaxSize = std::numeric_limits<quint64>::max();

// English digits, and string tables without the unit and day keys, so that
// the texts show the keys themselves, as in the tables of cases below.
class NumberUtilitiesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The table file must exist before the folder is put to use. It has no entries, so lookups
        // fall back to the keys and a size reads "999byte".
        emptyTables.createFile(QStringLiteral("Localizable.strings"), "# no entries\n");
        useTables(emptyTables.root());
    }
    // An empty folder name selects the default tables again, which one of the tests below also
    // relies on.
    void TearDown() override { useTables(QString()); }

    static void useTables(const QString &folder)
    {
        platform::setStringTablesFolderForTesting(folder);
        // Comes after the folder is set, so that whatever the shared object looks up in response
        // comes from the new tables.
        numbers()->localeChangedForTesting();
    }

    // Members are destroyed after TearDown has run, so the folder is still there while the tables
    // are switched away from it.
    testenv::TempTree emptyTables;
    PinnedLocale pin{"en_US", "UTC"};
};

// The scale names the largest unit allowed, not the unit to use: 999 stays in bytes at scale 4.
// Scale 1 keeps bytes and scale 4 goes up to terabytes. The flag chooses two decimals instead of
// one, and bytes show none either way.
struct SizeCase
{
    quint64 size;
    quint16 scale;
    bool doublePrecision;
    const char *expected;
};

void expectSizes(const std::vector<SizeCase> &cases)
{
    // A failure prints the size, scale and flag, as the rows have no names of their own.
    for (const SizeCase &c : cases)
        EXPECT_EQ(numbers()->sizeToFormatString(c.size, c.scale, c.doublePrecision), QString::fromUtf8(c.expected))
            << c.size << " scale " << c.scale << " double " << c.doublePrecision;
}

} // namespace

TEST_F(NumberUtilitiesTest, SizesStepBy1000UpToTheScale)
{
    // The size is divided by 1000 until it drops below 1000 or the scale's last unit is reached.
    // At scale 4, 5000000000 takes three steps to "5.00Gb"; at scale 2, 1234567 stops after one,
    // at 1234.567, and is shown as "1,234.57Kb".
    expectSizes({
        {0, 4, true, "0byte"},
        {999, 1, true, "999byte"},
        {999, 2, false, "999byte"},
        {999, 3, true, "999byte"},
        {999, 4, true, "999byte"},
        {1000, 1, false, "1,000byte"},
        {1000, 2, false, "1.0Kb"},
        {1000, 4, false, "1.0Kb"},
        {1000, 4, true, "1.00Kb"},
        {1500, 1, true, "1,500byte"},
        {1234567, 2, true, "1,234.57Kb"},
        {5000000000, 3, false, "5,000.0Mb"},
        {5000000000, 4, true, "5.00Gb"},
        {2500000000000, 4, false, "2.5Tb"},
        // Scale 2 never passes kilobytes; 3, 0 and any other value stop at megabytes.
        {5000000000, 2, false, "5,000,000.0Kb"},
        {5000000000, 0, false, "5,000.0Mb"},
        {5000000000, 7, true, "5,000.00Mb"},
        {1000000000000000000, 4, false, "1,000,000.0Tb"},
        // The largest counts: bytes exact to the last digit, units from the double.
        {kMaxSize, 1, false, "18,446,744,073,709,551,615byte"},
        {kMaxSize, 4, false, "18,446,744.1Tb"},
        {kMaxSize, 4, true, "18,446,744.07Tb"},
        {kMaxSize, 3, true, "18,446,744,073,709.55Mb"},
    });
}

TEST_F(NumberUtilitiesTest, SizesRoundHalfToEven)
{
    // A tie goes to the even digit: 1250 is 1.25 and becomes 1.2, while 1251 is past the tie and
    // becomes 1.3. With two decimals, 1125 gives 1.12 as 2 is even, and 1135 gives 1.14 as 3 is
    // odd.
    expectSizes({
        {1249, 4, false, "1.2Kb"},
        {1250, 4, false, "1.2Kb"},
        {1251, 4, false, "1.3Kb"},
        {1249, 4, true, "1.25Kb"},
        {1250, 4, true, "1.25Kb"},
        {1251, 4, true, "1.25Kb"},
        {1125, 4, true, "1.12Kb"},
        {1135, 4, true, "1.14Kb"},
    });
}

// A value that rounds up to 1000 is shown in the next unit the scale allows,
// never as "1,000.0" of the smaller one.
TEST_F(NumberUtilitiesTest, UnitIsChosenAfterRounding)
{
    // With one decimal, 999950 is 999.95 kilobytes, a tie that rounds to 1000.0, so it moves on to
    // "1.0Mb". With two decimals the same size needs no rounding and stays "999.95Kb". The unit
    // therefore depends on the precision as well as the size.
    expectSizes({
        {999949, 4, false, "999.9Kb"},
        {999950, 4, false, "1.0Mb"},
        {999950, 3, false, "1.0Mb"},
        {999950, 0, false, "1.0Mb"},
        {999950, 2, false, "1,000.0Kb"}, // no larger unit at scale 2
        {999950, 4, true, "999.95Kb"},
        {999995, 4, true, "1.00Mb"},
        {999994, 4, true, "999.99Kb"},
        {999950000, 4, false, "1.0Gb"},
        {999950000, 3, false, "1,000.0Mb"},
        {999950000, 3, true, "999.95Mb"},
        {999950000000, 4, false, "1.0Tb"},
        {999950000000000, 4, false, "1,000.0Tb"}, // terabytes are the last unit
    });
}

TEST_F(NumberUtilitiesTest, SizesFollowTheLocale)
{
    // Replaces the fixture's English locale, and the existing shared object must follow. Only the
    // separators change, because the empty tables are still in use.
    PinnedLocale::set("de_DE", "UTC");
    expectSizes({
        {1500, 1, true, "1.500byte"},
        {1250, 4, false, "1,2Kb"},
        {1234567, 2, true, "1.234,57Kb"},
        {999950, 4, false, "1,0Mb"},
        {5000000000, 3, false, "5.000,0Mb"},
    });
}

TEST_F(NumberUtilitiesTest, UnitAndDayTextsComeFromTheDefaultTable)
{
    // Goes back to the default tables, whose texts put a space before the unit and have a singular
    // form, so 1 gives "1 byte" but 0 and 2 give "bytes".
    useTables(QString());
    EXPECT_EQ(numbers()->sizeToFormatString(999, 4, true), QStringLiteral("999 bytes"));
    EXPECT_EQ(numbers()->sizeToFormatString(1, 4, true), QStringLiteral("1 byte"));
    EXPECT_EQ(numbers()->sizeToFormatString(1, 1, false), QStringLiteral("1 byte"));
    EXPECT_EQ(numbers()->sizeToFormatString(0, 4, true), QStringLiteral("0 bytes"));
    EXPECT_EQ(numbers()->sizeToFormatString(2, 4, true), QStringLiteral("2 bytes"));
    EXPECT_EQ(numbers()->sizeToFormatString(1250, 4, false), QStringLiteral("1.2 KB"));
    EXPECT_EQ(numbers()->sizeToFormatString(5000000000, 4, true), QStringLiteral("5.00 GB"));
    EXPECT_EQ(numbers()->sizeToFormatString(2500000000000, 4, false), QStringLiteral("2.5 TB"));
    EXPECT_EQ(numbers()->sizeToFormatString(999950, 4, false), QStringLiteral("1.0 MB"));
    // 90061 is 86400 + 3600 + 60 + 1. The space after "day" comes from the table too, as the empty
    // tables give "1 day1:01:01".
    EXPECT_EQ(numbers()->secondsToFormatString(90061), QStringLiteral("1 day 1:01:01"));
    EXPECT_EQ(numbers()->secondsToFormatString(172861), QStringLiteral("2 days 00:01:01"));
}

TEST_F(NumberUtilitiesTest, PlainNumbers)
{
    struct Case
    {
        double number;
        const char *expected;
    };
    // Without a precision argument there are at most two decimals and trailing zeros are dropped,
    // so 2.5 stays "2.5". Ties go to the even digit, 0.125 giving "0.12". Values that are not
    // finite give an empty text.
    const Case cases[] = {
        {1234, "1,234"},
        {2.5, "2.5"},
        {0, "0"},
        {1.25, "1.25"},
        {0.125, "0.12"},
        {0.135, "0.14"},
        {-3.5, "-3.5"},
        {1234567.891, "1,234,567.89"},
        {1e30, "1,000,000,000,000,000,000,000,000,000,000"},
        {std::nan(""), ""},
        {kInf, ""},
        {-kInf, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(numbers()->numberToFormatString(c.number), QString::fromUtf8(c.expected)) << c.number;
    EXPECT_EQ(numbers()->numberToFormatString(1e300).size(), 401); // 301 digits, 100 separators

    // Passing the flag fixes the number of decimals at one or two, so 2 is padded to "2.00" and
    // 1.25 is rounded to "1.2" when it is false.
    EXPECT_EQ(numbers()->numberToFormatString(1.25, false), QStringLiteral("1.2"));
    EXPECT_EQ(numbers()->numberToFormatString(1.25, true), QStringLiteral("1.25"));
    EXPECT_EQ(numbers()->numberToFormatString(2, true), QStringLiteral("2.00"));
    EXPECT_EQ(numbers()->numberToFormatString(std::nan(""), true), QString());

    PinnedLocale::set("de_DE", "UTC");
    EXPECT_EQ(numbers()->numberToFormatString(1234.5), QStringLiteral("1.234,5"));
    EXPECT_EQ(numbers()->numberToFormatString(2, true), QStringLiteral("2,00"));
}

TEST_F(NumberUtilitiesTest, Durations)
{
    struct Case
    {
        qint64 seconds;
        const char *expected;
    };
    // Hours are padded to "00" only when they are zero, so 3599 gives "00:59:59" but 3600 gives
    // "1:00:00". Negative durations count as zero. The largest value leaves 55807 seconds after
    // its whole days, which is 15:30:07.
    const Case cases[] = {
        {0, "00:00:00"},
        {-5, "00:00:00"},
        {std::numeric_limits<qint64>::min(), "00:00:00"},
        {9, "00:00:09"},
        {59, "00:00:59"},
        {61, "00:01:01"},
        {205, "00:03:25"},
        {3599, "00:59:59"},
        {3600, "1:00:00"},
        {3723, "1:02:03"},
        {86399, "23:59:59"},
        {86400, "1 day00:00:00"},
        {90061, "1 day1:01:01"},
        {172799, "1 day23:59:59"},
        {172800, "2 days00:00:00"},
        {172861, "2 days00:01:01"},
        {std::numeric_limits<qint64>::max(), "106751991167300 days15:30:07"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(numbers()->secondsToFormatString(c.seconds), QString::fromUtf8(c.expected)) << c.seconds;
}

// Converting a double outside the range of qint64 is undefined in C++, so the limits have to be
// tested before the cast. The fraction is cut towards zero, which turns -1.5 into -1.
TEST_F(NumberUtilitiesTest, WholeSecondsClampBeforeConverting)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    struct Case
    {
        double seconds;
        qint64 expected;
    };
    // The largest qint64 has no exact double and rounds up to 2^63. A value equal to 2^63 must
    // therefore already clamp, while the next double below it converts exactly.
    const Case cases[] = {
        {59.9, 59},
        {-1.5, -1},
        {0, 0},
        {std::nan(""), 0},
        {kInf, max},
        {-kInf, min},
        {1e30, max},
        {-1e30, min},
        {9223372036854775808.0, max},
        {9223372036854774784.0, 9223372036854774784}, // the largest double below 2^63
        {-9223372036854775808.0, min},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVNumberUtilities::wholeSeconds(c.seconds), c.expected) << c.seconds;
    EXPECT_EQ(numbers()->secondsToFormatString(QVNumberUtilities::wholeSeconds(kInf)),
              QStringLiteral("106751991167300 days15:30:07"));
}

TEST_F(NumberUtilitiesTest, CoordinatesFromDegrees)
{
    struct Case
    {
        double degrees;
        const char *reference;
        const char *expected;
    };
    // Each part is cut, not rounded: 33.8688 leaves 0.8688 * 60 = 52.128 minutes, then 0.128 * 60
    // = 7.68 seconds, shown as 7. The sign is dropped because the reference letter carries the
    // direction. Exactly 0 means no coordinate, yet 0.0001 counts as one, and 360 itself is still
    // in range. A reference of "%1" must come through unchanged.
    const Case cases[] = {
        {45.5042, "N", "45° 30' 15\" N"},
        {-33.8688, "S", "33° 52' 7\" S"},
        {151.2093, "E", "151° 12' 33\" E"},
        {0.0001, "W", "0° 0' 0\" W"},
        {360, "E", "360° 0' 0\" E"},
        {-360, "W", "360° 0' 0\" W"},
        {12.5, "%1", "12° 30' 0\" %1"},
        // No coordinate: empty, never an undefined conversion.
        {0, "N", ""},
        {-0.0, "N", ""},
        {360.0001, "E", ""},
        {-400, "W", ""},
        {1e300, "N", ""},
        {std::nan(""), "N", ""},
        {kInf, "N", ""},
        {-kInf, "S", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(numbers()->mpsFromDegrees(c.degrees, QString::fromUtf8(c.reference)), QString::fromUtf8(c.expected))
            << c.degrees;
}

TEST_F(NumberUtilitiesTest, FormatsFromManyThreads)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // The workers just count mismatches in an atomic, and the single check runs on the test's
        // thread. SetUp has already used the shared object, so its creation is not part of what
        // the threads exercise.
        workers.emplace_back([&wrong] {
            for (int i = 0; i < 2000; ++i) {
                if (numbers()->sizeToFormatString(999950, 4, false) != QStringLiteral("1.0Mb")
                    || numbers()->numberToFormatString(1234.5) != QStringLiteral("1,234.5"))
                    ++wrong;
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);
}
