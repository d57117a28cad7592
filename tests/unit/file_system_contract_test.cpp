// The contract of FileSystem, one set of cases run against the real file
// system of the build (in a fresh directory per test: contract_backend.h,
// POSIX or Windows) and against the one in memory that the other unit tests
// rest on, so that the two cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "contract_backend.h"
#include "plan/overlay_file_system.h"
#include "platform/file_system.h"
#include "platform/system_error.h"
#include "support/directory_entries.h"
#include "support/memory_file_system.h"

namespace cesort::platform {
namespace {

// Every entry that is no regular file, as the in-memory file system makes
// them all.
std::vector<testing::StandIn> everyStandIn() {
  using testing::StandIn;
  return {StandIn::LinkToOutsideFile,
          StandIn::DanglingLink,
          StandIn::LinkToDevZero,
          StandIn::Fifo,
          StandIn::Socket,
          StandIn::CharacterDevice,
          StandIn::Directory};
}

class MemoryBackend {
 public:
  static constexpr const char* Name = "Memory";
  static constexpr bool TellsCasesApart = true;
  static constexpr bool KeepsPermissionBits = true;
  static constexpr bool KeepsAccess = true;
  static constexpr bool LocksExclude = true;
  static unsigned expectedMode(unsigned mode) { return mode; }
  static std::vector<testing::StandIn> standIns() { return everyStandIn(); }
  static bool removedNamesGoAtOnce() { return true; }

  FileSystem& fileSystem() { return fileSystem_; }

  // The backend's own changes of owner and bits, which the core never
  // makes but through giveAttributesOf and publishLockFile.
  void setMode(FileHandle file, unsigned mode) { fileSystem_.setMode(file, mode); }
  void setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
    fileSystem_.setOwner(file, owner, group);
  }

  bool giveDefaultAcl(unsigned bits) {
    fileSystem_.setDefaultAcl(bits);
    return true;
  }

  std::optional<std::string> makeImmutable(const std::string& name, bool immutable) {
    fileSystem_.setImmutable(name, immutable);
    return std::nullopt;
  }

  void seed(const std::string& name, const std::string& bytes, unsigned mode) {
    fileSystem_.setFile(name, bytes, mode);
  }

  bool giveUserAttribute(const std::string& name, const std::string& attribute,
                         const std::string& value) {
    fileSystem_.setExtendedAttribute(name, attribute, value);
    return true;
  }
  std::map<std::string, std::string> userAttributes(const std::string& name) const {
    return fileSystem_.extendedAttributes(name);
  }

  std::optional<std::string> contents(const std::string& name) const {
    return fileSystem_.file(name);
  }

  unsigned mode(const std::string& name) const { return fileSystem_.mode(name); }

  void seedStandIn(const std::string& name, testing::StandIn standIn) {
    using Kind = testing::MemoryFileSystem::Kind;
    switch (standIn) {
      case testing::StandIn::LinkToOutsideFile:
      case testing::StandIn::DanglingLink:
      case testing::StandIn::LinkToDevZero:
        return fileSystem_.setEntry(name, Kind::SymbolicLink);
      case testing::StandIn::Fifo:
        return fileSystem_.setEntry(name, Kind::Fifo);
      case testing::StandIn::Socket:
        return fileSystem_.setEntry(name, Kind::Socket);
      case testing::StandIn::CharacterDevice:
        return fileSystem_.setEntry(name, Kind::Device);
      case testing::StandIn::Directory:
        return fileSystem_.setEntry(name, Kind::Directory);
    }
  }

  char kind(const std::string& name) const {
    using Kind = testing::MemoryFileSystem::Kind;
    const std::optional<Kind> kind = fileSystem_.kind(name);
    if (!kind) return '-';
    switch (*kind) {
      case Kind::RegularFile:
        return 'f';
      case Kind::SymbolicLink:
        return 'l';
      case Kind::Fifo:
        return 'p';
      case Kind::Device:
        return 'c';
      case Kind::Socket:
        return 's';
      case Kind::Directory:
        return 'd';
    }
    return '?';
  }

  // Links point outside the directory in memory, where nothing is kept.
  std::string outsideDifference() const { return ""; }

 private:
  testing::MemoryFileSystem fileSystem_;
};

// The overlay of a plan over a file system in memory: what is seeded stands
// underneath, and what the test looks at is the directory as the overlay
// shows it. Underneath, nothing ever changes.
class OverlayBackend {
 public:
  static constexpr const char* Name = "Overlay";
  static constexpr bool TellsCasesApart = MemoryBackend::TellsCasesApart;
  static constexpr bool KeepsPermissionBits = MemoryBackend::KeepsPermissionBits;
  static constexpr bool KeepsAccess = MemoryBackend::KeepsAccess;
  // No lock is taken: every try of one is Taken, for a plan takes the lock
  // to be free.
  static constexpr bool LocksExclude = false;
  static unsigned expectedMode(unsigned mode) { return MemoryBackend::expectedMode(mode); }
  static std::vector<testing::StandIn> standIns() { return MemoryBackend::standIns(); }
  static bool removedNamesGoAtOnce() { return true; }

  FileSystem& fileSystem() { return overlay_; }

  // The backend's own changes of owner and bits, which the core never
  // makes but through giveAttributesOf and publishLockFile.
  void setMode(FileHandle file, unsigned mode) { overlay_.setMode(file, mode); }
  void setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
    overlay_.setOwner(file, owner, group);
  }

  bool giveDefaultAcl(unsigned bits) { return under_.giveDefaultAcl(bits); }

  // The overlay gives owners and bits only: what the real call gives
  // besides is a plan's to take as given.
  bool giveUserAttribute(const std::string& /*name*/, const std::string& /*attribute*/,
                         const std::string& /*value*/) {
    return false;
  }
  std::map<std::string, std::string> userAttributes(const std::string& /*name*/) const {
    return {};
  }

