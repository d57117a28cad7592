#include "rewrite/sorted_rewrite.h"

#include <utility>

#include "base/record_layouts.h"
#include "rewrite/checksum.h"

namespace cesort::rewrite {

using base::StepNumber;

namespace {

// Moves every field of the layout, in order, from the source record into the
// work record. Each work field has the width of its source field, so the work
// record ends up holding the source's bytes exactly.
void copyFields(const records::RecordFile& source, records::RecordFile& work, int fieldCount) {
  for (int field = 1; field <= fieldCount; ++field) {
    work.setFieldLeft(field, source.fieldText(field));
  }
}

}  // namespace

SortedCopy copyInTitleOrder(ordering::TitleOrdering& ordering,
                            const database::DatabaseFiles& database, records::OpenFileList& files,
                            base::CurrentStep& step) {
  step.enter(StepNumber::CopyInTitleOrder);
  ordering.releaseTitles();

  records::RecordFile& reviewWork =
      files.create(base::ReviewWorkFileName, base::ReviewRecordLength);
  reviewWork.setLayout(database::reviewLayout());
  records::RecordFile& indexWork = files.create(base::IndexWorkFileName, base::IndexRecordLength);
  indexWork.setLayout(database::indexLayout());
  records::RecordFile& titleWork = files.create(base::TitleWorkFileName, base::TitleRecordLength);
  titleWork.setLayout(database::titleLayout());
  // The work files are written in ascending record order, so their records
  // go out in runs; all of them are written before the copy ends.
  for (records::RecordFile* work : {&reviewWork, &indexWork, &titleWork}) work->gatherWrites();

  NewNumberTable newNumbers(ordering.count());
  Checksum reviewSum;
  Checksum indexSum;
  Checksum titleSum;
  for (int position = 1; position <= ordering.count(); ++position) {
    step.enter(StepNumber::CopyInTitleOrder);
    const int oldNumber = ordering.originAt(position);
    database.title->read(oldNumber);
    if (!base::isBlankTitle(database.title->recordBytes())) {
      const int newNumber = newNumbers.keep(position);

      step.enter(StepNumber::CopyTitleField);
      copyFields(*database.title, titleWork, static_cast<int>(base::TitleFieldWidths.size()));
      step.enter(StepNumber::CopyInTitleOrder);
      titleWork.write(newNumber);
      titleSum.update(titleWork.recordBytes());

      database.review->read(oldNumber);
      step.enter(StepNumber::CopyReviewFields);
      copyFields(*database.review, reviewWork, base::ReviewFieldCount);
      step.enter(StepNumber::CopyInTitleOrder);
      reviewWork.write(newNumber);
      reviewSum.update(reviewWork.recordBytes());

      database.index->read(oldNumber);
      step.enter(StepNumber::CopyIndexFields);
      copyFields(*database.index, indexWork, static_cast<int>(base::IndexFieldWidths.size()));
      step.enter(StepNumber::CopyInTitleOrder);
      indexWork.write(newNumber);
      indexSum.update(indexWork.recordBytes());
    }
    step.enter(StepNumber::ReplaceAndRenumber);
  }
  step.enter(StepNumber::CopyInTitleOrder);
  for (records::RecordFile* work : {&reviewWork, &indexWork, &titleWork}) work->flush();
  const int kept = static_cast<int>(titleSum.length() / base::TitleRecordLength);
  return SortedCopy{std::move(newNumbers),
                    kept,
                    {&reviewWork, &indexWork, &titleWork},
                    {FileDigest{reviewSum.length(), reviewSum.value()},
                     FileDigest{indexSum.length(), indexSum.value()},
                     FileDigest{titleSum.length(), titleSum.value()}}};
}

}  // namespace cesort::rewrite
