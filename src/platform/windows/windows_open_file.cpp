/*
 * Does reads, writes, length changes, status looks and flushes on a handle that the caller opened
 * and still owns. Positioned transfers first check their whole range against the largest signed
 * 64-bit offset, then loop over ReadFile or WriteFile in bounded steps, each step carrying its own
 * offset. Failed Windows calls go to fail under the operation concerned, except in statusOfHandle,
 * which hands the errno value back for its caller to judge.
 */
#include "platform/windows/windows_open_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/windows/windows_directory.h"
#include "platform/windows/windows_errors.h"

namespace cesort::platform {

namespace {

// Windows takes offsets and lengths as signed 64-bit values, so a larger one would turn negative
// in the cast to LONGLONG in setLengthOf.
constexpr std::uint64_t LargestOffset = std::numeric_limits<std::int64_t>::max();
// The most bytes one ReadFile or WriteFile is asked for.
constexpr std::size_t LargestTransfer = std::size_t{1} << 30;

void checkRange(FileOperation operation, const std::string& name, std::uint64_t offset,
                std::size_t count) {
  if (offset > LargestOffset) fail(operation, name, EINVAL);
  // Subtracting cannot wrap after the check above, while offset + count could. At offset
  // LargestOffset - 10, a count of 10 passes and 11 is EFBIG.
  if (count > LargestOffset - offset) fail(operation, name, EFBIG);
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  // OVERLAPPED holds the offset as two 32-bit halves: 0x100000005 becomes Offset 5 and OffsetHigh
  // 1.
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

// A FILETIME (100 ns since 1601) as nanoseconds since 1970.
std::int64_t nanosecondsOf(std::int64_t ticks) {
  constexpr std::int64_t TicksFrom1601To1970 = 116444736000000000;
  // One second past the start of 1970 is 10,000,000 ticks above the constant, which gives
  // 1,000,000,000 ns.
  return (ticks - TicksFrom1601To1970) * 100;
}

std::int64_t ticksOf(const FILETIME& time) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

}  // namespace

std::size_t readPieces(HANDLE handle, const std::string& name, std::uint64_t offset,
                       std::span<const std::span<std::byte>> pieces) {
  // The sizes are summed first so that a range that is too large is refused before any piece has
  // been filled.
  std::size_t total = 0;
  for (const std::span<std::byte> piece : pieces) total += piece.size();
  checkRange(FileOperation::Read, name, offset, total);
  std::size_t done = 0;
  for (const std::span<std::byte> piece : pieces) {
    std::size_t within = 0;
    while (within < piece.size()) {
      // The limit keeps the count within a DWORD: a piece of 2.5 GiB is asked for as 1, 1 and 0.5
      // GiB.
      const auto ask = static_cast<DWORD>(std::min(piece.size() - within, LargestTransfer));
      // done counts across all pieces and within only inside this one. With pieces of 4 and 6
      // bytes at offset 100, the second is read from 104.
      OVERLAPPED place = at(offset + done);
      DWORD got = 0;
      if (::ReadFile(handle, piece.data() + within, ask, &got, &place) == 0) {
        // A read at or past the end with an OVERLAPPED can fail with this error instead of
        // succeeding with 0 bytes, so both count as the end.
        if (::GetLastError() == ERROR_HANDLE_EOF) return done;
        fail(FileOperation::Read, name, lastErrno());
      }
      if (got == 0) return done;  // the end of the file
      within += got;
      done += got;
    }
  }
  return done;
}

void writeWhole(HANDLE handle, const std::string& name, std::uint64_t offset,
                std::span<const std::byte> data) {
  checkRange(FileOperation::Write, name, offset, data.size());
  std::size_t done = 0;
  while (done < data.size()) {
    const auto ask = static_cast<DWORD>(std::min(data.size() - done, LargestTransfer));
    OVERLAPPED place = at(offset + done);
    DWORD put = 0;
    if (::WriteFile(handle, data.data() + done, ask, &put, &place) == 0) {
      fail(FileOperation::Write, name, lastErrno());
    }
    // A write that stores nothing and reports no error has run out of room.
    if (put == 0) fail(FileOperation::Write, name, ENOSPC);
    // A short write goes round again for the rest. If a later round fails, the bytes stored before
    // it stay in the file.
    done += put;
  }
}

void appendWhole(HANDLE handle, const std::string& name, std::span<const std::byte> data) {
  std::size_t done = 0;
  // The end is looked up anew by each WriteFile, so data above LargestTransfer may have another
  // writer's bytes between its rounds.
  while (done < data.size()) {
    const auto ask = static_cast<DWORD>(std::min(data.size() - done, LargestTransfer));
    OVERLAPPED place{};
    place.Offset = 0xFFFFFFFF;
    place.OffsetHigh = 0xFFFFFFFF;
    DWORD put = 0;
    if (::WriteFile(handle, data.data() + done, ask, &put, &place) == 0) {
      fail(FileOperation::Write, name, lastErrno());
    }
    // Without this, done would stand still and the loop would never end.
    if (put == 0) fail(FileOperation::Write, name, ENOSPC);
    done += put;
  }
}

std::uint64_t lengthOf(HANDLE handle, const std::string& name, FileOperation operation) {
  LARGE_INTEGER length{};
  if (::GetFileSizeEx(handle, &length) == 0) fail(operation, name, lastErrno());
  return static_cast<std::uint64_t>(length.QuadPart);
}

void setLengthOf(HANDLE handle, const std::string& name, std::uint64_t length) {
  // With a count of 0 only the length itself is tested, so one that is too large is EINVAL.
  checkRange(FileOperation::SetLength, name, length, 0);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  // This sets the end directly, where SetEndOfFile would need the file position moved first.
  if (::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) == 0) {
    fail(FileOperation::SetLength, name, lastErrno());
  }
}

int statusOfHandle(HANDLE handle, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(handle, &information) == 0) return lastErrno();
  // Cleared only once the query has succeeded, so a failure leaves the caller's status as it was.
  status = FileStatus{};
  status.device = information.dwVolumeSerialNumber;
  status.inode =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  status.size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  status.modifiedNanoseconds = nanosecondsOf(ticksOf(information.ftLastWriteTime));
  // The creation time is the file's birth: a new file under a freed index
  // gets its own (and NTFS's index carries a sequence number besides).
  status.bornNanoseconds = nanosecondsOf(ticksOf(information.ftCreationTime));
  FILE_BASIC_INFO basic{};
  // A failed second query is no error here: the last write time stands in for the change time.
  status.changedNanoseconds =
      ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0
          ? nanosecondsOf(basic.ChangeTime.QuadPart)
          : status.modifiedNanoseconds;
  const DWORD attributes = information.dwFileAttributes;
  status.mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444U : 0666U;
  status.owner = 0;
  status.group = 0;
  status.kind = kindOf(attributes);
  // The attributes alone cannot tell a disk file from a pipe or a device, so the handle's type has
  // the last word.
  if (status.kind == EntryKind::Regular && ::GetFileType(handle) != FILE_TYPE_DISK) {
    status.kind = EntryKind::Other;
  }
  status.links = information.nNumberOfLinks;
  return 0;
}

void setReadOnly(HANDLE handle, const std::string& name, bool readOnly) {
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0) {
    fail(FileOperation::ChangeMode, name, lastErrno());
  }
  DWORD attributes = basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if (readOnly) attributes |= FILE_ATTRIBUTE_READONLY;
  // Nothing is written when the bit already stands as asked.
  if (attributes == basic.FileAttributes) return;
  // Zero times leave the times as they are.
  FILE_BASIC_INFO change{};
  // Windows takes 0 as "leave the attributes alone". Clearing read-only on a file with no other
  // attribute gives 0, and without NORMAL in its place the file would stay read-only.
  change.FileAttributes = attributes == 0 ? DWORD{FILE_ATTRIBUTE_NORMAL} : attributes;
  if (::SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change) == 0) {
    fail(FileOperation::ChangeMode, name, lastErrno());
  }
}

void flushFile(HANDLE handle, const std::string& name) {
  // FlushFileBuffers needs a handle opened for writing.
  if (::FlushFileBuffers(handle) == 0) fail(FileOperation::Sync, name, lastErrno());
}

}  // namespace cesort::platform
