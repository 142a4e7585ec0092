#pragma once

#include <string_view>

namespace platform {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// NUL bytes are valid here; callers that must refuse them check separately.
bool isValidUtf8(std::string_view text);

} // namespace platform
