/* The floors' file operations: see floor_io.h. */
#include "floor_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* In .bss: untouched pages cost no memory, and there is no allocator. */
static char Buffer[FloorBufferSize];

/* Reads errno as it stands, so call it straight after the failing call, before anything else can
   change it. It does not return, which is why callers carry on without an else. */
void failOn(const char* what, const char* name) {
  fprintf(stderr, "%s: failed to %s %s: %s\n", FloorName, what, name, strerror(errno));
  exit(1);
}

int openCurrentDirectory(void) {
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) failOn("open", ".");
  return directory;
}

/* write may take fewer bytes than asked: if 4096 of 10000 go out, data moves on 4096 and the loop
   asks for the remaining 5904. */
static void writeAll(int file, const char* name, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t put = write(file, data, length);
    if (put < 0) {
      if (errno == EINTR) continue;
      failOn("write", name);
    }
    data += put;
    length -= (size_t)put;
  }
}

/* Each read overwrites the buffer from its start, so only the count survives, not the contents. */
size_t readThrough(int file, const char* name) {
  size_t total = 0;
  for (;;) {
    const ssize_t got = read(file, Buffer, sizeof Buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      failOn("read", name);
    }
    if (got == 0) return total;
    total += (size_t)got;
  }
}

void streamIntoWorkFile(int directory, const char* name, const char* workName) {
  const int source = openat(directory, name, O_RDONLY | O_CLOEXEC);
  if (source < 0) failOn("open", name);
  struct stat status;
  if (fstat(source, &status) != 0) failOn("inspect", name);
  /* The mode here applies only when the file is created; a leftover work file is emptied but keeps
     its old bits until fchmod. */
  const int work =
      openat(directory, workName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, status.st_mode & 07777);
  if (work < 0) failOn("create", workName);
  /* The mode given to openat passes through the umask; the database file's
   * bits are kept whole. */
  if (fchmod(work, status.st_mode & 07777) != 0) failOn("set the permission bits of", workName);
  for (;;) {
    const ssize_t got = read(source, Buffer, sizeof Buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      failOn("read", name);
    }
    if (got == 0) break;
    writeAll(work, workName, Buffer, (size_t)got);
  }
  /* Must come before the caller's renameOver, or a crash could leave the database name on
     incomplete data. */
  if (fsync(work) != 0) failOn("flush", workName);
  if (close(work) != 0) failOn("close", workName);
  if (close(source) != 0) failOn("close", name);
}

void writeSmallFile(int directory, const char* name, const char* text, size_t length) {
  const int file = openat(directory, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) failOn("create", name);
  writeAll(file, name, text, length);
  if (fsync(file) != 0) failOn("flush", name);
  if (close(file) != 0) failOn("close", name);
}

/* Replaces an existing target in one step; the new name is sure to survive a crash only after
   syncDirectory. */
void renameOver(int directory, const char* from, const char* to) {
  if (renameat(directory, from, directory, to) != 0) failOn("rename", from);
}

void removeFile(int directory, const char* name) {
  if (unlinkat(directory, name, 0) != 0) failOn("remove", name);
}

/* Covers the directory's entries, not file contents, which need their own fsync. */
void syncDirectory(int directory) {
  if (fsync(directory) != 0) failOn("flush", "the directory");
}
