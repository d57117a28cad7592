// The access of a file (platform/access_rules.h) written as getfacl writes
// its entries, so that a table of cases reads as the files it stands for:
// accessWith(1000, 100, "u::rw,u:1002:rw,g::r,m::rw,o::r"). Entries are
// separated by commas; each is u, g, m or o, a colon, a numeric id or
// nothing, a colon, and its permissions as r, w, x and - in any order.
// Without an m:: entry there is no ACL and no named entry may be given.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/access_rules.h"

namespace cesort::testing {

// The access of owner:group with those entries; text not of that form
// throws std::invalid_argument.
platform::PosixAccess accessWith(std::uint32_t owner, std::uint32_t group,
                                 std::string_view entries);

// The access as "owner:group entries", the entries as accessWith takes them
// (named entries in the order they are kept, each permission as getfacl
// writes it: "rw-"), and the set-id and sticky bits as " +04000" where any.
std::string accessText(const platform::PosixAccess& access);

}  // namespace cesort::testing

namespace cesort::platform {

// gtest shows an access so.
void PrintTo(const PosixAccess& access, std::ostream* out);

}  // namespace cesort::platform
