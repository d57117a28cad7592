// A fresh directory for one test, on the real file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cesort::testing {

// Made (mkdtemp, under the system's temporary directory) by the constructor and
// removed with its contents by the destructor, unless the running test has
// failed: then it is kept for a look, and its path printed. Names are relative
// to the directory.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes the file, replacing one of that name, and sets its permission bits
  // to mode exactly (not less the umask).
  void write(const std::string& name, const std::string& bytes, unsigned mode = 0644);

  // The file's bytes; empty when there is no such file. Any other failure to
  // read throws std::runtime_error.
  std::optional<std::string> read(const std::string& name) const;

  // The names of the directory's entries, sorted.
  std::vector<std::string> names() const;

  // The permission bits (and set-id and sticky bits) of the entry.
  unsigned mode(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace cesort::testing
