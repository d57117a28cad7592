#include "commit/recovery.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/file_names.h"
#include "base/run_failure.h"
#include "commit/commit_record.h"
#include "commit/file_digest.h"
#include "commit/record_application.h"
#include "commit/trust.h"

namespace cesort::commit {

namespace {

using base::FailureCode;
using base::RunFailure;

// The record's text and the status of its file; none when there is none.
struct RecordFile {
  std::string text;
  platform::FileStatus status;
};

std::optional<RecordFile> readRecordFile(records::Directory& directory) {
  records::BufferedFile* file = directory.openExisting(base::CommitRecordFileName);
  if (file == nullptr) return std::nullopt;
  RecordFile found{std::string(CommitRecordLimit + 1, '\0'), file->status()};
  // A file longer than any record is no record; only its beginning is read.
  found.text.resize(file->read(0, std::as_writable_bytes(std::span(found.text))));
  directory.openFiles().close(*file);
  return found;
}

// What became of the hard link a commit staged an old file's backup as:
// none such, still staged, renamed to its backup name, or gone (it never
// reached the disk).
enum class StagedLink { None, Staged, Renamed, Lost };

// What recovery finds of the files it settles, read once each, judged by
// the rules of the record's format.
class Findings {
 public:
  // review: the status of REVIEW.CED, or, where it is missing, of the file
  // under reviewName that stands for it; written: the status of the record.
  Findings(records::Directory& directory, std::string_view reviewName, platform::FileStatus review,
           RecordFormat format, const platform::FileStatus& written)
      : directory_(directory),
        reviewName_(reviewName),
        review_(review),
        lasting_(directory.keepsFileIdentities()),
        format_(format),
        kind_(checksumKindOf(format)),
        recordWritten_(written.modifiedNanoseconds) {}

  // The status of the named work file or staged backup, which must belong to
  // the database file under ownerName, whose status is owner (REVIEW.CED's
  // where that one is missing).
  std::optional<platform::FileStatus> statusOf(std::string_view name, std::string_view ownerName,
                                               const std::optional<platform::FileStatus>& owner) {
    std::optional<platform::FileStatus> status = directory_.statusOf(name);
    if (status && !belongsToDatabase(directory_, name, *status, owner ? ownerName : reviewName_,
                                     owner.value_or(review_))) {
      throw RunFailure(FailureCode::ForeignCommit,
                       std::string(name) + " belongs to another user: it is not acted on");
    }
    return status;
  }

  // The status of a database file, which is the user's, whoever owns it.
  std::optional<platform::FileStatus> databaseFile(std::string_view name) {
    return directory_.statusOf(name);
  }

  // Whether the file of that status is the new file the record describes.
  bool isNewFile(std::string_view name, const std::optional<platform::FileStatus>& status,
                 const NewFile& file) {
    if (!status || status->size != file.digest.length) return false;
    // Where identities do not last, neither need the times (FAT keeps them
    // to two seconds): there the content alone tells.
    if (lasting_ && file.identity &&
        status->modifiedNanoseconds != file.identity->modifiedNanoseconds) {
      return false;
    }
    return digestOf(directory_, name, kind_) == file.digest;
  }

  // Whether the database file of that status is the renamed new file. Where
  // identities last, a record of the present format tells it by its inode
  // number and birth time, which an edit since changes neither of, and which
  // a new file that got a freed inode number does not share. Elsewhere, where
  // the file system keeps no birth time, and for a record of a format
  // before, its bytes must still be the new file's.
  bool isRenamed(std::string_view name, const std::optional<platform::FileStatus>& status,
                 const NewFile& file) {
    if (!status) return false;
    if (format_ >= RecordFormat::Fourth && lasting_ && file.identity) {
      if (status->inode != file.identity->inode) return false;
      if (file.bornNanoseconds != 0) return status->bornNanoseconds == file.bornNanoseconds;
    }
    return status->size == file.digest.length && digestOf(directory_, name, kind_) == file.digest;
  }

