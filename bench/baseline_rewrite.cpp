// ce_sort_bench_baseline: the rewrite of the database in the current directory
// done with the least I/O it needs, the yardstick the benchmark holds ce-sort
// against.
//
// REVIEW.CED, INDEX.CED and TITLE.CED are each read whole; the titles are put
// in stable ascending order as unsigned bytes and blank ones dropped; the three
// new files are built in memory and each written whole to its work file, which
// gets the database file's permission bits and is flushed; the work files are
// renamed over the database files and the directory is flushed. Then slots 1
// to 10 of LATEST.CED are read, re-pointed in memory and written back with one
// write and flushed, which is the state a run of ce-sort leaves them in. The
// result is byte for byte what ce-sort makes of the same database.
//
// Unlike ce-sort it always rewrites, even a database already in order: it is
// the cost of a rewrite, not of a run. Exits 0 when done and 1, with a message
// on standard error, when something fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/record_layouts.h"
#include "base/constants.h"

namespace cesort::bench {
namespace {

namespace db = cesort::base;

constexpr auto ReviewBytes = static_cast<std::size_t>(db::ReviewRecordLength);
constexpr auto IndexBytes = static_cast<std::size_t>(db::IndexRecordLength);
constexpr auto TitleBytes = static_cast<std::size_t>(db::TitleRecordLength);
constexpr auto SlotBytes = static_cast<std::size_t>(db::SlotRecordLength);
constexpr std::size_t EntryNumberBytes = 5;

[[noreturn]] void fail(std::string_view what, std::string_view name) {
  throw std::system_error(errno, std::generic_category(),
                          std::string(what) + " " + std::string(name));
}

// A buffer that is not zeroed first: every byte of it gets written.
struct Buffer {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;

  explicit Buffer(std::size_t length)
      : bytes(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(length, 1))),
        size(length) {}
};

struct WholeFile {
  Buffer content{0};
  mode_t mode = 0;
  bool present = false;

  // Record n (from 1) copied into out; bytes beyond the end of the file are
  // zero bytes, as ce-sort reads them.
  void copyRecord(std::size_t recordNumber, std::size_t length, char* out) const {
    const std::size_t offset = (recordNumber - 1) * length;
    const std::size_t available =
        offset < content.size ? std::min(length, content.size - offset) : 0;
    if (available > 0) std::memcpy(out, content.bytes.get() + offset, available);
    std::memset(out + available, 0, length - available);
  }
};

void readAll(int file, std::string_view name, char* out, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::read(file, out + done, length - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("read", name);
    }
    if (got == 0) {
      errno = EIO;
      fail("read (file shrank)", name);
    }
    done += static_cast<std::size_t>(got);
  }
}

void writeAll(int file, std::string_view name, const char* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = ::write(file, data + done, length - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("write", name);
    }
    done += static_cast<std::size_t>(put);
  }
}

WholeFile readWhole(std::string_view name) {
  WholeFile file;
  const std::string path(name);
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) return file;
    fail("open", name);
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) fail("fstat", name);
  file.present = true;
  file.mode = status.st_mode & 07777;
  file.content = Buffer(static_cast<std::size_t>(status.st_size));
  readAll(descriptor, name, file.content.bytes.get(), file.content.size);
  if (::close(descriptor) != 0) fail("close", name);
  return file;
}

void writeWorkFile(std::string_view name, const Buffer& data, const WholeFile& target) {
  const std::string path(name);
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) fail("create", name);
  writeAll(descriptor, name, data.bytes.get(), data.size);
  if (target.present && ::fchmod(descriptor, target.mode) != 0) fail("fchmod", name);
  if (::fsync(descriptor) != 0) fail("fsync", name);
  if (::close(descriptor) != 0) fail("close", name);
}

void replace(std::string_view from, std::string_view to) {
  if (::rename(std::string(from).c_str(), std::string(to).c_str()) != 0) fail("rename", from);
}

void syncDirectory() {
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) fail("open", ".");
  if (::fsync(directory) != 0) fail("fsync", ".");
  if (::close(directory) != 0) fail("close", ".");
}

// The entry number as ce-sort reads it: leading spaces skipped, then the
// digits up to the first byte that is not one; no digit reads as 0.
std::size_t entryNumber(const char* field) {
  std::size_t at = 0;
  while (at < EntryNumberBytes && field[at] == ' ') ++at;
  std::size_t number = 0;
  for (; at < EntryNumberBytes && field[at] >= '0' && field[at] <= '9'; ++at) {
    number = number * 10 + static_cast<std::size_t>(field[at] - '0');
  }
  return number;
}

