/*
 * Makes the bytes of database files, latest slots and error log records for the tests, and puts
 * them together as directory images keyed by file name. Record contents are computed from a
 * review's number, so a record can be recognised wherever a sort moves it. Text fields are padded
 * with blanks to a fixed length, and text too long for a title or slot throws.
 */
#include "support/database_builders.h"

#include <algorithm>
#include <stdexcept>

namespace cesort::testing {
namespace {

constexpr const char* ReviewFile = "REVIEW.CED";
constexpr const char* IndexFile = "INDEX.CED";
constexpr const char* TitleFile = "TITLE.CED";

}  // namespace

// Counts records from 1. Bytes beyond the end of the file read as zeros, so a record cut short is
// filled up and an absent one is all zeros.
std::string recordAt(std::string_view file, std::size_t length, int n) {
  std::string record(length, '\0');
  const std::size_t start = static_cast<std::size_t>(n - 1) * length;
  if (start < file.size()) {
    const std::string_view present = file.substr(start, length);
    std::copy(present.begin(), present.end(), record.begin());
  }
  return record;
}

std::string title(std::string_view text) {
  if (text.size() > TitleBytes) throw std::invalid_argument("a title holds 60 bytes");
  std::string result(text);
  result.resize(TitleBytes, ' ');
  return result;
}

std::string review(int id) {
  std::string bytes(ReviewBytes, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The pattern repeats for numbers 256 apart, such as 1 and 257; the label written over its
    // start still tells them apart.
    bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(id) * 13) % 256);
  }
  const std::string label = "Review " + std::to_string(id) + ";";
  bytes.replace(0, label.size(), label);
  return bytes;
}

std::string indexRecord(int id) {
  std::string digits = std::to_string(id);
  // Pads to five digits, so 7 becomes 00007; of a longer number the next line keeps the last five,
  // 23456 of 123456.
  digits.insert(0, digits.size() < 5 ? 5 - digits.size() : 0, '0');
  std::string bytes = "I" + digits.substr(digits.size() - 5);
  for (std::size_t i = bytes.size(); i < IndexBytes; ++i) {
    bytes.push_back(static_cast<char>((static_cast<std::size_t>(id) * 29 + i * 41) % 256));
  }
  return bytes;
}

DirectoryImage database(const std::vector<std::string>& titles) {
  DirectoryImage image;
  std::string& reviews = image[ReviewFile];
  std::string& indexes = image[IndexFile];
  std::string& titleRecords = image[TitleFile];
  // Record n of all three files is made from the same n, which is what ties a review to its index
  // and title.
  for (std::size_t n = 1; n <= titles.size(); ++n) {
    reviews += review(static_cast<int>(n));
    indexes += indexRecord(static_cast<int>(n));
    titleRecords += title(titles[n - 1]);
  }
  return image;
}

std::string slot(std::string_view text, std::string_view numberField) {
  if (text.size() > SlotTextBytes || numberField.size() != EntryNumberBytes) {
    throw std::invalid_argument("a slot holds 72 bytes of text and a 5-byte entry number");
  }
  std::string result(text);
  result.resize(SlotTextBytes, ' ');
  return result + std::string(numberField);
}

std::string entryNumber(int n) {
  std::string digits = std::to_string(n);
  if (digits.size() > EntryNumberBytes) throw std::invalid_argument("an entry number has 5 bytes");
  // Right-aligned with blanks: 9 becomes four blanks and the digit.
  return std::string(EntryNumberBytes - digits.size(), ' ') + digits;
}

std::string logRecord(int code, int step) {
  std::string record = "Error " + std::to_string(code) + " in line " + std::to_string(step);
  record.resize(LogRecordBytes, ' ');
  return record;
}

std::string overCapacityLogRecord() { return logRecord(6, 860); }

// Takes the image by value, so the caller's copy stays as it was; a file already under that name
// is replaced.
DirectoryImage with(DirectoryImage image, const std::string& name, const std::string& bytes) {
  image[name] = bytes;
  return image;
}

DirectoryImage without(DirectoryImage image, const std::string& name) {
  image.erase(name);
  return image;
}

}  // namespace cesort::testing