  // Whether the database file of that status is the very file the commit
  // was made against, unchanged. Where identities last: the same inode
  // number, length and modification time, and the same change time, which
  // an edit that puts the modification time back still moves on (as a
  // chmod, chown or link does); a record of format 3 keeps no change time,
  // and there neither time may be later than the record's writing.
  // Elsewhere the old file's checksum tells.
  //
  //
  // A staged backup that is a hard link is the old file itself, and the
  // change time recorded is the one its link gave it. Where the power went
  // before that link reached the disk (Lost), the change time went back
  // with it; where it went after the link was renamed to its backup name,
  // but before the database file was renamed over (Renamed), that rename
  // moved it on.
  bool isOldFile(std::string_view name, const std::optional<platform::FileStatus>& status,
                 const OldFile& old, StagedLink link = StagedLink::None) {
    if (!status) return false;
    const FileIdentity found = identityOf(*status);
    if (lasting_) {
      if (found != old.identity) return false;
      if (format_ >= RecordFormat::Fourth) {
        switch (link) {
          case StagedLink::Lost:
            return status->changedNanoseconds <= old.changedNanoseconds;
          case StagedLink::Renamed:
            return status->changedNanoseconds >= old.changedNanoseconds;
          case StagedLink::None:
          case StagedLink::Staged:
            break;
        }
        return status->changedNanoseconds == old.changedNanoseconds;
      }
      return untouchedSinceRecord(*status);
    }
    if (found.size != old.identity.size) return false;
    if (!old.checksum) return found.modifiedNanoseconds == old.identity.modifiedNanoseconds;
    const std::optional<FileDigest> digest = digestOf(directory_, name, kind_);
    return digest && digest->checksum == *old.checksum;
  }

  // Whether the old file, under a database name with the status given, is
  // the one the record stages as backup i by a hard link, and if so what
  // became of that link.
  StagedLink stagedLinkOf(const CommitRecord& record, std::size_t i,
                          const std::optional<platform::FileStatus>& status) {
    if (!status || !record.originals || !record.backups || !(*record.backups)[i]) {
      return StagedLink::None;
    }
    const NewFile& staged = *(*record.backups)[i];
    const FileIdentity& old = (*record.originals)[i].identity;
    if (!staged.identity || staged.identity->inode != old.inode || status->inode != old.inode) {
      return StagedLink::None;
    }
    const std::optional<platform::FileStatus> link =
        directory_.statusOf(BackupReplacements[i].work);
    if (link) return sameFile(*link, *status) ? StagedLink::Staged : StagedLink::None;
    const std::optional<platform::FileStatus> backup =
        directory_.statusOf(BackupReplacements[i].target);
    if (backup && sameFile(*backup, *status)) return StagedLink::Renamed;
    return StagedLink::Lost;
  }

  // Whether neither the data nor the attributes of the file of that status
  // changed after the record was written: what a record of format 2, which
  // names no old files, can say of one.
  bool untouchedSinceRecord(const platform::FileStatus& status) const noexcept {
    return status.modifiedNanoseconds <= recordWritten_ &&
           status.changedNanoseconds <= recordWritten_;
  }

