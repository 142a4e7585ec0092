/*
 * Exercises a settings store that keeps typed values in a property list file, layers them over
 * registered defaults, and announces changes to observers. Most tests write through one
 * UserDefaults, then open a second one on the same path, which stands for the next launch and
 * shows what really reached the disk. Stored values win over registered ones, and registered ones
 * stay in memory. The helpers read and plant raw files, find copies set aside as damaged, and
 * compare values strictly by type. Tests that use the shared instance, or change the environment
 * midway, depend on the path being asked for again after the change.
 */
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/PropertyList.h"
#include "platform/settings/UserDefaults.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using platform::UserDefaults;

namespace {

// Decodes UTF-8 up to the terminating zero, so it can't carry U+0000. The tests that need that
// character build their strings with an explicit length instead.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Same type and same value, doubles bit for bit, containers throughout.
bool sameTyped(const QVariant &a, const QVariant &b)
{
    // The type check has to come first: QVariant's own == converts between numeric types, so a
    // qint64 3 and a double 3.0 would compare equal and a lost type would go unnoticed.
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        // NaN differs from itself under ==, and its bits may vary, so two NaNs count as the same
        // whatever their payload.
        if (std::isnan(x))
            return std::isnan(y);
        // Comparing bytes tells 0.0 from -0.0 and allows no rounding at all, where == would let
        // the two zeros pass as equal.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        // Recursing keeps the strict rule inside containers, so a false that came back as 0 within
        // a nested list still fails.
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameTyped(x[i], y[i]))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        // QMap hands out its keys sorted, so equal key sets give equal lists whatever the
        // insertion order. After this check each lookup in y below finds a real entry.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!sameTyped(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    default:
        // The types are already known to match here, so no conversion can blur the comparison.
        return a == b;
    }
}

// A file that can't be opened gives the same empty array as an empty file. Tests that care about
// the difference ask QFile::exists() as well.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Plants raw bytes behind the store's back, creating the folder first because a fresh environment
// need not have one. It returns void because gtest's fatal assertions need that.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Returns bare file names, not paths, so callers join them with the folder again before reading.
// The pattern is the settings file's own name plus ".damaged-" and any ending.
QStringList damagedCopies(const QString &file)
{
    const QFileInfo info(file);
    return info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
}

// Collects the warnings of our logging category while alive.
class WarningCatcher
{
public:
    WarningCatcher()
    {
        // The list is static because Qt takes a plain function pointer as handler, which can't
        // carry an object. Clearing it here keeps lines of an earlier catcher out, and it also
        // means two catchers alive at once would share one list.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&WarningCatcher::handler);
    }
    // Runs on an early return from a failed ASSERT too, so the handler never outlives the test
    // that installed it.
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // The category may be null, and strcmp must not see that. Messages that don't match are
        // dropped rather than passed on to the previous handler while the catcher lives.
        if (type == QtWarningMsg && context.category && std::strcmp(context.category, "velmora") == 0)
            s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

class UserDefaultsTest : public testing::Test
{
protected:
    // Evaluated once for each test, when gtest builds the fixture. A test that installs another
    // environment later must ask for the path again, as this copy still names the earlier folder.
    QString file = platform::userDefaultsFile();
};

} // namespace

