/*
 * Gathers what a database directory holds, judges it with seven checks and prints both as text.
 * inspectDatabase fills a DatabaseReport in a fixed order: the four file states first, then the
 * work files and the review count, and last the checks, which read those fields and do not go back
 * to the disk. printReport works from the finished report alone. The checks and the tables take
 * records through FileState::record, so a short last record looks the same to both: padded with
 * zero bytes.
 */
#include "inspect/database_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "base/constants.h"
#include "base/record_layouts.h"

namespace cesort::tools {
namespace {

namespace db = cesort::base;

// Offsets are reckoned in 64 bits and narrowed here only for indexing. FileState::record compares
// an offset with the size of the bytes in memory before it narrows it, so that value fits.
constexpr std::size_t toSize(std::uint64_t value) { return static_cast<std::size_t>(value); }

std::string errorText(int error) { return std::generic_category().message(error); }

// Opens read-only and never with O_CREAT; a name that is not a regular file
// is not opened at all, so that a FIFO cannot block the inspection.
FileState examineFile(const std::filesystem::path& directory, std::string_view name,
                      int recordLength, bool keepBytes) {
  // Each early return below leaves size at 0 and bytes empty, so a file that is missing or cannot
  // be opened counts as zero records in the checks.
  FileState state;
  state.name = std::string(name);
  state.recordLength = recordLength;
  const std::string path = (directory / name).string();

  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    // Only ENOENT means that the file is missing. With another error, such as a denied lookup, the
    // name may well be there, so the state becomes present with a problem and the report says
    // "cannot be read" instead of "is missing".
    if (errno != ENOENT) {
      state.present = true;
      state.problem = errorText(errno);
    }
    return state;
  }
  state.present = true;
  if (!S_ISREG(status.st_mode)) {
    state.problem = "not a regular file";
    return state;
  }
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (file < 0) {
    state.problem = errorText(errno);
    return state;
  }
  // The size comes from the open descriptor, not from the earlier stat, so that it describes the
  // very file that is read below.
  if (::fstat(file, &status) != 0) {
    state.problem = errorText(errno);
  } else {
    state.size = static_cast<std::uint64_t>(status.st_size);
  }
  // Reads until read returns 0 instead of trusting the size from fstat, because the file may
  // change length meanwhile. A failed read ends the loop with problem set and keeps the bytes got
  // so far.
  if (keepBytes && state.problem.empty()) {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(file, buffer, sizeof buffer);
      // A signal arrived before any byte was read; nothing is lost, so the same read is tried
      // again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        state.problem = errorText(errno);
        break;
      }
      if (got == 0) break;
      state.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // The size must equal the number of bytes held: callers dereference record(n) without a test
    // for each n up to wholeRecords().
    state.size = state.bytes.size();
  }
  ::close(file);
  return state;
}

// memcmp compares bytes as unsigned, so a byte of 0x80 or above sorts after all ASCII letters even
// where char is signed. When the common part is equal the shorter text is less: "AB" comes before
// "ABC".
bool lessAsUnsignedBytes(std::string_view left, std::string_view right) {
  const int order = std::memcmp(left.data(), right.data(), std::min(left.size(), right.size()));
  return order != 0 ? order < 0 : left.size() < right.size();
}

