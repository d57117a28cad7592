#include "support/run_user.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

namespace cesort::testing {

RunUser::RunUser() : uid(::geteuid()), gid(::getegid()) {
  if (::geteuid() != 0) return;
  const passwd* user = ::getpwnam("nobody");
  const group* nogroup = ::getgrnam("nogroup");
  if (user == nullptr) return;
  uid = user->pw_uid;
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
    command = {SetprivPath, "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
               "--clear-groups", "--"};
  }
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

void giveTo(const std::filesystem::path& path, const RunUser& user) {
  if (::lchown(path.c_str(), user.uid, user.gid) != 0) {
    throw std::runtime_error("cannot give " + path.string() + " to the run's user");
  }
}

}  // namespace cesort::testing
