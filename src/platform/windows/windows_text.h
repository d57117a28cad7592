// UTF-8, as the program keeps every name and text, and UTF-16, as the
// Windows API takes them: converted at the edge of the Windows layer.
#pragma once

#include <string>
#include <string_view>

namespace cesort::platform {

// The UTF-16 of the UTF-8 text; an invalid byte sequence becomes U+FFFD.
std::wstring wideText(std::string_view text);

// The UTF-8 of the UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string utf8Text(std::wstring_view text);

}  // namespace cesort::platform