TEST_F(UserDefaultsTest, ValuesKeepTheirTypesThroughTheFile)
{
    // Has more digits than a double holds. What counts is that the nearest double comes back with
    // the same bits after the trip through text.
    const double dateWithNanoseconds = 656789012.123456789; // seconds since 2001
    struct Case
    {
        const char *key;
        QVariant value;
        // Set only where the store normalises the type: int and small unsigned values come back as
        // qint64, float as double, and a string list as a plain list.
        QVariant expected; // invalid: the value itself
    };
    // The numbers sit on the edges where a type gets lost. 2^53 + 1 is the first whole number a
    // double can't hold, so it exposes a detour through double. 2^63 is one past the largest
    // qint64 and must stay unsigned, while unsigned 12 fits and becomes signed. The data entry
    // gives its length of 10 because its first byte is zero, which would otherwise end it at once.
    const std::vector<Case> cases = {
        {"bool_no", QVariant(false), {}},
        {"bool_yes", QVariant(true), {}},
        {"int_zero", QVariant(qint64(0)), {}},
        {"int_negative", QVariant(qint64(-5)), {}},
        {"int_above_2_53", QVariant(qint64((1ll << 53) + 1)), {}},
        {"int_max", QVariant(std::numeric_limits<qint64>::max()), {}},
        {"int_min", QVariant(std::numeric_limits<qint64>::min()), {}},
        {"plain_int", QVariant(int(7)), QVariant(qint64(7))},
        {"unsigned_small", QVariant(quint64(12)), QVariant(qint64(12))},
        {"unsigned_2_63", QVariant(quint64(1) << 63), {}},
        {"unsigned_max", QVariant(std::numeric_limits<quint64>::max()), {}},
        {"double_tenth", QVariant(0.1), {}},
        {"double_date", QVariant(dateWithNanoseconds), {}},
        {"double_whole", QVariant(3.0), {}},
        {"double_negative", QVariant(-2.5e-7), {}},
        {"double_huge", QVariant(1e300), {}},
        {"double_denormal", QVariant(5e-324), {}},
        {"double_nan", QVariant(std::numeric_limits<double>::quiet_NaN()), {}},
        {"double_infinite", QVariant(-std::numeric_limits<double>::infinity()), {}},
        {"float", QVariant(1.5f), QVariant(1.5)},
        {"string", QVariant(s("Fotos <&> \"ü\" \x01 %@ %1")), {}},
        {"string_empty", QVariant(QString(QLatin1String(""))), {}},
        {"data", QVariant(QByteArray("\0\x01\xff binary", 10)), {}},
        {"data_empty", QVariant(QByteArray()), {}},
        {"string_list", QVariant(QStringList{s("a"), s("b")}), QVariant(QVariantList{s("a"), s("b")})},
        {"array_empty", QVariant(QVariantList()), {}},
        {"dict_empty", QVariant(QVariantMap()), {}},
        {"nested",
         QVariant(QVariantMap{{s("list"), QVariantList{qint64(1), QVariantList{false, s("x")}, 0.25}},
                              {s("dict"), QVariantMap{{s("data"), QByteArray("ab")}, {s("no"), false}}}}),
         {}},
    };
    {
        // The store goes out of scope before the file is opened again, and nothing calls
        // synchronize(), so the values have to be on disk by the time it is gone.
        UserDefaults defaults(file);
        for (const Case &c : cases)
            ASSERT_TRUE(defaults.setObject(c.value, s(c.key))) << c.key;
    }
    UserDefaults reread(file); // as the next launch reads them
    for (const Case &c : cases) {
        const QVariant expected = c.expected.isValid() ? c.expected : c.value;
        EXPECT_TRUE(sameTyped(reread.objectForKey(s(c.key)), expected))
            << c.key << ": " << qPrintable(reread.objectForKey(s(c.key)).toString()) << " type "
            << reread.objectForKey(s(c.key)).typeName();
    }
    // NO and 0 are written as different things, and read back as different things.
    const QByteArray xml = readFile(file);
    EXPECT_TRUE(xml.contains("<key>bool_no</key>\n\t<false/>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<key>int_zero</key>\n\t<integer>0</integer>"));
    // This is 2^64 - 1 from "unsigned_max", written in full as an unsigned number and not as -1.
    EXPECT_TRUE(xml.contains("<integer>18446744073709551615</integer>"));
    EXPECT_EQ(reread.objectForKey(s("bool_no")).typeId(), QMetaType::Bool);
    EXPECT_EQ(reread.objectForKey(s("int_zero")).typeId(), QMetaType::LongLong);
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeThePlatform)
{
    UserDefaults defaults(file);
    // Nothing is stored in this test, so the getters are seen converting registered values, which
    // take the same conversions as any value the store returns.
    defaults.registerDefaults({{s("yes_text"), s("YES")},
                               {s("no_text"), s("no")},
                               {s("number_text"), s(" 42")},
                               {s("fraction"), 3.9},
                               {s("nan"), std::numeric_limits<double>::quiet_NaN()},
                               {s("huge"), 1e30},
                               {s("big_unsigned"), std::numeric_limits<quint64>::max()},
                               {s("yes"), true},
                               {s("int"), qint64(42)},
                               {s("list"), QVariantList{qint64(1)}}});
    struct Case
    {
        const char *key;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        QString asString;
    };
    // Each row gives one value as seen by four getters. 3.9 truncates to 3, 1e30 and 2^64 - 1
    // clamp to the largest qint64 instead of wrapping, and NaN is true as a bool but 0 as an
    // integer. "YES" is true yet has no numeric value, and " 42" parses despite its leading space.
    // A missing key and a list both give false, 0, 0.0 and a null string.
    const Case cases[] = {
        {"missing", false, 0, 0.0, QString()},
        {"yes_text", true, 0, 0.0, s("YES")},
        {"no_text", false, 0, 0.0, s("no")},
        {"number_text", true, 42, 42.0, s(" 42")},
        {"fraction", true, 3, 3.9, s("3.9")},
        {"nan", true, 0, std::numeric_limits<double>::quiet_NaN(), s("nan")},
        {"huge", true, std::numeric_limits<qint64>::max(), 1e30, s("1e+30")},
        {"big_unsigned", true, std::numeric_limits<qint64>::max(), 1.8446744073709552e19, s("18446744073709551615")},
        {"yes", true, 1, 1.0, s("1")},
        {"int", true, 42, 42.0, s("42")},
        {"list", false, 0, 0.0, QString()},
    };
    for (const Case &c : cases) {
        const QString key = s(c.key);
        EXPECT_EQ(defaults.boolForKey(key), c.asBool) << c.key;
        EXPECT_EQ(defaults.integerForKey(key), c.asInteger) << c.key;
        // NaN never equals NaN, so EXPECT_EQ would fail here even on the right result.
        if (std::isnan(c.asDouble))
            EXPECT_TRUE(std::isnan(defaults.doubleForKey(key))) << c.key;
        else
            EXPECT_EQ(defaults.doubleForKey(key), c.asDouble) << c.key;
        EXPECT_EQ(defaults.stringForKey(key), c.asString) << c.key;
    }
    // Containers and data only as themselves.
    EXPECT_TRUE(defaults.arrayForKey(s("int")).isEmpty());
    EXPECT_EQ(defaults.arrayForKey(s("list")), (QVariantList{qint64(1)}));
    EXPECT_TRUE(defaults.dictionaryForKey(s("list")).isEmpty());
    EXPECT_TRUE(defaults.dataForKey(s("yes_text")).isEmpty());
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreNeverWritten)
{
    {
        UserDefaults defaults(file);
        defaults.registerDefaults({{s("show_result_when_paused"), true}, {s("scale"), qint64(3)}});
        EXPECT_TRUE(defaults.boolForKey(s("show_result_when_paused")));
        EXPECT_FALSE(QFile::exists(file)) << "registering alone writes nothing";

        defaults.setInteger(4, s("scale")); // a stored value hides the registered one
        EXPECT_EQ(defaults.integerForKey(s("scale")), 4);
        defaults.removeObjectForKey(s("scale")); // and removing it shows it again
        EXPECT_EQ(defaults.integerForKey(s("scale")), 3);
        // A value that really is stored makes sure a file exists, so the checks below can't pass
        // merely because nothing was written.
        defaults.setBool(false, s("stored"));
    }
    UserDefaults reread(file);
    // The second store registers nothing, so an invalid value here proves the key is absent from
    // the file and not just hidden.
    EXPECT_FALSE(reread.objectForKey(s("show_result_when_paused")).isValid());
    EXPECT_FALSE(reread.objectForKey(s("scale")).isValid());
    EXPECT_EQ(reread.objectForKey(s("stored")), QVariant(false));
    EXPECT_FALSE(readFile(file).contains("show_result_when_paused"));
}

TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideAndReported)
{
    struct Case
    {
        const char *name;
        QByteArray content;
    };
    // Covers input that isn't a property list, a list cut short, a sound list whose top is not a
    // dictionary, and input a parser might accept in part, such as a key with no value or text
    // after the end. All of them must take the same path: set aside, warn, start empty.
    const Case cases[] = {
        {"not a property list", QByteArray("this is not a property list\n")},
        {"empty file", QByteArray()},
        {"truncated", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><integer>1</in")},
        {"array at top", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><true/></array></plist>")},
        {"binary garbage", QByteArray("bplist00\x01\x02\x03garbage", 18)},
        // A key holding U+0000 ({'\u00e9\0': 1} from Python's plistlib): it aborted the process inside libplist.
        {"binary key with U+0000",
         QByteArray::fromHex("62706c6973743030d101026200e900001001080b100000000000000101000000000000000300000000"
                             "000000000000000000000012")},
        {"binary string with U+0000",
         QByteArray::fromHex("62706c6973743030d10102516b53610062080b0d0000000000000101000000000000000300000000"
                             "000000000000000000000011")},
        {"key without a value",
         QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key></dict></plist>")},
        {"text after the property list",
         QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>\n<dict><key>a</key></dict>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the count of damaged copies at one. The path must be
        // asked for after this call, since the fixture's copy points to the earlier folder.
        testenv::installFreshEnvironment();
        const QString path = platform::userDefaultsFile();
        writeFile(path, c.content);

        // Installed before the store is constructed, so that a warning given while the file is
        // loaded is caught too.
        WarningCatcher warnings;
        UserDefaults defaults(path);
        defaults.registerDefaults({{s("a"), qint64(7)}});
        EXPECT_EQ(defaults.integerForKey(s("a")), 7) << "the defaults are used";
        const QStringList aside = damagedCopies(path);
        // Fatal, because the lines below take the first entry and that is invalid on an empty
        // list.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(QFileInfo(path).dir().filePath(aside.first())), c.content) << "kept byte for byte";
        // The damaged file is moved rather than copied, which leaves the path free for the fresh
        // file written below.
        EXPECT_FALSE(QFile::exists(path));
        ASSERT_FALSE(warnings.lines().isEmpty());
        // The warning has to name the copy, so that whoever reads the log can find the old
        // settings.
        EXPECT_TRUE(warnings.lines().first().contains(aside.first())) << qPrintable(warnings.lines().first());

        // Later changes make a fresh file and leave the damaged one alone.
        defaults.setBool(true, s("b"));
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_TRUE(UserDefaults(path).boolForKey(s("b")));
        EXPECT_EQ(readFile(QFileInfo(path).dir().filePath(aside.first())), c.content);
    }
}

// A list or dictionary stored as another type would read as empty and be
// written back so: the file is kept aside first, and that key alone takes
// its registered value.
TEST_F(UserDefaultsTest, AListOrDictionaryStoredAsAnotherTypeKeepsTheFileAside)
{
    // Each case's fragment is set between this opening and the closing tags. The "other" key comes
    // along in every file to show that one bad value doesn't cost the rest.
    const QString xmlHead = s("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>other</key><true/>");
    struct Case
    {
        const char *name;
        const char *stored; // the value of "folders_to_observe", then of "columns"
        bool keptAside;
    };
    const Case cases[] = {
        {"a text for the list", "<key>folders_to_observe</key><string>/home/me</string>", true},
        {"a number for the list", "<key>folders_to_observe</key><integer>3</integer>", true},
        {"a dictionary for the list", "<key>folders_to_observe</key><dict/>", true},
        {"a list for the dictionary", "<key>columns</key><array/>", true},
        {"a date for the dictionary", "<key>columns</key><date>2020-01-01T00:00:00Z</date>", true},
        {"the right types", "<key>folders_to_observe</key><array><string>x</string></array><key>columns</key><dict/>",
         false},
    };
    // The registered values tell the store which type each key should have, so a mismatch can be
    // noticed only at registration and not while the file is loaded.
    const QVariantMap registered{{s("folders_to_observe"), QVariantList()},
                                 {s("columns"), QVariantMap{{s("size"), true}}},
                                 {s("count"), qint64(1)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testenv::installFreshEnvironment();
        const QString path = platform::userDefaultsFile();
        const QByteArray content = (xmlHead + QString::fromLatin1(c.stored) + s("</dict></plist>")).toUtf8();
        writeFile(path, content);

        UserDefaults defaults(path);
        defaults.registerDefaults(registered);
        defaults.registerDefaults(registered); // a second registration keeps no second copy
        const QStringList aside = damagedCopies(path);
        EXPECT_TRUE(defaults.boolForKey(s("other"))) << "the other values stay";
        if (!c.keptAside) {
            // Types that match leave no copy behind, and the stored list wins over the registered
            // empty one.
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_EQ(defaults.arrayForKey(s("folders_to_observe")), QVariantList{s("x")});
            continue;
        }
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(QFileInfo(path).dir().filePath(aside.first())), content) << "kept byte for byte";
        // Holds for each case that reaches this point, because the key is either stored with the
        // wrong type or not stored at all. Both ways lead to the registered value.
        EXPECT_EQ(defaults.objectForKey(s("folders_to_observe")).typeId(), QMetaType::QVariantList);
        EXPECT_EQ(defaults.dictionaryForKey(s("columns")), (QVariantMap{{s("size"), true}}));

        // The next change writes a file that reads back whole, and the copy stays.
        ASSERT_TRUE(defaults.updateArray(s("folders_to_observe"), [](QVariantList &list) { list.append(s("new")); }));
        ASSERT_TRUE(defaults.synchronize());
        UserDefaults reread(path);
        EXPECT_EQ(reread.arrayForKey(s("folders_to_observe")), QVariantList{s("new")});
        EXPECT_TRUE(reread.boolForKey(s("other")));
        EXPECT_EQ(readFile(QFileInfo(path).dir().filePath(aside.first())), content);
        EXPECT_EQ(damagedCopies(path).size(), 1);
    }
}

TEST_F(UserDefaultsTest, ReadsABinaryFileAndWritesXml)
{
    // Built with libplist itself, so the test doesn't rely on the store's own writer for its
    // input.
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "count", plist_new_uint(12));
    plist_dict_set_item(dict, "name", plist_new_string("Fotos"));
    plist_t list = plist_new_array();
    plist_array_append_item(list, plist_new_string("x"));
    // The dictionary takes over the nodes put into it, so the list must not be freed separately.
    // Freeing the dictionary at the end releases them all.
    plist_dict_set_item(dict, "list", list);
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bin, &length);
    ASSERT_GT(length, 0u);
    writeFile(file, QByteArray(bin, int(length)));
    // The QByteArray made its own copy, so the buffer can go. It comes from libplist and has to be
    // released by libplist's function.
    plist_to_bin_free(bin);
    plist_free(dict);

    UserDefaults defaults(file);
    // Stored as an unsigned 12, which fits a signed number and is therefore handed out as one.
    EXPECT_EQ(defaults.objectForKey(s("count")), QVariant(qint64(12)));
    EXPECT_EQ(defaults.stringForKey(s("name")), s("Fotos"));
    EXPECT_EQ(defaults.arrayForKey(s("list")), (QVariantList{s("x")}));
    // A binary list is a valid input, not a damaged one, and is converted only by the next write.
    EXPECT_TRUE(damagedCopies(file).isEmpty());

    defaults.setBool(true, s("more"));
    ASSERT_TRUE(defaults.synchronize());
    const QByteArray xml = readFile(file);
    EXPECT_TRUE(xml.startsWith("<?xml")) << xml.left(20).constData();
    EXPECT_TRUE(xml.contains("<string>Fotos</string>"));
}

TEST_F(UserDefaultsTest, ValuesAPropertyListCannotHoldAreRefused)
{
    UserDefaults defaults(file);
    defaults.setString(s("kept"), s("k"));
    // Each refusal aims at the key that already holds "kept", so a refused call that cleared or
    // half changed the value would show at the end.
    EXPECT_FALSE(defaults.setObject(QVariant(QUrl(s("file:///tmp"))), s("k")));
    // One bad element spoils the whole list: "a" alone could be stored, but a partial list must
    // not be.
    EXPECT_FALSE(defaults.setArray({s("a"), QVariant()}, s("k")));
    // The callback's result is checked after it has run, so a refusal has to discard the edited
    // list and leave the stored value as it was.
    EXPECT_FALSE(defaults.updateArray(s("k"), [](QVariantList &list) { list.append(QVariant::fromValue(QUrl())); }));
    // The XML file cannot hold U+0000; it was cut there once.
    EXPECT_FALSE(defaults.setObject(QString::fromLatin1("a\0b", 3), s("k")));
    EXPECT_FALSE(defaults.setDictionary({{QString::fromLatin1("x\0y", 3), true}}, s("k")));
    EXPECT_EQ(defaults.stringForKey(s("k")), s("kept"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(file).stringForKey(s("k")), s("kept"));
}

TEST_F(UserDefaultsTest, WritesAreAtomic)
{
    UserDefaults defaults(file);
    defaults.setInteger(0, s("n"));
    ASSERT_TRUE(defaults.synchronize());
    std::atomic<bool> done{false};
    // Atomic because the reader thread counts while this thread polls. "bad" counts contents that
    // don't parse to a dictionary.
    std::atomic<int> reads{0}, bad{0};
    std::thread reader([&] {
        while (!done) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                continue; // between a remove and a rename there is never a gap, but be fair
            const auto root = platform::propertyListFromData(f.readAll());
            ++reads;
            if (!root || root->typeId() != QMetaType::QVariantMap)
                ++bad;
        }
    });
    // The reader runs before the writes start: on a loaded machine it could
    // otherwise start only after the last one.
    EXPECT_TRUE(testenv::waitFor([&] { return reads.load() > 0; }, std::chrono::seconds(10)));
    for (int i = 1; i <= 300; ++i) {
        // Sizes go up and down, so a rewrite in place would show torn files.
        defaults.setData(QByteArray((i % 7) * 4000, char('a' + i % 26)), s("blob"));
        defaults.setInteger(i, s("n"));
    }
    ASSERT_TRUE(defaults.synchronize());
    // Set only after synchronize(), so the reader is still looking while the last write happens.
    // The join then makes both counters final before they are checked.
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0) << "a reader saw a partial file";
    EXPECT_EQ(UserDefaults(file).integerForKey(s("n")), 300);
    // No temporary file is left next to it.
    EXPECT_EQ(QFileInfo(file).dir().entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()});
}

