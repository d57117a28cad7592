#include "database/database_files.h"

#include "database/record_layouts.h"

namespace cesort::database {

using run::StepNumber;

const records::FieldLayout& reviewLayout() {
  static const records::FieldLayout layout(ReviewFieldWidths);
  return layout;
}

const records::FieldLayout& indexLayout() {
  static const records::FieldLayout layout(IndexFieldWidths);
  return layout;
}

const records::FieldLayout& titleLayout() {
  static const records::FieldLayout layout(TitleFieldWidths);
  return layout;
}

const records::FieldLayout& slotLayout() {
  static const records::FieldLayout layout(SlotFieldWidths);
  return layout;
}

DatabaseFiles openDatabaseFiles(records::OpenFileList& files, run::CurrentStep& step) {
  DatabaseFiles database;

  step.enter(StepNumber::OpenReviewFile);
  records::RecordFile& review = files.open(ReviewFileName, ReviewRecordLength);
  review.setLayout(reviewLayout());
  database.count = review.recordCount();
  if (database.count == 0) {
    // A review file of 1 to 599 bytes counts no record either; it is left as
    // it is. Only one that the open itself may have made is removed.
    const bool empty = review.byteLength() == 0;
    files.closeAllFiles();
    if (empty) files.deleteFile(ReviewFileName);
    return database;
  }
  database.review = &review;

  step.enter(StepNumber::OpenIndexFile);
  database.index = &files.open(IndexFileName, IndexRecordLength);
  database.index->setLayout(indexLayout());

  step.enter(StepNumber::OpenTitleFile);
  database.title = &files.open(TitleFileName, TitleRecordLength);
  database.title->setLayout(titleLayout());
  return database;
}

}  // namespace cesort::database
