/* ce_sort_floor_sorted: the least a run on a database already in order does,
 * run in the database's directory: it opens REVIEW.CED, INDEX.CED, TITLE.CED
 * and LATEST.CED, takes the length of REVIEW.CED (the review count) and reads
 * the whole of TITLE.CED through the one 1 MiB buffer, then closes the four.
 * It compares nothing and writes nothing. Exits 0 when done, 1 with a message
 * on standard error when something fails. */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor_io.h"

const char* const FloorName = "ce_sort_floor_sorted";

int main(void) {
  static const char* const Names[] = {"REVIEW.CED", "INDEX.CED", "TITLE.CED", "LATEST.CED"};
  enum { Review, Index, Title, Latest, FileCount };
  const int directory = openCurrentDirectory();
  int files[FileCount];
  for (int file = 0; file < FileCount; ++file) {
    files[file] = openat(directory, Names[file], O_RDONLY | O_CLOEXEC);
    if (files[file] < 0) failOn("open", Names[file]);
  }
  struct stat status;
  if (fstat(files[Review], &status) != 0) failOn("inspect", Names[Review]);
  readThrough(files[Title], Names[Title]);
  for (int file = 0; file < FileCount; ++file) {
    if (close(files[file]) != 0) failOn("close", Names[file]);
  }
  return 0;
}
