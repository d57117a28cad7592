// The lines every program prints after its name and version for --version:
// the copyright holder and the licence, in the form GNU programs use.
#pragma once

#include <string_view>

namespace cesort::testing {

inline constexpr std::string_view CopyrightNotice =
    "Copyright (C) 2026 The ce-sort authors.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace cesort::testing
