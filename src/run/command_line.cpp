#include "run/command_line.h"

namespace cesort::run {

Request parseCommandLine(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return Request::Run;
  if (arguments.size() == 1) {
    if (arguments[0] == "--help") return Request::Help;
    if (arguments[0] == "--version") return Request::Version;
  }
  return Request::Usage;
}

std::string usageText() {
  return "Usage: ce-sort\n"
         "Puts the review database in the current directory in ascending title order:\n"
         "REVIEW.CED, INDEX.CED and TITLE.CED are rewritten in title order without the\n"
         "reviews whose title is blank, and LATEST.CED is re-pointed at the new record\n"
         "numbers. A database already in order is left untouched. A failure appends one\n"
         "line to CE-SORT.ERR and the program exits with status 1.\n"
         "\n"
         "  --help     show this text\n"
         "  --version  show the version\n";
}

std::string versionText() { return std::string("ce-sort ") + CE_SORT_VERSION + '\n'; }

}  // namespace cesort::run