TEST_F(UserDefaultsTest, ConcurrentUpdateArrayLosesNothing)
{
    // All threads share this one instance. Separate stores on the same file would each hold their
    // own values and prove nothing about locking.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QString key = s("folders_to_observe");
    constexpr int kThreads = 8, kPerThread = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and lives until the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Reading, changing and storing must happen as one step. If two threads could
                // start from the same list, the later one would overwrite the other's entry.
                defaults.updateArray(key, [&](QVariantList &list) {
                    list.append(QVariantMap{{s("path"), s("/t%1/%2").arg(t).arg(i)}});
                });
                if (i % 10 == 0)
                    (void)defaults.arrayForKey(key); // readers in between
            }
        });
    }
    for (auto &thread : threads)
        thread.join();

    auto distinctPaths = [](const QVariantList &list) {
        QSet<QString> paths;
        for (const QVariant &item : list)
            paths.insert(item.toMap().value(QStringLiteral("path")).toString());
        return paths.size();
    };
    // 8 threads times 60 entries make 480. The size shows that nothing is missing, and the
    // distinct paths, such as "/t3/17", show that no entry stands in for another.
    EXPECT_EQ(defaults.arrayForKey(key).size(), kThreads * kPerThread);
    EXPECT_EQ(distinctPaths(defaults.arrayForKey(key)), kThreads * kPerThread);
    // No synchronize() comes first: once the worker threads are joined, their changes are expected
    // to be in the file.
    EXPECT_EQ(distinctPaths(UserDefaults(platform::userDefaultsFile()).arrayForKey(key)), kThreads * kPerThread)
        << "the file holds the last state too";
}