// Slots 1 to 10 that the file holds whole: a slot that names an old record
// number gets the review's new one, or five spaces when the review was
// dropped. Written back with one write when any slot named a review.
void renumberLatestList(const std::vector<std::optional<std::size_t>>& newNumberOfRecord) {
  const std::string path(db::LatestFileName);
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) fail("open", path);
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) fail("fstat", path);
  const std::size_t slots = std::min(static_cast<std::size_t>(status.st_size) / SlotBytes,
                                     static_cast<std::size_t>(db::SlotLimit));
  Buffer list(slots * SlotBytes);
  readAll(descriptor, path, list.bytes.get(), list.size);

  bool changed = false;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    char* const number = list.bytes.get() + slot * SlotBytes + (SlotBytes - EntryNumberBytes);
    const std::size_t oldRecord = entryNumber(number);
    if (oldRecord == 0 || oldRecord >= newNumberOfRecord.size()) continue;
    const std::optional<std::size_t> newRecord = newNumberOfRecord[oldRecord];
    char text[EntryNumberBytes + 1];
    if (newRecord) {
      std::snprintf(text, sizeof text, "%5zu", *newRecord);
    } else {
      std::memset(text, ' ', EntryNumberBytes);
    }
    std::memcpy(number, text, EntryNumberBytes);
    changed = true;
  }
  if (changed) {
    if (::pwrite(descriptor, list.bytes.get(), list.size, 0) != static_cast<ssize_t>(list.size)) {
      fail("write", path);
    }
    if (::fsync(descriptor) != 0) fail("fsync", path);
  }
  if (::close(descriptor) != 0) fail("close", path);
}

void rewriteDatabase() {
  const WholeFile review = readWhole(db::ReviewFileName);
  const WholeFile index = readWhole(db::IndexFileName);
  const WholeFile title = readWhole(db::TitleFileName);

  // Reviews: the length over the record length, rounded to the nearest.
  const std::size_t count = (review.content.size + ReviewBytes / 2) / ReviewBytes;
  if (count > static_cast<std::size_t>(base::Capacity)) {
    errno = EFBIG;
    fail("too many reviews in", db::ReviewFileName);
  }

  // The titles of records 1 to count, record r at (r - 1) x 60.
  Buffer titles(count * TitleBytes);
  for (std::size_t record = 1; record <= count; ++record) {
    title.copyRecord(record, TitleBytes, titles.bytes.get() + (record - 1) * TitleBytes);
  }
  const auto titleOf = [&](std::uint16_t record) {
    return titles.bytes.get() + static_cast<std::size_t>(record - 1) * TitleBytes;
  };
  std::vector<std::uint16_t> order(count);
  std::iota(order.begin(), order.end(), std::uint16_t{1});
  std::stable_sort(order.begin(), order.end(), [&](std::uint16_t left, std::uint16_t right) {
    return std::memcmp(titleOf(left), titleOf(right), TitleBytes) < 0;
  });
  std::erase_if(order, [&](std::uint16_t record) {
    return db::isBlankTitle(std::string_view(titleOf(record), TitleBytes));
  });

  const std::size_t kept = order.size();
  Buffer newReview(kept * ReviewBytes);
  Buffer newIndex(kept * IndexBytes);
  Buffer newTitle(kept * TitleBytes);
  std::vector<std::optional<std::size_t>> newNumberOfRecord(count + 1);
  for (std::size_t position = 0; position < kept; ++position) {
    const std::size_t record = order[position];
    review.copyRecord(record, ReviewBytes, newReview.bytes.get() + position * ReviewBytes);
    index.copyRecord(record, IndexBytes, newIndex.bytes.get() + position * IndexBytes);
    std::memcpy(newTitle.bytes.get() + position * TitleBytes, titleOf(order[position]), TitleBytes);
    newNumberOfRecord[record] = position + 1;
  }

  writeWorkFile(db::ReviewWorkFileName, newReview, review);
  writeWorkFile(db::IndexWorkFileName, newIndex, index);
  writeWorkFile(db::TitleWorkFileName, newTitle, title);
  replace(db::ReviewWorkFileName, db::ReviewFileName);
  replace(db::IndexWorkFileName, db::IndexFileName);
  replace(db::TitleWorkFileName, db::TitleFileName);
  syncDirectory();

  renumberLatestList(newNumberOfRecord);
}

}  // namespace
}  // namespace cesort::bench

int main() {
  try {
    cesort::bench::rewriteDatabase();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ce_sort_bench_baseline: %s\n", error.what());
    return 1;
  }
}
