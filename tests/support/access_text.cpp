/*
 * Turns a compact text of access entries into a PosixAccess and back, so that test cases and
 * failure messages share one notation. Parsing splits the text at commas, gathers the unnamed
 * entries in optionals and builds the mode only once all are read, since the group bits depend on
 * whether a mask was given. Writing undoes that step, and PrintTo hands the resulting text to
 * gtest.
 */
#include "support/access_text.h"

#include <charconv>
#include <optional>
#include <stdexcept>

namespace cesort::testing {

namespace {

using platform::AclEntry;
using platform::PosixAccess;

// Ors the letters together, so order and repeats do not matter and an empty text gives 0; "rw-"
// gives 6. The whole entry is passed only for the message of the exception.
unsigned permOf(std::string_view text, std::string_view entry) {
  unsigned perm = 0;
  for (const char letter : text) {
    switch (letter) {
      case 'r':
        perm |= 04;
        break;
      case 'w':
        perm |= 02;
        break;
      case 'x':
        perm |= 01;
        break;
      case '-':
        break;
      default:
        throw std::invalid_argument("no permissions: " + std::string(entry));
    }
  }
  return perm;
}

std::string permText(unsigned perm) {
  return {(perm & 04) != 0 ? 'r' : '-', (perm & 02) != 0 ? 'w' : '-', (perm & 01) != 0 ? 'x' : '-'};
}

}  // namespace

PosixAccess accessWith(std::uint32_t owner, std::uint32_t group, std::string_view entries) {
  PosixAccess access;
  access.owner = owner;
  access.group = group;
  std::optional<unsigned> user;
  std::optional<unsigned> groupObject;
  std::optional<unsigned> mask;
  std::optional<unsigned> others;
  while (!entries.empty()) {
    const std::size_t comma = entries.find(',');
    const std::string_view entry = entries.substr(0, comma);
    // Without a comma the rest becomes empty, which ends the loop.
    entries = comma == std::string_view::npos ? std::string_view() : entries.substr(comma + 1);
    const std::size_t first = entry.find(':');
    // A missing first colon carries npos into second, so the one test below catches both cases.
    const std::size_t second = first == std::string_view::npos ? first : entry.find(':', first + 1);
    if (second == std::string_view::npos) {
      throw std::invalid_argument("no entry: " + std::string(entry));
    }
    const std::string_view tag = entry.substr(0, first);
    const std::string_view id = entry.substr(first + 1, second - first - 1);
    const unsigned perm = permOf(entry.substr(second + 1), entry);
    if (!id.empty()) {
      std::uint32_t number = 0;
      const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
      // The number must fill the whole id, so "10x" is refused, as is one too large for 32 bits;
      // only u and g can carry an id.
      if (error != std::errc() || end != id.data() + id.size() || (tag != "u" && tag != "g")) {
        throw std::invalid_argument("no named entry: " + std::string(entry));
      }
      access.named.push_back(
          {tag == "u" ? AclEntry::Kind::User : AclEntry::Kind::Group, number, perm});
      continue;
    }
    std::optional<unsigned>* slot = tag == "u"   ? &user
                                    : tag == "g" ? &groupObject
                                    : tag == "m" ? &mask
                                    : tag == "o" ? &others
                                                 : nullptr;
    if (slot == nullptr || slot->has_value()) {
      throw std::invalid_argument("no entry or one given twice: " + std::string(entry));
    }
    *slot = perm;
  }
  if (!user || !groupObject || !others) throw std::invalid_argument("u::, g:: or o:: missing");
  if (!mask && !access.named.empty()) throw std::invalid_argument("named entries without m::");
  // With a mask, the group bits of the mode hold the mask and g:: is kept apart in groupObject:
  // u::rw,g::r,m::rw,o::r gives mode 0664 and groupObject 4. Without one, g:: itself fills those
  // bits.
  access.mode = *user << 6 | mask.value_or(*groupObject) << 3 | *others;
  if (mask) access.groupObject = groupObject;
  return access;
}

std::string accessText(const PosixAccess& access) {
  const unsigned groupBits = (access.mode >> 3) & 07;
  std::string text = std::to_string(access.owner) + ":" + std::to_string(access.group) +
                     " u::" + permText(access.mode >> 6 & 07);
  const auto named = [&](AclEntry::Kind kind, const char* tag) {
    for (const AclEntry& entry : access.named) {
      if (entry.kind == kind) {
        text +=
            std::string(",") + tag + ":" + std::to_string(entry.id) + ":" + permText(entry.perm);
      }
    }
  };
  named(AclEntry::Kind::User, "u");
  text += ",g::" + permText(access.groupObject.value_or(groupBits));
  named(AclEntry::Kind::Group, "g");
  if (access.groupObject) text += ",m::" + permText(groupBits);
  text += ",o::" + permText(access.mode & 07);
  // A mode of 02755 adds " +02000"; accessWith does not take this suffix and throws on it.
  if ((access.mode & 07000) != 0) text += " +0" + std::to_string(access.mode >> 9 & 07) + "000";
  return text;
}

}  // namespace cesort::testing

namespace cesort::platform {

void PrintTo(const PosixAccess& access, std::ostream* out) { *out << testing::accessText(access); }

}  // namespace cesort::platform
