/* The file operations the floor programs are made of: a database file
 * streamed through one 1 MiB buffer into a work file, flushes, renames.
 *
 * The floors are the least a run of ce-sort can do for a given database,
 * with no ordering work and no second copy of anything in memory: the
 * benchmark holds ce-sort's time, peak memory and system calls against
 * theirs. They are C, linked statically, so that no runtime is loaded that
 * the job does not need.
 *
 * Every function works on names in the directory open as `directory`. On any
 * failure it prints "<program>: failed to <verb> <name>: <reason>" on
 * standard error and ends the program with status 1. */
#ifndef CE_SORT_BENCH_FLOOR_IO_H
#define CE_SORT_BENCH_FLOOR_IO_H

#include <stddef.h>

/* The program's name in its messages; each floor program defines it. */
extern const char* const FloorName;

/* Size of the one buffer every read goes through. */
enum { FloorBufferSize = 1 << 20 };

/* The current directory, opened for the *at calls and for its flush. */
int openCurrentDirectory(void);

/* Ends the program: "failed to <what> <name>" with errno's text. */
void failOn(const char* what, const char* name);

/* Creates (or truncates) workName with name's permission bits, streams all
 * of name into it through the buffer, flushes it to the disk and closes
 * both. */
void streamIntoWorkFile(int directory, const char* name, const char* workName);

/* Creates (or truncates) name, writes the length bytes of text into it,
 * flushes it and closes it. */
void writeSmallFile(int directory, const char* name, const char* text, size_t length);

/* Reads all of the open file through the buffer and returns how many bytes
 * it held. */
size_t readThrough(int file, const char* name);

void renameOver(int directory, const char* from, const char* to);
void removeFile(int directory, const char* name);
void syncDirectory(int directory);

#endif