  std::optional<std::string> makeImmutable(const std::string& name, bool immutable) {
    return under_.makeImmutable(name, immutable);
  }

  // A name seeded again is written through the overlay, which shows its
  // own file under a name it has changed.
  void seed(const std::string& name, const std::string& bytes, unsigned mode) {
    if (under_.kind(name) == '-') return under_.seed(name, bytes, mode);
    const FileHandle file = overlay_.createEmpty(name);
    overlay_.writeAt(file, 0, std::as_bytes(std::span(bytes)));
    overlay_.setMode(file, mode);
    overlay_.close(file);
  }

  std::optional<std::string> contents(const std::string& name) {
    const std::optional<FileStatus> status = overlay_.statusOf(name);
    if (!status || !status->regular()) return std::nullopt;
    const std::optional<FileHandle> file = overlay_.openExisting(name);
    std::string bytes(static_cast<std::size_t>(overlay_.size(*file)), '\0');
    bytes.resize(overlay_.readAt(*file, 0, std::as_writable_bytes(std::span(bytes))));
    overlay_.close(*file);
    return bytes;
  }

  unsigned mode(const std::string& name) {
    const std::optional<FileStatus> status = overlay_.statusOf(name);
    return status ? status->mode : 0;
  }

  void seedStandIn(const std::string& name, testing::StandIn standIn) {
    under_.seedStandIn(name, standIn);
  }

  char kind(const std::string& name) {
    const std::optional<FileStatus> status = overlay_.statusOf(name);
    if (!status) return '-';
    return status->regular() ? 'f' : under_.kind(name);
  }

  std::string outsideDifference() const { return ""; }

 private:
  MemoryBackend under_;
  plan::OverlayFileSystem overlay_{under_.fileSystem()};
};

template <typename Backend>
class FileSystemContractTest : public ::testing::Test {
 protected:
  FileSystem& fs() { return backend_.fileSystem(); }

  std::string readAll(FileHandle file) {
    std::string bytes(static_cast<std::size_t>(fs().size(file)), '\0');
    const std::size_t got = fs().readAt(file, 0, std::as_writable_bytes(std::span(bytes)));
    bytes.resize(got);
    return bytes;
  }

  void write(FileHandle file, std::uint64_t offset, const std::string& bytes) {
    fs().writeAt(file, offset, std::as_bytes(std::span(bytes)));
  }

  Backend backend_;
};

// Runs operation and returns the std::system_error it throws.
template <typename Operation>
std::optional<std::system_error> errorOf(Operation operation) {
  try {
    operation();
  } catch (const std::system_error& error) {
    return error;
  }
  return std::nullopt;
}

using Backends = ::testing::Types<RealBackend, MemoryBackend, OverlayBackend>;

class BackendNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return T::Name;
  }
};

TYPED_TEST_SUITE(FileSystemContractTest, Backends, BackendNames);

TYPED_TEST(FileSystemContractTest, OpenCreatesAnEmptyFileThatStaysAfterClose) {
  const FileHandle file = this->fs().openOrCreate("NEW.DAT");
  EXPECT_EQ(this->fs().size(file), 0u);
  this->fs().close(file);
  EXPECT_EQ(this->backend_.contents("NEW.DAT"), "");
}

TYPED_TEST(FileSystemContractTest, OpenKeepsTheContent) {
  this->backend_.seed("OLD.DAT", "kept bytes", 0644);
  const FileHandle file = this->fs().openOrCreate("OLD.DAT");
  EXPECT_EQ(this->fs().size(file), 10u);
  EXPECT_EQ(this->readAll(file), "kept bytes");
  this->fs().close(file);
  EXPECT_EQ(this->backend_.contents("OLD.DAT"), "kept bytes");
}

TYPED_TEST(FileSystemContractTest, CreateEmptyEmptiesOrCreates) {
  this->backend_.seed("FULL.DAT", "old content", 0644);
  for (const std::string name : {"FULL.DAT", "MISSING.DAT"}) {
    SCOPED_TRACE(name);
    const FileHandle file = this->fs().createEmpty(name);
    EXPECT_EQ(this->fs().size(file), 0u);
    this->write(file, 0, "fresh");
    this->fs().close(file);
    EXPECT_EQ(this->backend_.contents(name), "fresh");
  }
}

TYPED_TEST(FileSystemContractTest, ReadAtReturnsWhatThereIsAndChangesNothing) {
  struct Case {
    std::uint64_t offset;
    std::size_t count;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, 6, "abcdef"}, {2, 3, "cde"}, {4, 10, "ef"}, {6, 4, ""}, {100, 4, ""}, {3, 0, ""},
  };
  this->backend_.seed("READ.DAT", "abcdef", 0644);
  const FileHandle file = this->fs().openOrCreate("READ.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset << ", count " << c.count);
    // Bytes beyond what was read must be left alone.
    std::string buffer(c.count, '#');
    const std::size_t got =
        this->fs().readAt(file, c.offset, std::as_writable_bytes(std::span(buffer)));
    EXPECT_EQ(got, c.expected.size());
    EXPECT_EQ(buffer, c.expected + std::string(c.count - c.expected.size(), '#'));
    EXPECT_EQ(this->fs().size(file), 6u);
  }
  this->fs().close(file);
  EXPECT_EQ(this->backend_.contents("READ.DAT"), "abcdef");
}

TYPED_TEST(FileSystemContractTest, WriteAtOverwritesAndExtends) {
  struct Case {
    std::uint64_t offset;
    std::string data;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, "XY", "XYcdef"},
      {2, "ZZ", "abZZef"},
      {4, "WXYZ", "abcdWXYZ"},
      {6, "gh", "abcdefgh"},
      {9, "Q", std::string("abcdef\0\0\0Q", 10)},
      {1, "", "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset << ", data " << c.data);
    this->backend_.seed("WRITE.DAT", "abcdef", 0644);
    const FileHandle file = this->fs().openOrCreate("WRITE.DAT");
    this->write(file, c.offset, c.data);
    EXPECT_EQ(this->fs().size(file), c.expected.size());
    EXPECT_EQ(this->readAll(file), c.expected);
    this->fs().sync(file);
    this->fs().close(file);
    EXPECT_EQ(this->backend_.contents("WRITE.DAT"), c.expected);
  }
}

