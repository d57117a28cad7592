// The database oracle: a model of what one run of ce-sort does to the files of
// its directory, kept apart from the program's own code, for end-to-end tests
// (and fault-injection tests) to compare the real directory against.
//
// A directory is modelled by its regular files only: name -> bytes. The model
// covers every road of a run that does not fail on the file system: no review
// file, an empty or too short review file, a database already in order, the
// rewrite with its latest-list renumbering, and the refusal of more than 5000
// reviews (which appends its record to the error log and exits with 1).
// Permission bits are not part of the image; a rewrite keeps each database
// file's bits, which tests check on their own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/database_builders.h"

namespace cesort::testing {

// The screen output of every run whose stdout is not a terminal.
inline constexpr std::string_view NonTerminalScreen =
    "Cobalt Eye Sort Program\nSorting files, please wait\n";

// --- The model ---------------------------------------------------------------

// The directory as one run of the program (no arguments) leaves it, given the
// directory before. Roads whose failure comes from the file system (a file
// that cannot be opened, read, written, renamed) are not modelled. Two
// choices of the model where the files are odd: a latest slot not wholly
// inside LATEST.CED is never written, so the list never grows; a refusal's log
// record goes right after the last whole record of CE-SORT.ERR. The lock file
// is left out, found or not: describeDifference passes over an empty one.
DirectoryImage expectedAfterRun(const DirectoryImage& before);

// The exit status of that run: 1 when it is refused (more than 5000 reviews),
// else 0.
int expectedExitStatus(const DirectoryImage& before);

// --- Directories on disk -----------------------------------------------------

// The regular files directly in the directory; other entries are left out.
DirectoryImage readDirectory(const std::filesystem::path& directory);

// Writes each file of the image into the directory (mode 0644), replacing
// files of those names. Other files are left as they are.
void writeDirectory(const std::filesystem::path& directory, const DirectoryImage& image);

// Empties the directory, whatever it holds, and writes the image into it.
void resetDirectory(const std::filesystem::path& directory, const DirectoryImage& image);

// Empty when the images are equal; otherwise one line per difference: a file
// missing or extra, or the lengths and the first differing offset of a file.
// The lock file, which the first run that takes the lock makes and every run
// keeps, is no difference where it is empty in actual and expected does not
// name it: the tests of the lock say where it must and must not be.
std::string describeDifference(const DirectoryImage& expected, const DirectoryImage& actual);

}  // namespace cesort::testing