// Up to `shown` record numbers: "5", "5 and 9", "5, 9, 12 and 3 more".
std::string listNumbers(const std::vector<std::uint64_t>& numbers, std::size_t shown = 5) {
  std::string text;
  const std::size_t listed = std::min(numbers.size(), shown);
  for (std::size_t i = 0; i < listed; ++i) {
    // " and " joins the last number only when nothing is left over; otherwise the closing "and N
    // more" takes that part. Seven numbers 1 to 7 give "1, 2, 3, 4, 5 and 2 more", while 1 to 3
    // give "1, 2 and 3".
    if (i > 0) text += (i + 1 == listed && listed == numbers.size()) ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  if (listed < numbers.size()) text += " and " + std::to_string(numbers.size() - listed) + " more";
  return text;
}

// Zero takes the plural form: "0 records".
std::string plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

// The entry number as stored: spaces, then digits to the end of the field.
std::optional<std::uint64_t> parseEntryNumber(std::string_view field) {
  // Only leading spaces are skipped. "  12" gives 12, but "12  " gives nothing, because the space
  // after the digits is not a digit. A field of spaces alone has no number and gives nothing too.
  const std::size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  for (char byte : field.substr(first)) {
    if (byte < '0' || byte > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(byte - '0');
  }
  return value;
}

// The view points into the caller's slot, so the string behind it must outlive the result. Callers
// therefore keep the record in a named variable first.
std::string_view entryTextOf(std::string_view slot) {
  return slot.substr(0, toSize(static_cast<std::uint64_t>(db::SlotFieldWidths[0])));
}

// Takes everything after the text field, to the end of the slot. The slot must be at least as long
// as the text field or substr throws; record() pads to full length, which ensures that.
std::string_view entryNumberOf(std::string_view slot) {
  return slot.substr(toSize(static_cast<std::uint64_t>(db::SlotFieldWidths[0])));
}

std::string zeroTitle() {
  return std::string(static_cast<std::size_t>(db::TitleRecordLength), '\0');
}

// Gives a title for each record number, even past the end of TITLE.CED, where it is all zero
// bytes. With 3 titles and 5 reviews, titles 4 and 5 are zeros, and record 4 then sorts before
// record 3 unless that is all zeros as well.
std::string titleOf(const FileState& title, std::uint64_t n) {
  return title.record(n).value_or(zeroTitle());
}

CheckResult checkFilesPresent(const DatabaseReport& report) {
  std::vector<std::string> faults;
  for (const FileState* file : {&report.review, &report.index, &report.title, &report.latest}) {
    // LATEST.CED is optional: its absence is no fault and is only mentioned in the passing
    // verdict. If it is there but cannot be read, that is a fault like any other.
    if (!file->present && file != &report.latest) faults.push_back(file->name + " is missing");
    if (file->present && !file->problem.empty()) {
      faults.push_back(file->name + " cannot be read (" + file->problem + ")");
    }
  }
  if (faults.empty()) {
    std::string verdict = "database files: REVIEW.CED, INDEX.CED and TITLE.CED are there";
    if (!report.latest.present) verdict += " (there is no LATEST.CED)";
    return {CheckId::FilesPresent, true, verdict};
  }
  std::string verdict = "database files: ";
  for (std::size_t i = 0; i < faults.size(); ++i) verdict += (i > 0 ? "; " : "") + faults[i];
  return {CheckId::FilesPresent, false, verdict};
}

// The review side is the rounded review count, the other two are whole records only. Three whole
// reviews and a fragment of more than half a record therefore match four index records and four
// titles. A missing file has size 0 and counts as 0 records.
CheckResult checkSameRecordCount(const DatabaseReport& report) {
  const std::uint64_t reviews = report.reviewCount;
  const std::uint64_t indexes = report.index.wholeRecords();
  const std::uint64_t titles = report.title.wholeRecords();
  if (reviews == indexes && reviews == titles) {
    return {CheckId::SameRecordCount, true,
            "record counts: REVIEW.CED, INDEX.CED and TITLE.CED each hold " +
                plural(reviews, "record", "records")};
  }
  return {CheckId::SameRecordCount, false,
          "record counts differ: REVIEW.CED holds " + plural(reviews, "review", "reviews") +
              ", INDEX.CED " + plural(indexes, "record", "records") + ", TITLE.CED " +
              plural(titles, "record", "records")};
}

CheckResult checkNoFragments(const DatabaseReport& report) {
  std::vector<std::string> faults;
  for (const FileState* file : {&report.review, &report.index, &report.title, &report.latest}) {
    const std::uint64_t bytes = file->fragmentBytes();
    // Missing files have size 0 and so no fragment; they are left to the files check.
    if (bytes == 0) continue;
    std::string fault = file->name + " ends with " + std::to_string(bytes) + " of " +
                        std::to_string(file->recordLength) + " bytes of a record";
    if (file == &report.review) {
      // This test must agree with the rounding in inspectDatabase, or the verdict would contradict
      // the count. For a length of 5 both take a fragment from 3 bytes up: 3 * 2 >= 5 here, (5 +
      // 1) / 2 = 3 there. The counted fragment is the last review, so reviewCount is its number.
      fault += bytes * 2 >= static_cast<std::uint64_t>(db::ReviewRecordLength)
                   ? ", counted as review " + std::to_string(report.reviewCount) +
                         " with its missing bytes read as zero"
                   : ", not counted as a review";
    }
    faults.push_back(fault);
  }
  if (faults.empty()) {
    return {CheckId::NoFragments, true, "fragments: every file holds whole records only"};
  }
  std::string verdict = "fragments: ";
  for (std::size_t i = 0; i < faults.size(); ++i) verdict += (i > 0 ? "; " : "") + faults[i];
  return {CheckId::NoFragments, false, verdict};
}

CheckResult checkLatestSlots(const DatabaseReport& report) {
  const FileState& latest = report.latest;
  if (!latest.present) {
    return {CheckId::LatestSlots, true,
            "latest slots: there is no LATEST.CED, so no slot to check"};
  }
  if (!latest.problem.empty()) {
    return {CheckId::LatestSlots, false, "latest slots: LATEST.CED cannot be read"};
  }
  // Slots past the limit are not checked, and neither is a fragment at the end of the file, since
  // only whole records count here.
  const std::uint64_t slots =
      std::min<std::uint64_t>(latest.wholeRecords(), static_cast<std::uint64_t>(db::SlotLimit));
  if (slots == 0) {
    return {CheckId::LatestSlots, true, "latest slots: LATEST.CED holds no slot"};
  }
  std::vector<std::string> faults;
  for (std::uint64_t slot = 1; slot <= slots; ++slot) {
    // Never empty: slot is at most wholeRecords(), and for this file the size equals the bytes
    // held. The copy also keeps the view in field valid for the whole pass.
    const std::string record = *latest.record(slot);
    const std::string_view field = entryNumberOf(record);
    const std::optional<std::uint64_t> entry = parseEntryNumber(field);
    const std::string quoted = "\"" + visibleBytes(field) + "\"";
    // A field without a number and a number without a review are told apart, because the first has
    // only its raw bytes to show. With 20 reviews, both 0 and 21 are reported as not existing.
    if (!entry) {
      faults.push_back("slot " + std::to_string(slot) + "'s entry number " + quoted +
                       " is not a right-justified number");
    } else if (*entry < 1 || *entry > report.reviewCount) {
      faults.push_back("slot " + std::to_string(slot) + " names review " + std::to_string(*entry) +
                       ", which does not exist");
    }
  }
  const std::string range = "slots 1 to " + std::to_string(slots);
  if (faults.empty()) {
    return {CheckId::LatestSlots, true,
            "latest slots: " + (slots == 1 ? std::string("slot 1") : range) +
                (slots == 1 ? " names an existing review" : " name existing reviews")};
  }
  std::string verdict = "latest slots: ";
  for (std::size_t i = 0; i < faults.size(); ++i) verdict += (i > 0 ? "; " : "") + faults[i];
  return {CheckId::LatestSlots, false, verdict};
}

// The existence of a work file is enough to fail; its contents are not looked at.
CheckResult checkNoWorkFiles(const DatabaseReport& report) {
  if (report.workFiles.empty()) {
    return {CheckId::NoWorkFiles, true, "work files: none left behind"};
  }
  std::string names;
  for (std::size_t i = 0; i < report.workFiles.size(); ++i) {
    names += (i > 0 ? ", " : "") + report.workFiles[i];
  }
  return {CheckId::NoWorkFiles, false,
          "work files left behind: " + names + " (a rewrite did not finish)"};
}

CheckResult checkTitlesInOrder(const DatabaseReport& report) {
  // A missing title file does not stop here: its titles are taken as zero bytes by titleOf. A file
  // that is there but unreadable gives no order to judge.
  if (report.title.present && !report.title.problem.empty()) {
    return {CheckId::TitlesInOrder, false, "title order: TITLE.CED cannot be read"};
  }
  std::optional<std::uint64_t> firstOutOfOrder;
  std::vector<std::uint64_t> blanks;
  std::string previous;
  // Runs over the review count, not over the title file, so surplus titles are ignored and lacking
  // ones are filled in. With no reviews the loop does not run and the check passes.
  for (std::uint64_t n = 1; n <= report.reviewCount; ++n) {
    std::string current = titleOf(report.title, n);
    if (db::isBlankTitle(current)) blanks.push_back(n);
    // Equal neighbours are in order; only a strictly smaller title breaks it. Just the first break
    // is kept: titles B, C, A, D give record 3, reported as sorting before record 2.
    if (n > 1 && !firstOutOfOrder && lessAsUnsignedBytes(current, previous)) firstOutOfOrder = n;
    previous = std::move(current);
  }
  if (!firstOutOfOrder && blanks.empty()) {
    return {CheckId::TitlesInOrder, true,
            "title order: titles in order and none blank, so ce-sort would leave the database "
            "untouched"};
  }
  // The two faults are independent, so the verdict always states the order first and then adds the
  // blank titles, if there are some.
  std::string verdict = "title order: ce-sort would rewrite the database:";
  if (firstOutOfOrder) {
    verdict += " the title of record " + std::to_string(*firstOutOfOrder) +
               " sorts before that of record " + std::to_string(*firstOutOfOrder - 1);
  } else {
    verdict += " titles in order";
  }
  if (!blanks.empty()) {
    verdict += "; " + plural(blanks.size(), "blank title", "blank titles") + " (record" +
               (blanks.size() == 1 ? " " : "s ") + listNumbers(blanks) + ")";
  }
  return {CheckId::TitlesInOrder, false, verdict};
}

CheckResult checkCapacity(const DatabaseReport& report) {
  const std::uint64_t capacity = static_cast<std::uint64_t>(base::Capacity);
  const std::string count = plural(report.reviewCount, "review", "reviews");
  // A count equal to the capacity still passes.
  if (report.reviewCount <= capacity) {
    return {CheckId::Capacity, true,
            "capacity: " + count + ", within the capacity of " + std::to_string(capacity)};
  }
  return {CheckId::Capacity, false,
          "capacity: " + count + ", over the capacity of " + std::to_string(capacity) +
              ", so ce-sort refuses the database"};
}

// The table cell of a title: quoted without its trailing spaces, or a note.
std::string titleCell(const FileState& title, std::uint64_t n) {
  // Covers a missing title file as well as an unreadable one. "(missing)" is left for a record
  // number past the end of a file that could be read.
  if (!title.readable()) return "(unread)";
  const std::optional<std::string> record = title.record(n);
  if (!record) return "(missing)";
  if (db::isBlankTitle(*record)) return "(blank)";
  // Trimming is for display only, and the checks compare untrimmed titles. Were there nothing but
  // spaces, end would be npos and end + 1 would wrap to 0, giving an empty text.
  const std::size_t end = record->find_last_not_of(' ');
  return "\"" + visibleBytes(std::string_view(*record).substr(0, end + 1)) + "\"";
}

// Unlike a title, the index record is shown whole, with its trailing spaces inside the quotes.
std::string indexCell(const FileState& index, std::uint64_t n) {
  if (!index.readable()) return "(unread)";
  const std::optional<std::string> record = index.record(n);
  return record ? "\"" + visibleBytes(*record) + "\"" : "(missing)";
}

// The width is a minimum: longer text is returned uncut and pushes its line out. The comparison
// comes first because width - text.size() is unsigned and would wrap.
std::string rightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string leftAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string fileLine(const FileState& file) {
  std::string line = "  " + leftAligned(file.name, 12);
  if (!file.present) return line + "missing";
  if (!file.problem.empty()) return line + "cannot be read: " + file.problem;
  // A file of 130 bytes with records of 64 shows 2 records of 64 bytes, and the fragment clause
  // below adds the remaining 2 bytes.
  line += rightAligned(std::to_string(file.size), 10) + " bytes  " +
          (file.name == db::LatestFileName ? plural(file.wholeRecords(), "slot", "slots")
                                           : plural(file.wholeRecords(), "record", "records")) +
          " of " + std::to_string(file.recordLength) + " bytes";
  if (file.fragmentBytes() > 0) {
    line += " and a fragment of " + plural(file.fragmentBytes(), "byte", "bytes");
  }
  return line;
}

void printLeftOut(std::ostream& out, std::uint64_t total, std::uint64_t shown, const char* what) {
  // Prints nothing when all rows were shown. The caller picks the singular or plural of what from
  // the same difference.
  if (shown < total) {
    out << "  (" << total - shown << " more " << what
        << " not shown; --all or --limit N shows them)\n";
  }
}

void printRecordTable(std::ostream& out, const DatabaseReport& report, std::uint64_t limit) {
  // Counts a fragment as a row of its own, since record() can return it padded with zeros.
  const auto ceilRecords = [](const FileState& file) {
    return file.wholeRecords() + (file.fragmentBytes() > 0 ? 1 : 0);
  };
  // The longest of the three files sets the rows, so surplus records show up too. With 5 reviews,
  // 6 index records and 5 titles there are 6 rows, and row 6 has a "(missing)" title and the note
  // "no review record".
  const std::uint64_t rows =
      std::max({report.reviewCount, ceilRecords(report.index), ceilRecords(report.title)});
  const std::uint64_t shown = std::min(rows, limit);
  // The count exceeds the whole records only when a fragment was rounded up, and then by one, so
  // the partial review can only be the last.
  const bool reviewFragmentCounted = report.review.wholeRecords() < report.reviewCount;

  struct Row {
    std::string number, title, index, note;
  };
  // The rows are collected before printing because the title column is as wide as the widest title
  // shown. The limit applies first, so rows left out neither take memory nor widen the column.
  std::vector<Row> table;
  // The width of the heading "Title", below which the column does not shrink.
  std::size_t titleWidth = 5;
  for (std::uint64_t n = 1; n <= shown; ++n) {
    Row row{std::to_string(n), titleCell(report.title, n), indexCell(report.index, n), ""};
    if (n > report.reviewCount) {
      row.note = "no review record";
    } else if (reviewFragmentCounted && n == report.reviewCount) {
      row.note = "partial review record";
    }
    titleWidth = std::max(titleWidth, row.title.size());
    table.push_back(std::move(row));
  }

  out << "\nRecords: title and index record of each record number\n";
  if (rows == 0) {
    out << "  (none)\n";
    return;
  }
  out << "  " << rightAligned("Record", 6) << "  " << leftAligned("Title", titleWidth)
      << "  Index\n";
  for (const Row& row : table) {
    std::string line = "  " + rightAligned(row.number, 6) + "  " +
                       leftAligned(row.title, titleWidth) + "  " + row.index;
    if (!row.note.empty()) line += "  [" + row.note + "]";
    out << line << '\n';
  }
  printLeftOut(out, rows, shown, rows - shown == 1 ? "record" : "records");
}

void printSlotTable(std::ostream& out, const DatabaseReport& report, std::uint64_t limit) {
  const FileState& latest = report.latest;
  out << "\nLatest slots";
  if (!latest.present) {
    out << ": there is no LATEST.CED\n";
    return;
  }
  if (!latest.problem.empty()) {
    out << ": LATEST.CED cannot be read\n";
    return;
  }
  // Lists all whole slots, also those past the slot limit, which checkLatestSlots does not judge;
  // the heading says how far ce-sort goes.
  const std::uint64_t slots = latest.wholeRecords();
  out << " (ce-sort renumbers slots 1 to " << db::SlotLimit << ")\n";
  if (slots == 0) {
    out << "  (none)\n";
    return;
  }
  struct Row {
    std::string slot, entry, target, text;
  };
  std::vector<Row> table;
  std::size_t targetWidth = 6;
  const std::uint64_t shown = std::min(slots, limit);
  for (std::uint64_t slot = 1; slot <= shown; ++slot) {
    const std::string record = *latest.record(slot);
    Row row{std::to_string(slot), "\"" + visibleBytes(entryNumberOf(record)) + "\"", "", ""};
    // Uses the same tests as checkLatestSlots, so a slot that fails there shows a note in
    // parentheses here.
    const std::optional<std::uint64_t> entry = parseEntryNumber(entryNumberOf(record));
    if (!entry) {
      row.target = "(not a number)";
    } else if (*entry < 1 || *entry > report.reviewCount) {
      row.target = "(no review " + std::to_string(*entry) + ")";
    } else {
      // The review exists but its title need not: titleCell may still answer "(missing)",
      // "(blank)" or "(unread)".
      row.target = titleCell(report.title, *entry);
    }
    const std::string_view text = entryTextOf(record);
    const std::size_t end = text.find_last_not_of(' ');
    // A text of spaces only has no last character to keep and is shown as an empty pair of quotes.
    row.text =
        "\"" + visibleBytes(text.substr(0, end == std::string_view::npos ? 0 : end + 1)) + "\"";
    targetWidth = std::max(targetWidth, row.target.size());
    table.push_back(std::move(row));
  }
  out << "  " << rightAligned("Slot", 4) << "  Entry    " << leftAligned("Review", targetWidth)
      << "  Entry text\n";
  for (const Row& row : table) {
    out << "  " << rightAligned(row.slot, 4) << "  " << row.entry << "  "
        << leftAligned(row.target, targetWidth) << "  " << row.text << '\n';
  }
  printLeftOut(out, slots, shown, slots - shown == 1 ? "slot" : "slots");
}

}  // namespace

// recordLength must not be zero, as it is in a default FileState. examineFile sets it before its
// first return.
std::uint64_t FileState::wholeRecords() const {
  return size / static_cast<std::uint64_t>(recordLength);
}

std::uint64_t FileState::fragmentBytes() const {
  return size % static_cast<std::uint64_t>(recordLength);
}

std::optional<std::string> FileState::record(std::uint64_t n) const {
  // Record numbers start at 1; without this test n - 1 would wrap.
  if (n == 0) return std::nullopt;
  const std::uint64_t length = static_cast<std::uint64_t>(recordLength);
  const std::uint64_t offset = (n - 1) * length;
  // With records of 10 bytes and 25 bytes held, record 3 starts at 20 and gets 5 bytes and 5
  // zeros, while record 4 would start at 30 and is empty. The review file keeps no bytes, so it
  // has no record to give.
  if (offset >= bytes.size()) return std::nullopt;
  std::string result = bytes.substr(toSize(offset), toSize(length));
  result.resize(toSize(length), '\0');
  return result;
}

// True for a report without checks as well, so it means something only after inspectDatabase has
// filled them in.
bool DatabaseReport::allPassed() const {
  return std::all_of(checks.begin(), checks.end(),
                     [](const CheckResult& result) { return result.passed; });
}

// Searches by id, so it does not depend on the order of the checks. The reference points into the
// report and is valid only as long as its checks are.
const CheckResult& DatabaseReport::check(CheckId id) const {
  for (const CheckResult& result : checks) {
    if (result.id == id) return result;
  }
  throw std::out_of_range("no such check");
}

DatabaseReport inspectDatabase(const std::filesystem::path& directory) {
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) {
    throw std::runtime_error(directory.string() + ": " +
                             (error ? error.message() : std::string("not a directory")));
  }
  DatabaseReport report;
  // The absolute path is only for display; files are opened through the path as given. If it
  // cannot be formed, the given path is shown instead.
  report.directory = std::filesystem::absolute(directory, error);
  if (error) report.directory = directory;
  report.review = examineFile(directory, db::ReviewFileName, db::ReviewRecordLength, false);
  report.index = examineFile(directory, db::IndexFileName, db::IndexRecordLength, true);
  report.title = examineFile(directory, db::TitleFileName, db::TitleRecordLength, true);
  report.latest = examineFile(directory, db::LatestFileName, db::SlotRecordLength, true);
  for (std::string_view name : db::WorkFileNames) {
    // symlink_status does not follow links, so a dangling link under a work file's name is listed
    // too.
    if (std::filesystem::exists(std::filesystem::symlink_status(directory / name, error))) {
      report.workFiles.emplace_back(name);
    }
  }
  // Half a record, rounded up for odd lengths: a fragment of at least this size counts as one more
  // review.
  const std::uint64_t halfRecord = (static_cast<std::uint64_t>(db::ReviewRecordLength) + 1) / 2;
  report.reviewCount =
      report.review.wholeRecords() + (report.review.fragmentBytes() >= halfRecord ? 1 : 0);

  // Must come last, since the checks read the work files and the review count set above. The order
  // here is the order of the report.
  report.checks = {checkFilesPresent(report), checkSameRecordCount(report),
                   checkNoFragments(report),  checkLatestSlots(report),
                   checkNoWorkFiles(report),  checkTitlesInOrder(report),
                   checkCapacity(report)};
  return report;
}