TYPED_TEST(FileSystemContractTest, RemoveTellsWhetherTheFileWasThere) {
  this->backend_.seed("GONE.DAT", "x", 0644);
  EXPECT_TRUE(this->fs().remove("GONE.DAT"));
  EXPECT_EQ(this->backend_.contents("GONE.DAT"), std::nullopt);
  EXPECT_FALSE(this->fs().remove("GONE.DAT"));
}

TYPED_TEST(FileSystemContractTest, ReplaceMovesTheFileWithItsOwnPermissions) {
  for (const std::optional<unsigned> targetMode :
       {std::optional<unsigned>(0600), std::optional<unsigned>()}) {
    SCOPED_TRACE(targetMode ? "onto a file of mode 0600" : "onto no file");
    this->backend_.seed("SORTED.TMP", "new order", 0640);
    if (targetMode) {
      this->backend_.seed("TITLES.DAT", "old order", *targetMode);
    } else {
      this->fs().remove("TITLES.DAT");
    }
    this->fs().replace("SORTED.TMP", "TITLES.DAT");
    this->fs().syncDirectory();
    EXPECT_EQ(this->backend_.contents("TITLES.DAT"), "new order");
    EXPECT_EQ(this->backend_.mode("TITLES.DAT"), TypeParam::expectedMode(0640));
    EXPECT_EQ(this->backend_.contents("SORTED.TMP"), std::nullopt);
  }
}

// A status tells one file from another and an unchanged file from a changed
// one, whether taken through a handle or by name.
TYPED_TEST(FileSystemContractTest, StatusTellsTheSameUnchangedFile) {
  this->backend_.seed("TITLES.DAT", "titles", 0640);
  this->backend_.seed("OTHER.DAT", "titles", 0640);
  const FileHandle file = this->fs().openOrCreate("TITLES.DAT");
  const FileStatus opened = this->fs().status(file);
  EXPECT_EQ(opened.size, 6u);
  EXPECT_EQ(opened.mode, TypeParam::expectedMode(0640));
  EXPECT_EQ(this->fs().statusOf("TITLES.DAT"), opened);
  EXPECT_NE(this->fs().statusOf("OTHER.DAT"), opened);
  EXPECT_EQ(this->fs().statusOf("MISSING.DAT"), std::nullopt);

  this->write(file, 6, "!");
  const std::optional<FileStatus> grown = this->fs().statusOf("TITLES.DAT");
  ASSERT_TRUE(grown);
  EXPECT_NE(*grown, opened);
  EXPECT_EQ(grown->size, 7u);

  this->backend_.setMode(file, 0600);
  EXPECT_EQ(this->fs().status(file).mode, TypeParam::expectedMode(0600));
  const FileStatus own = this->fs().status(file);
  this->backend_.setOwner(file, own.owner, own.group);
  this->fs().close(file);
  this->fs().replace("OTHER.DAT", "TITLES.DAT");
  EXPECT_NE(this->fs().statusOf("TITLES.DAT")->inode, opened.inode);
}

TYPED_TEST(FileSystemContractTest, OpenExistingNeverCreates) {
  EXPECT_EQ(this->fs().openExisting("MISSING.DAT"), std::nullopt);
  EXPECT_EQ(this->backend_.contents("MISSING.DAT"), std::nullopt);
  this->backend_.seed("TITLES.DAT", "titles", 0640);
  const std::optional<FileHandle> file = this->fs().openExisting("TITLES.DAT");
  ASSERT_TRUE(file);
  EXPECT_EQ(this->readAll(*file), "titles");
  this->fs().close(*file);
}

// An append goes at the end as it stands at that moment, whatever another
// handle wrote meanwhile: two handles appending by turns keep all their
// bytes, in their order.
TYPED_TEST(FileSystemContractTest, AppendsGoAtTheEndAsItStands) {
  this->backend_.seed("LOG.DAT", "head", 0644);
  const FileHandle first = this->fs().openOrCreate("LOG.DAT");
  const FileHandle second = this->fs().openOrCreate("LOG.DAT");
  const auto append = [&](FileHandle file, const std::string& bytes) {
    this->fs().appendTo(file, std::as_bytes(std::span(bytes)));
  };
  append(first, "-one");
  append(second, "-two");
  this->write(first, 0, "HEAD");
  append(first, "-three");
  this->fs().close(first);
  this->fs().close(second);
  const std::optional<FileHandle> file = this->fs().openExisting("LOG.DAT");
  ASSERT_TRUE(file);
  EXPECT_EQ(this->readAll(*file), "HEAD-one-two-three");
  this->fs().close(*file);
}
// A lock is held by one handle at a time, and goes with its close.
TYPED_TEST(FileSystemContractTest, AFileLockIsHeldByOneHandleAtATime) {
  this->backend_.seed("LOG.DAT", "", 0640);
  const FileHandle first = this->fs().openOrCreate("LOG.DAT");
  const FileHandle second = this->fs().openOrCreate("LOG.DAT");
  EXPECT_EQ(this->fs().tryLock(first), platform::LockTry::Taken);
  const LockTry meanwhile = TypeParam::LocksExclude ? LockTry::Held : LockTry::Taken;
  EXPECT_EQ(this->fs().tryLock(second), meanwhile);
  this->fs().close(first);
  EXPECT_EQ(this->fs().tryLock(second), platform::LockTry::Taken);
  this->fs().close(second);
}

