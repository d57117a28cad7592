// SparseBytes: the bytes of a file kept in memory as a file system keeps
// them on a disk: stretches of data, and holes between them that read as
// zero bytes and take no room. The in-memory file systems (the dry run's
// overlay, the tests' file system) hold their files so, so that a file of a
// gigabyte that is mostly hole costs what its data costs.
//
// A write makes its bytes data, zero bytes or not; only a length set past
// the end (resize) or a write past the end makes a hole. Stretches that touch
// are one stretch. Nothing here fails but the allocation of data
// (std::bad_alloc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace cesort::platform {

class SparseBytes {
 public:
  SparseBytes() = default;
  // All of bytes as data.
  explicit SparseBytes(std::string_view bytes);

  // The length, holes included.
  std::uint64_t size() const noexcept { return size_; }
  // The bytes kept as data: what the file takes on the disk.
  std::uint64_t dataBytes() const noexcept;

  // Fills out with the bytes from offset on, holes as zero bytes, and
  // returns how many lie inside the length; the rest of out is left alone.
  std::size_t read(std::uint64_t offset, std::span<std::byte> out) const;
  // Writes data at offset, extending the length where needed; the gap
  // between the old end and offset, if any, is a hole.
  void write(std::uint64_t offset, std::span<const std::byte> data);
  void write(std::uint64_t offset, std::string_view data) {
    write(offset, std::as_bytes(std::span(data)));
  }
  // Makes the length length: data past it goes, a longer length ends in a
  // hole.
  void resize(std::uint64_t length);

  // The first stretch of data at or after offset, cut at offset; none when
  // only a hole lies from offset on.
  std::optional<DataRange> nextData(std::uint64_t offset) const;
  // How many of the bytes from start up to end are data.
  std::uint64_t dataWithin(std::uint64_t start, std::uint64_t end) const;
  // Every stretch of data, in order.
  std::vector<DataRange> dataRanges() const;

  // All the bytes, holes as zero bytes.
  std::string whole() const;

  // The same bytes at the same length, holes or zero bytes alike.
  bool operator==(const SparseBytes& other) const;

 private:
  // Each stretch of data by its start; none overlaps or touches another,
  // and none reaches past size_.
  std::map<std::uint64_t, std::string> stretches_;
  std::uint64_t size_ = 0;
};

}  // namespace cesort::platform
