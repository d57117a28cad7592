/*
 * Gives each file operation the verb used in error texts, and tells whether two names differ only
 * in ASCII letter case. The functions are pure, share no state and may be called in any order.
 */
#include "platform/file_system.h"

namespace cesort::platform {

namespace {

// Bytes outside A to Z, those of UTF-8 letters included, pass through unchanged, whatever the
// locale.
constexpr char lowerAscii(char letter) noexcept {
  return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

}  // namespace

bool differOnlyInCase(std::string_view one, std::string_view other) noexcept {
  // Equal lengths let the loop index both names by the size of one. "Data" and "data" give true,
  // "data" and "data" false.
  if (one.size() != other.size() || one == other) return false;
  for (std::size_t at = 0; at < one.size(); ++at) {
    if (lowerAscii(one[at]) != lowerAscii(other[at])) return false;
  }
  return true;
}

const char* operationName(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open:
      return "open";
    case FileOperation::Create:
      return "create";
    case FileOperation::Read:
      return "read";
    case FileOperation::Write:
      return "write";
    case FileOperation::Size:
      return "size";
    case FileOperation::Sync:
      return "sync";
    case FileOperation::Close:
      return "close";
    case FileOperation::Remove:
      return "remove";
    case FileOperation::Replace:
      return "replace";
    case FileOperation::SyncDirectory:
      return "sync directory";
    // Shares its verb with Open, so the text alone does not tell the two apart.
    case FileOperation::OpenExisting:
      return "open";
    case FileOperation::Status:
      return "examine";
    case FileOperation::ChangeMode:
      return "change the mode of";
    case FileOperation::ChangeOwner:
      return "change the owner of";
    case FileOperation::Lock:
      return "lock";
    case FileOperation::Link:
      return "link";
    case FileOperation::ReadAhead:
      return "read ahead";
  }
  return "use";
}

}  // namespace cesort::platform