// The lock file is published whole: locked, with its access (read and write
// for the run's own user, who owns REVIEW.CED here), under a name that names
// nothing else, and nothing is left under the draft's name; a second
// publication finds the name taken. It stays: a later handle locks it once
// the first is closed. Replacing it puts a new file, locked too, under the
// name.
TYPED_TEST(FileSystemContractTest, TheLockFileIsPublishedWholeLockedAndKept) {
  const std::string lock = "CE-SORT.LCK";
  const std::string draft = "CE-SORT.LKN";
  const std::string guard = "REVIEW.CED";
  this->backend_.seed(guard, "reviews", 0644);
  const FileHandle made = this->fs().publishLockFile(lock, draft, guard, false);
  const FileStatus status = this->fs().status(made);
  EXPECT_EQ(status.mode, TypeParam::KeepsPermissionBits ? 0600U : TypeParam::expectedMode(0666));
  EXPECT_EQ(status.owner, this->fs().ownerRights().user);
  EXPECT_TRUE(status.regular());
  ASSERT_TRUE(this->fs().statusOf(lock));
  EXPECT_TRUE(sameFile(*this->fs().statusOf(lock), status));
  EXPECT_EQ(this->backend_.kind(draft), '-');
  const auto taken = errorOf([&] { this->fs().publishLockFile(lock, draft, guard, false); });
  ASSERT_TRUE(taken);
  EXPECT_EQ(platform::errnoOf(*taken), EEXIST);

  // Where locks exclude, the one the publication took holds the file.
  const LockTry meanwhile = TypeParam::LocksExclude ? LockTry::Held : LockTry::Taken;
  const std::optional<FileHandle> found = this->fs().openLockFile(lock);
  ASSERT_TRUE(found);
  EXPECT_EQ(this->fs().tryLock(*found), meanwhile);
  this->fs().close(made);
  EXPECT_EQ(this->fs().tryLock(*found), platform::LockTry::Taken);

  FileHandle replacement = 0;
  try {
    replacement = this->fs().publishLockFile(lock, draft, guard, true);
  } catch (const std::system_error& error) {
    // Windows puts a file in place of one held open only with the POSIX
    // semantics of its rename, which Wine does not have: the held file is
    // then left as it is, and no draft either.
    if (TypeParam::KeepsPermissionBits || platform::errnoOf(error) != EACCES) throw;
    EXPECT_TRUE(sameFile(*this->fs().statusOf(lock), status));
    EXPECT_EQ(this->backend_.kind(draft), '-');
    this->fs().close(*found);
    GTEST_SKIP() << "no file is renamed over one held open here: " << error.what();
  }
  const FileStatus replaced = this->fs().status(replacement);
  EXPECT_FALSE(sameFile(replaced, status));
  EXPECT_TRUE(sameFile(*this->fs().statusOf(lock), replaced));
  const std::optional<FileHandle> next = this->fs().openLockFile(lock);
  ASSERT_TRUE(next);
  EXPECT_EQ(this->fs().tryLock(*next), meanwhile);
  this->fs().close(*next);
  this->fs().close(*found);
  this->fs().close(replacement);
  EXPECT_EQ(this->backend_.kind(draft), '-');
  EXPECT_EQ(this->fs().openLockFile("MISSING.LCK"), std::nullopt);
  EXPECT_EQ(this->backend_.contents(guard), "reviews");
}

// The questions of rights, in a fresh directory of the test's own: it may
// be listed, searched, written and flushed; a new file is the run's user's,
// with the bits modeOfNewFile says; the user may remove its own file.
TYPED_TEST(FileSystemContractTest, TheQuestionsOfRightsAnswerWhatTheCallsThenDo) {
  EXPECT_EQ(this->fs().directoryRights(), (DirectoryRights{true, true, true, 0}));
  const FileHandle opened = this->fs().openOrCreate("OPENED.DAT");
  const FileHandle created = this->fs().createEmpty("CREATED.DAT");
  EXPECT_EQ(this->fs().status(opened).mode, this->fs().modeOfNewFile(0666));
  EXPECT_EQ(this->fs().status(created).mode, this->fs().modeOfNewFile(0600));
  EXPECT_EQ(this->fs().status(opened).owner, this->fs().ownerRights().user);
  this->fs().close(opened);
  this->fs().close(created);
  EXPECT_EQ(this->fs().removalRefusal("OPENED.DAT"), 0);
  EXPECT_EQ(this->fs().removalRefusal("MISSING.DAT"), 0);
  EXPECT_TRUE(this->fs().remove("OPENED.DAT"));
  this->fs().syncDirectory();
}

// A new file takes the user.* extended attributes of the file it stands for
// exactly: each the old file has, byte for byte, and none besides.
TYPED_TEST(FileSystemContractTest, ANewFileTakesTheUserAttributesOfTheOld) {
  this->backend_.seed("OLD.DAT", "old", 0640);
  this->backend_.seed("NEW.DAT", "new", 0600);
  if (!this->backend_.giveUserAttribute("OLD.DAT", "user.origin", std::string("a\0b", 3))) {
    GTEST_SKIP() << "no user attributes here";
  }
  ASSERT_TRUE(this->backend_.giveUserAttribute("OLD.DAT", "user.empty", ""));
  ASSERT_TRUE(this->backend_.giveUserAttribute("NEW.DAT", "user.origin", "another"));
  ASSERT_TRUE(this->backend_.giveUserAttribute("NEW.DAT", "user.stray", "its own"));
  const FileHandle file = this->fs().openOrCreate("NEW.DAT");
  this->fs().giveAttributesOf(file, "OLD.DAT", *this->fs().statusOf("OLD.DAT"));
  this->fs().close(file);
  EXPECT_EQ(this->backend_.userAttributes("NEW.DAT"),
            (std::map<std::string, std::string>{{"user.empty", ""},
                                                {"user.origin", std::string("a\0b", 3)}}));
  EXPECT_EQ(this->backend_.mode("NEW.DAT"), TypeParam::expectedMode(0640));
}

