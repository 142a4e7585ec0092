/*
 * Checks that property lists are read strictly from their binary and XML forms, and that what the
 * writer puts out as XML reads back unchanged. The reading tests are tables of inputs built by
 * bplist or xml; checkReads passes each to propertyListFromData and wants either the exact typed
 * value or a refusal with an error text. The writer tests go through propertyListToXml and use the
 * same typed comparison, or want an empty result and an error for texts XML cannot carry. Types
 * are compared along with values because QVariant's own equality converts between number types.
 */
#include "platform/settings/PropertyList.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using platform::propertyListFromData;
using platform::propertyListToXml;

namespace {

// Stops at the first NUL, so the expected texts that hold U+0000 are built with an explicit length
// instead.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Spelling bytes as hex digits lets an object contain zero bytes, which would end a plain C
// string.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A binary property list of the given objects (each its marker and bytes,
// references one byte), the first one at the top.
QByteArray bplist(const std::vector<QByteArray> &objects, quint64 top = 0)
{
    // The layout is an 8-byte header, the objects, the table of their offsets and a 32-byte
    // trailer. Offsets count from the start of the data, so the first object lies at 8.
    QByteArray out("bplist00");
    std::vector<qsizetype> offsets;
    for (const QByteArray &object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const qsizetype table = out.size();
    for (qsizetype offset : offsets) {
        // Two bytes, high byte first: offset 8 is written as 00 08. The data before the table must
        // therefore stay under 64 KiB, and one-byte references limit a list to 256 objects.
        out.append(char(offset >> 8));
        out.append(char(offset));
    }
    auto be64 = [&out](quint64 v) {
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char(v >> shift));
    };
    // The trailer's fields have fixed places: these 6 bytes, the two sizes, then three 8-byte
    // numbers for the object count, the top object and the table's start, 32 bytes together. The
    // two sizes must agree with the offsets written above and with the references the callers put
    // in their objects.
    out.append(QByteArray(6, '\0'));
    out.append(char(2)); // offset size
    out.append(char(1)); // reference size
    be64(objects.size());
    be64(top);
    be64(quint64(table));
    return out;
}

// The body follows the start tag directly, with no blank between them. Rows about content after
// the end tag append it to the returned bytes.
QByteArray xml(const char *body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">")
           + body + "</plist>\n";
}

bool sameBits(double a, double b)
{
    // Comparing bytes tells -0.0 from 0.0, which == does not, and leaves no room for a rounding
    // error.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Same type and value; doubles bit for bit.
bool sameTyped(const QVariant &a, const QVariant &b)
{
    // Checked before any value, so that a qint64 1 does not pass for true or for 1.0.
    if (a.typeId() != b.typeId())
        return false;
    if (a.typeId() == QMetaType::Double)
        return sameBits(a.toDouble(), b.toDouble());
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList(), y = b.toList();
        // Equal sizes come first, since the loop indexes y with x's positions. Elements go through
        // sameTyped again, so a wrong type deep inside a list is found as well.
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameTyped(x[i], y[i]))
                return false;
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        // QVariantMap keeps its keys sorted, so equal key sets give equal lists. After this,
        // y.value() below finds a real entry for each key instead of a default.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!sameTyped(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    // Both sides have the same type here, so == compares without converting.
    return a == b;
}

std::string describe(const QVariant &v)
{
    // An invalid variant has no type name, and a std::string must not be built from a null
    // pointer. Lists and maps have no text form, so only their type is shown.
    return std::string(v.typeName() ? v.typeName() : "invalid") + " " + v.toString().toStdString();
}

// A row that ends in {} leaves expected invalid, which checkReads takes as a demand for refusal.
struct ReadCase
{
    const char *name;
    QByteArray data;
    QVariant expected; // invalid: the data must be refused
};

void checkReads(const std::vector<ReadCase> &cases)
{
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row, so an earlier message cannot satisfy the check that a refusal
        // explains itself.
        QString error;
        const std::optional<QVariant> value = propertyListFromData(c.data, &error);
        if (!c.expected.isValid()) {
            // The streamed part is evaluated only when the expectation fails, and then value holds
            // something, so the dereference is valid.
            EXPECT_FALSE(value.has_value()) << "accepted as " << describe(*value);
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        // A refused value cannot be compared, so this leaves the function and the later rows of
        // the table do not run. The other checks here let the loop go on.
        ASSERT_TRUE(value.has_value()) << qPrintable(error);
        EXPECT_TRUE(sameTyped(*value, c.expected)) << "read " << describe(*value);
    }
}

} // namespace

