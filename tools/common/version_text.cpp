/*
 * Puts the caller's program name and the version macro before fixed licence lines, and returns the
 * whole as one string that ends with a newline.
 */
#include "common/version_text.h"

namespace cesort::tools {

std::string versionText(std::string_view programName) {
  return std::string(programName) + " (ce-sort) " + CE_SORT_VERSION +
         "\n"
         "Copyright (C) 2026 The ce-sort authors.\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace cesort::tools