// An immutable file keeps its name from everyone, root included: the
// question of its removal says so (EPERM), and so does every call that
// would take the name out or write the file; reading it is as ever.
TYPED_TEST(FileSystemContractTest, AnImmutableFilesNameIsTakenOutByNobody) {
  this->backend_.seed("KEPT.BAK", "kept", 0644);
  this->backend_.seed("NEW.DAT", "new", 0644);
  if (const std::optional<std::string> why = this->backend_.makeImmutable("KEPT.BAK", true)) {
    GTEST_SKIP() << *why;
  }
  EXPECT_EQ(this->fs().removalRefusal("KEPT.BAK"), EPERM);
  EXPECT_EQ(this->fs().removalRefusal("NEW.DAT"), 0);
  EXPECT_EQ(this->fs().writeRefusal("KEPT.BAK"), EPERM);
  const auto refusal = [](auto operation) {
    const std::optional<std::system_error> error = errorOf(operation);
    return error ? errnoOf(*error) : 0;
  };
  EXPECT_EQ(refusal([&] { this->fs().replace("NEW.DAT", "KEPT.BAK"); }), EPERM);
  EXPECT_EQ(refusal([&] { this->fs().remove("KEPT.BAK"); }), EPERM);
  EXPECT_EQ(refusal([&] { this->fs().close(this->fs().openOrCreate("KEPT.BAK")); }), EPERM);
  const std::optional<FileHandle> read = this->fs().openExisting("KEPT.BAK");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(this->readAll(*read), "kept");
  this->fs().close(*read);
  EXPECT_EQ(this->backend_.contents("NEW.DAT"), "new");
  EXPECT_EQ(this->backend_.makeImmutable("KEPT.BAK", false), std::nullopt);
  EXPECT_EQ(this->fs().removalRefusal("KEPT.BAK"), 0);
  this->fs().replace("NEW.DAT", "KEPT.BAK");
  EXPECT_EQ(this->backend_.contents("KEPT.BAK"), "new");
}

// Where the directory has a default ACL, it masks the bits a creation asks
// for, and the umask is left aside.
TYPED_TEST(FileSystemContractTest, ADefaultAclGivesNewFilesTheirBits) {
  if (!this->backend_.giveDefaultAcl(0770)) GTEST_SKIP() << "no default ACLs here";
  EXPECT_EQ(this->fs().modeOfNewFile(0666), 0660U);
  EXPECT_EQ(this->fs().modeOfNewFile(0600), 0600U);
  const FileHandle opened = this->fs().openOrCreate("SHARED.DAT");
  EXPECT_EQ(this->fs().status(opened).mode, 0660U);
  this->fs().close(opened);
}

// A status counts the names of its file: a hard link is one more, and its
// removal one fewer.
TYPED_TEST(FileSystemContractTest, StatusCountsTheNamesOfAFile) {
  this->backend_.seed("ONE.DAT", "bytes", 0644);
  EXPECT_EQ(this->fs().statusOf("ONE.DAT")->links, 1u);
  this->fs().link("ONE.DAT", "TWO.DAT");
  const FileHandle file = this->fs().openOrCreate("TWO.DAT");
  EXPECT_EQ(this->fs().status(file).links, 2u);
  EXPECT_EQ(this->fs().statusOf("ONE.DAT")->links, 2u);
  EXPECT_TRUE(this->fs().remove("ONE.DAT"));
  if (!TypeParam::removedNamesGoAtOnce()) {
    this->fs().close(file);
    GTEST_SKIP() << "a name removed here stays until its file's last handle is closed (Wine)";
  }
  EXPECT_EQ(this->fs().status(file).links, 1u);
  this->fs().close(file);
}

// A work file made fresh where a hard link to another file stands takes the
// name from it: the other file keeps its bytes and its name.
TYPED_TEST(FileSystemContractTest, CreateEmptyNeverWritesThroughAHardLink) {
  for (const std::string name : {"REVIEW.TMP", "CE-SORT.CMT", "CE-SORT.BK1"}) {
    SCOPED_TRACE(name);
    this->backend_.seed("OTHER.DAT", "another file's bytes", 0644);
    this->fs().link("OTHER.DAT", name);
    const FileHandle file = this->fs().createEmpty(name);
    EXPECT_EQ(this->fs().status(file).links, 1u);
    this->write(file, 0, "fresh");
    this->fs().close(file);
    EXPECT_EQ(this->backend_.contents(name), "fresh");
    EXPECT_EQ(this->backend_.contents("OTHER.DAT"), "another file's bytes");
    EXPECT_EQ(this->fs().statusOf("OTHER.DAT")->links, 1u);
    EXPECT_TRUE(this->fs().remove(name));
  }
}

// A scattered read fills its pieces as one read into one buffer would: in
// order, across piece boundaries, fewer bytes only where the file ends, the
// rest of the pieces left alone; more pieces than one call takes are read in
// several, to the same effect.
TYPED_TEST(FileSystemContractTest, ReadScatteredFillsThePiecesInOrder) {
  struct Case {
    std::uint64_t offset;
    std::vector<std::size_t> pieces;
    std::size_t read;
  };
  const std::vector<Case> cases = {
      {0, {3, 4}, 7},
      {2, {1, 0, 5}, 6},
      {5, {4, 4}, 5},
      {10, {2}, 0},
      {100, {3}, 0},
      {1, {MaxReadPieces + 3, 2}, 9},
      {0, std::vector<std::size_t>(MaxReadPieces + 5, 1), 10},
  };
  const std::string bytes = "0123456789";
  this->backend_.seed("READ.DAT", bytes, 0644);
  const FileHandle file = this->fs().openOrCreate("READ.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "offset " << c.offset << ", " << c.pieces.size() << " pieces");
    std::vector<std::string> buffers;
    for (std::size_t length : c.pieces) buffers.emplace_back(length, '#');
    std::vector<std::span<std::byte>> pieces;
    for (std::string& buffer : buffers) pieces.push_back(std::as_writable_bytes(std::span(buffer)));
    EXPECT_EQ(this->fs().readScattered(file, c.offset, pieces), c.read);
    std::string joined;
    for (const std::string& buffer : buffers) joined += buffer;
    const std::string expected =
        bytes.substr(std::min<std::size_t>(c.offset, bytes.size()), c.read);
    EXPECT_EQ(joined, expected + std::string(joined.size() - expected.size(), '#'));
  }
  this->fs().close(file);
  EXPECT_EQ(this->backend_.contents("READ.DAT"), bytes);
}

