// Directory: the operations on the names of the database directory.
//
// Opening, creating, looking up, removing, renaming and linking files by
// name and the flush of the directory itself, each
// raising RunFailure with the code of its operation (failure_codes.h). Files
// it opens go to the run's OpenFiles, which closes them. Names are the fixed
// names of base/file_names.h; nothing here follows a symbolic link or opens
// anything but a regular file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "records/buffered_file.h"
#include "records/open_files.h"

namespace cesort::records {

class Directory {
 public:
  Directory(platform::FileSystem& fileSystem, OpenFiles& openFiles)
      : fileSystem_(fileSystem), openFiles_(openFiles) {}

  // The registry the files opened here go to.
  OpenFiles& openFiles() const noexcept { return openFiles_; }

  // Opens the named regular file for reading and writing. A missing file is
  // created with length 0 and stays on disk, empty, even if nothing is
  // written to it; an existing one keeps its content. Failure: OpenFailed,
  // also when the name stands for a link, a FIFO, a device, a socket or a
  // directory.
  BufferedFile& open(std::string_view name);

  // As open, but the file is made new and empty: whatever stood under the
  // name is removed first, a link itself; a directory there is OpenFailed.
  // The name counts as this run's (createdNames) from the moment it is
  // made, also when the look at the new file then fails.
  BufferedFile& create(std::string_view name);

  // Opens an existing file for reading only; null when there is none.
  // Failure: OpenFailed.
  BufferedFile* openExisting(std::string_view name);

  // The status of whatever the name names now, none when nothing. Failure:
  // ReadFailed.
  std::optional<platform::FileStatus> statusOf(std::string_view name);

  // A name in the directory that differs from name only in letter case
  // (platform::FileSystem::nameInOtherCase); none when there is none or the
  // directory cannot be listed. Never fails.
  std::optional<std::string> nameInOtherCase(std::string_view name) const noexcept;

  // Removes the named file, which is not open. A name that names no file is
  // passed over. Failure: DeleteFailed.
  void remove(std::string_view name);

  // Puts the closed file `from` in place of the closed file `to` in one atomic
  // step (a rename). Failure: ReplaceFailed.
  void replace(std::string_view from, std::string_view to);

  // Whether the file of that name can be replaced now: on Windows a
  // read-only file, or one another program holds open, is not renamed over.
  // Failure: ReplaceFailed, naming it.
  void checkReplaceable(std::string_view name);

  // The errno value a rename over the name would be refused with now, 0
  // when none: the user may not take the name out of the directory
  // (platform::FileAccess::removalRefusal: a sticky directory's, an immutable
  // or append-only file), or another program holds the file open so that it
  // cannot be renamed over (platform::FileSystem::replaceRefusal). Asks;
  // never fails.
  int replacementRefusal(std::string_view name) const noexcept;

  // The errno value a removal of the name would be refused with now, 0 when
  // none (platform::FileAccess::removalRefusal). Asks; never fails.
  int removalRefusal(std::string_view name) const noexcept;

  // Gives the closed file `from` the second name `to`, a hard link. Returns
  // false, doing nothing, where the file system has no hard links. Failure:
  // OpenFailed.
  bool link(std::string_view from, std::string_view to);

  // Flushes the directory to the disk, so that the files created, replaced
  // and removed so far stay so. Failure: CloseFailed.
  void sync();

  // The names this run made with create or link that still stand: not
  // removed or renamed away since, in the order they were made; each from
  // the moment the system made it, whatever failed after. The failure trap
  // removes them (and the leftovers of earlier runs it may, failure_trap.h).
  const std::vector<std::string>& createdNames() const noexcept { return created_; }

  // Whether the files keep their inode numbers across a remount (see
  // platform::FileSystem).
  bool keepsFileIdentities() const noexcept { return fileSystem_.keepsFileIdentities(); }

  // Whether the file under name, of status file, belongs with the database
  // file under databaseName, of status database: owned as it is or by the
  // run's user, and writable by no one who may not write it
  // (platform::FileSystem::belongsWith). Never fails.
  bool belongsWith(std::string_view name, const platform::FileStatus& file,
                   std::string_view databaseName,
                   const platform::FileStatus& database) const noexcept;

 private:
  // The name to note once it is made, with room for it in the list made
  // first, so that noting it cannot fail after.
  std::string roomToNote(std::string_view name);
  void note(std::string&& name) noexcept;
  void forget(std::string_view name) noexcept;

  platform::FileSystem& fileSystem_;
  OpenFiles& openFiles_;
  std::vector<std::string> created_;
};

}  // namespace cesort::records
