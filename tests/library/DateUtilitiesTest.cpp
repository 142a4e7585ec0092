/*
 * Checks the formatting and reading of dates, which are held as seconds since 1 January 2001 GMT.
 * Formatting follows the locale and zone of the process and keeps its formatters in a cache, so a
 * test pins both settings, and a change of locale has to drop the cache before it shows. Reading
 * accepts a few fixed patterns and uses GMT unless the text or the caller names a zone. Further
 * tests cover local midnight, seconds counted from 1904, month lengths and minute texts.
 */
#include "library/QVDateUtilities.h"
#include "library/QVProcessLocale.h"
#include "PinnedLocale.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using testlocale::gmt;
using testlocale::PinnedLocale;

namespace {

// The shared instance keeps its formatter cache from one test to the next, which is why tests pin
// the locale instead of relying on a fresh object.
QVDateUtilities *dates()
{
    return QVDateUtilities::sharedControl();
}

// ICU 72 (CLDR 42) sets a narrow no-break space before AM and PM.
const QString kAM = QStringLiteral("\u202FAM");

// One call of stringWithSeconds with the environment it runs in. The date part appears when isDate
// is set and the style is 1 to 4; withTime adds the time part independently of both.
struct StyleCase
{
    const char *locale;
    const char *zone;
    double seconds;
    // Runs from 1, the shortest date, to 4, which includes the weekday. 0 and the out-of-range 9
    // give no date part.
    quint64 style;
    bool isDate;
    bool withTime;
    QString expected;
};

} // namespace

TEST(DateUtilitiesTest, FormatsEachStyleInTheLocaleAndZone)
{
    // Second 0.0 is midnight GMT, so Berlin shows 1:00:00 on 1 January while New York, five hours
    // behind, is still on the evening before. The date expected thus depends on the zone, not on
    // the locale.
    const StyleCase cases[] = {
        {"en_US", "Europe/Berlin", 0.0, 1, true, false, QStringLiteral("1/1/01")},
        {"en_US", "Europe/Berlin", 0.0, 2, true, false, QStringLiteral("Jan 1, 2001")},
        {"en_US", "Europe/Berlin", 0.0, 3, true, false, QStringLiteral("January 1, 2001")},
        {"en_US", "Europe/Berlin", 0.0, 4, true, false, QStringLiteral("Monday, January 1, 2001")},
        {"en_US", "Europe/Berlin", 0.0, 3, true, true, QStringLiteral("January 1, 2001 at 1:00:00") + kAM},
        // The time part is always the medium time style.
        {"en_US", "Europe/Berlin", 0.0, 2, false, true, QStringLiteral("1:00:00") + kAM},
        {"en_US", "Europe/Berlin", 0.0, 0, true, true, QStringLiteral("1:00:00") + kAM},
        // Both none: nothing (ICU alone would write "20010101 01:00 AM").
        {"en_US", "Europe/Berlin", 0.0, 3, false, false, QString()},
        {"en_US", "Europe/Berlin", 0.0, 0, true, false, QString()},
        {"en_US", "Europe/Berlin", 0.0, 9, true, false, QString()},
        // West of GMT the reference date is still 31 December 2000.
        {"en_US", "America/New_York", 0.0, 3, true, false, QStringLiteral("December 31, 2000")},
        {"en_US", "UTC", gmt(2010, 7, 15, 8, 30), 3, true, true, QStringLiteral("July 15, 2010 at 8:30:00") + kAM},
        {"de_DE", "Europe/Berlin", 0.0, 1, true, false, QStringLiteral("01.01.01")},
        {"de_DE", "Europe/Berlin", 0.0, 2, true, false, QStringLiteral("01.01.2001")},
        {"de_DE", "Europe/Berlin", 0.0, 3, true, false, QStringLiteral("1. Januar 2001")},
        {"de_DE", "Europe/Berlin", 0.0, 4, true, true, QStringLiteral("Montag, 1. Januar 2001 um 01:00:00")},
        {"de_DE", "Europe/Berlin", 0.0, 2, false, true, QStringLiteral("01:00:00")},
    };
    PinnedLocale pin("en_US", "UTC");
    for (const StyleCase &c : cases) {
        // Rows reuse the same style keys in other locales. Setting the variables alone would leave
        // the formatters of the previous row in use.
        PinnedLocale::set(c.locale, c.zone);
        EXPECT_EQ(dates()->stringWithSeconds(c.seconds, c.style, c.isDate, c.withTime), c.expected)
            << c.locale << " " << c.zone << " style " << c.style << " date " << c.isDate << " time " << c.withTime;
    }
}

