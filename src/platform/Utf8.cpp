/*
 * Decodes one UTF-8 sequence at a time and checks whole texts by stepping over them sequence by
 * sequence, after a fast pass over the leading ASCII.
 */
#include "platform/Utf8.h"

#include <QtGlobal>

#include <cstring>

namespace platform {

std::size_t validUtf8SequenceAt(std::string_view text, std::size_t at, char32_t *codePoint)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    const unsigned char c = s[at];
    if (c < 0x80) {
        *codePoint = c;
        return 1;
    }
    size_t extra;
    char32_t min;
    char32_t cp;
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
    // The last byte needed sits at at + extra: a three-byte form at 2 in a text of size 4 would
    // need index 4.
    if (at + extra >= n) // cut short
        return 0;
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned char cc = s[at + k];
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // C0 80 decodes to 0, below the 0x80 minimum of its length, so it is refused as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *codePoint = cp;
    return extra + 1;
}

bool isValidUtf8(std::string_view text)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    // Paths and hashes are mostly ASCII: eight bytes at a time while they are.
    while (i + 8 <= n) {
        // memcpy reads the word without needing s + i to be aligned.
        quint64 word;
        std::memcpy(&word, s + i, 8);
        // A set top bit marks a non-ASCII byte; the loop below takes over from this block to the
        // end.
        if (word & 0x8080808080808080ull)
            break;
        i += 8;
    }
    while (i < n) {
        char32_t cp;
        const size_t length = validUtf8SequenceAt(text, i, &cp);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace platform
