#include "inspect/database_snapshot.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "base/file_names.h"
#include "base/record_layouts.h"
#include "base/run_failure.h"
#include "base/title_rules.h"
#include "commit/recovery.h"
#include "common/field_layouts.h"
#include "common/plain_files.h"
#include "plan/run_plan.h"
#include "platform/directory_file_system.h"
#include "records/directory.h"
#include "records/number_text.h"
#include "records/open_files.h"
#include "records/record_file.h"

namespace cesort::tools {
namespace {

static_assert(MostRecordsRead == static_cast<std::uint64_t>(records::MaxRecordCount));

constexpr std::size_t toSize(std::uint64_t value) { return static_cast<std::size_t>(value); }

std::string errorText(int error) { return std::generic_category().message(error); }

// What of a file is read: its length alone, or its first records too.
struct Contents {
  std::uint64_t records = 0;
};
constexpr Contents SizeOnly{};

// What the next run does with the commit record there, found out the way the
// run finds it out, reading only.
void settleReplacement(const std::filesystem::path& directory, DatabaseSnapshot& snapshot) {
  using Replacement = DatabaseSnapshot::Replacement;
  using Verdict = commit::Assessment::Verdict;
  // A RunFailure from the assessment becomes a finding of its own, Unreadable, with its message
  // and code, so the rest of the snapshot is still gathered. Exceptions of other types pass
  // through.
  try {
    const auto fileSystem = platform::makeDirectoryFileSystem(directory.string());
    records::OpenFiles openFiles(*fileSystem);
    records::Directory names(*fileSystem, openFiles);
    const commit::Assessment assessment = commit::assessInterruptedReplacement(names);
    openFiles.closeAll();
    switch (assessment.verdict) {
      case Verdict::NoRecord:
      case Verdict::Finish:
        snapshot.replacement = Replacement::Finish;
        break;
      case Verdict::NoCommit:
        snapshot.replacement = Replacement::NoCommit;
        break;
      case Verdict::Abandon:
        snapshot.replacement = Replacement::Abandon;
        break;
      case Verdict::Refuse:
        snapshot.replacement = Replacement::Refuse;
        // Among the verdicts only a refusal sets a code; the others leave the snapshot's value as
        // it was.
        snapshot.replacementCode = static_cast<int>(assessment.code);
        break;
    }
    snapshot.replacementProblem = assessment.problem;
  } catch (const base::RunFailure& failure) {
    snapshot.replacement = Replacement::Unreadable;
    snapshot.replacementProblem = failure.what();
    snapshot.replacementCode = static_cast<int>(failure.code());
  }
}

// Opens read-only and never with O_CREAT; a name that is not a regular file
// is not opened at all, so that a FIFO cannot block the inspection.
FileState examineFile(const std::filesystem::path& directory, std::string_view name,
                      int recordLength, Contents contents = SizeOnly) {
  FileState state;
  state.name = std::string(name);
  state.recordLength = recordLength;
  const std::string path = (directory / name).string();

  struct stat status {};
  // ce-sort never opens a file through a link; the report shows what the
  // link names all the same.
  if (lookAt(path.c_str(), status) == 0 && isSymbolicLink(status)) state.symbolicLink = true;
  if (::stat(path.c_str(), &status) != 0) {
    if (state.symbolicLink) {
      state.present = true;
      state.problem = "a symbolic link to nothing";
    } else if (errno != ENOENT) {
      state.present = true;
      state.problem = errorText(errno);
    }
    return state;
  }
  state.present = true;
  if (!S_ISREG(status.st_mode)) {
    state.problem = "not a regular file";
    return state;
  }
  const int file = ::open(path.c_str(), ReadFlags);
  if (file < 0) {
    state.problem = errorText(errno);
    return state;
  }
  if (::fstat(file, &status) != 0) {
    state.problem = errorText(errno);
  } else {
    state.size = static_cast<std::uint64_t>(status.st_size);
  }
  if (contents.records > 0 && state.problem.empty()) {
    // The records wanted, a piece at a time, up to the end of the file as
    // its status gave it; a file cut shorter since is as long as it read.
    const std::uint64_t wanted =
        std::min(state.size, contents.records * static_cast<std::uint64_t>(recordLength));
    state.bytes.reserve(toSize(wanted));
    char buffer[65536];
    while (state.bytes.size() < wanted) {
      const std::size_t count =
          toSize(std::min<std::uint64_t>(sizeof buffer, wanted - state.bytes.size()));
      const ssize_t got = readSome(file, buffer, count);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        state.problem = errorText(errno);
        break;
      }
      if (got == 0) {
        state.size = state.bytes.size();
        break;
      }
      state.bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(file);
  return state;
}

// Whether there is an entry of that name, of any kind, a dangling link too.
bool entryExists(const std::filesystem::path& directory, std::string_view name) {
  // The error_code form keeps a failed lookup from throwing; such a name counts as not there.
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(directory / name, error));
}

}  // namespace

// recordLength must be set and not zero, which examineFile sees to before its first return.
std::uint64_t FileState::wholeRecords() const {
  return size / static_cast<std::uint64_t>(recordLength);
}

std::uint64_t FileState::fragmentBytes() const {
  return size % static_cast<std::uint64_t>(recordLength);
}

bool FileState::recordKept(std::uint64_t n) const {
  if (n == 0) return true;
  const std::uint64_t offset = (n - 1) * static_cast<std::uint64_t>(recordLength);
  return offset < bytes.size() || offset >= size;
}

std::optional<std::string> FileState::record(std::uint64_t n) const {
  if (n == 0) return std::nullopt;
  const std::uint64_t length = static_cast<std::uint64_t>(recordLength);
  const std::uint64_t offset = (n - 1) * length;
  // A record that starts inside the bytes is returned at full length. With a length of 8 and 20
  // bytes held, record 3 starts at 16 and gets 4 bytes and 4 zeros; record 4 would start at 24 and
  // is empty.
  if (offset >= bytes.size()) return std::nullopt;
  std::string result = bytes.substr(toSize(offset), toSize(length));
  result.resize(toSize(length), '\0');
  return result;
}

// Never fails for lack of a record: past the end of the title file, or without one, the title is
// all zero bytes at full length.
std::string DatabaseSnapshot::titleOf(std::uint64_t n) const {
  return title.record(n).value_or(std::string(toSize(base::TitleRecordLength), '\0'));
}

// The view refers to the caller's slot, which must outlive it.
std::string_view entryTextField(std::string_view slot) {
  return slotLayout().field(slot, base::SlotEntryTextField);
}

std::string_view entryNumberField(std::string_view slot) {
  return slotLayout().field(slot, base::SlotEntryNumberField);
}

std::uint64_t entryNumberOf(std::string_view slot) {
  return static_cast<std::uint64_t>(records::parseNumber(entryNumberField(slot)));
}

// Only the entry number decides: a slot whose number field is all spaces is cleared, whatever its
// entry text holds.
bool isClearedSlot(std::string_view slot) {
  return entryNumberField(slot).find_first_not_of(' ') == std::string_view::npos;
}

DatabaseSnapshot readDatabase(const std::filesystem::path& directory, std::uint64_t rowsShown) {
  // "DIR/." can be looked up only in a directory that may be searched.
  struct stat status {};
  if (::stat((directory / ".").string().c_str(), &status) != 0) {
    throw std::runtime_error("cannot inspect directory '" + directory.string() +
                             "': " + errorText(errno));
  }

  DatabaseSnapshot snapshot;
  std::error_code error;
  snapshot.directory = std::filesystem::absolute(directory, error);
  if (error) snapshot.directory = directory;
  snapshot.review = examineFile(directory, base::ReviewFileName, base::ReviewRecordLength);
  snapshot.reviewCount = base::recordCountFor(snapshot.review.size,
                                              static_cast<std::uint64_t>(base::ReviewRecordLength));
  // The rows shown; the titles of the reviews counted, which the checks
  // survey; slots 1 to 10, which a run renumbers.
  const std::uint64_t shown = std::min(rowsShown, MostRecordsRead);
  const std::uint64_t counted = std::min(snapshot.reviewCount, MostRecordsRead);
  snapshot.index =
      examineFile(directory, base::IndexFileName, base::IndexRecordLength, {.records = shown});
  snapshot.title = examineFile(directory, base::TitleFileName, base::TitleRecordLength,
                               {.records = std::max(shown, counted)});
  snapshot.latest =
      examineFile(directory, base::LatestFileName, base::SlotRecordLength,
                  {.records = std::max(shown, static_cast<std::uint64_t>(base::SlotLimit))});
  // A file missing may stand there under a name in other letter case, which
  // the next run finds too and then leaves everything as it is.
  std::unique_ptr<platform::FileSystem> names;
  for (FileState* file : {&snapshot.review, &snapshot.index, &snapshot.title, &snapshot.latest}) {
    if (file->present) continue;
    if (!names) names = platform::makeDirectoryFileSystem(directory.string());
    file->inOtherCase = names->nameInOtherCase(file->name).value_or("");
  }

  for (std::string_view name : base::WorkFileNames) {
    if (entryExists(directory, name)) snapshot.workFiles.emplace_back(name);
  }
  for (std::string_view name : base::BackupStagingFileNames) {
    if (entryExists(directory, name)) snapshot.stagedBackups.emplace_back(name);
  }
  snapshot.lockFile = entryExists(directory, base::LockFileName);
  snapshot.lockDraft = entryExists(directory, base::LockDraftFileName);
  snapshot.interruptedReplacement = entryExists(directory, base::CommitRecordFileName);
  if (snapshot.interruptedReplacement) settleReplacement(directory, snapshot);

  const struct {
    std::string_view name;
    int recordLength;
  } backups[] = {{base::ReviewBackupFileName, base::ReviewRecordLength},
                 {base::IndexBackupFileName, base::IndexRecordLength},
                 {base::TitleBackupFileName, base::TitleRecordLength},
                 {base::LatestBackupFileName, base::SlotRecordLength}};
  for (const auto& backup : backups) {
    if (!entryExists(directory, backup.name)) continue;
    snapshot.backups.push_back(examineFile(directory, backup.name, backup.recordLength));
  }

  snapshot.errorLog = readErrorLog(directory);

  const std::unique_ptr<platform::FileSystem> fileSystem =
      platform::makeDirectoryFileSystem(directory.string());
  plan::RunPlans plans = plan::planPlainAndBackupRuns(*fileSystem);
  snapshot.nextRun = std::move(plans.plain);
  if (plans.backup.line != snapshot.nextRun.line ||
      plans.backup.changes != snapshot.nextRun.changes || !snapshot.backups.empty()) {
    snapshot.nextBackupRun = std::move(plans.backup);
  }
  return snapshot;
}

}  // namespace cesort::tools
