#include "rewrite/file_replacement.h"

#include <string>

#include "base/record_layouts.h"
#include "base/run_failure.h"

namespace cesort::rewrite {

void replaceDatabaseFiles(const PreparedReplacement& prepared, records::OpenFileList& files,
                          base::CurrentStep& step, base::RunState& state) {
  step.enter(base::StepNumber::ReplaceAndRenumber);
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    prepared.work[i]->takeAttributesOf(prepared.originals[i]);
  }
  files.closeAllFiles();

  files.create(base::CommitRecordFileName).write(0, formatCommitRecord(prepared.record));
  files.closeAllFiles();
  files.syncDirectory();

  // The last look before the commit: another process may have written to a
  // database file since the run read it, and its change must not be lost.
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    const std::string_view target = Replacements[i].target;
    if (files.statusOf(target) != prepared.originals[i]) {
      throw base::RunFailure(base::FailureCode::DatabaseChanged,
                             std::string(target) + " changed while the run read the database");
    }
  }
  state.commitMade();

  for (const Replacement& replacement : Replacements) {
    files.replaceFile(replacement.work, replacement.target);
  }
  files.syncDirectory();
  files.deleteFile(base::CommitRecordFileName);
  state.commitFinished();
}

}  // namespace cesort::rewrite
