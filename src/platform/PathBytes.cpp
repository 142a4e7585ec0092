/*
 * Converts paths between the bytes of the file system and a QString that can carry bytes which are
 * not UTF-8, and writes such paths for people and shells. pathFromBytes puts the escapes in; the
 * other functions find them through walk(), so they all agree on what an escape is. Paths without
 * escapes take a short way through plain Qt conversions.
 */
#include "platform/PathBytes.h"

#include "platform/Utf8.h"

#include <string_view>

namespace platform {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(char16_t unit)
{
    // Bytes below 0x80 are valid UTF-8 by themselves, so the range starts at 0x80.
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// Walks path: a character (one unit or a surrogate pair) to text(piece),
// an escaped byte to escaped(byte). The low half of a pair is never an escape.
template<class Text, class Escaped>
void walk(QStringView path, const Text &text, const Escaped &escaped)
{
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = path[i].unicode();
        // The pair has to be tested before the escape: U+1F480 is D83D DC80, and its second unit
        // alone would pass for byte 0x80.
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(path[i + 1].unicode())) {
            text(path.mid(i, 2));
            ++i;
        } else if (isEscape(unit)) {
            escaped(uchar(unit - kEscapeBase));
        } else {
            text(path.mid(i, 1));
        }
    }
}

QString hexEscape(uchar byte)
{
    return QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString pathFromBytes(QByteArrayView bytes)
{
    if (isValidUtf8(std::string_view(bytes.data(), size_t(bytes.size()))))
        return QString::fromUtf8(bytes);
    const std::string_view text(bytes.data(), size_t(bytes.size()));
    QString out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        // Length 0 means that no valid sequence starts here. Just one byte is then escaped and the
        // scan resumes at the next: 41 E9 42 becomes U+0041 U+DCE9 U+0042.
        if (const size_t length = validUtf8SequenceAt(text, i, &cp)) {
            if (cp >= 0x10000) {
                out.append(QChar(QChar::highSurrogate(cp)));
                out.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                out.append(QChar(char16_t(cp)));
            }
            i += length;
            continue;
        }
        out.append(QChar(char16_t(kEscapeBase + uchar(text[i]))));
        ++i;
    }
    return out;
}

QByteArray bytesOfPath(QStringView path)
{
    if (!hasEscapedBytes(path))
        return path.toUtf8();
    QByteArray out;
    // Three bytes per unit is the upper bound: a surrogate pair gives four bytes for two units, an
    // escape one.
    out.reserve(path.size() * 3);
    walk(
        path, [&](QStringView piece) { out += piece.toUtf8(); }, [&](uchar byte) { out.append(char(byte)); });
    return out;
}

bool hasEscapedBytes(QStringView path)
{
    bool found = false;
    walk(
        path, [](QStringView) {}, [&](uchar) { found = true; });
    return found;
}

QString displayedPath(QStringView path)
{
    // The result is for reading and can't be turned back: a name that really contains the four
    // characters \xE9 looks the same.
    if (!hasEscapedBytes(path))
        return path.toString();
    QString shown;
    shown.reserve(path.size() + 8);
    walk(
        path, [&](QStringView piece) { shown += piece; }, [&](uchar byte) { shown += hexEscape(byte); });
    return shown;
}

QString shellFormOfPath(QStringView path)
{
    if (!hasEscapedBytes(path))
        return path.toString();
    // Inside $'...' a backslash and a single quote are escaped; every other
    // character stands for itself.
    QString quoted = QStringLiteral("$'");
    walk(
        path,
        [&](QStringView piece) {
            // Unescaped, a backslash followed by n in a name would reach the shell as a newline,
            // and a quote would end the text early.
            if (piece == QLatin1String("\\") || piece == QLatin1String("'"))
                quoted += QLatin1Char('\\');
            quoted += piece;
        },
        [&](uchar byte) { quoted += hexEscape(byte); });
    return quoted + QLatin1Char('\'');
}

} // namespace platform