// A POSIX rule in TZ, which the C library follows and ICU does not understand
// (given the same text, ICU falls back on GMT): local time follows the rule.
TEST(DateUtilitiesTest, AZoneRuleInTZIsFollowedAsTheProcessReadsIt)
{
    // POSIX counts offsets westwards, so "CET-1" is one hour ahead of GMT. Summer time begins on
    // the last Sunday of March at 02:00 and ends on the last Sunday of October at 03:00 local
    // time.
    PinnedLocale pin("en_GB", "CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case
    {
        const char *name;
        double seconds;
        quint64 style;
        bool isDate;
        const char *expected;
    };
    // The pairs lie one second apart around each change. In spring 00:59:59 GMT is 01:59:59 and
    // the next second 03:00:00; in autumn 02:59:59 is followed by 02:00:00. The last row crosses
    // midnight, so the date must take the offset too.
    const Case cases[] = {
        {"winter", gmt(2001, 1, 15, 12), 0, true, "13:00:00"},
        {"summer", gmt(2001, 7, 1, 12), 0, true, "14:00:00"},
        {"before the spring change", gmt(2001, 3, 25, 0, 59, 59), 0, true, "01:59:59"},
        {"after the spring change", gmt(2001, 3, 25, 1), 0, true, "03:00:00"},
        {"before the autumn change", gmt(2001, 10, 28, 0, 59, 59), 0, true, "02:59:59"},
        {"after the autumn change", gmt(2001, 10, 28, 1), 0, true, "02:00:00"},
        {"the date of a late hour", gmt(2001, 12, 31, 23, 30), 2, true, "1 Jan 2002, 00:30:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dates()->stringWithSeconds(c.seconds, c.style, c.isDate, true), QString::fromUtf8(c.expected))
            << c.name;

    // Noon GMT on 1 July is 14:00 local time, and the midnight before it is 22:00 GMT on 30 June.
    EXPECT_EQ(dates()->convertDateToMidnight(gmt(2001, 7, 1, 12)), gmt(2001, 6, 30, 22));
    // 3061152000 is the number of seconds from 1904 to 2001, that is 35430 days of 86400. It is
    // added to the local time, 14:00, not to the GMT time.
    EXPECT_EQ(dates()->secondsFromDate(gmt(2001, 7, 1, 12)), quint32(gmt(2001, 7, 1, 14) + 3061152000.0));
    // An empty zone name means the zone of the process, so these lines also prove that reading
    // uses the summer and winter offsets of the rule.
    EXPECT_EQ(dates()->dateWithStringInZone(QStringLiteral("2001/07/01 14:00:00"), QString()), gmt(2001, 7, 1, 12));
    EXPECT_EQ(dates()->dateWithStringInZone(QStringLiteral("2001/01/15 13:00:00"), QString()), gmt(2001, 1, 15, 12));

    // A zone name in TZ still goes by its name, and a leading ":" is allowed.
    PinnedLocale::set("en_GB", ":America/New_York");
    EXPECT_EQ(dates()->stringWithSeconds(gmt(2001, 7, 1, 12), 0, true, true), QStringLiteral("08:00:00"));
}

// glibc's modifiers that choose a script or a variant reach ICU; the others go.
TEST(DateUtilitiesTest, TheLocaleModifierChoosesTheScript)
{
    PinnedLocale pin("en_US", "UTC");
    struct Case
    {
        const char *posix;
        const char *icu;
    };
    // The script goes between language and region, or directly after the language when there is no
    // region, as in "sr@latin". A variant goes to the end in capitals. The euro modifier is
    // dropped in either case, and the encoding is dropped as well.
    const Case cases[] = {
        {"sr_RS.UTF-8@latin", "sr_Latn_RS"},
        {"sr_RS@latin", "sr_Latn_RS"},
        {"sr_RS.UTF-8", "sr_RS"},
        {"uz_UZ.UTF-8@cyrillic", "uz_Cyrl_UZ"},
        {"sr@latin", "sr_Latn"},
        {"ca_ES.UTF-8@valencia", "ca_ES_VALENCIA"},
        {"de_DE.UTF-8@euro", "de_DE"},
        {"de_DE@EURO", "de_DE"},
        {"C.UTF-8", "en_US_POSIX"},
        {"POSIX", "en_US_POSIX"},
    };
    for (const Case &c : cases) {
        // LC_ALL outranks the single categories, so it decides what is found for LC_TIME. Nothing
        // is formatted in this loop, so the cache needs no reset.
        qputenv("LC_ALL", c.posix);
        EXPECT_EQ(QVProcessLocaleID("LC_TIME"), QByteArray(c.icu)) << c.posix;
    }

    // The same date and style in both scripts shows that the modifier also reaches the formatter,
    // not just the identifier checked above.
    PinnedLocale::set("sr_RS.UTF-8@latin", "UTC");
    EXPECT_EQ(dates()->stringWithSeconds(gmt(2001, 1, 15, 12), 3, true, false), QStringLiteral("15. januar 2001."));
    PinnedLocale::set("sr_RS", "UTC");
    EXPECT_EQ(dates()->stringWithSeconds(gmt(2001, 1, 15, 12), 3, true, false),
              QStringLiteral("15. \u0458\u0430\u043d\u0443\u0430\u0440 2001."));
}

TEST(DateUtilitiesTest, ReusesOneFormatterPerKeyAndRebuildsOnLocaleChange)
{
    PinnedLocale pin("en_US", "Europe/Berlin");
    EXPECT_EQ(dates()->stringWithSeconds(0.0, 3, true, false), QStringLiteral("January 1, 2001"));
    const QStringList keys = dates()->cachedFormatterKeys();
    // The key is made of style, date flag and time flag: style 3 with a date and without a time
    // gives "3-1-0".
    EXPECT_TRUE(keys.contains(QStringLiteral("3-1-0")));
    EXPECT_EQ(dates()->stringWithSeconds(86400.0, 3, true, false), QStringLiteral("January 2, 2001"));
    // An unchanged key list means that the second date was written without adding another
    // formatter.
    EXPECT_EQ(dates()->cachedFormatterKeys(), keys);

    // The locale is read when a formatter is built: without the hook the cache
    // keeps English; after it the same key writes German.
    qputenv("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(dates()->stringWithSeconds(0.0, 3, true, false), QStringLiteral("January 1, 2001"));
    dates()->localeChanged();
    EXPECT_EQ(dates()->stringWithSeconds(0.0, 3, true, false), QStringLiteral("1. Januar 2001"));
    // The German formatter takes the place of the English one under the same key. The locale is
    // not part of the key, so localeChanged() has to be called after a switch.
    EXPECT_EQ(dates()->cachedFormatterKeys(), keys);
}

TEST(DateUtilitiesTest, NonFiniteOrHugeSecondsGiveTheEmptyText)
{
    PinnedLocale pin("en_US", "UTC");
    // 1e17 is finite and fits a 64-bit integer, yet it lies about three billion years away, so a
    // check for finite values alone would let it through.
    for (double seconds : {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e300, -1e300, 1e17})
        EXPECT_EQ(dates()->stringWithSeconds(seconds, 3, true, true), QString()) << seconds;
    // Far dates that are still dates are written.
    EXPECT_EQ(dates()->stringWithSeconds(gmt(9999, 12, 31), 3, true, false), QStringLiteral("December 31, 9999"));
}

// Four threads format 2000 times each while this one switches the locale 50 times. Either language
// is a right answer at any moment; a mixed or empty text would mean that a formatter was used
// while it was being replaced.
TEST(DateUtilitiesTest, FormatsFromManyThreadsWhileTheLocaleChanges)
{
    PinnedLocale pin("en_US", "UTC");
    const QString english = QStringLiteral("January 1, 2001");
    const QString german = QStringLiteral("1. Januar 2001");
    // Atomic because several workers may raise it at once.
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // The workers capture locals by reference, so they have to be joined before the test
        // returns.
        workers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const QString text = dates()->stringWithSeconds(0.0, 3, true, false);
                if (text != english && text != german)
                    ++wrong;
            }
        });
    }
    for (int i = 0; i < 50; ++i)
        PinnedLocale::set(i % 2 ? "de_DE" : "en_US", "UTC");
    for (std::thread &w : workers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(DateUtilitiesTest, ReadsTheFixedPatternsWholeAndStrictly)
{
    struct Case
    {
        QString text;
        // nullopt means that the text is rejected as a whole; no partial date is answered.
        std::optional<double> expected;
    };
    // An offset in the text is subtracted to reach GMT: 08:30 at +02:00 is 06:30, and at -05:00 it
    // is 13:30. A year alone means its first second. 29 February is accepted for 2000 but not for
    // 1900, and 30 February is refused rather than carried into March.
    const Case cases[] = {
        {QStringLiteral("2010/07/15 08:30:00"), gmt(2010, 7, 15, 8, 30)},
        {QStringLiteral("2010-07-15T08:30:00GMT"), gmt(2010, 7, 15, 8, 30)},
        {QStringLiteral("2010-07-15T08:30:00GMT+02:00"), gmt(2010, 7, 15, 6, 30)},
        {QStringLiteral("2010-07-15T08:30:00+0200"), gmt(2010, 7, 15, 6, 30)},
        {QStringLiteral("2010-07-15T08:30:00-05:00"), gmt(2010, 7, 15, 13, 30)},
        {QStringLiteral("2004"), gmt(2004, 1, 1)},
        {QStringLiteral("1969/12/31 23:59:59"), gmt(1969, 12, 31, 23, 59, 59)},
        {QStringLiteral("2000/02/29 00:00:00"), gmt(2000, 2, 29)},
        // Too short, garbage, partial, trailing text, impossible fields.
        {QString(), std::nullopt},
        {QStringLiteral("200"), std::nullopt},
        {QStringLiteral("abcd"), std::nullopt},
        {QStringLiteral("2010/07/15 08:30"), std::nullopt},
        {QStringLiteral("2010/07/15 08:30:00x"), std::nullopt},
        {QStringLiteral("2010/07/15 08:30:00 "), std::nullopt},
        {QStringLiteral("2004 "), std::nullopt},
        {QStringLiteral("2004x"), std::nullopt},
        {QStringLiteral("2010/02/30 08:30:00"), std::nullopt},
        {QStringLiteral("1900/02/29 00:00:00"), std::nullopt},
        {QStringLiteral("2010/07/15 25:00:00"), std::nullopt},
        {QStringLiteral("2010/13/01 00:00:00"), std::nullopt},
        {QStringLiteral("2010:07:15 08:30:00"), std::nullopt}, // EXIF form before the ":" are replaced
        {QStringLiteral("2010-07-15T08:30:00"), std::nullopt}, // pattern 2 wants its zone
        {QStringLiteral("2010-07-15T08:30:00+02:00junk"), std::nullopt},
    };
    PinnedLocale pin("de_DE", "Europe/Berlin"); // reading ignores the user's locale and zone
    for (const Case &c : cases)
        EXPECT_EQ(dates()->dateWithString(c.text), c.expected) << c.text.toStdString();
}

TEST(DateUtilitiesTest, ReadsGMTWhateverTheZoneAndRoundTrips)
{
    // Includes dates on both sides of 1970 and 2001. 03:14:08 on 19 January 2038 is one second
    // past the range of signed 32-bit Unix time, and the negated value lands on 2 January 1901.
    const double samples[] = {0.0,
                              gmt(1970, 1, 1),
                              gmt(1999, 12, 31, 23, 59, 59),
                              gmt(2038, 1, 19, 3, 14, 8),
                              gmt(2100, 2, 28, 12),
                              -gmt(2101, 1, 1)};
    for (const char *zone : {"UTC", "Europe/Berlin", "America/New_York", "Pacific/Kiritimati"}) {
        PinnedLocale pin("en_US", zone);
        for (double seconds : samples) {
            // 978307200 is the distance in seconds from 1970 to 2001. Qt writes the text here, so
            // the reader is checked against an independent calendar and not against its own
            // formatter.
            const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(seconds + 978307200.0), QTimeZone::utc());
            const QString text = t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
            EXPECT_EQ(dates()->dateWithString(text), seconds) << zone << " " << text.toStdString();
        }
        // Inside the Berlin spring-forward gap: no such local time, but a fine GMT one.
        EXPECT_EQ(dates()->dateWithString(QStringLiteral("2010/03/28 02:30:00")), gmt(2010, 3, 28, 2, 30)) << zone;
    }
}

TEST(DateUtilitiesTest, ReadsZonelessTextsAsWallClockOfAZone)
{
    // Berlin is the zone used wherever a call below passes no name.
    PinnedLocale pin("en_US", "Europe/Berlin");
    const QString july = QStringLiteral("2010/07/15 08:30:00");
    // The offset is that of the date being read, not of today: 08:30 is 06:30 GMT in July and
    // 07:30 in January. The bare year starts at Berlin's midnight, which is 23:00 GMT on the last
    // day of 2003.
    EXPECT_EQ(dates()->dateWithStringInZone(july), gmt(2010, 7, 15, 6, 30));
    EXPECT_EQ(dates()->dateWithStringInZone(QStringLiteral("2010/01/15 08:30:00")), gmt(2010, 1, 15, 7, 30));
    EXPECT_EQ(dates()->dateWithStringInZone(july, QStringLiteral("America/New_York")), gmt(2010, 7, 15, 12, 30));
    EXPECT_EQ(dates()->dateWithStringInZone(july, QStringLiteral("GMT+05:30")), gmt(2010, 7, 15, 3, 0));
    EXPECT_EQ(dates()->dateWithStringInZone(QStringLiteral("2004")), gmt(2003, 12, 31, 23));
    // A text with its own zone keeps it.
    EXPECT_EQ(dates()->dateWithStringInZone(QStringLiteral("2010-07-15T08:30:00+0000")), gmt(2010, 7, 15, 8, 30));
    // The gap hour has no local time: taken with the offset before the gap.
    EXPECT_EQ(dates()->dateWithStringInZone(QStringLiteral("2010/03/28 02:30:00")), gmt(2010, 3, 28, 1, 30));
    // The repeated autumn hour reads as its second occurrence, in standard time.
    EXPECT_EQ(dates()->dateWithStringInZone(QStringLiteral("2010/10/31 02:30:00")), gmt(2010, 10, 31, 1, 30));
    // An unknown zone gives no date. Falling back on GMT would yield a plausible time that is
    // hours off.
    EXPECT_EQ(dates()->dateWithStringInZone(july, QStringLiteral("Mars/Olympus_Mons")), std::nullopt);
    EXPECT_EQ(dates()->dateWithStringInZone(QStringLiteral("2010/02/30 08:30:00")), std::nullopt);
    EXPECT_EQ(dates()->dateWithStringInZone(QStringLiteral("garbage")), std::nullopt);
}

TEST(DateUtilitiesTest, YearIsReadAtGMT)
{
    for (const char *zone : {"UTC", "Europe/Berlin", "America/New_York", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        PinnedLocale pin("en_US", zone);
        EXPECT_EQ(dates()->yearWithString(QStringLiteral("2004")), 2004) << zone;
        EXPECT_EQ(dates()->yearWithString(QStringLiteral("2010/07/15 08:30:00")), 2010) << zone;
        // Half past midnight at +02:00 is 22:30 GMT on 31 December 2009, so the year differs from
        // the one written in the text.
        EXPECT_EQ(dates()->yearWithString(QStringLiteral("2010-01-01T00:30:00+0200")), 2009) << zone;
        // 0 is the answer for text that cannot be read, so callers must test for it before using
        // the year.
        EXPECT_EQ(dates()->yearWithString(QStringLiteral("204")), 0) << zone;
        EXPECT_EQ(dates()->yearWithString(QStringLiteral("not a year")), 0) << zone;
        EXPECT_EQ(dates()->yearWithString(QString()), 0) << zone;
    }
}

TEST(DateUtilitiesTest, WrongDateIsTheReferenceDate)
{
    EXPECT_EQ(dates()->wrongDate(), 0.0);
}

TEST(DateUtilitiesTest, FurtherOperations)
{
    PinnedLocale pin("en_US", "Europe/Berlin");

    // A missing date gives an empty text, whereas 0.0 is a real date and is written. In this call
    // style 4 brings the time with it and style 3 does not.
    EXPECT_EQ(dates()->localeFormattedDateStringWithDate(std::nullopt, 3), QString());
    EXPECT_EQ(dates()->localeFormattedDateStringWithDate(0.0, 3), QStringLiteral("January 1, 2001"));
    EXPECT_EQ(dates()->localeFormattedDateStringWithDate(0.0, 4),
              QStringLiteral("Monday, January 1, 2001 at 1:00:00") + kAM);

    // The text is both input and output. A readable one is replaced by its localised form, here in
    // Berlin time; one that fails to parse is left untouched.
    QString text = QStringLiteral("2010/07/15 08:30:00");
    EXPECT_TRUE(dates()->isValidStringDate(text, 3));
    EXPECT_EQ(text, QStringLiteral("July 15, 2010"));
    text = QStringLiteral("2010/07/15");
    EXPECT_FALSE(dates()->isValidStringDate(text, 3));
    EXPECT_EQ(text, QStringLiteral("2010/07/15"));

    // Compares the dates read from the texts, so a bare year can be set against a full date. Equal
    // dates are not smaller, and an unreadable first text gives false.
    EXPECT_TRUE(dates()->dateStringIsSmaller(QStringLiteral("2004"), QStringLiteral("2010/07/15 08:30:00")));
    EXPECT_FALSE(dates()->dateStringIsSmaller(QStringLiteral("2010/07/15 08:30:00"), QStringLiteral("2004")));
    EXPECT_FALSE(dates()->dateStringIsSmaller(QStringLiteral("2004"), QStringLiteral("2004")));
    EXPECT_FALSE(dates()->dateStringIsSmaller(QStringLiteral("junk"), QStringLiteral("2004")));

    // 08:30 GMT is 10:30 in Berlin, whose day began at 22:00 GMT on the 14th. At 23:30 GMT Berlin
    // is already in the 16th, so the answer moves to 22:00 on the 15th. NaN is passed on.
    EXPECT_EQ(dates()->convertDateToMidnight(gmt(2010, 7, 15, 8, 30)), gmt(2010, 7, 14, 22));
    EXPECT_EQ(dates()->convertDateToMidnight(gmt(2010, 7, 15, 23, 30)), gmt(2010, 7, 15, 22));
    EXPECT_TRUE(std::isnan(dates()->convertDateToMidnight(std::nan(""))));
    PinnedLocale::set("en_US", "America/New_York");
    EXPECT_EQ(dates()->convertDateToMidnight(gmt(2010, 7, 15, 8, 30)), gmt(2010, 7, 15, 4));

    // Classic seconds count local time from 1904; 0 stands for failure and for
    // the reference date seen one hour east of GMT.
    PinnedLocale::set("en_US", "UTC");
    EXPECT_EQ(dates()->secondsFromDate(0.0), 3061152000u);
    PinnedLocale::set("en_US", "Europe/Berlin");
    EXPECT_EQ(dates()->secondsFromDate(0.0), 0u);
    // 3600 seconds plus Berlin's one hour plus 3061152000 gives 3061159200.
    EXPECT_EQ(dates()->secondsFromDate(3600.0), 3061159200u);
    // Two hours before 1904 in GMT is still one hour before it in Berlin, so the local count would
    // be negative. The next value would exceed 32 bits instead.
    EXPECT_EQ(dates()->secondsFromDate(-3061152000.0 - 7200.0), 0u); // before 1904
    EXPECT_EQ(dates()->secondsFromDate(1e12), 0u);                   // past 2040
    EXPECT_EQ(dates()->secondsFromDate(std::nan("")), 0u);
    EXPECT_EQ(dates()->utcDateTimeToAbsoluteTime({1, 5, 0}), 0u);

    // The calls read the clock separately, so a few seconds of tolerance are needed. Days are
    // counted here as 86400 seconds each.
    EXPECT_NEAR(dates()->tomorrowDate() - dates()->yesterdayDate(), 2 * 86400.0, 5.0);
    EXPECT_NEAR(dates()->todayDate(), QDateTime::currentMSecsSinceEpoch() / 1000.0 - 978307200.0, 5.0);
    EXPECT_EQ(dates()->localeTodayString(), QStringLiteral("Today"));
    EXPECT_EQ(dates()->localeYesterdayString(), QStringLiteral("Yesterday"));
    EXPECT_EQ(dates()->localeDateDict().value(QStringLiteral("NSDateTimeOrdering")).toString(), QStringLiteral("MDYH"));
}

// Among the century years just 2000 has a 29 February; 1900 and 2100 do not. Month 13 shows that a
// number outside the calendar gets 31 days rather than an error.
TEST(DateUtilitiesTest, DaysOfMonthFollowTheGregorianLeapRule)
{
    struct Case
    {
        quint16 month;
        qint64 year;
        quint16 days;
    };
    const Case cases[] = {{1, 2023, 31}, {2, 2023, 28}, {2, 2024, 29}, {2, 2000, 29},  {2, 1900, 28},  {2, 2100, 28},
                          {4, 2023, 30}, {6, 2023, 30}, {9, 2023, 30}, {11, 2023, 30}, {12, 2023, 31}, {13, 2023, 31}};
    for (const Case &c : cases)
        EXPECT_EQ(dates()->daysOfMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

TEST(DateUtilitiesTest, MinutesAndSecondsTexts)
{
    struct Case
    {
        QString minutes;
        QString seconds;
        bool valid;
        // What the minutes text holds after the call: both parts padded to two digits and joined
        // when valid, or the original text when not.
        QString result;
    };
    // Both parts may run from 0 to 59, and the values just past that are refused on either side.
    // The last row is too large for a 64-bit integer and must be refused, not wrapped into the
    // range.
    const Case cases[] = {
        {QStringLiteral("5"), QStringLiteral("7"), true, QStringLiteral("05:07")},
        {QStringLiteral("0"), QStringLiteral("0"), true, QStringLiteral("00:00")},
        {QStringLiteral("05"), QStringLiteral("30"), true, QStringLiteral("05:30")},
        {QStringLiteral("59"), QStringLiteral("59"), true, QStringLiteral("59:59")},
        {QStringLiteral("60"), QStringLiteral("0"), false, QStringLiteral("60")},
        {QStringLiteral("1"), QStringLiteral("60"), false, QStringLiteral("1")},
        {QStringLiteral("-5"), QStringLiteral("7"), false, QStringLiteral("-5")},
        {QStringLiteral("99999999999999999999"), QStringLiteral("7"), false, QStringLiteral("99999999999999999999")},
    };
    for (const Case &c : cases) {
        // A copy, because the call writes its result into this argument while the table row is
        // const.
        QString minutes = c.minutes;
        EXPECT_EQ(dates()->isValidStringWithMinutes(minutes, c.seconds, QStringLiteral(":")), c.valid)
            << c.minutes.toStdString();
        EXPECT_EQ(minutes, c.result);
    }
}
