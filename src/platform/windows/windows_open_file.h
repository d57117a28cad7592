// What is done through the handle of an open file on Windows: reads and
// writes at offsets (through OVERLAPPED, so that no file position is
// kept), its length, its status, its read-only attribute and its flush.
// Each names the file for its error texts and throws std::system_error of
// its operation on failure, with the errno value of the Windows error
// (windows_errors).
//
// A status is GetFileInformationByHandle's: the volume serial number and
// the file index as device and inode, the last write time as modified,
// FileBasicInfo's change time as changed, the link count; mode 0444 for a
// file with the read-only attribute, 0666 for any other; owner and group 0,
// since Windows keeps no POSIX owners.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/file_system.h"

namespace cesort::platform {

// Reads from offset on into the pieces, one after another, and returns how
// many bytes were read: fewer only where the file ends. Operation: Read.
std::size_t readPieces(HANDLE handle, const std::string& name, std::uint64_t offset,
                       std::span<const std::span<std::byte>> pieces);

// Writes all of data at offset; a write that stores nothing has run out of
// room (ENOSPC). Operation: Write.
// Writes all of data at the file's end, each piece in one WriteFile that
// appends (the offset 0xFFFFFFFF:0xFFFFFFFF).
void appendWhole(HANDLE handle, const std::string& name, std::span<const std::byte> data);

void writeWhole(HANDLE handle, const std::string& name, std::uint64_t offset,
                std::span<const std::byte> data);

// The file's present length. Operation: Size, or the one given.
std::uint64_t lengthOf(HANDLE handle, const std::string& name,
                       FileOperation operation = FileOperation::Size);

// Makes the file length bytes long (FileEndOfFileInfo). Operation:
// SetLength.
void setLengthOf(HANDLE handle, const std::string& name, std::uint64_t length);

// The status of the open handle into status: 0, or the errno value of the
// failure.
int statusOfHandle(HANDLE handle, FileStatus& status);

// Sets or clears the read-only attribute, the file's times left as they
// are. Operation: ChangeMode.
void setReadOnly(HANDLE handle, const std::string& name, bool readOnly);

// FlushFileBuffers: what was written is on the disk. Operation: Sync.
void flushFile(HANDLE handle, const std::string& name);

}  // namespace cesort::platform
