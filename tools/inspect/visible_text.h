// How ce-inspect shows the bytes of a record, so that nothing in them is
// hidden or mistaken for something else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cesort::tools {

// The bytes with every one outside printable ASCII shown as \xHH (hex), a
// run of four or more equal such bytes as \xHH{count}, a backslash as \\ and a
// double quote as \". A '{' right after an escape is shown as \x7B, so the
// text reads back to the bytes without doubt.
std::string visibleBytes(std::string_view bytes);

// As visibleBytes, except that bytes which are valid UTF-8 throughout show
// their letters beyond ASCII as themselves: "\xC3\x89clat" shows as "Éclat".
// Characters that do not print (controls, format characters such as the
// direction marks) are still escaped, byte by byte.
std::string visibleText(std::string_view bytes);

// The columns a shown text takes on a terminal: one per character.
std::size_t shownWidth(std::string_view shown);

}  // namespace cesort::tools
