/*
 * Completes a replacement that was committed but not finished. The commit record gives the
 * expected digests; each work file, or failing that its target, is checked against them before the
 * first rename. An interrupted recovery can be run again, because a file already renamed is then
 * found under its target name, and the record is deleted last.
 */
#include "rewrite/replacement_recovery.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/record_layouts.h"
#include "base/run_failure.h"
#include "rewrite/checksum.h"
#include "rewrite/commit_record.h"

namespace cesort::rewrite {

namespace {

// Files are checked in pieces of this size.
constexpr std::size_t ReadPiece = std::size_t{1} << 20;

// Whether the named file exists with the digest's length and checksum.
bool holds(records::OpenFileList& files, std::string_view name, const FileDigest& digest) {
  records::BufferedFile* file = files.openExisting(name);
  if (file == nullptr) return false;
  // The length is compared first, so a file of another length is not read at all.
  bool same = file->length() == digest.length;
  if (same) {
    Checksum checksum;
    std::vector<std::byte> piece(ReadPiece);
    for (std::uint64_t offset = 0; offset < digest.length;) {
      const std::size_t got = file->read(offset, piece);
      // A read that yields nothing would repeat forever at the same offset; after the break the
      // length comparison reports the short file as different.
      if (got == 0) break;
      checksum.update(std::string_view(reinterpret_cast<const char*>(piece.data()), got));
      offset += got;
    }
    same = checksum.length() == digest.length && checksum.value() == digest.checksum;
  }
  // This closes every file of the list, so file must not be used below, and none opened here is
  // still open when the renames begin.
  files.closeAllFiles();
  return same;
}

std::optional<std::string> recordText(records::OpenFileList& files) {
  records::BufferedFile* file = files.openExisting(base::CommitRecordFileName);
  if (file == nullptr) return std::nullopt;
  // A file longer than any record is no record; only its beginning is read.
  std::string text(CommitRecordLimit + 1, '\0');
  // The buffer is one byte longer than the limit, so an overlong file gives a text that the parser
  // refuses by its size.
  text.resize(file->read(0, std::as_writable_bytes(std::span(text))));
  files.closeAllFiles();
  return text;
}

}  // namespace

bool finishInterruptedReplacement(records::OpenFileList& files, base::CurrentStep& step,
                                  base::RunState& state) {
  step.enter(base::StepNumber::FinishReplacement);
  const std::optional<std::string> text = recordText(files);
  if (!text) return false;
  const std::optional<CommitRecord> record = parseCommitRecord(*text);
  // Text that does not verify commits to nothing: it is removed and no work or database file is
  // touched.
  if (!record) {
    files.deleteFile(base::CommitRecordFileName);
    return false;
  }
  state.commitMade();

  std::array<bool, Replacements.size()> pending{};
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    const Replacement& replacement = Replacements[i];
    // A matching work file still has to be renamed. If it does not match, a matching target shows
    // that its rename was already made; if neither matches, the run fails before this function has
    // renamed anything.
    if (holds(files, replacement.work, (*record)[i])) {
      pending[i] = true;
    } else if (!holds(files, replacement.target, (*record)[i])) {
      throw base::RunFailure(
          base::FailureCode::RecoveryConflict,
          std::string(replacement.target) + " changed since the replacement was committed");
    }
  }
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    if (pending[i]) files.replaceFile(Replacements[i].work, Replacements[i].target);
  }
  // The renames must reach the disk before the record goes, or a crash could undo them with no
  // record left to finish from.
  files.syncDirectory();
  files.deleteFile(base::CommitRecordFileName);
  state.commitFinished();
  return true;
}

}  // namespace cesort::rewrite
