// The files of a test database, made up byte for byte: titles, review and
// index records that show where they came from, latest slots, error log
// records, and whole directories of them.
#pragma once

#include <cstddef>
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
inline constexpr std::size_t LogRecordBytes = 25;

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

// An error log record: "Error <code> in line <step>" filled with spaces to
// 25 bytes.
std::string logRecord(int code, int step);

// The error log record of a refusal for more than 5000 reviews.
std::string overCapacityLogRecord();

// The image with the file of that name holding bytes, or without it.
DirectoryImage with(DirectoryImage image, const std::string& name, const std::string& bytes);
DirectoryImage without(DirectoryImage image, const std::string& name);

}  // namespace cesort::testing
