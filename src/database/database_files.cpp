#include "database/database_files.h"

#include "base/file_names.h"
#include "base/record_layouts.h"

namespace cesort::database {

using base::StepNumber;

DatabaseFiles openDatabaseFiles(records::Directory& directory, base::CurrentStep& step) {
  DatabaseFiles database;

  records::BufferedFile& review = directory.open(base::ReviewFileName);
  // The count is taken from the status: a review appended after it shows as
  // a change of the file when the run comes to replace it.
  database.reviewStatus = review.status();
  database.count = records::RecordFile(review, base::ReviewRecordLength)
                       .recordCountFor(database.reviewStatus.size);
  if (database.count == 0) {
    // A review file of 1 to 599 bytes counts no record either; it is left as
    // it is. Only one that the open itself may have made is removed.
    const bool empty = database.reviewStatus.size == 0;
    database.reviewFileFound = !empty;
    directory.openFiles().closeAll();
    if (empty) directory.remove(base::ReviewFileName);
    return database;
  }
  database.review.emplace(review, base::ReviewRecordLength);
  database.reviewFileFound = true;

  step.enter(StepNumber::OpenIndexFile);
  records::BufferedFile& index = directory.open(base::IndexFileName);
  database.index.emplace(index, base::IndexRecordLength);
  database.indexStatus = index.status();

  step.enter(StepNumber::OpenTitleFile);
  records::BufferedFile& title = directory.open(base::TitleFileName);
  database.title.emplace(title, base::TitleRecordLength);
  database.titleStatus = title.status();
  return database;
}

}  // namespace cesort::database
