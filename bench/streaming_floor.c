/* ce_sort_floor_streaming: the least a rewrite of the three parallel files
 * does, run in the database's directory.
 *
 * Each of REVIEW.CED, INDEX.CED and TITLE.CED is streamed through the one
 * 1 MiB buffer into its work file, which gets the database file's permission
 * bits and is flushed, then renamed over the database file; the directory is
 * flushed once, after the three renames. Nothing is put in order: the files
 * come out as they went in. Exits 0 when done, 1 with a message on standard
 * error when something fails. */
#include "floor_io.h"

const char* const FloorName = "ce_sort_floor_streaming";

int main(void) {
  static const char* const Names[][2] = {
      {"REVIEW.CED", "REVIEW.TMP"}, {"INDEX.CED", "INDEX.TMP"}, {"TITLE.CED", "TITLE.TMP"}};
  const int directory = openCurrentDirectory();
  for (size_t file = 0; file < sizeof Names / sizeof Names[0]; ++file) {
    streamIntoWorkFile(directory, Names[file][0], Names[file][1]);
    renameOver(directory, Names[file][1], Names[file][0]);
  }
  syncDirectory(directory);
  return 0;
}