 private:
  records::Directory& directory_;
  std::string_view reviewName_;
  platform::FileStatus review_;
  bool lasting_;
  RecordFormat format_;
  ChecksumKind kind_;
  std::int64_t recordWritten_;
};

struct Settled {
  std::array<ReplacementState, Replacements.size()> states{};
  PendingRenames pending;
  // The first replacement that keeps the commit from being finished, and why.
  std::string problem;
  // A staged backup the record names that is neither as staged nor put in
  // place already.
  std::string brokenBackup;
};

Settled settle(const CommitRecord& record, Findings& findings) {
  Settled settled;
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    const Replacement& replacement = Replacements[i];
    const NewFile& file = record.files[i];
    const std::optional<platform::FileStatus> target = findings.databaseFile(replacement.target);
    const std::optional<platform::FileStatus> work =
        findings.statusOf(replacement.work, replacement.target, target);
    ReplacementState& state = settled.states[i];
    if (!record.originals) {
      // The rules of a record that names no old files: a work file that
      // holds its record is still to rename, unless its database file
      // changed after the record was written; a database file that holds it
      // was renamed.
      if (findings.isNewFile(replacement.work, work, file)) {
        state = !target || findings.untouchedSinceRecord(*target) ? ReplacementState::ToRename
                                                                  : ReplacementState::Blocked;
        if (state == ReplacementState::Blocked && settled.problem.empty()) {
          settled.problem = std::string(replacement.target) + " changed since";
        }
      } else if (findings.isRenamed(replacement.target, target, file)) {
        state = ReplacementState::Renamed;
      } else {
        state = ReplacementState::Unknown;
      }
    } else if (work) {
      const bool old = findings.isOldFile(replacement.target, target, (*record.originals)[i],
                                          findings.stagedLinkOf(record, i, target));
      state = old && findings.isNewFile(replacement.work, work, file) ? ReplacementState::ToRename
                                                                      : ReplacementState::Blocked;
      if (state == ReplacementState::Blocked && settled.problem.empty()) {
        settled.problem = old ? std::string(replacement.work) + " is damaged"
                              : std::string(replacement.target) + " changed since";
      }
    } else if (findings.isRenamed(replacement.target, target, file)) {
      state = ReplacementState::Renamed;
    } else if (findings.isOldFile(replacement.target, target, (*record.originals)[i],
                                  findings.stagedLinkOf(record, i, target))) {
      state = ReplacementState::Blocked;
      if (settled.problem.empty()) settled.problem = std::string(replacement.work) + " is missing";
    } else {
      state = ReplacementState::Unknown;
    }
    if (state == ReplacementState::Unknown && settled.problem.empty()) {
      settled.problem = std::string(replacement.target) + " changed since the replacement began";
    }
    settled.pending.files[i] = state == ReplacementState::ToRename;
  }
  // Each staged backup the record names that is still as staged is put in
  // place; one renamed already is not, and one neither is broken.
  if (record.backups) {
    for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
      const std::optional<NewFile>& backup = (*record.backups)[i];
      if (!backup) continue;
      const Replacement& names = BackupReplacements[i];
      // A staged backup is the old database file itself, or a copy with its
      // attributes: it belongs where that file does.
      const std::optional<platform::FileStatus> staged = findings.statusOf(
          names.work, Replacements[i].target, findings.databaseFile(Replacements[i].target));
      BackupPlacement& placement = settled.pending.backups;
      placement.staged[i] = findings.isNewFile(names.work, staged, *backup);
      if (placement.staged[i]) continue;
      placement.placed[i] =
          findings.isRenamed(names.target, findings.databaseFile(names.target), *backup);
      if (!placement.placed[i] && settled.brokenBackup.empty()) {
        settled.brokenBackup = std::string(names.work) + (staged ? " is damaged" : " is missing");
      }
    }
  }
  return settled;
}

// Gives up a commit nothing of which was renamed: the record first, so that
// a power loss midway leaves at most stale work files. Once the record is
// gone, no commit stands: a failure after it leaves the rest to the trap.
void abandon(records::Directory& directory, base::RunState& state) {
  directory.remove(base::CommitRecordFileName);
  state.commitFinished();
  state.recoverySettled();
  directory.sync();
  for (const std::string_view name : base::WorkFileNames) directory.remove(name);
  for (const std::string_view name : base::BackupStagingFileNames) directory.remove(name);
  directory.sync();
}

}  // namespace

RecoveryDecision decideRecovery(std::span<const ReplacementState> states,
                                bool recordNamesOldFiles) noexcept {
  const auto any = [&](ReplacementState wanted) {
    return std::find(states.begin(), states.end(), wanted) != states.end();
  };
  if (!any(ReplacementState::Blocked) && !any(ReplacementState::Unknown)) {
    return RecoveryDecision::Finish;
  }
  if (recordNamesOldFiles && !any(ReplacementState::Renamed) && !any(ReplacementState::Unknown)) {
    return RecoveryDecision::Abandon;
  }
  return RecoveryDecision::Refuse;
}

