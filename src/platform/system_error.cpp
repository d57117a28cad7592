/*
 * Builds the text and code of platform errors. operationName turns an operation into a verb
 * phrase, and systemError sets such a phrase before a name and attaches the errno value in the
 * generic category.
 */
#include "platform/system_error.h"

#include <string>

namespace cesort::platform {

// With "open", "a" and ENOENT the message starts "failed to open a", and errnoOf gives ENOENT back
// from the code.
std::system_error systemError(std::string_view verb, std::string_view name, int error) {
  // std::system_error appends ": " and the errno value's text.
  return {std::error_code(error, std::generic_category()),
          "failed to " + std::string(verb) + " " + std::string(name)};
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
    case FileOperation::OpenExisting:
      // The same verb as for Open, so the text alone does not tell the two operations apart.
      return "open";
    case FileOperation::Status:
      // The phrases must read well directly before a name, hence the trailing "of" in several of
      // them.
      return "examine";
    case FileOperation::ChangeMode:
      return "change the mode of";
    case FileOperation::ChangeOwner:
      return "change the owner of";
    case FileOperation::ChangeAccess:
      return "change the access of";
    case FileOperation::Lock:
      return "lock";
    case FileOperation::Link:
      return "link";
    case FileOperation::ReadAhead:
      return "read ahead";
    case FileOperation::FindData:
      return "find the data of";
    case FileOperation::SetLength:
      return "set the length of";
    case FileOperation::List:
      return "list";
  }
  // Reached only by a value that matches no case. The switch has no default, which lets a compiler
  // warn when a new operation lacks its verb.
  return "use";
}

}  // namespace cesort::platform