// A hint that a file will be read changes nothing a read or a status shows,
// on a file of many pieces of advice, an empty one and one open for reading
// only, and never fails, not even on a handle already closed.
// A file's data lies in the stretches the look for data finds; what lies
// outside them reads as zero bytes. A file system that keeps holes may find
// less than the whole file, one that keeps none finds it all. A length set
// past the end ends the file in a hole; a shorter one cuts it.
TYPED_TEST(FileSystemContractTest, TheLookForDataFindsEveryByteWritten) {
  constexpr std::uint64_t Far = std::uint64_t{4} << 20;
  const FileHandle file = this->fs().createEmpty("HOLES.DAT");
  EXPECT_EQ(this->fs().nextData(file, 0), std::nullopt) << "an empty file has no data";
  this->write(file, 0, "head");
  this->write(file, Far, "middle");
  this->fs().setLength(file, 3 * Far);
  EXPECT_EQ(this->fs().size(file), 3 * Far);

  std::vector<DataRange> ranges;
  for (std::optional<DataRange> range = this->fs().nextData(file, 0); range;
       range = this->fs().nextData(file, range->end)) {
    ASSERT_LT(range->start, range->end);
    ASSERT_LE(range->end, 3 * Far);
    if (!ranges.empty()) {
      ASSERT_GE(range->start, ranges.back().end);
    }
    ranges.push_back(*range);
    ASSERT_LT(ranges.size(), 100U);
  }
  const auto inData = [&](std::uint64_t start, std::uint64_t end) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const DataRange& range) {
      return range.start <= start && end <= range.end;
    });
  };
  EXPECT_TRUE(inData(0, 4));
  EXPECT_TRUE(inData(Far, Far + 6));
  if (std::is_same_v<TypeParam, MemoryBackend> || std::is_same_v<TypeParam, OverlayBackend>) {
    EXPECT_EQ(ranges, (std::vector<DataRange>{{0, 4}, {Far, Far + 6}})) << "kept as written";
  }
  std::string tail(4096, 'x');
  ASSERT_EQ(this->fs().readAt(file, 3 * Far - 4096, std::as_writable_bytes(std::span(tail))),
            4096U);
  EXPECT_EQ(tail, std::string(4096, '\0')) << "the hole at the end reads as zero bytes";
  // Inside data, the stretch starts where the look does.
  const std::optional<DataRange> within = this->fs().nextData(file, 2);
  ASSERT_TRUE(within);
  EXPECT_EQ(within->start, 2U);
  EXPECT_EQ(this->fs().nextData(file, 3 * Far), std::nullopt);
  EXPECT_EQ(this->fs().nextData(file, 4 * Far), std::nullopt);

  this->fs().setLength(file, 2);
  EXPECT_EQ(this->fs().size(file), 2U);
  EXPECT_EQ(this->fs().nextData(file, 0), (DataRange{0, 2}));
  EXPECT_EQ(this->readAll(file), "he");
  this->fs().close(file);
  EXPECT_EQ(this->backend_.contents("HOLES.DAT"), "he");
}

TYPED_TEST(FileSystemContractTest, AHintToReadAheadChangesNothingAndNeverFails) {
  // Over two pieces of POSIX advice, PosixFileSystem::ReadAheadPieceBytes.
  std::string bytes((std::size_t{1} << 21) + 5, '\0');
  for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<char>('a' + at % 26);
  this->backend_.seed("REVIEWS.DAT", bytes, 0640);
  this->backend_.seed("EMPTY.DAT", "", 0640);
  for (const std::string name : {"REVIEWS.DAT", "EMPTY.DAT"}) {
    SCOPED_TRACE(name);
    for (const bool readOnly : {false, true}) {
      const FileHandle file =
          readOnly ? *this->fs().openExisting(name) : this->fs().openOrCreate(name);
      const FileStatus before = this->fs().status(file);
      this->fs().willReadWhole(file);
      EXPECT_EQ(this->fs().status(file), before);
      EXPECT_EQ(this->readAll(file), name == "EMPTY.DAT" ? "" : bytes);
      this->fs().close(file);
      EXPECT_NO_THROW(this->fs().willReadWhole(file));
    }
  }
  EXPECT_EQ(this->backend_.contents("REVIEWS.DAT"), bytes);
  EXPECT_EQ(this->backend_.mode("REVIEWS.DAT"), TypeParam::expectedMode(0640));
}

