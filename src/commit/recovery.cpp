#include "commit/recovery.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "base/run_failure.h"
#include "commit/commit_record.h"
#include "commit/file_digest.h"

namespace cesort::commit {

namespace {

// Whether the named file exists with the digest's length and checksum.
bool holds(records::Directory& directory, std::string_view name, const FileDigest& digest) {
  const std::optional<platform::FileStatus> status = directory.statusOf(name);
  if (!status || status->size != digest.length) return false;
  return digestOf(directory, name) == digest;
}

std::optional<std::string> recordText(records::Directory& directory) {
  records::BufferedFile* file = directory.openExisting(base::CommitRecordFileName);
  if (file == nullptr) return std::nullopt;
  // A file longer than any record is no record; only its beginning is read.
  std::string text(CommitRecordLimit + 1, '\0');
  text.resize(file->read(0, std::as_writable_bytes(std::span(text))));
  directory.openFiles().close(*file);
  return text;
}

}  // namespace

bool finishInterruptedReplacement(records::Directory& directory, base::CurrentStep& step,
                                  base::RunState& state) {
  step.enter(base::StepNumber::FinishReplacement);
  const std::optional<std::string> text = recordText(directory);
  if (!text) return false;
  const std::optional<CommitRecord> record = parseCommitRecord(*text);
  if (!record && isEarlierCommitRecord(*text)) {
    // Its renames may be half made: it and its work files are left for the
    // program that wrote it.
    state.commitMade();
    throw base::RunFailure(base::FailureCode::RecoveryConflict,
                           std::string(base::CommitRecordFileName) +
                               " was written by an earlier version of the program");
  }
  if (!record) {
    directory.remove(base::CommitRecordFileName);
    return false;
  }
  state.commitMade();

  // Each replacement, and each backup the record names, is still to make or
  // already made; anything else is a change made since the commit.
  std::vector<Replacement> pending;
  const auto settle = [&](const Replacement& replacement, const FileDigest& digest) {
    if (holds(directory, replacement.work, digest)) {
      pending.push_back(replacement);
    } else if (!holds(directory, replacement.target, digest)) {
      throw base::RunFailure(
          base::FailureCode::RecoveryConflict,
          std::string(replacement.target) + " changed since the replacement was committed");
    }
  };
  for (std::size_t i = 0; i < Replacements.size(); ++i) settle(Replacements[i], record->files[i]);
  if (record->backups) {
    for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
      if ((*record->backups)[i]) settle(BackupReplacements[i], *(*record->backups)[i]);
    }
  }

  for (const Replacement& replacement : pending) {
    directory.replace(replacement.work, replacement.target);
  }
  if (record->backups && !(*record->backups)[BackupReplacements.size() - 1]) {
    directory.remove(base::LatestBackupFileName);
  }
  directory.sync();
  directory.remove(base::CommitRecordFileName);
  state.commitFinished();
  return true;
}

}  // namespace cesort::commit
