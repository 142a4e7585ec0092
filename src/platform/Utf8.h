#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// NUL bytes are valid here; callers that must refuse them check separately.
bool isValidUtf8(std::string_view text);

// The length of the valid UTF-8 sequence that begins at text[at] (at < size),
// with its code point in codePoint; 0 when none begins there.
std::size_t validUtf8SequenceAt(std::string_view text, std::size_t at, char32_t *codePoint);

} // namespace platform