void printReport(std::ostream& out, const DatabaseReport& report, const ReportOptions& options) {
  // Without a limit the largest value stands in, so that taking the smaller of rows and limit
  // yields all rows.
  const std::uint64_t limit = options.rowLimit.value_or(UINT64_MAX);
  out << "Database in " << report.directory.string() << "\n\nFiles\n";
  for (const FileState* file : {&report.review, &report.index, &report.title, &report.latest}) {
    out << fileLine(*file) << '\n';
  }
  for (const std::string& name : report.workFiles)
    out << "  " << leftAligned(name, 12) << "work file\n";
  out << "\nReviews: " << report.reviewCount << '\n';

  printRecordTable(out, report, limit);
  printSlotTable(out, report, limit);

  out << "\nChecks\n";
  std::size_t failed = 0;
  for (const CheckResult& result : report.checks) {
    out << "  " << (result.passed ? "PASS" : "FAIL") << "  " << result.verdict << '\n';
    if (!result.passed) ++failed;
  }
  if (failed == 0) {
    out << "\nResult: all " << report.checks.size() << " checks passed\n";
  } else {
    out << "\nResult: " << failed << " of " << report.checks.size() << " checks failed\n";
  }
}

std::string visibleBytes(std::string_view bytes) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string text;
  // Set while the text so far ends in an escape. A literal '{' there would read as the start of a
  // repeat count, so it is escaped itself: a zero byte and '{' become \x00\x7B.
  bool afterEscape = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F && !(byte == '{' && afterEscape)) {
      if (byte == '\\' || byte == '"') text += '\\';
      text += static_cast<char>(byte);
      afterEscape = false;
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    // Runs of two or three are written byte by byte, the loop coming back for each: three zeros
    // give \x00\x00\x00, five give \x00{5}. A '{' is never given a count; each one that directly
    // follows an escape becomes \x7B on its own.
    if (byte == '{' || run < 4) run = 1;
    text += "\\x";
    // The high four bits come first: 0xE9 gives E, then 9.
    text += Hex[byte >> 4];
    text += Hex[byte & 0xF];
    if (run > 1) text += "{" + std::to_string(run) + "}";
    afterEscape = true;
    i += run;
  }
  return text;
}

}  // namespace cesort::tools
