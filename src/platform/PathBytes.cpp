#include "platform/PathBytes.h"

#include "platform/Utf8.h"

#include <string_view>

namespace platform {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(char16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at s[i], or 0 when there is none.
qsizetype validSequenceAt(const unsigned char *s, qsizetype n, qsizetype i, char32_t &cp)
{
    const unsigned char c = s[i];
    qsizetype extra;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        min = 0x80;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        min = 0x800;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        min = 0x10000;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + extra >= n) // cut short
        return 0;
    for (qsizetype k = 1; k <= extra; ++k) {
        const unsigned char cc = s[i + k];
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return extra + 1;
}

// Walks path: a character (one unit or a surrogate pair) to text(piece),
// an escaped byte to escaped(byte). The low half of a pair is never an escape.
template<class Text, class Escaped>
void walk(QStringView path, const Text &text, const Escaped &escaped)
{
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = path[i].unicode();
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
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        if (s[i] < 0x80) {
            out.append(QChar(char16_t(s[i])));
            ++i;
            continue;
        }
        char32_t cp = 0;
        if (const qsizetype length = validSequenceAt(s, n, i, cp)) {
            if (cp >= 0x10000) {
                out.append(QChar(QChar::highSurrogate(cp)));
                out.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                out.append(QChar(char16_t(cp)));
            }
            i += length;
            continue;
        }
        out.append(QChar(char16_t(kEscapeBase + s[i])));
        ++i;
    }
    return out;
}

QByteArray bytesOfPath(QStringView path)
{
    if (!hasEscapedBytes(path))
        return path.toUtf8();
    QByteArray out;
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
            if (piece == QLatin1String("\\") || piece == QLatin1String("'"))
                quoted += QLatin1Char('\\');
            quoted += piece;
        },
        [&](uchar byte) { quoted += hexEscape(byte); });
    return quoted + QLatin1Char('\'');
}

} // namespace platform
