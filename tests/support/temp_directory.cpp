/*
 * Gives a test its own directory and plain file access in it through POSIX calls. Failures in the
 * constructor and the methods become exceptions with the path and the errno text, while the
 * destructor just prints them.
 */
#include "support/temp_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace cesort::testing {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  // Saved first, because building the message may change errno. Callers must therefore reach this
  // with errno still that of the failed call.
  const int error = errno;
  throw std::runtime_error(what + " " + path.string() + ": " +
                           std::generic_category().message(error));
}

}  // namespace

TempDirectory::TempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ce-sort-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make", pattern);
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  if (::testing::Test::HasFailure()) {
    std::cerr << "Kept the test's directory " << path_.string() << '\n';
    return;
  }
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  if (error) {
    std::cerr << "Cannot remove the test's directory " << path_.string() << ": " << error.message()
              << '\n';
  }
}

void TempDirectory::write(const std::string& name, const std::string& bytes, unsigned mode) {
  const std::filesystem::path file = path_ / name;
  const int handle = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (handle < 0) fail("cannot create", file);
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write may take just a part: if 4 of 10 bytes went out, the next one starts at byte 4 with
    // 6 left.
    const ssize_t done = ::write(handle, bytes.data() + written, bytes.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      // The close may set errno, which fail reads, so the write's error is put back after it.
      const int error = errno;
      ::close(handle);
      errno = error;
      fail("cannot write", file);
    }
    written += static_cast<std::size_t>(done);
  }
  // Set after the writing, since a write can clear the set-id bits, and on the open handle, so a
  // mode without write permission does not get in the way.
  if (::fchmod(handle, static_cast<mode_t>(mode)) != 0) {
    const int error = errno;
    ::close(handle);
    errno = error;
    fail("cannot change the mode of", file);
  }
  if (::close(handle) != 0) fail("cannot close", file);
}

std::optional<std::string> TempDirectory::read(const std::string& name) const {
  const std::filesystem::path file = path_ / name;
  const int handle = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) {
    // A missing file is an answer; other errors, such as a lack of permission, throw.
    if (errno == ENOENT) return std::nullopt;
    fail("cannot open", file);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(handle, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(handle);
      errno = error;
      fail("cannot read", file);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(handle);
  return bytes;
}

std::vector<std::string> TempDirectory::names() const {
  std::vector<std::string> result;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    result.push_back(entry.path().filename().string());
  }
  std::sort(result.begin(), result.end());
  return result;
}

unsigned TempDirectory::mode(const std::string& name) const {
  struct stat status {};
  const std::filesystem::path file = path_ / name;
  // lstat does not follow a symbolic link, so a link reports its own mode.
  if (::lstat(file.c_str(), &status) != 0) fail("cannot stat", file);
  // The mask drops the file type: 0100644 becomes 0644.
  return static_cast<unsigned>(status.st_mode) & 07777U;
}

}  // namespace cesort::testing
