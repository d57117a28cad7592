/* ce_sort_floor_committed: the least a rewrite of all four database files
 * does when the four are replaced as one, run in the database's directory.
 *
 * REVIEW.CED, INDEX.CED, TITLE.CED and LATEST.CED are each streamed through
 * the one 1 MiB buffer into a work file with the database file's permission
 * bits, which is flushed. A small commit record naming the four work files is
 * written and flushed, and the directory flushed: from here on the
 * replacement counts as done. The four work files are renamed over the
 * database files, the directory is flushed again and the commit record
 * removed. Nothing is put in order and no latest slot is renumbered: the files
 * come out as they went in. Exits 0 when done, 1 with a message on standard
 * error when something fails. */
#include <string.h>

#include "floor_io.h"

const char* const FloorName = "ce_sort_floor_committed";

int main(void) {
  static const char* const Names[][2] = {{"REVIEW.CED", "REVIEW.TMP"},
                                         {"INDEX.CED", "INDEX.TMP"},
                                         {"TITLE.CED", "TITLE.TMP"},
                                         {"LATEST.CED", "LATEST.TMP"}};
  enum { FileCount = sizeof Names / sizeof Names[0] };
  static const char CommitName[] = "CE-SORT.CMT";
  static const char CommitRecord[] = "REVIEW.TMP INDEX.TMP TITLE.TMP LATEST.TMP\n";

  const int directory = openCurrentDirectory();
  for (size_t file = 0; file < FileCount; ++file) {
    streamIntoWorkFile(directory, Names[file][0], Names[file][1]);
  }
  writeSmallFile(directory, CommitName, CommitRecord, strlen(CommitRecord));
  syncDirectory(directory);
  for (size_t file = 0; file < FileCount; ++file) {
    renameOver(directory, Names[file][1], Names[file][0]);
  }
  syncDirectory(directory);
  removeFile(directory, CommitName);
  return 0;
}
