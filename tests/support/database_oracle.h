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

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cesort::testing {

// File name -> the file's bytes.
using DirectoryImage = std::map<std::string, std::string>;

inline constexpr std::size_t ReviewBytes = 1199;
inline constexpr std::size_t IndexBytes = 12;
inline constexpr std::size_t TitleBytes = 60;
inline constexpr std::size_t SlotBytes = 77;
inline constexpr std::size_t SlotTextBytes = 72;
inline constexpr std::size_t EntryNumberBytes = 5;

// The screen output of every run whose stdout is not a terminal.
inline constexpr std::string_view NonTerminalScreen =
    "Cobalt Eye Sort Program\nSorting files, please wait\n";

// --- The model ---------------------------------------------------------------

// The directory as one run of the program (no arguments) leaves it, given the
// directory before. Roads whose failure comes from the file system (a file
// that cannot be opened, read, written, renamed) are not modelled. Two
// choices of the model where the files are odd: a latest slot not wholly
// inside LATEST.CED is never written, so the list never grows; a refusal's log
// record goes right after the last whole record of CE-SORT.ERR.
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

// Empty when the images are equal; otherwise one line per difference: a file
// missing or extra, or the lengths and the first differing offset of a file.
std::string describeDifference(const DirectoryImage& expected, const DirectoryImage& actual);

// --- Builders ----------------------------------------------------------------

// Record n (from 1) of a file of length-byte records; bytes beyond the end of
// the file read as zero bytes.
std::string recordAt(std::string_view file, std::size_t length, int n);

// The text padded with spaces to 60 bytes; title("") is the blank title.
// Throws std::invalid_argument for a text longer than 60 bytes.
std::string title(std::string_view text);

// 1199 / 12 bytes that differ for every id and hold zero bytes and bytes above
// 0x7F, so that any review or index record copied to the wrong place, or not
// byte for byte, shows.
std::string review(int id);
std::string indexRecord(int id);

// A database of one review per title, record n holding review(n),
// indexRecord(n) and title(titles[n - 1]): REVIEW.CED, INDEX.CED, TITLE.CED.
DirectoryImage database(const std::vector<std::string>& titles);

// A latest slot: the text padded with spaces to 72 bytes, then numberField,
// which must be exactly 5 bytes. Throws std::invalid_argument otherwise.
std::string slot(std::string_view text, std::string_view numberField);

// The entry number field naming record n: right-justified in 5 bytes, "    4".
std::string entryNumber(int n);

// The error log record of a refusal for more than 5000 reviews, 25 bytes.
std::string overCapacityLogRecord();

}  // namespace cesort::testing
