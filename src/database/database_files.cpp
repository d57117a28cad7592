#include "database/database_files.h"

#include "base/record_layouts.h"

namespace cesort::database {

using base::StepNumber;

const records::FieldLayout& reviewLayout() {
  static const records::FieldLayout layout(base::ReviewFieldWidths);
  return layout;
}

const records::FieldLayout& indexLayout() {
  static const records::FieldLayout layout(base::IndexFieldWidths);
  return layout;
}

const records::FieldLayout& titleLayout() {
  static const records::FieldLayout layout(base::TitleFieldWidths);
  return layout;
}

const records::FieldLayout& slotLayout() {
  static const records::FieldLayout layout(base::SlotFieldWidths);
  return layout;
}

DatabaseFiles openDatabaseFiles(records::OpenFileList& files, base::CurrentStep& step) {
  DatabaseFiles database;

  step.enter(StepNumber::OpenReviewFile);
  records::RecordFile& review = files.open(base::ReviewFileName, base::ReviewRecordLength);
  review.setLayout(reviewLayout());
  // The status comes before the count: a review appended after it shows as
  // a change of the file when the run comes to replace it.
  database.reviewStatus = review.status();
  database.count = review.recordCount();
  if (database.count == 0) {
    // A review file of 1 to 599 bytes counts no record either; it is left as
    // it is. Only one that the open itself may have made is removed.
    const bool empty = review.byteLength() == 0;
    database.reviewFileFound = !empty;
    files.closeAllFiles();
    if (empty) files.deleteFile(base::ReviewFileName);
    return database;
  }
  database.review = &review;
  database.reviewFileFound = true;

  step.enter(StepNumber::OpenIndexFile);
  database.index = &files.open(base::IndexFileName, base::IndexRecordLength);
  database.index->setLayout(indexLayout());
  database.indexStatus = database.index->status();

  step.enter(StepNumber::OpenTitleFile);
  database.title = &files.open(base::TitleFileName, base::TitleRecordLength);
  database.title->setLayout(titleLayout());
  database.titleStatus = database.title->status();
  return database;
}

}  // namespace cesort::database