TEST_F(UserDefaultsTest, UpdateDictionaryStartsFromTheRegisteredValue)
{
    UserDefaults defaults(file);
    defaults.registerDefaults({{s("criteria"), QVariantMap{{s("size"), true}}}});
    // The callback gets the registered dictionary as its starting point, so the stored result
    // holds "size" as well as "content". Starting from an empty one would lose "size" as soon as
    // the key is stored, since a stored value hides the registered one whole.
    defaults.updateDictionary(s("criteria"), [](QVariantMap &dict) { dict.insert(QStringLiteral("content"), true); });
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(file).dictionaryForKey(s("criteria")), (QVariantMap{{s("size"), true}, {s("content"), true}}));
}

TEST_F(UserDefaultsTest, UpdateCallbackMayUseTheStore)
{
    UserDefaults defaults(file);
    QStringList announced;
    // An empty key subscribes to changes of every key.
    defaults.addObserver(QString(), [&](const QString &key) { announced.append(key); });
    defaults.setBool(true, s("flag"));
    // Drops the announcement of "flag", so only what the update causes is left to compare.
    announced.clear();

    // The callback calls back into the same store on the same thread, so the lock has to allow
    // re-entry. A plain mutex would hang here.
    const bool ok = defaults.updateArray(s("list"), [&](QVariantList &list) {
        list.append(defaults.boolForKey(s("flag"))); // a read under the same lock
        defaults.setInteger(5, s("other"));          // a write, finished after the update
        EXPECT_TRUE(announced.isEmpty()) << "nothing is announced while the lock is held";
    });
    EXPECT_TRUE(ok);
    // The inner write is announced before the update that contains it, and both come only after
    // the callback has returned.
    EXPECT_EQ(announced, (QStringList{s("other"), s("list")}));
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults reread(file);
    EXPECT_EQ(reread.arrayForKey(s("list")), (QVariantList{true}));
    EXPECT_EQ(reread.integerForKey(s("other")), 5);
}

