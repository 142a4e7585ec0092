/*
 * Turns the bytes of an XML property list into one QVariant, or into nothing plus a message for
 * the first fault found. A cursor moves once through the UTF-8 text: the prologue is passed first,
 * then one value is read by recursive descent, then the closing tag and the end of the text are
 * required. Containers call back into the value reader for their members, while leaf elements have
 * their text collected and handed to the strict number, date and base64 parsers above the reader.
 * Failures travel up as empty optionals, so no partial result is returned.
 */
#include "platform/settings/XmlPropertyList.h"

#include "platform/Utf8.h"
#include "platform/settings/PropertyList.h"

#include <QStringDecoder>
#include <QVariantList>
#include <QVariantMap>

#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

namespace platform {

namespace {

// Seconds from 1 January 1970 to 1 January 2001: 11323 days of 86400 seconds. parseDate subtracts
// it to move from the Unix epoch to the one dates are stored in.
constexpr qint64 kUnixToReferenceSeconds = 978307200;

// The four blanks XML knows. Other control characters are not blanks here, so they make a number
// or a tag malformed.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(char c)
{
    // Bytes from 0x80 up belong to multi-byte characters and are let through unchecked. The cast
    // matters where char is signed: without it those bytes would be negative and fail the
    // comparison.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || uchar(c) >= 0x80;
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Returns a view into the same memory, so the caller's buffer must outlive the result. Text of
// blanks alone gives an empty view.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Encodes one code point in one to four bytes. U+20AC takes the three-byte branch and gives E2 82
// AC. Surrogates and values above 0x10FFFF are not checked here; reference() refuses them before
// calling.
void appendUtf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// Decimal only, as every writer writes them; the range of our values is
// [-2^63, 2^64): qint64, and quint64 above INT64_MAX.
std::optional<QVariant> parseInteger(std::string_view text)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches an empty element as well as a lone sign, which would otherwise read as 0.
    if (text.empty())
        return std::nullopt;
    quint64 magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const quint64 digit = quint64(c - '0');
        // Tests for overflow before multiplying, as unsigned arithmetic would wrap silently. With
        // 1844674407370955161 read so far, a next digit 5 gives exactly 2^64-1 and passes, while a
        // 6 lowers the bound to ...160 and is refused.
        if (magnitude > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    constexpr quint64 kInt64Max = quint64(std::numeric_limits<qint64>::max());
    if (negative) {
        // The negative side reaches one further than the positive one, to 2^63.
        if (magnitude > kInt64Max + 1)
            return std::nullopt;
        // 2^63 does not fit a qint64, so it can't be converted and then negated; the minimum is
        // returned directly.
        return QVariant(magnitude == kInt64Max + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude));
    }
    // The QVariant's type depends on the size: 9223372036854775807 comes back as qint64,
    // 9223372036854775808 as quint64.
    return magnitude > kInt64Max ? QVariant(magnitude) : QVariant(qint64(magnitude));
}

// The second argument must already be in lower case, since only the first is folded. Folding
// covers ASCII letters alone and does not depend on the locale.
bool equalsIgnoringCase(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

// A decimal number, or nan / inf / infinity (the writers spell them
// "nan", "+infinity", "-infinity"). Out of the double range is refused.
std::optional<double> parseReal(std::string_view text)
{
    text = trimmed(text);
    // The sign is taken off here because std::from_chars does not accept a leading plus. It is put
    // back at the end, which also keeps the sign of -0.0.
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '-' || body.front() == '+')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equalsIgnoringCase(body, "nan"))
        return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    if (equalsIgnoringCase(body, "inf") || equalsIgnoringCase(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // Digits, an optional fraction, an optional exponent; at least one digit.
    size_t i = 0, digits = 0;
    // This scan fixes the accepted form before any conversion. "5." and ".5" pass, having a digit
    // on one side of the point; "." alone and "1e" do not.
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
        ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '-' || body[i] == '+'))
            ++i;
        size_t exponentDigits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return std::nullopt;
    }
    // Anything left over, such as the "px" of "12px" or a blank within the number, refuses the
    // whole text.
    if (i != body.size())
        return std::nullopt;
    double value = 0;
    // from_chars ignores the locale, so the point is the decimal separator whatever the user's
    // region. A result out of range, as for 1e400, comes back as an error rather than as infinity.
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec != std::errc() || end != body.data() + body.size())
        return std::nullopt;
    return negative ? -value : value;
}