// The name of an entry of any kind that differs from the one asked about only
// in the case of ASCII letters, the first in byte order of several; none for
// a name that stands only as it is, differs in length, or differs in any
// other byte: punctuation that a letter's case bit would turn into another
// character, or a UTF-8 letter. Asking lists the directory afresh and
// changes nothing.
TYPED_TEST(FileSystemContractTest, AListingNamesTheFirstNameThatDiffersOnlyInCase) {
  if (!TypeParam::TellsCasesApart) {
    GTEST_SKIP() << "names that differ only in letter case name one file here";
  }
  for (const std::string name :
       {"review.ced", "Review.Ced", "TITLE.CED", "NOTE@[1].TXT", "CAF\xc3\x89.CED"}) {
    this->backend_.seed(name, "bytes of " + name, 0640);
  }
  this->backend_.seedStandIn("Index.Ced", testing::StandIn::Directory);
  this->backend_.seedStandIn("latest.ced", testing::StandIn::DanglingLink);
  struct Case {
    const char* asked;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"REVIEW.CED", "Review.Ced"},       // of two, the first in byte order
      {"review.ced", "Review.Ced"},       // never the name itself
      {"REVIEW.cED", "Review.Ced"},       // asked in mixed case
      {"INDEX.CED", "Index.Ced"},         // a directory
      {"LATEST.CED", "latest.ced"},       // a dangling link
      {"TITLE.CED", std::nullopt},        // only as it is
      {"title.ce", std::nullopt},         // shorter
      {"title.cedx", std::nullopt},       // longer
      {"note`{1}.txt", std::nullopt},     // '@' '[' ']' are no letters
      {"caf\xc3\xa9.ced", std::nullopt},  // nor is an accented one
      {"ABSENT.CED", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(this->fs().nameInOtherCase(c.asked), c.found);
  }
  EXPECT_EQ(this->backend_.contents("review.ced"), "bytes of review.ced");
  EXPECT_EQ(this->backend_.mode("review.ced"), 0640u);
  EXPECT_EQ(this->backend_.kind("Index.Ced"), 'd');
  EXPECT_EQ(this->backend_.kind("latest.ced"), 'l');
  EXPECT_EQ(this->backend_.kind("REVIEW.CED"), '-');
}

// The database lock is held by one file system (and so process) at a time:
// a second one finds it held, and takes it once the first has closed it.
TEST(RealDatabaseLockTest, IsHeldByOneAtATime) {
  RealTempDirectory directory;
  RealFileSystem first(directory.path().string());
  RealFileSystem second(directory.path().string());
  const FileHandle held = first.publishLockFile("CE-SORT.LCK", "CE-SORT.LKN", "REVIEW.CED", false);
  const std::optional<FileHandle> waiting = second.openLockFile("CE-SORT.LCK");
  ASSERT_TRUE(waiting);
  EXPECT_EQ(second.tryLock(*waiting), platform::LockTry::Held);
  first.close(held);
  EXPECT_EQ(second.tryLock(*waiting), platform::LockTry::Taken);
  second.close(*waiting);
}

// The verb, the name and the errno value of an error's "failed to <verb>
// <name>: <reason>".
std::string verbOf(const std::system_error& error) {
  const std::string_view text = error.what();
  const std::string_view rest = text.substr(text.find("failed to ") + 10);
  return std::string(rest.substr(0, rest.find(' ')));
}
std::string nameOf(const std::system_error& error) {
  const std::string_view text = error.what();
  const std::string_view rest = text.substr(text.find("failed to ") + 10);
  const std::string_view named = rest.substr(rest.find(' ') + 1);
  return std::string(named.substr(0, named.rfind(": ")));
}

TYPED_TEST(FileSystemContractTest, ErrorsNameTheOperationTheFileAndTheReason) {
  this->backend_.seed("TITLES.DAT", "untouched", 0644);
  const auto missing = errorOf([&] { this->fs().replace("NOWHERE.TMP", "TITLES.DAT"); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(verbOf(*missing), "replace");
  EXPECT_EQ(nameOf(*missing), "NOWHERE.TMP");
  EXPECT_EQ(platform::errnoOf(*missing), ENOENT);
  EXPECT_STREQ(missing->what(), "failed to replace NOWHERE.TMP: No such file or directory");
  EXPECT_EQ(this->backend_.contents("TITLES.DAT"), "untouched");
  EXPECT_EQ(this->backend_.mode("TITLES.DAT"), TypeParam::expectedMode(0644));

  // An offset no file can have is refused, naming the file of the handle.
  const FileHandle file = this->fs().openOrCreate("TITLES.DAT");
  const auto beyond = errorOf([&] { this->write(file, std::uint64_t{1} << 63, "x"); });
  ASSERT_TRUE(beyond);
  EXPECT_EQ(verbOf(*beyond), "write");
  EXPECT_EQ(nameOf(*beyond), "TITLES.DAT");
  EXPECT_EQ(platform::errnoOf(*beyond), EINVAL);
  EXPECT_EQ(this->fs().size(file), 9u);
  this->fs().close(file);

  // A handle that was closed is no longer one.
  for (const auto& [verb, operation] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"read",
            [&] {
              std::byte byte{};
              this->fs().readAt(file, 0, std::span(&byte, 1));
            }},
           {"size", [&] { this->fs().size(file); }},
           {"sync", [&] { this->fs().sync(file); }},
           {"close", [&] { this->fs().close(file); }},
       }) {
    SCOPED_TRACE(verb);
    const auto closed = errorOf(operation);
    ASSERT_TRUE(closed);
    EXPECT_EQ(verbOf(*closed), verb);
    EXPECT_EQ(platform::errnoOf(*closed), EBADF);
  }
  EXPECT_EQ(this->backend_.contents("TITLES.DAT"), "untouched");
}

// What stands under a name in place of a regular file, and the errno value
// with which it is refused.
struct StandInCase {
  testing::StandIn standIn;
  char kind;
  int refusal;
  // What a status of the name says stands there.
  platform::EntryKind entry;
};