// The rows up to the blank line must be read, those after it refused. Integers are held to the
// range of qint64 and quint64 together: 2^64-1 and -5 are read from 16 bytes, but 2^64+5 is
// refused, where keeping only the low 8 bytes would give 5.
TEST(PropertyListTest, BinaryValuesReadWhole)
{
    // An object's first byte holds its kind in the high half and a size in the low half. 53 61 00
    // 62 is an ASCII string of 3 bytes, "a", NUL, "b". For integers the size is a power of two: 12
    // has 4 bytes, 13 has 8, 14 has 16. a2 01 01 is an array holding object 1 twice. A dictionary
    // gives all key references before the values, so d2 01 01 02 02 has the same key twice.
    const std::vector<ReadCase> cases = {
        // Python's plistlib for {'é\x00': 1}: libplist aborted the process on this key.
        {"key holding U+0000",
         hex("62706c6973743030d101026200e900001001080b100000000000000101000000000000000300000000000000000000000000000012"),
         QVariantMap{{QString::fromUtf16(u"\u00e9\0", 2), qint64(1)}}},
        {"ASCII string with NUL", bplist({hex("53610062")}), QString::fromLatin1("a\0b", 3)},
        {"UTF-16 string", bplist({hex("6200e90041")}), s("éA")},
        {"UTF-16 surrogate pair", bplist({hex("62d83dde00")}), s("\xF0\x9F\x98\x80")},
        {"16-byte integer 2^64-1", bplist({hex("140000000000000000ffffffffffffffff")}),
         std::numeric_limits<quint64>::max()},
        {"16-byte integer -5", bplist({hex("14fffffffffffffffffffffffffffffffb")}), qint64(-5)},
        {"8-byte integer -5", bplist({hex("13fffffffffffffffb")}), qint64(-5)},
        {"4-byte integer is unsigned", bplist({hex("12ffffffff")}), qint64(0xffffffff)},
        // Dates stay double seconds since 2001, far from 1932-2069 and fractional below zero.
        {"date in 2100", bplist({hex("3341e746d1d0000000")}), 3124137600.0},
        {"date in 1900", bplist({hex("33c1e7bf48e0000000")}), -3187296000.0},
        {"date -1.5 s", bplist({hex("33bff8000000000000")}), -1.5},
        {"float", bplist({hex("223fc00000")}), 1.5},
        {"shared key", bplist({hex("a20101"), hex("d10203"), hex("516b"), hex("09")}),
         QVariantList{QVariantMap{{s("k"), true}}, QVariantMap{{s("k"), true}}}},
        {"long data with a count object", bplist({hex("4f1010") + QByteArray(16, 'x')}), QByteArray(16, 'x')},

        {"16-byte integer 2^64+5", bplist({hex("1400000000000000010000000000000005")}), {}},
        {"16-byte integer -2^64", bplist({hex("14ffffffffffffffff0000000000000000")}), {}},
        {"32-byte integer", bplist({hex("15") + QByteArray(32, '\0')}), {}},
        {"ASCII string with a byte above 127", bplist({hex("52e961")}), {}},
        {"UTF-16 unpaired surrogate", bplist({hex("61d83d")}), {}},
        {"array that contains itself", bplist({hex("a100")}), {}},
        {"reference past the objects", bplist({hex("a105")}), {}},
        {"dictionary key not a string", bplist({hex("d10101"), hex("1001")}), {}},
        {"dictionary key twice", bplist({hex("d201010202"), hex("516b"), hex("09")}), {}},
        {"string longer than the data", bplist({hex("5f10ff61")}), {}},
        {"array longer than the data", bplist({hex("af13ffffffffffffffff")}), {}},
        {"null object", bplist({hex("00")}), {}},
        {"bad trailer", QByteArray("bplist00\x09") + QByteArray(32, '\0'), {}},
        {"cut after the header", QByteArray("bplist00"), {}},
        {"unknown version", QByteArray("bplist15\x09") + bplist({hex("09")}).right(32), {}},
    };
    // Lengths in the refused rows exceed what follows them: 5f 10 ff announces 255 characters with
    // one byte of text behind it. A reader has to compare such a count with the remaining data
    // before it reads or allocates.
    checkReads(cases);
}

