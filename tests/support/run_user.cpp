/*
 * Picks the user that test work runs as and carries the work out as that user. The constructor
 * settles the ids and whether a switch is needed; command, for whole programs, and answerAs, for a
 * function in this program, both follow that switched flag. answerAs forks, changes ids in the
 * child alone and brings the answer back through a pipe, so the test process keeps its own
 * privileges.
 */
#include "support/run_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace cesort::testing {

// The test's own ids stand unless it is root and the user nobody exists; without that user, root
// stays root and switched stays false.
RunUser::RunUser() : uid(::geteuid()), gid(::getegid()) {
  if (::geteuid() != 0) return;
  const passwd* user = ::getpwnam("nobody");
  const group* nogroup = ::getgrnam("nogroup");
  if (user == nullptr) return;
  uid = user->pw_uid;
  // Systems without a group nogroup fall back on the user's primary group.
  gid = nogroup != nullptr ? nogroup->gr_gid : user->pw_gid;
  switched = true;
}

RunUser RunUser::self() {
  RunUser user;
  user.uid = ::geteuid();
  user.gid = ::getegid();
  user.switched = false;
  return user;
}

std::vector<std::string> RunUser::command(const std::string& program,
                                          const std::vector<std::string>& arguments) const {
  std::vector<std::string> command;
  if (switched) {
    // The "--" ends setpriv's own options, so what follows is taken as the program and its
    // arguments.
    command = {SetprivPath, "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
               "--clear-groups", "--"};
  }
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

void giveTo(const std::filesystem::path& path, const RunUser& user) {
  // On a symbolic link lchown changes the link itself, not the file it points at.
  if (::lchown(path.c_str(), user.uid, user.gid) != 0) {
    throw std::runtime_error("cannot give " + path.string() + " to the run's user");
  }
}

namespace {

// The child's exit statuses besides 0, its answer written whole: it could not
// take the user on; body threw or its answer could not be written.
constexpr int MayNotSwitch = 100;
constexpr int NoAnswer = 101;

// A pipe may take only part of the bytes: if 4 of 10 go, the next write starts at byte 4.
bool writeAll(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    written += static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

std::optional<std::string> answerAs(const RunUser& user, const std::function<std::string()>& body) {
  // Without a switch no child is made, and what body throws reaches the caller as it is.
  if (!user.switched) return body();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    throw std::runtime_error("cannot start a process as the run's user");
  }
  if (child == 0) {
    ::close(ends[0]);
    // The group first: once the user is taken on, the group may no longer be.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0) {
      ::_exit(MayNotSwitch);
    }
    int status = 0;
    // An exception must not leave this block, or the child would unwind into a second copy of the
    // running test.
    try {
      status = writeAll(ends[1], body()) ? 0 : NoAnswer;
    } catch (...) {
      status = NoAnswer;
    }
    ::_exit(status);
  }
  ::close(ends[1]);
  // Read to the end before waiting, since a child with an answer larger than the pipe holds would
  // otherwise block for good.
  std::string answer;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for the run's user's process");
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == MayNotSwitch) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the process of the run's user failed");
  }
  return answer;
}

}  // namespace cesort::testing