std::vector<StandInCase> standInCases(const std::vector<testing::StandIn>& standIns) {
  std::vector<StandInCase> cases;
  for (const testing::StandIn standIn : standIns) {
    switch (standIn) {
      case testing::StandIn::LinkToOutsideFile:
      case testing::StandIn::DanglingLink:
      case testing::StandIn::LinkToDevZero:
        cases.push_back({standIn, 'l', ELOOP, platform::EntryKind::Link});
        break;
      case testing::StandIn::Fifo:
        cases.push_back({standIn, 'p', EINVAL, platform::EntryKind::Other});
        break;
      case testing::StandIn::Socket:
        cases.push_back({standIn, 's', EINVAL, platform::EntryKind::Other});
        break;
      case testing::StandIn::CharacterDevice:
        cases.push_back({standIn, 'c', EINVAL, platform::EntryKind::Other});
        break;
      case testing::StandIn::Directory:
        cases.push_back({standIn, 'd', EISDIR, platform::EntryKind::Directory});
        break;
    }
  }
  return cases;
}

// Each operation on a name that stands for no regular file: refused and left
// as it is, or, for the ones that remove what they find, the entry itself
// removed and never what a link points at; never blocking on a FIFO.
TYPED_TEST(FileSystemContractTest, OnlyRegularFilesAreUsedAndNeverThroughALink) {
  for (const StandInCase& c : standInCases(TypeParam::standIns())) {
    SCOPED_TRACE(testing::standInName(c.standIn));
    const bool directory = c.standIn == testing::StandIn::Directory;
    // Names of the case's own, since a directory stays.
    const std::string odd = testing::standInName(c.standIn) + ".DAT";
    const std::string work = testing::standInName(c.standIn) + ".TMP";

    this->backend_.seedStandIn(odd, c.standIn);
    const auto open = errorOf([&] { this->fs().openOrCreate(odd); });
    ASSERT_TRUE(open);
    EXPECT_EQ(verbOf(*open), "open");
    EXPECT_EQ(nameOf(*open), odd);
    EXPECT_EQ(platform::errnoOf(*open), c.refusal);
    EXPECT_EQ(this->backend_.kind(odd), c.kind);
    EXPECT_EQ(this->fs().statusOf(odd)->kind, c.entry);

    // Nor is it opened as the database's lock file.
    const auto lock = errorOf([&] { this->fs().openLockFile(odd); });
    ASSERT_TRUE(lock);
    EXPECT_EQ(nameOf(*lock), odd);
    EXPECT_EQ(platform::errnoOf(*lock), c.refusal);
    EXPECT_EQ(this->backend_.kind(odd), c.kind);

    // A work file is made fresh in place of anything but a directory.
    this->backend_.seedStandIn(work, c.standIn);
    if (directory) {
      const auto create = errorOf([&] { this->fs().createEmpty(work); });
      ASSERT_TRUE(create);
      EXPECT_EQ(verbOf(*create), "create");
      EXPECT_EQ(platform::errnoOf(*create), EISDIR);
      EXPECT_EQ(this->backend_.kind(work), 'd');
    } else {
      const FileHandle file = this->fs().createEmpty(work);
      EXPECT_EQ(this->fs().size(file), 0u);
      this->write(file, 0, "fresh");
      this->fs().close(file);
      EXPECT_EQ(this->backend_.contents(work), "fresh");
      EXPECT_TRUE(this->fs().remove(work));
    }

    // Neither side of a replacement may be anything but a regular file.
    this->backend_.seed("NEW.TMP", "new", 0644);
    const auto onto = errorOf([&] { this->fs().replace("NEW.TMP", odd); });
    ASSERT_TRUE(onto);
    EXPECT_EQ(verbOf(*onto), "replace");
    EXPECT_EQ(nameOf(*onto), odd);
    EXPECT_EQ(platform::errnoOf(*onto), c.refusal);
    this->backend_.seed("OLD.DAT", "old", 0644);
    const auto from = errorOf([&] { this->fs().replace(odd, "OLD.DAT"); });
    ASSERT_TRUE(from);
    EXPECT_EQ(nameOf(*from), odd);
    EXPECT_EQ(platform::errnoOf(*from), c.refusal);
    EXPECT_EQ(this->backend_.contents("NEW.TMP"), "new");
    EXPECT_EQ(this->backend_.contents("OLD.DAT"), "old");
    EXPECT_EQ(this->backend_.kind(odd), c.kind);

    // Removing takes the entry itself, but never a directory.
    if (directory) {
      const auto remove = errorOf([&] { this->fs().remove(odd); });
      ASSERT_TRUE(remove);
      EXPECT_EQ(verbOf(*remove), "remove");
      EXPECT_EQ(platform::errnoOf(*remove), EISDIR);
      EXPECT_EQ(this->backend_.kind(odd), 'd');
    } else {
      EXPECT_TRUE(this->fs().remove(odd));
      EXPECT_EQ(this->backend_.kind(odd), '-');
    }
    EXPECT_EQ(this->backend_.outsideDifference(), "");
  }
}

TEST(RealFileSystemTest, InADirectoryThatCannotBeOpenedEveryOperationFails) {
  struct Case {
    std::string directory;
    int error;
  };
  for (const auto& [name, reason] : RealBackend::unopenableDirectories()) {
    const Case c{name, reason};
    RealFileSystem fs(c.directory);
    const auto open = errorOf([&] { fs.openOrCreate("REVIEW.CED"); });
    ASSERT_TRUE(open) << c.directory;
    EXPECT_EQ(verbOf(*open), "open");
    EXPECT_EQ(nameOf(*open), "REVIEW.CED");
    EXPECT_EQ(platform::errnoOf(*open), c.error);
    for (const auto& failing : std::vector<std::function<void()>>{
             [&] { fs.createEmpty("X"); }, [&] { fs.remove("X"); }, [&] { fs.replace("X", "Y"); },
             [&] { fs.syncDirectory(); }}) {
      const auto error = errorOf(failing);
      ASSERT_TRUE(error) << c.directory;
      EXPECT_EQ(platform::errnoOf(*error), c.error);
    }
    EXPECT_EQ(fs.nameInOtherCase("REVIEW.CED"), std::nullopt);
  }
}

}  // namespace
}  // namespace cesort::platform