TEST_F(UserDefaultsTest, ObserversAreToldOnTheSettingThread)
{
    UserDefaults defaults(file);
    std::vector<std::pair<QString, QThread *>> seen;
    // The observer runs on two different threads, so the vector it fills needs its own lock.
    QMutex mutex;
    const quint64 token = defaults.addObserver(s("show_result_when_paused"), [&](const QString &key) {
        QMutexLocker locker(&mutex);
        seen.emplace_back(key, QThread::currentThread());
    });
    defaults.setBool(true, s("show_result_when_paused"));
    // Must not show up below, since the observer is registered for one key only.
    defaults.setBool(true, s("unrelated"));
    QThread *workerThread = nullptr;
    std::thread worker([&] {
        workerThread = QThread::currentThread();
        // Removing a stored value is a change too, and is announced on the thread that does it.
        // The pointer saved above serves only for comparison, as its thread has ended by then.
        defaults.removeObjectForKey(s("show_result_when_paused"));
    });
    worker.join();
    defaults.removeObserver(token);
    defaults.setBool(false, s("show_result_when_paused"));

    // Two entries from four changes: the unrelated key and the change after removeObserver() are
    // both absent.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, s("show_result_when_paused"));
    EXPECT_EQ(seen[0].second, QThread::currentThread());
    EXPECT_EQ(seen[1].second, workerThread);
}

TEST_F(UserDefaultsTest, ObserverRemovedDuringAnnouncementIsNotCalled)
{
    UserDefaults defaults(file);
    int firstCalls = 0, secondCalls = 0;
    // Declared ahead and captured by reference, because the first observer needs a token that
    // exists only after the second is registered.
    quint64 second = 0;
    const quint64 first = defaults.addObserver(s("k"), [&](const QString &) {
        ++firstCalls;
        defaults.removeObserver(second);
    });
    second = defaults.addObserver(s("k"), [&](const QString &) { ++secondCalls; });
    defaults.setBool(true, s("k"));
    // Here the first observer removes a token that is already gone, which has to be harmless.
    defaults.setBool(false, s("k"));
    EXPECT_EQ(firstCalls, 2);
    // Zero, not one: the removal counts even for the announcement already under way, so a list of
    // observers copied beforehand must be checked again before each call.
    EXPECT_EQ(secondCalls, 0);
    defaults.removeObserver(first);
}