// Days from 1 January 1970 to a Gregorian date, negative before it. For 1 January 2001 the year
// becomes 2000, so era is 5, yearOfEra 0 and dayOfYear 306; 5 * 146097 + 306 - 719468 gives 11323.
qint64 daysFromCivil(qint64 year, int month, int day)
{
    // Years are counted from March, so January and February belong to the year before. That puts
    // the leap day at the very end of a year, where it shifts no later month.
    year -= month <= 2;
    // Rounds down for negative years too, since plain division rounds towards zero. January of
    // year 0 becomes year -1, which must fall in era -1 for yearOfEra to stay within 0 to 399.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    // Gives the days before a month counted from March: 0 for March, 31 for April, 61 for May. The
    // rounding of the division reproduces the pattern of 30 and 31 day months.
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the number of days in 400 Gregorian years; 719468 moves day zero from 1 March of
    // year 0 to 1 January 1970.
    return era * 146097 + dayOfEra - 719468;
}

// "YYYY-MM-DDTHH:MM:SSZ", as the writers write it, to seconds since 2001.
std::optional<double> parseDate(std::string_view text)
{
    text = trimmed(text);
    // The length is tested first, so the fixed positions read here and in number() lie inside the
    // text.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':'
        || text[19] != 'Z')
        return std::nullopt;
    // Gives -1 for a field holding anything but digits. The range tests below refuse it, so no
    // separate error path is needed.
    auto number = [&](size_t at, size_t length) -> int {
        int value = 0;
        for (size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // The month must be known to be valid before it indexes the table of month lengths below. A
    // leap second, written as 60, is refused.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return std::nullopt;
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    // The day count is a qint64, so the multiplication is done in 64 bits; in an int it would
    // overflow for dates after January 2038.
    const qint64 unixSeconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return double(unixSeconds - kUnixToReferenceSeconds);
}

// Base64 with blanks between the characters (writers break long data into
// lines) and nothing else; padding only at the end, to a multiple of four.
std::optional<QByteArray> parseBase64(std::string_view text)
{
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    QByteArray out;
    // An estimate only: blanks and padding make it a little too large, and the array still grows
    // if needed.
    out.reserve(qsizetype(text.size() / 4 * 3));
    quint32 group = 0;
    int inGroup = 0, padding = 0;
    for (char c : text) {
        if (isSpace(c))
            continue;
        if (c == '=') {
            // Padding can follow only two or three characters of a group and must not take it past
            // four. "TWFu=" fails because its group is already complete, "TQ===" because 2 + 3
            // exceeds 4.
            if (inGroup < 2 || ++padding + inGroup > 4)
                return std::nullopt;
            continue;
        }
        const int value = sextet(c);
        // Once padding has begun, only more padding or blanks may follow, so two padded texts
        // can't be joined.
        if (value < 0 || padding > 0)
            return std::nullopt;
        group = (group << 6) | quint32(value);
        if (++inGroup == 4) {
            // Four characters carry 24 bits, written as three bytes from the top. Each cast keeps
            // just the low eight bits of the shifted value.
            out.append(char(group >> 16));
            out.append(char(group >> 8));
            out.append(char(group));
            group = 0;
            inGroup = 0;
        }
    }
    if (padding > 0) {
        if (inGroup + padding != 4)
            return std::nullopt;
        // Two characters hold 12 bits, of which the top eight are the byte. "TQ==" gives 19 and
        // 16, so group is 1232, and 1232 >> 4 is 77, the letter M.
        if (inGroup == 2) {
            out.append(char(group >> 4));
        } else {
            // Three characters hold 18 bits: two bytes, with the lowest two bits dropped.
            out.append(char(group >> 10));
            out.append(char(group >> 2));
        }
    } else if (inGroup != 0) {
        return std::nullopt;
    }
    return out;
}

// The text of a string or key. QString::fromUtf8 would drop a leading U+FEFF,
// which is part of the value here (the document's own BOM is skipped once).
QString textOf(const QByteArray &utf8)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

// A single-use parser over text it does not own: the array given to the constructor must outlive
// it. m_pos only moves forward. Methods that fail record a message and leave the position wherever
// they stopped, so reading can't resume after a failure.
class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_text(data.constData(), size_t(data.size())) {}

    std::optional<QVariant> read()
    {
        // Checked once for the whole text, so later steps can copy bytes without testing them
        // again. The NUL test is separate because NUL is valid UTF-8 yet not allowed in XML.
        if (m_text.find('\0') != std::string_view::npos || !isValidUtf8(m_text))
            return fail("property list: not UTF-8 text");
        if (startsWith("\xEF\xBB\xBF"))
            m_pos += 3;
        // The blank after "<?xml" tells a declaration from an instruction such as
        // "<?xml-stylesheet", which misc() skips. A declaration counts only at the very start,
        // after the byte order mark.
        if (startsWith("<?xml") && m_pos + 5 < m_text.size() && isSpace(m_text[m_pos + 5]) && !declaration())
            return std::nullopt;
        if (!misc())
            return std::nullopt;
        // The second misc() runs only after a document type was read, to pass the blanks and
        // comments before the top element.
        if (startsWith("<!DOCTYPE") && (!doctype() || !misc()))
            return std::nullopt;
        const auto root = tag();
        if (!root)
            return std::nullopt;
        if (root->end || root->name != "plist")
            return fail("property list: the top element is not <plist>");
        if (root->empty)
            return fail("property list: <plist> holds no value");
        if (!misc())
            return std::nullopt;
        const auto first = tag();
        if (!first)
            return std::nullopt;
        // An end tag straight after the opening one, as in <plist></plist>.
        if (first->end)
            return fail("property list: <plist> holds no value");
        auto result = value(*first, 0);
        if (!result || !misc())
            return std::nullopt;
        const auto close = tag();
        if (!close)
            return std::nullopt;
        // A start tag here means a second value. An end tag with another name gets the same
        // message.
        if (!close->end || close->name != "plist")
            return fail("property list: <plist> holds more than one value");
        if (!misc())
            return std::nullopt;
        if (m_pos != m_text.size())
            return fail("property list: text after </plist>");
        return result;
    }

    QString error() const { return m_error; }

private:
    struct Tag
    {
        std::string_view name;
        bool end = false;   // </name>
        bool empty = false; // <name/>
    };

    // Keeps the first message, so an outer level can't replace the more exact one from within. It
    // returns nullopt to suit the optional results; methods returning bool append ", false" to the
    // call.
    std::nullopt_t fail(const char *text)
    {
        if (m_error.isEmpty())
            m_error = QString::fromLatin1(text);
        return std::nullopt;
    }

    // Also usable at the end of the text, where the remainder is empty and no non-empty prefix
    // matches.
    bool startsWith(std::string_view prefix) const { return m_text.substr(m_pos).starts_with(prefix); }

    void skipSpace()
    {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
    }

    // Moves past the next terminator; false when there is none.
    bool skipPast(std::string_view terminator)
    {
        const size_t at = m_text.find(terminator, m_pos);
        if (at == std::string_view::npos)
            return false;
        m_pos = at + terminator.size();
        return true;
    }

    // Blanks, comments and processing instructions.
    bool misc()
    {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                m_pos += 4;
                if (!skipPast("-->"))
                    return fail("property list: unterminated comment"), false;
            } else if (startsWith("<?")) {
                m_pos += 2;
                if (!skipPast("?>"))
                    return fail("property list: unterminated processing instruction"), false;
            } else {
                return true;
            }
        }
    }

    // <?xml version="1.0" encoding="UTF-8"?>: only UTF-8 is read.
    bool declaration()
    {
        const size_t end = m_text.find("?>", m_pos);
        if (end == std::string_view::npos)
            return fail("property list: unterminated XML declaration"), false;
        // The view begins at "<?xml" and ends before "?>", so the searches below can't run on into
        // the document. A declaration that names no encoding is accepted, as the text has already
        // passed the UTF-8 check.
        const std::string_view decl = m_text.substr(m_pos, end - m_pos);
        const size_t at = decl.find("encoding");
        if (at != std::string_view::npos) {
            size_t i = at + 8;
            while (i < decl.size() && isSpace(decl[i]))
                ++i;
            if (i < decl.size() && decl[i] == '=')
                ++i;
            while (i < decl.size() && isSpace(decl[i]))
                ++i;
            const char quote = i < decl.size() ? decl[i] : '\0';
            const size_t close = quote == '"' || quote == '\'' ? decl.find(quote, i + 1) : std::string_view::npos;
            if (close == std::string_view::npos)
                return fail("property list: bad XML declaration"), false;
            // Takes what stands between the quotes. The closing one has to be the same character
            // as the opening one.
            const std::string_view encoding = decl.substr(i + 1, close - i - 1);
            if (!equalsIgnoringCase(encoding, "utf-8"))
                return fail("property list: not UTF-8 text"), false;
        }
        m_pos = end + 2;
        return true;
    }

    // <!DOCTYPE plist PUBLIC "..." "...">, without an internal subset.
    bool doctype()
    {
        m_pos += 9;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '>') {
                ++m_pos;
                return true;
            }
            // Refusing an internal subset means a document can't declare entities of its own, so
            // reference() needs to know just the five predefined names.
            if (c == '[' || c == '<')
                return fail("property list: a document type with declarations"), false;
            // Jumps over a quoted identifier, so that a '>' inside it does not end the document
            // type. The step below then passes the closing quote.
            if (c == '"' || c == '\'') {
                const size_t close = m_text.find(c, m_pos + 1);
                if (close == std::string_view::npos)
                    break;
                m_pos = close;
            }
            ++m_pos;
        }
        return fail("property list: unterminated document type"), false;
    }

    // Returns an empty view and does not move when no name starts here; callers treat that as an
    // error. The view points into the document, so names in a Tag stay valid while the parser
    // moves on.
    std::string_view name()
    {
        const size_t start = m_pos;
        if (m_pos < m_text.size() && isNameStart(m_text[m_pos])) {
            while (m_pos < m_text.size() && isNameChar(m_text[m_pos]))
                ++m_pos;
        }
        return m_text.substr(start, m_pos - start);
    }

    // A start, end or empty-element tag at the current position. Attributes
    // are checked for form and otherwise ignored.
    std::optional<Tag> tag()
    {
        if (!startsWith("<"))
            return fail(m_pos < m_text.size() ? "property list: text where an element belongs"
                                              : "property list: cut short");
        ++m_pos;
        Tag t;
        if (startsWith("/")) {
            t.end = true;
            ++m_pos;
        }
        t.name = name();
        if (t.name.empty())
            return fail("property list: bad element");
        for (;;) {
            // Remembered to see whether a blank came before the next attribute: a="1"b="2" is
            // refused because skipSpace() did not move.
            const size_t before = m_pos;
            skipSpace();
            if (startsWith(">")) {
                ++m_pos;
                return t;
            }
            if (startsWith("/>") && !t.end) {
                m_pos += 2;
                t.empty = true;
                return t;
            }
            // An end tag may hold blanks after its name but no attributes. The call to name() also
            // consumes the attribute's name, which is why it comes last in the test.
            if (t.end || m_pos == before || name().empty())
                return fail("property list: bad element");
            skipSpace();
            if (!startsWith("="))
                return fail("property list: bad attribute");
            ++m_pos;
            skipSpace();
            const char quote = m_pos < m_text.size() ? m_text[m_pos] : '\0';
            const size_t close = quote == '"' || quote == '\'' ? m_text.find(quote, m_pos + 1) : std::string_view::npos;
            // XML forbids a '<' inside an attribute value. A '>' is allowed, and is passed because
            // the search runs to the quote.
            if (close == std::string_view::npos
                || m_text.substr(m_pos + 1, close - m_pos - 1).find('<') != std::string_view::npos)
                return fail("property list: bad attribute");
            m_pos = close + 1;
        }
    }

    // Expects m_pos on the '&', appends the character meant in UTF-8 and moves past the ';'.
    bool reference(QByteArray &out)
    {
        const size_t semicolon = m_text.find(';', m_pos);
        // The limit keeps a stray '&' from pairing with a semicolon far away, while leaving room
        // for a reference such as &#x10FFFF;.
        if (semicolon == std::string_view::npos || semicolon - m_pos > 12)
            return fail("property list: bad character reference"), false;
        const std::string_view ref = m_text.substr(m_pos + 1, semicolon - m_pos - 1);
        m_pos = semicolon + 1;
        if (ref == "lt")
            out.append('<');
        else if (ref == "gt")
            out.append('>');
        else if (ref == "amp")
            out.append('&');
        else if (ref == "quot")
            out.append('"');
        else if (ref == "apos")
            out.append('\'');
        else if (ref.size() >= 2 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            quint32 cp = 0;
            // For "#x41" the digits are "41", read in base 16 as 65, the letter A. cp is unsigned,
            // so from_chars accepts no minus sign. The tests after it refuse trailing characters,
            // zero, surrogates and values beyond Unicode.
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || cp == 0 || cp > 0x10FFFF
                || (cp >= 0xD800 && cp <= 0xDFFF))
                return fail("property list: bad character reference"), false;
            appendUtf8(out, char32_t(cp));
        } else {
            return fail("property list: unknown entity"), false;
        }
        return true;
    }

    // The text of an element up to its end tag: character data, references,
    // CDATA sections; comments are skipped; no element inside.
    std::optional<QByteArray> text(std::string_view element)
    {
        QByteArray out;
        for (;;) {
            // Only '<' and '&' can end a run of plain text, so everything before them is copied in
            // one piece.
            const size_t stop = m_text.find_first_of("<&", m_pos);
            if (stop == std::string_view::npos)
                return fail("property list: cut short");
            out.append(m_text.data() + m_pos, qsizetype(stop - m_pos));
            m_pos = stop;
            if (m_text[m_pos] == '&') {
                if (!reference(out))
                    return std::nullopt;
            } else if (startsWith("<![CDATA[")) {
                const size_t start = m_pos + 9;
                if (!skipPast("]]>"))
                    return fail("property list: unterminated CDATA section");
                // skipPast() has moved beyond "]]>", hence the 3 taken off. The content is copied
                // as it stands, so "&lt;" inside a section stays four characters.
                out.append(m_text.data() + start, qsizetype(m_pos - 3 - start));
            } else if (startsWith("<!--") || startsWith("<?")) {
                // Only the comment itself: blanks after it belong to the text.
                const bool comment = startsWith("<!--");
                m_pos += comment ? 4 : 2;
                if (!skipPast(comment ? "-->" : "?>"))
                    return fail("property list: unterminated comment");
            } else {
                const auto close = tag();
                if (!close)
                    return std::nullopt;
                // Any start tag, or an end tag of another name, is an error here: the caller is
                // reading a leaf value or a key.
                if (!close->end || close->name != element)
                    return fail("property list: an element inside a text value");
                return out;
            }
        }
    }

    // Reads the rest of an element whose start tag has already been consumed, up to and including
    // its end tag. The outermost value has depth 0.
    std::optional<QVariant> value(const Tag &start, int depth)
    {
        // Bounds the recursion through dictionary() and array(), so a deeply nested document fails
        // with a message instead of exhausting the stack.
        if (depth > kPropertyListMaxDepth)
            return fail("property list nested too deeply");
        const std::string_view n = start.name;
        if (n == "dict")
            return dictionary(start, depth);
        if (n == "array")
            return array(start, depth);
        if (n == "key")
            return fail("property list: a key outside a dictionary");
        if (n != "true" && n != "false" && n != "string" && n != "data" && n != "integer" && n != "real" && n != "date")
            return fail("property list: unknown element");

        // Stays empty for <name/>, which is then treated like <name></name>: fine for a string,
        // data or a boolean, but an error for a number or a date.
        QByteArray content;
        if (!start.empty) {
            auto t = text(n);
            if (!t)
                return std::nullopt;
            content = std::move(*t);
        }
        const std::string_view view(content.constData(), size_t(content.size()));
        if (n == "true" || n == "false") {
            if (!trimmed(view).empty())
                return fail("property list: text in a boolean");
            return QVariant(n == "true");
        }
        // Text is not trimmed, so leading and trailing blanks and line breaks are part of the
        // value.
        if (n == "string")
            return QVariant(textOf(content));
        if (n == "data") {
            auto bytes = parseBase64(view);
            if (!bytes)
                return fail("property list: bad base64 data");
            return QVariant(*bytes);
        }
        if (n == "integer") {
            auto number = parseInteger(view);
            if (!number)
                return fail("property list: bad integer");
            // Already a QVariant holding either qint64 or quint64, so it is passed on unchanged.
            return number;
        }
        // A date becomes a plain double like a real, so the caller can't tell from the result
        // which element it was.
        auto number = n == "real" ? parseReal(view) : parseDate(view);
        if (!number)
            return fail(n == "real" ? "property list: bad real" : "property list: bad date");
        return QVariant(*number);
    }

    // Reads pairs of key and value until </dict>. Comments and blanks may stand between any two
    // tags.
    std::optional<QVariant> dictionary(const Tag &start, int depth)
    {
        QVariantMap map;
        if (start.empty)
            return QVariant(map);
        for (;;) {
            if (!misc())
                return std::nullopt;
            const auto keyTag = tag();
            if (!keyTag)
                return std::nullopt;
            if (keyTag->end) {
                if (keyTag->name != "dict")
                    return fail("property list: mismatched end tag");
                return QVariant(map);
            }
            if (keyTag->name != "key")
                return fail("property list: a value without a key");
            QString key;
            // <key/> is the empty key, which is accepted like any other.
            if (!keyTag->empty) {
                const auto keyText = text("key");
                if (!keyText)
                    return std::nullopt;
                key = textOf(*keyText);
            }
            // Refused because insert() would silently replace the earlier value. The test comes
            // before the value is read, so that value is not parsed in vain.
            if (map.contains(key))
                return fail("property list: a dictionary key appears twice");
            if (!misc())
                return std::nullopt;
            const auto valueTag = tag();
            if (!valueTag)
                return std::nullopt;
            // Catches both </dict> straight after a key and two keys in a row.
            if (valueTag->end || valueTag->name == "key")
                return fail("property list: a key without a value");
            auto item = value(*valueTag, depth + 1);
            if (!item)
                return std::nullopt;
            map.insert(key, std::move(*item));
        }
    }

    std::optional<QVariant> array(const Tag &start, int depth)
    {
        QVariantList list;
        if (start.empty)
            return QVariant(list);
        for (;;) {
            if (!misc())
                return std::nullopt;
            const auto itemTag = tag();
            if (!itemTag)
                return std::nullopt;
            // Reached at once for <array></array>, giving an empty list just as <array/> does.
            if (itemTag->end) {
                if (itemTag->name != "array")
                    return fail("property list: mismatched end tag");
                return QVariant(list);
            }
            auto item = value(*itemTag, depth + 1);
            if (!item)
                return std::nullopt;
            list.append(std::move(*item));
        }
    }

    std::string_view m_text;
    size_t m_pos = 0;
    QString m_error;
};

} // namespace

// The error text is written only on failure and only when a pointer is given; after success it
// keeps its old content. The result holds its own copies of texts and data, so the input need not
// outlive it.
std::optional<QVariant> xmlPropertyListFromData(const QByteArray &data, QString *error)
{
    Reader reader(data);
    std::optional<QVariant> value = reader.read();
    if (!value && error)
        *error = reader.error();
    return value;
}

} // namespace platform
