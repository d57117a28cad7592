// A file read through in order a piece at a time, its holes told and never
// read: what a copy of a file that keeps its holes, or a digest of one, walks
// through without holding the file.
//
// The file's stretches of data come from BufferedFile::nextData, so a file
// system that tells no holes gives one stretch of data, the whole file. Every
// piece is read into the one buffer the caller lends, so the walk of a file of
// any length takes that buffer's memory and no more. Failure: ReadFailed (a
// look for data or a read), or whatever the caller's handlers raise.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "records/buffered_file.h"

namespace cesort::records {

// How long a walk's buffer needs to be for a file of length bytes: the
// piece, or the file's length where that is shorter (at least 1), so that a
// short file costs no more than itself.
inline std::size_t walkBufferBytes(std::uint64_t length, std::size_t pieceBytes) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(length, 1, pieceBytes));
}

// Walks the file's first length bytes in order: each piece of data, at most
// buffer's size, read into buffer and handed to data(offset, piece), which
// may change the piece; each hole, up to length, handed to hole(offset,
// count) unread. Bytes past the file's end (it shrank meanwhile) read as
// zero bytes, as every read does. known holds the file's first bytes as the
// caller has them already: data among them is taken from there, not read.
template <typename Data, typename Hole>
void walkStretches(BufferedFile& file, std::uint64_t length, std::span<std::byte> buffer,
                   Data&& data, Hole&& hole, std::span<const std::byte> known = {}) {
  if (buffer.empty()) throw std::invalid_argument("a walk of a file needs a buffer");
  for (std::uint64_t at = 0; at < length;) {
    const std::optional<platform::DataRange> range = file.nextData(at);
    std::uint64_t start = range ? std::clamp(range->start, at, length) : length;
    std::uint64_t end = range ? std::min(range->end, length) : length;
    // A stretch that ends where it starts says nothing: the rest is data.
    if (range && end <= start) {
      start = at;
      end = length;
    }
    if (start > at) hole(at, start - at);
    for (std::uint64_t offset = start; offset < end;) {
      std::uint64_t count = std::min<std::uint64_t>(buffer.size(), end - offset);
      if (offset < known.size()) {
        // A piece of what is known, up to its end at most.
        count = std::min<std::uint64_t>(count, known.size() - offset);
        const std::span<std::byte> piece = buffer.first(static_cast<std::size_t>(count));
        std::copy_n(known.begin() + static_cast<std::ptrdiff_t>(offset), piece.size(),
                    piece.begin());
        data(offset, piece);
      } else {
        const std::span<std::byte> piece = buffer.first(static_cast<std::size_t>(count));
        file.read(offset, piece);
        data(offset, piece);
      }
      offset += count;
    }
    at = end;
  }
}

}  // namespace cesort::records