TEST_F(UserDefaultsTest, ResetForTestingReloadsTheCurrentFile)
{
    // The reference is kept across both resets below, so a reset has to reload this object in
    // place and not replace it.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.registerDefaults({{s("registered"), true}});
    defaults.setString(s("v"), s("stored"));
    ASSERT_TRUE(defaults.synchronize());

    UserDefaults::resetStandardUserDefaultsForTesting(); // a new launch on the same folder
    EXPECT_EQ(defaults.stringForKey(s("stored")), s("v"));
    // Registered values belong to a launch, so a reset drops them while the stored string returns
    // from the file.
    EXPECT_FALSE(defaults.objectForKey(s("registered")).isValid());

    testenv::installFreshEnvironment(); // another test's folder
    UserDefaults::resetStandardUserDefaultsForTesting();
    EXPECT_FALSE(defaults.objectForKey(s("stored")).isValid());
    // The reset takes up the new path as well. Keeping the old one would let one test write into
    // another's folder.
    EXPECT_EQ(defaults.fileName(), platform::userDefaultsFile());
}

// The preferences' "restore defaults": each domain takes the value only where
// it holds the key, the file is written, and every changed key is announced
// (the login item follows "launch_at_login" through its observer).
TEST_F(UserDefaultsTest, RevertInDictionaryWritesBothDomainsAndAnnouncesEachChange)
{
    {
        UserDefaults defaults(file);
        defaults.registerDefaults({{s("launch_at_login"), false}, {s("size_unit"), qint64(4)}});
        // The key is in both domains with different values, true stored over false registered, so
        // the revert below has a visible change to announce.
        defaults.setBool(true, s("launch_at_login"));
        defaults.setInteger(4, s("size_unit"));
        defaults.setBool(true, s("other"));
        QStringList announced;
        defaults.addObserver(QString(), [&](const QString &key) { announced.append(key); });

        defaults.revertToInitialValuesInDictionary({{s("launch_at_login"), false},
                                                    {s("size_unit"), qint64(4)},       // already so: not announced
                                                    {s("autostarts_preview"), true}}); // in neither domain
        EXPECT_EQ(announced, QStringList{s("launch_at_login")});
        EXPECT_EQ(defaults.objectForKey(s("launch_at_login")), QVariant(false));
        EXPECT_FALSE(defaults.objectForKey(s("autostarts_preview")).isValid()) << "a key no domain holds is not added";
        EXPECT_TRUE(defaults.boolForKey(s("other")));

        // Registered only: the registered default changes, nothing is stored.
        announced.clear();
        defaults.registerDefaults({{s("registered_only"), qint64(1)}});
        // Works on a registered value because other keys are still stored. With an empty stored
        // domain the whole call does nothing, as the next test shows.
        defaults.revertToInitialValuesInDictionary({{s("registered_only"), qint64(7)}});
        EXPECT_EQ(announced, QStringList{s("registered_only")});
        EXPECT_EQ(defaults.integerForKey(s("registered_only")), 7);
    }
    UserDefaults reread(file);
    EXPECT_TRUE(sameTyped(reread.objectForKey(s("launch_at_login")), QVariant(false)));
    EXPECT_FALSE(reread.objectForKey(s("registered_only")).isValid()) << "registered values never reach the file";
}