TEST(PropertyListTest, BinaryReferencesThatFanOutAreRefused)
{
    // Each array holds the next one twice: 2^60 nodes once expanded.
    std::vector<QByteArray> objects;
    // Object i refers twice to object i + 1, and object 60 is the value true. That is only 61
    // small objects and no cycle, so neither the size of the data nor a search for self-containing
    // arrays reveals the growth. The reader has to give up before expanding it.
    for (int i = 0; i < 60; ++i)
        objects.push_back(QByteArray("\xa2", 1) + char(i + 1) + char(i + 1));
    objects.push_back(hex("09"));
    QString error;
    EXPECT_FALSE(propertyListFromData(bplist(objects), &error).has_value());
    EXPECT_FALSE(error.isEmpty());

    // A few levels of sharing are an ordinary file.
    objects.erase(objects.begin(), objects.end() - 5);
    // The erase above keeps the last four arrays and the final true. Their references still point
    // at 57 to 60, so they are rewritten to 1 to 4 to match the new positions. Expanded, this is
    // 2^4 = 16 leaves.
    for (int i = 0; i < 4; ++i)
        objects[size_t(i)] = QByteArray("\xa2", 1) + char(i + 1) + char(i + 1);
    const auto value = propertyListFromData(bplist(objects));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->toList().size(), 2);
}