Assessment assessInterruptedReplacement(records::Directory& directory) {
  const std::optional<RecordFile> found = readRecordFile(directory);
  if (!found) return {};
  Assessment assessment;
  const std::optional<CommitRecord> record = parseCommitRecord(found->text);
  if (!record && isEarlierCommitRecord(found->text)) {
    // Its renames may be half made: it and its work files are left for the
    // program that wrote it.
    assessment.verdict = Assessment::Verdict::Refuse;
    assessment.code = FailureCode::RecoveryConflict;
    assessment.problem = std::string(base::CommitRecordFileName) +
                         " was written by an earlier version of the program";
    return assessment;
  }
  if (!record) {
    assessment.verdict = Assessment::Verdict::NoCommit;
    return assessment;
  }

  const std::optional<platform::FileStatus> review = directory.statusOf(base::ReviewFileName);
  try {
    const std::string_view reviewName = review ? base::ReviewFileName : base::CommitRecordFileName;
    if (!belongsToDatabase(directory, base::CommitRecordFileName, found->status, reviewName,
                           review.value_or(found->status))) {
      throw RunFailure(
          FailureCode::ForeignCommit,
          std::string(base::CommitRecordFileName) + " belongs to another user: it is not acted on");
    }
    Findings findings(directory, reviewName, review.value_or(found->status), record->format,
                      found->status);
    Settled settled = settle(*record, findings);
    RecoveryDecision decision = decideRecovery(settled.states, record->originals.has_value());
    // A backup set that cannot be whole is given up with the commit while
    // nothing is renamed, so that the run makes a whole one; once something
    // is, the database is finished and the backup dropped.
    const bool renamedAny = std::find(settled.states.begin(), settled.states.end(),
                                      ReplacementState::Renamed) != settled.states.end();
    if (decision == RecoveryDecision::Finish && !settled.brokenBackup.empty() && !renamedAny &&
        record->originals) {
      decision = RecoveryDecision::Abandon;
      settled.problem = settled.brokenBackup;
    }
    assessment.record = *record;
    settled.pending.backups.broken = settled.brokenBackup;
    assessment.pending = settled.pending;
    switch (decision) {
      case RecoveryDecision::Finish:
        assessment.verdict = Assessment::Verdict::Finish;
        break;
      case RecoveryDecision::Abandon:
        assessment.verdict = Assessment::Verdict::Abandon;
        assessment.problem = settled.problem;
        break;
      case RecoveryDecision::Refuse:
        assessment.verdict = Assessment::Verdict::Refuse;
        assessment.code = FailureCode::RecoveryConflict;
        assessment.problem = settled.problem + ": the interrupted replacement cannot be finished";
        break;
    }
  } catch (const RunFailure& failure) {
    if (failure.code() != FailureCode::ForeignCommit) throw;
    assessment.verdict = Assessment::Verdict::Refuse;
    assessment.code = failure.code();
    assessment.problem = failure.what();
  }
  return assessment;
}

Recovery finishInterruptedReplacement(records::Directory& directory, base::RunState& state) {
  const Assessment assessment = assessInterruptedReplacement(directory);
  switch (assessment.verdict) {
    case Assessment::Verdict::NoRecord:
      return {};
    case Assessment::Verdict::NoCommit:
      directory.remove(base::CommitRecordFileName);
      return {};
    case Assessment::Verdict::Refuse:
      state.commitMade();
      throw RunFailure(assessment.code, assessment.problem);
    case Assessment::Verdict::Finish: {
      state.commitMade();
      std::string backupsNotKept =
          applyCommitRecord(*assessment.record, assessment.pending, directory);
      state.commitFinished();
      const bool backupsKept = assessment.record->backups.has_value() && backupsNotKept.empty();
      return {Recovery::Outcome::Finished, {}, std::move(backupsNotKept), backupsKept};
    }
    case Assessment::Verdict::Abandon:
      state.commitMade();
      abandon(directory, state);
      return {Recovery::Outcome::Abandoned, assessment.problem, {}};
  }
  return {};
}

}  // namespace cesort::commit
