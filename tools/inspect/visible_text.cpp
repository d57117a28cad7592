#include "inspect/visible_text.h"

#include <cstdint>
#include <optional>

namespace cesort::tools {
namespace {

struct Character {
  char32_t codePoint;
  std::size_t length;
};

// The well-formed UTF-8 character at the start of bytes: no overlong form, no
// surrogate, nothing past U+10FFFF.
std::optional<Character> characterAt(std::string_view bytes) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byteAt(0);
  if (lead < 0x80) return Character{lead, 1};
  // The lead byte gives the length, its own bits of the code point, and the
  // smallest code point that needs that length.
  struct Form {
    unsigned char first, last;
    std::size_t length;
    unsigned bits;
    char32_t smallest;
  };
  static constexpr Form Forms[] = {
      {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};
  const Form* form = nullptr;
  for (const Form& candidate : Forms) {
    if (lead >= candidate.first && lead <= candidate.last) form = &candidate;
  }
  if (form == nullptr) return std::nullopt;
  const std::size_t length = form->length;
  const char32_t smallest = form->smallest;
  char32_t codePoint = lead & form->bits;
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byteAt(i) & 0xC0u) != 0x80u) return std::nullopt;
    codePoint = (codePoint << 6) | (byteAt(i) & 0x3Fu);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF) return std::nullopt;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return std::nullopt;
  return Character{codePoint, length};
}

bool validUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::optional<Character> character = characterAt(bytes);
    if (!character) return false;
    bytes.remove_prefix(character->length);
  }
  return true;
}

// A character beyond ASCII that a terminal shows as a mark of its own: not a
// control (U+0080 to U+009F), not one of the invisible format characters
// (soft hyphen, zero-width and direction marks, line and paragraph
// separators, word joiners, the byte order mark).
bool printsAsItself(char32_t codePoint) {
  if (codePoint < 0xA0 || codePoint == 0xAD) return false;
  if (codePoint >= 0x200B && codePoint <= 0x200F) return false;
  if (codePoint >= 0x2028 && codePoint <= 0x202E) return false;
  if (codePoint >= 0x2060 && codePoint <= 0x206F) return false;
  return codePoint != 0xFEFF;
}

std::string shown(std::string_view bytes, bool lettersAsText) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  const bool asText = lettersAsText && validUtf8(bytes);
  std::string text;
  bool afterEscape = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F && !(byte == '{' && afterEscape)) {
      if (byte == '\\' || byte == '"') text += '\\';
      text += static_cast<char>(byte);
      afterEscape = false;
      ++i;
      continue;
    }
    if (asText && byte >= 0x80) {
      const Character character = *characterAt(bytes.substr(i));
      if (printsAsItself(character.codePoint)) {
        text += bytes.substr(i, character.length);
        afterEscape = false;
        i += character.length;
        continue;
      }
    }
    std::size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    if (byte == '{' || run < 4) run = 1;
    text += "\\x";
    text += Hex[byte >> 4];
    text += Hex[byte & 0xF];
    if (run > 1) text += "{" + std::to_string(run) + "}";
    afterEscape = true;
    i += run;
  }
  return text;
}

}  // namespace

std::string visibleBytes(std::string_view bytes) { return shown(bytes, false); }

std::string visibleText(std::string_view bytes) { return shown(bytes, true); }

std::size_t shownWidth(std::string_view shown) {
  std::size_t width = 0;
  for (char byte : shown) {
    if ((static_cast<unsigned char>(byte) & 0xC0u) != 0x80u) ++width;
  }
  return width;
}

}  // namespace cesort::tools
