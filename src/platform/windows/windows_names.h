// The operations on the names of a Windows directory: removing, replacing
// and linking entries, flushing the directory, and the questions asked of
// names (whether a replace, a removal or a write would be refused, what the
// directory itself allows, a name in another letter case). Names are never
// followed (windows_directory); an operation that fails throws
// std::system_error of its operation with the errno value of the Windows
// error; a question never throws.
//
// remove sets the delete disposition with POSIX semantics, where the system
// has them, so the name goes at once as an unlink; elsewhere it goes with
// the file's last handle. replace is MoveFileExW(MOVEFILE_REPLACE_EXISTING
// | MOVEFILE_WRITE_THROUGH), tried again for up to 200 ms while another
// process has one of the files open without sharing its deletion. The
// directory's flush is FlushFileBuffers on a handle of it where Windows
// lets a directory be opened for writing; where it does not (and under
// Wine) nothing, the write-through renames standing for it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/windows/windows_directory.h"

namespace cesort::platform {

// Removes the entry under name itself (a reparse point goes, not what it
// names); a directory is refused (EISDIR). False when nothing has the name.
// Operation: Remove.
bool removeEntry(const WindowsDirectory& directory, const std::string& name);

// Gives up the name of the open entry (a handle with DELETE access) as
// removeEntry does; attributes are its own, of which a read-only attribute
// is cleared where the name can only go with the last handle. False, with
// GetLastError() telling why, when it stays.
bool removeOpenEntry(HANDLE entry, DWORD attributes);

// Puts the regular file from in place of the regular file to (which may be
// missing) in one step. Operation: Replace.
void replaceEntry(const WindowsDirectory& directory, const std::string& from,
                  const std::string& to);

// Gives the file from the second name to (CreateHardLinkW). Operation:
// Link.
void linkEntry(const WindowsDirectory& directory, const std::string& from, const std::string& to);

// Flushes the directory where Windows lets it be opened for writing.
// Operation: SyncDirectory.
void flushDirectory(const WindowsDirectory& directory);

// 0 when the file under name can be renamed over now (or nothing has the
// name); the errno value of the refusal: that of removalRefusalOf, and
// EACCES for a read-only file, which MoveFileEx does not rename over
// (though remove takes its name).
int replaceRefusalOf(const WindowsDirectory& directory, const std::string& name) noexcept;

// 0 when the run's user may take the entry name out of the directory now
// (remove it, rename it away or rename another file over it), or nothing
// has the name: all need the same access (DELETE), granted by the file's
// DACL or the folder's FILE_DELETE_CHILD, and refused while another process
// holds the file open without sharing its deletion.
int removalRefusalOf(const WindowsDirectory& directory, const std::string& name) noexcept;

// 0 when the run's user may write the file under name (for ".", add and
// remove names in the directory), found out by opening it so and closing it
// at once; else the errno value of the refusal. An open refused only because
// another process holds the file without sharing (ERROR_SHARING_VIOLATION)
// is no refusal of the user's right: 0.
int writeRefusalOf(const WindowsDirectory& directory, const std::string& name) noexcept;

// What the run's user may do with the directory itself, each right found
// out by opening the directory for it alone (listing, traversing) and
// closing it at once, and writing as writeRefusalOf(".") finds it. It is
// never refused its flush: where it cannot be flushed, the write-through
// renames stand for the flush. No right where it is no directory.
DirectoryRights directoryRightsOf(const WindowsDirectory& directory) noexcept;

// The first name (by bytes) of the directory's listing that differs from
// name only in the case of ASCII letters; none when there is none or the
// directory cannot be listed.
std::optional<std::string> nameInOtherCaseOf(const WindowsDirectory& directory,
                                             const std::string& name) noexcept;

}  // namespace cesort::platform