TEST_F(UserDefaultsTest, RevertInDictionaryDoesNothingWhileNothingIsStored)
{
    UserDefaults defaults(file);
    defaults.registerDefaults({{s("launch_at_login"), true}});
    int announced = 0;
    defaults.addObserver(QString(), [&](const QString &) { ++announced; });
    // The value differs from the registered one, so a call that did take effect would show in both
    // the getter and the count.
    defaults.revertToInitialValuesInDictionary({{s("launch_at_login"), false}});
    EXPECT_TRUE(defaults.boolForKey(s("launch_at_login")));
    EXPECT_EQ(announced, 0);
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(UserDefaultsTest, RevertToInitialValuesStoresEachAndAnnouncesTheChangedOnes)
{
    UserDefaults defaults(file);
    // Initial values are a set of their own: unlike registered defaults they are written into the
    // store when reverted to.
    const QVariantMap warnings{{s("hide_remove_folder"), false}, {s("show_undo_available"), false}};
    defaults.setInitialValues(warnings);
    EXPECT_EQ(defaults.initialValues(), warnings);
    defaults.setBool(true, s("hide_remove_folder"));
    // Already equal to its initial value, so the revert must stay silent about it.
    defaults.setBool(false, s("show_undo_available"));
    // Not among the first initial values, so the first revert leaves it alone and it is still an
    // integer for the second one.
    defaults.setInteger(1, s("hide_remove_folder_as_number"));
    QStringList announced;
    defaults.addObserver(QString(), [&](const QString &key) { announced.append(key); });

    defaults.revertToInitialValues();
    EXPECT_EQ(announced, QStringList{s("hide_remove_folder")});
    EXPECT_TRUE(sameTyped(defaults.objectForKey(s("hide_remove_folder")), QVariant(false)));
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults reread(file);
    EXPECT_TRUE(sameTyped(reread.objectForKey(s("hide_remove_folder")), QVariant(false)));
    EXPECT_TRUE(reread.initialValues().isEmpty()) << "initial values are not stored";

    // A stored integer 1 is not the boolean NO of the initial value: it is replaced.
    defaults.setInitialValues({{s("hide_remove_folder_as_number"), false}});
    announced.clear();
    defaults.revertToInitialValues();
    EXPECT_EQ(announced, QStringList{s("hide_remove_folder_as_number")});
    EXPECT_TRUE(sameTyped(defaults.objectForKey(s("hide_remove_folder_as_number")), QVariant(false)));
}

// The settings folder's place taken by a regular file: every write fails, as
// root too. One announcement per streak of failures, none while writes work.
// The main thread's changes are written by the store's own writer, so the
// main thread never waits on the disk.
TEST_F(UserDefaultsTest, AFailedWriteIsAnnouncedOncePerStreakAndTheValuesStayInMemory)
{
    // A regular file will stand at this path, so no folder can be made there and settings.plist
    // can't be created under it. This fails for root too, whom permission bits wouldn't stop.
    const QString folder = testenv::root() + s("/unwritable");
    const QString at = folder + s("/settings.plist");
    QList<QVariantMap> posts;
    QList<Qt::HANDLE> threads;
    QMutex mutex;
    auto &center = platform::NotificationCenter::defaultCenter();
    const platform::ObserverToken token =
        center.addObserver(QString::fromLatin1(UserDefaults::kWriteDidFailNotification), platform::NotificationObject(),
                           [&](const platform::Notification &notification) {
                               // Posts arrive on the writer's thread while the main thread polls
                               // the count, so both sides take this lock.
                               QMutexLocker locker(&mutex);
                               posts.append(notification.userInfo());
                               threads.append(QThread::currentThreadId());
                           });
    ASSERT_TRUE(QDir().mkpath(testenv::root()));
    {
        // Opening for writing creates the file, and the scope closes it again before the store
        // tries to write.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const auto postCount = [&] {
        QMutexLocker locker(&mutex);
        return posts.size();
    };
    UserDefaults defaults(at);
    defaults.setInteger(1, s("n"));
    defaults.setString(s("two"), s("text"));
    // Two changes, yet one post: the second belongs to the same streak whether or not it gets a
    // write of its own.
    ASSERT_TRUE(testenv::waitFor([&] { return postCount() == 1; })) << "written and announced without asking";
    EXPECT_EQ(posts[0].value(QString::fromLatin1(UserDefaults::kFileNameKey)).toString(), at);
    EXPECT_NE(threads[0], QThread::currentThreadId()) << "posted by the writer, not the main thread";
    // A change from another thread fails as well and still counts towards the same streak, as does
    // the failed synchronize() after it.
    std::thread other([&] { defaults.setInteger(3, s("n")); });
    other.join();
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(postCount(), 1) << "one announcement for the whole streak";
    EXPECT_EQ(defaults.integerForKey(s("n")), 3) << "the new values stay in use";

    // Writable again: the next change writes everything; no announcement.
    ASSERT_TRUE(QFile::remove(folder));
    defaults.setInteger(4, s("n"));
    // Each poll opens a new store on the path. Until the file is there the key is missing and
    // reads as 0, so the wait simply goes on.
    EXPECT_TRUE(testenv::waitFor([&] { return UserDefaults(at).integerForKey(s("n")) == 4; }));
    EXPECT_EQ(postCount(), 1);
    {
        UserDefaults reread(at);
        EXPECT_EQ(reread.integerForKey(s("n")), 4);
        // "text" was set only while writes failed, so finding it here shows that a write carries
        // all values in memory and not just the last change.
        EXPECT_EQ(reread.stringForKey(s("text")), s("two"));
    }

    // A new failure is a new streak, said again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    defaults.setInteger(5, s("n"));
    defaults.setInteger(6, s("n"));
    // The successful write in between ended the first streak, so the count goes from 1 to 2, and
    // only by one for the two changes.
    EXPECT_TRUE(testenv::waitFor([&] { return postCount() == 2; }));
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(postCount(), 2);
    // The observer refers to this test's local variables and the centre outlives them, so it must
    // be removed before they go.
    center.removeObserver(token);
    ASSERT_TRUE(QFile::remove(folder));
}
