/*
 * Sets and clears a file's immutable or append-only flag through the flag ioctls, reading the
 * flags before writing them back so that the other flags stay. The probe of a directory tries the
 * same call on a file of its own, and the clean-up of a tree runs it on the regular files it
 * reaches.
 */
#include "support/kept_attributes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace cesort::testing {

namespace {

int flagOf(KeptAttribute attribute) {
  return attribute == KeptAttribute::Immutable ? FS_IMMUTABLE_FL : FS_APPEND_FL;
}

}  // namespace

int setKeptAttribute(const std::filesystem::path& file, KeptAttribute attribute, bool set) {
  // O_NOFOLLOW makes a link an error, and O_NONBLOCK keeps the open from waiting on a FIFO.
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return errno;
  // The kernel reads and writes the flags as an int, whatever the
  // request's declared type.
  int flags = 0;
  // Kept apart from errno, which the close below may overwrite.
  int error = 0;
  if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0) {
    error = errno;
  } else {
    flags = set ? flags | flagOf(attribute) : flags & ~flagOf(attribute);
    if (::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
  }
  ::close(descriptor);
  return error;
}

std::optional<std::string> keptAttributesUnavailable(const std::filesystem::path& directory) {
  const std::filesystem::path probe = directory / ".kept-attribute-probe";
  {
    const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return "cannot make a file in " + directory.string();
    ::close(descriptor);
  }
  const int error = setKeptAttribute(probe, KeptAttribute::Immutable, true);
  // Cleared whatever the outcome, since a probe left immutable could not be removed.
  setKeptAttribute(probe, KeptAttribute::Immutable, false);
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  if (error == 0) return std::nullopt;
  return "the immutable attribute cannot be set here (chattr +i: " +
         std::string(std::strerror(error)) +
         (error == EPERM ? ", needs CAP_LINUX_IMMUTABLE" : ", a file system without it") + ")";
}

void clearKeptAttributesUnder(const std::filesystem::path& root) noexcept {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator entry(root, error), end;
       !error && entry != end; entry.increment(error)) {
    // symlink_status looks at the entry itself, so a link to a regular file is passed over.
    if (entry->symlink_status(error).type() != std::filesystem::file_type::regular) continue;
    setKeptAttribute(entry->path(), KeptAttribute::Immutable, false);
    setKeptAttribute(entry->path(), KeptAttribute::AppendOnly, false);
  }
}

}  // namespace cesort::testing