// Several rows differ from what a general XML parser does: CR LF stays two characters, and the
// control character U+0001 is accepted although XML 1.0 forbids it. Numbers must be used up to
// their last character, so "12abc" and "1.5kg" fail, while blanks and a plus sign around 42 are
// allowed.
TEST(PropertyListTest, XmlValuesAreReadStrictly)
{
    // Dates are expected as double seconds from 2001-01-01 UTC, as in the binary form: two seconds
    // before that is -2.0, and 2100-01-01 is 36159 days later, times 86400, or 3124137600. An
    // integer that fits qint64 is expected in that type, and the largest one as quint64.
    const std::vector<ReadCase> cases = {
        {"smallest integer", xml("<integer>-9223372036854775808</integer>"), std::numeric_limits<qint64>::min()},
        {"largest integer", xml("<integer>18446744073709551615</integer>"), std::numeric_limits<quint64>::max()},
        {"integer with blanks and sign", xml("<integer> +42\n</integer>"), qint64(42)},
        {"real without a leading digit", xml("<real>.5</real>"), 0.5},
        {"real with exponent", xml("<real>-2.4999999999999999e-07</real>"), -2.5e-7},
        {"real infinity", xml("<real>-infinity</real>"), -std::numeric_limits<double>::infinity()},
        {"date after 2069", xml("<date>2100-01-01T00:00:00Z</date>"), 3124137600.0},
        {"date before 1932", xml("<date>1900-01-01T00:00:00Z</date>"), -3187296000.0},
        {"date before 2001", xml("<date>2000-12-31T23:59:58Z</date>"), -2.0},
        {"data over lines", xml("<data>\n\tAAH/IGJp\n\tbmFyeQ==\n\t</data>"), QByteArray("\0\x01\xff binary", 10)},
        {"empty data", xml("<data/>"), QByteArray()},
        {"text kept as written", xml("<string>a\r\nb\x01 &lt;&amp;&#x41;&#233;<![CDATA[<x>]]><!-- c -->  z</string>"),
         s("a\r\nb\x01 <&A\xC3\xA9<x>  z")},
        // Found by fuzzing: a leading U+FEFF was taken for a byte-order mark and dropped.
        {"string and key starting with U+FEFF", xml("<dict><key>\xEF\xBB\xBFk</key><string>\xEF\xBB\xBF</string></dict>"),
         QVariantMap{{QChar(0xFEFF) + s("k"), QString(QChar(0xFEFF))}}},
        {"document starting with a byte-order mark", "\xEF\xBB\xBF" + xml("<string>x</string>"), s("x")},
        {"empty key", xml("<dict><key/><true/><key>x</key><false/></dict>"),
         QVariantMap{{QString(), true}, {s("x"), false}}},
        {"comments between values", xml("<array><!-- one --><true/> <!-- two --></array><!-- after -->"),
         QVariantList{true}},

        {"integer below -2^63", xml("<integer>-9223372036854775809</integer>"), {}},
        {"integer -(2^64-1)", xml("<integer>-18446744073709551615</integer>"), {}},
        {"integer 2^64", xml("<integer>18446744073709551616</integer>"), {}},
        {"integer .5", xml("<integer>.5</integer>"), {}},
        {"integer empty", xml("<integer></integer>"), {}},
        {"integer empty element", xml("<integer/>"), {}},
        {"integer 12abc", xml("<integer>12abc</integer>"), {}},
        {"integer in hex", xml("<integer>0x10</integer>"), {}},
        {"real 1.5kg", xml("<real>1.5kg</real>"), {}},
        {"real empty", xml("<real/>"), {}},
        {"real out of range", xml("<real>1e400</real>"), {}},
        {"date without zone", xml("<date>2001-01-01T00:00:00</date>"), {}},
        {"date 30 February", xml("<date>2001-02-30T00:00:00Z</date>"), {}},
        {"base64 with a stray character", xml("<data>AAH*IGJp</data>"), {}},
        {"base64 cut short", xml("<data>AAH</data>"), {}},
        {"base64 padding inside", xml("<data>AA==AAAA</data>"), {}},
        {"key without a value", xml("<dict><key>a</key><true/><key>b</key></dict>"), {}},
        {"key followed by a key", xml("<dict><key>a</key><key>b</key><true/></dict>"), {}},
        {"value without a key", xml("<dict><true/></dict>"), {}},
        {"key twice", xml("<dict><key>a</key><true/><key>a</key><false/></dict>"), {}},
        {"keys not UTF-8", xml("<dict><key>\xe9</key><true/><key>\xe8</key><false/></dict>"), {}},
        {"text after </plist>", xml("<true/>") + "trailing", {}},
        {"second root", xml("<true/>") + "<plist><true/></plist>", {}},
        {"two values in plist", xml("<true/><false/>"), {}},
        {"text in an array", xml("<array>x<true/></array>"), {}},
        {"unknown element", xml("<uid>1</uid>"), {}},
        {"unknown entity", xml("<string>&nbsp;</string>"), {}},
        {"character reference to NUL", xml("<string>&#0;</string>"), {}},
        {"NUL byte", xml("<string>a") + QByteArray(1, '\0') + "</string></plist>", {}},
        {"mismatched end", xml("<array></dict>"), {}},
        {"cut short", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>1</in"), {}},
        {"no plist element", QByteArray("<?xml version=\"1.0\"?><dict/>"), {}},
        {"empty plist", QByteArray("<plist/>"), {}},
        {"internal DTD subset", QByteArray("<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>"), {}},
        {"other encoding", QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><true/></plist>"), {}},
    };
    // The two keys that are not UTF-8 must be refused, not repaired: a lenient decoder turns both
    // E9 and E8 into U+FFFD, and two different keys would become one. Likewise 1e400 is refused,
    // so infinity comes only from its written name.
    checkReads(cases);
}

TEST(PropertyListTest, WhatTheWriterWritesReadsBack)
{
    // Each entry is easy to lose on the way through XML: markup characters and "]]>", strings of
    // blanks only, a leading U+FEFF, 0.1 and the smallest double, which need enough digits to come
    // back bit for bit. 3.0 must return as a double and not as an integer, and the empty
    // containers, string and data must each keep their own type.
    const QVariantMap value{
        {s("text"), s("Fotos <&> \"\xC3\xBC\" \x01\x1f\r\n]]> %@ \xF0\x9F\x98\x80")},
        {s("blank"), s("  \t ")},
        {QChar(0xFEFF) + s("bom"), QString(QChar(0xFEFF))},
        {s("k\x01<&>"), qint64(-5)},
        {s("big"), std::numeric_limits<quint64>::max()},
        {s("reals"), QVariantList{0.1, 5e-324, 1e300, std::numeric_limits<double>::infinity(), 3.0}},
        {s("data"), QByteArray("\0\x01\xff binary", 10)},
        {s("nested"), QVariantList{QVariantMap{}, QVariantList{}, QString(QLatin1String("")), QByteArray()}},
    };
    const QByteArray written = propertyListToXml(value);
    // An empty result is how the writer reports failure, so it is ruled out before the reader is
    // tried.
    ASSERT_FALSE(written.isEmpty());
    QString error;
    const auto read = propertyListFromData(written, &error);
    ASSERT_TRUE(read.has_value()) << qPrintable(error);
    EXPECT_TRUE(sameTyped(*read, value)) << written.constData();
}

// XML has no way to write U+0000, not even as a character reference, and half a surrogate pair has
// no UTF-8 form. The writer must refuse the whole value instead of dropping or replacing the
// character.
TEST(PropertyListTest, TextsTheXmlFormCannotHoldAreRefused)
{
    struct Case
    {
        const char *name;
        QVariant value;
    };
    // The bad text sits in a map value, in a key, two lists deep and in a list, so a check of the
    // top value alone would miss it. The lengths given to fromLatin1 carry the text past its NUL.
    const Case cases[] = {
        {"string with U+0000", QVariantMap{{s("k"), QString::fromLatin1("a\0b", 3)}}},
        {"key with U+0000", QVariantMap{{QString::fromLatin1("k\0x", 3), true}}},
        {"nested string with U+0000", QVariantList{QVariantList{QString::fromLatin1("\0", 1)}}},
        {"unpaired surrogate", QVariantList{QString(QChar(0xd800))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_TRUE(propertyListToXml(c.value, &error).isEmpty()) << "written cut short";
        EXPECT_FALSE(error.isEmpty());
        // The normalizing function must refuse the same values as the writer, so that a value it
        // accepts does not fail later over one of these texts.
        EXPECT_FALSE(platform::normalizedPropertyListValue(c.value).has_value());
    }
}
