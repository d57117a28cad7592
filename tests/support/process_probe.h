// Looks at running processes and at the tracer the fault tests rest on, for
// end-to-end tests that synchronise with the real program.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace cesort::testing {

inline constexpr const char* StracePath = "/usr/bin/strace";

// Why strace cannot be used here (not installed, ptrace not permitted), or
// none when it can. Tests skip with the reason.
std::optional<std::string> straceUnavailable();

// The environment of a program run under strace: LeakSanitizer, which cannot
// run traced, turned off in a sanitized build, the other options kept.
std::vector<std::string> tracedEnvironment();

// The pid of the only child of process parent, or 0 while it has none.
pid_t onlyChildOf(pid_t parent);

// The state letter of the process ('T' or 't' while it is stopped), '?' for
// one that is gone.
char processState(pid_t process);

// Lets a program that strace stopped (inject=...:signal=SIGSTOP) go on, and
// returns once it has ended. SIGCONT is sent until then: the look that found
// it stopped may have seen one of the tracer's passing stops at a system
// call, with the SIGSTOP still on its way, which one SIGCONT sent at that
// moment would not undo. A deadline of a minute guards against a hang.
void continueUntilGone(pid_t process);

// Whether the process has a file of that name open.
bool hasOpen(pid_t process, const std::string& name);

}  // namespace cesort::testing
