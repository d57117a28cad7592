// What the program's main asks of the system before and around a run: the
// process set up for it, the arguments as UTF-8, the directory the run is
// made in. The build picks the POSIX or the Windows version.
#pragma once

#include <string>
#include <vector>

namespace cesort::platform {

// Sets the process up for a run. POSIX: the heap keeps the pages of large
// buffers given up, for the next ones to take, and maps none of its own
// below 32 MiB. Windows: the console shows UTF-8.
void setUpProcess() noexcept;

// The program's arguments without its name, as UTF-8. POSIX: argv as given.
// Windows: the command line of the process (GetCommandLineW), split as the
// C runtime splits it and converted from UTF-16, so that a folder name that
// the active code page cannot spell still arrives whole.
std::vector<std::string> programArguments(int argc, char** argv);

// Why the name is not a directory, as the system words it; empty when it is
// one (a symbolic link to a directory is one).
std::string whyNotADirectory(const std::string& name);

// Makes the directory the current one: 0, or the errno value of the refusal.
int enterDirectory(const std::string& name) noexcept;

}  // namespace cesort::platform
