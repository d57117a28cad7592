// The user a test runs a program or a computation as: under root, the user
// nobody (through setpriv), so that permission bits count as they do for
// everybody else; otherwise the test's own user.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cesort::testing {

inline constexpr const char* SetprivPath = "/usr/bin/setpriv";

struct RunUser {
  uid_t uid = 0;
  gid_t gid = 0;
  // Whether the program runs as another user than the test.
  bool switched = false;

  RunUser();

  // The test's own user, root among them: no switch.
  static RunUser self();

  // The command line that runs program with arguments as this user.
  std::vector<std::string> command(const std::string& program,
                                   const std::vector<std::string>& arguments) const;
};

// Gives the file or directory to the user and the user's group.
void giveTo(const std::filesystem::path& path, const RunUser& user);

// What body gives back, computed as the user: in a child process that has
// taken the user and group on and dropped its other groups (as setpriv
// --clear-groups does) where the user is another, else in this process.
// nullopt where the child may not take the user on (no privilege to); throws
// std::runtime_error where no child can be made or it ends otherwise than
// with body's answer (body threw, or the child was killed).
std::optional<std::string> answerAs(const RunUser& user, const std::function<std::string()>& body);

}  // namespace cesort::testing
