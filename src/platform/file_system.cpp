#include "platform/file_system.h"

namespace cesort::platform {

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
  }
  return "use";
}

}  // namespace cesort::platform
