// The answer of a companion program to --version: its name, the package and
// the version on the first line, then the copyright and the licence.
#pragma once

#include <string>
#include <string_view>

namespace cesort::tools {

// "ce-mkdb (ce-sort) 1.0.0", the copyright holder and the licence, each line
// ending with a newline.
std::string versionText(std::string_view programName);

}  // namespace cesort::tools
