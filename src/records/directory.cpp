/*
 * Turns operations on names into file system calls and keeps created_, the list of names this run
 * made. Opened handles go straight to openFiles_, which owns them from then on. The list is
 * changed only after the system has done its part, and the memory an entry needs is set aside
 * beforehand, so the list matches the directory even when a step fails.
 */
#include "records/directory.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/run_failure.h"
#include "records/failure_codes.h"

namespace cesort::records {

using platform::FileOperation;

// A file that this call makes is not entered in created_, unlike one made by create.
BufferedFile& Directory::open(std::string_view name) {
  const std::string fileName(name);
  return openFiles_.adopt(
      systemCall(FileOperation::Open, [&] { return fileSystem_.openOrCreate(fileName); }), name);
}

BufferedFile& Directory::create(std::string_view name) {
  const std::string fileName(name);
  // Comes before the file is made: if memory runs out here, nothing stands on the disk yet that
  // would go unlisted.
  std::string noted = roomToNote(name);
  const platform::FileHandle handle = systemCall(FileOperation::Create, [&] {
    try {
      return fileSystem_.createEmpty(fileName);
    } catch (const platform::AfterCreationFailure&) {
      // Made, then the look at it failed: the name is this run's all the same.
      note(std::move(noted));
      // Leaves through systemCall as a failure, so the second note below never runs with the
      // string already moved from.
      throw;
    }
  });
  note(std::move(noted));
  return openFiles_.adopt(handle, name);
}

std::string Directory::roomToNote(std::string_view name) {
  created_.reserve(created_.size() + 1);
  return std::string(name);
}

// A name is listed once, at its latest place: noting A in a list of A, B gives B, A.
void Directory::note(std::string&& name) noexcept {
  // Erasing moves strings, and the room for one more is there: nothing here
  // can fail once the name stands.
  forget(name);
  created_.push_back(std::move(name));
}

void Directory::forget(std::string_view name) noexcept { std::erase(created_, name); }

BufferedFile* Directory::openExisting(std::string_view name) {
  const std::string fileName(name);
  const std::optional<platform::FileHandle> handle =
      systemCall(FileOperation::OpenExisting, [&] { return fileSystem_.openExisting(fileName); });
  if (!handle) return nullptr;
  return &openFiles_.adopt(*handle, name);
}

std::optional<platform::FileStatus> Directory::statusOf(std::string_view name) {
  const std::string fileName(name);
  return systemCall(FileOperation::Status, [&] { return fileSystem_.statusOf(fileName); });
}

bool Directory::belongsWith(std::string_view name, const platform::FileStatus& file,
                            std::string_view databaseName,
                            const platform::FileStatus& database) const noexcept {
  try {
    return fileSystem_.belongsWith(std::string(name), file, std::string(databaseName), database);
  } catch (...) {
    // No memory for the names: nothing is taken to belong.
    return false;
  }
}

std::optional<std::string> Directory::nameInOtherCase(std::string_view name) const noexcept {
  try {
    return fileSystem_.nameInOtherCase(std::string(name));
  } catch (...) {
    // No memory for the name: nothing listed.
    return std::nullopt;
  }
}

void Directory::remove(std::string_view name) {
  const std::string fileName(name);
  systemCall(FileOperation::Remove, [&] { fileSystem_.remove(fileName); });
  // Reached only when the removal succeeded; after a failure the name stays listed, as the file
  // may still stand.
  forget(name);
}

void Directory::replace(std::string_view from, std::string_view to) {
  const std::string source(from);
  const std::string target(to);
  systemCall(FileOperation::Replace, [&] { fileSystem_.replace(source, target); });
  // Only the source leaves the list. The target is not entered, so the renamed file does not count
  // as made by this run unless its new name was listed already.
  forget(from);
}

void Directory::checkReplaceable(std::string_view name) {
  const std::string fileName(name);
  // Asks only about renaming over the file; whether the user may take the name out of the
  // directory is asked by replacementRefusal.
  if (const int refusal = fileSystem_.replaceRefusal(fileName); refusal != 0) {
    throw base::RunFailure(failureCodeFor(platform::FileOperation::Replace),
                           fileName + " cannot be replaced now (" + std::strerror(refusal) +
                               "): it is read-only, or another program holds it open");
  }
}

int Directory::replacementRefusal(std::string_view name) const noexcept {
  try {
    const std::string fileName(name);
    // The first refusal found is the one returned, so the second question is put only when the
    // name could be removed.
    if (const int refusal = fileSystem_.removalRefusal(fileName); refusal != 0) return refusal;
    return fileSystem_.replaceRefusal(fileName);
  } catch (...) {
    // No memory for the name: refused.
    return ENOMEM;
  }
}

int Directory::removalRefusal(std::string_view name) const noexcept {
  try {
    return fileSystem_.removalRefusal(std::string(name));
  } catch (...) {
    // No memory for the name: refused.
    return ENOMEM;
  }
}

bool Directory::link(std::string_view from, std::string_view to) {
  const std::string source(from);
  const std::string target(to);
  std::string noted = roomToNote(to);
  // Calls the file system without systemCall, because the error number must be seen before it is
  // decided whether this is a failure at all.
  try {
    fileSystem_.link(source, target);
    note(std::move(noted));
    return true;
  } catch (const std::system_error& error) {
    switch (platform::errnoOf(error)) {
      // These mean that no hard link can be had here, for instance EXDEV for two different file
      // systems or EMLINK for a file with too many links. The caller gets false and nothing is
      // noted. Others, such as EEXIST, raise.
      case EPERM:
      case EOPNOTSUPP:
      case EXDEV:
      case EMLINK:
      case ENOSYS:
        return false;
      default:
        throw base::RunFailure(failureCodeFor(FileOperation::Link), error.what());
    }
  }
}

void Directory::sync() {
  systemCall(FileOperation::SyncDirectory, [&] { fileSystem_.syncDirectory(); });
}

}  // namespace cesort::records
