// The console's bytes on a real descriptor, and the choice of control
// sequences for standard output.
#include "platform/posix/ansi_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace cesort::platform {
namespace {

// Owns both descriptors, which is why it cannot be copied: two objects would close the same
// numbers.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) throw systemError("create", "pipe", errno);
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  void closeRead() { closeEnd(0); }
  void closeWrite() { closeEnd(1); }

  // What is in the pipe now, without waiting for more.
  std::string drain() {
    // A wait time of 0 makes poll report only what is there already. Once the writing end is
    // closed and the pipe is empty, poll reports the hang-up without POLLIN and the loop ends.
    std::string bytes;
    pollfd ready{ends_[0], POLLIN, 0};
    char buffer[512];
    while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
      const ssize_t got = ::read(ends_[0], buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  void closeEnd(int end) {
    if (ends_[end] >= 0) ::close(ends_[end]);
    // The mark of -1 lets an end be closed early and again by the destructor. Without it the
    // second close could hit a descriptor that has since been given the same number.
    ends_[end] = -1;
  }

  int ends_[2] = {-1, -1};
};

TEST(AnsiConsoleTest, WritesExactlyTheseBytesBeforeEachCallReturns) {
  struct Case {
    bool controlSequences;
    std::vector<std::string> afterEachCall;
  };
  // Row and column go into the sequence in the order they are passed: moveTo(8, 29) gives
  // ESC[8;29H. blankOut(12, 12, 3) is a move, three spaces and a newline. Without control
  // sequences only the written lines remain, and the other calls give no bytes.
  const std::vector<Case> cases = {
      {true,
       {"\x1b[H\x1b[2J", "\x1b[8;29H", "Cobalt Eye Sort Program\n", "\n", "\x1b[25;1H",
        "\x1b[12;12H   \n"}},
      {false, {"", "", "Cobalt Eye Sort Program\n", "\n", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controlSequences ? "control sequences" : "plain");
    Pipe pipe;
    AnsiConsole console(pipe.writeEnd(), c.controlSequences);
    std::vector<std::string> seen;
    // The pipe is drained after each call without waiting, so bytes that the console held back
    // would be missing from that call's place in the list and turn up in a later one.
    console.clearScreen();
    seen.push_back(pipe.drain());
    console.moveTo(8, 29);
    seen.push_back(pipe.drain());
    console.writeLine("Cobalt Eye Sort Program");
    seen.push_back(pipe.drain());
    console.writeLine("");
    seen.push_back(pipe.drain());
    console.moveTo(25, 1);
    seen.push_back(pipe.drain());
    console.blankOut(12, 12, 3);
    seen.push_back(pipe.drain());
    EXPECT_EQ(seen, c.afterEachCall);
  }
}

TEST(AnsiConsoleTest, AClosedPipeIsAWriteError) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  // By default SIGPIPE would end the test process at the write. With the signal ignored, the write
  // fails with EPIPE, which the console can report.
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);

  Pipe pipe;
  pipe.closeRead();
  AnsiConsole console(pipe.writeEnd(), true);
  try {
    console.writeLine("lost");
    ADD_FAILURE() << "the write did not fail";
  } catch (const std::system_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("failed to write console: ", 0), 0u) << error.what();
    EXPECT_EQ(platform::errnoOf(error), EPIPE);
    EXPECT_STREQ(error.what(), "failed to write console: Broken pipe");
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
}

// Sets TERM for the life of the object and puts back what it was.
class TermSetting {
 public:
  explicit TermSetting(const std::optional<std::string>& value) {
    // The old value is copied at once, since the setenv or unsetenv that follows may make the
    // pointer from getenv invalid.
    if (const char* old = std::getenv("TERM")) old_ = old;
    // An absent value removes TERM, which is a different case from an empty string that leaves it
    // set.
    if (value) {
      ::setenv("TERM", value->c_str(), 1);
    } else {
      ::unsetenv("TERM");
    }
  }
  ~TermSetting() {
    if (old_) {
      ::setenv("TERM", old_->c_str(), 1);
    } else {
      ::unsetenv("TERM");
    }
  }
  TermSetting(const TermSetting&) = delete;
  TermSetting& operator=(const TermSetting&) = delete;

 private:
  std::optional<std::string> old_;
};

// A pseudo-terminal in raw mode, so that what is written to the terminal side
// reads back unchanged on the other.
class Terminal {
 public:
  Terminal() {
    controller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // On failure terminal_ stays -1 and available() says no. The object still exists, so its
    // destructor closes the controlling side if that was opened.
    if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0) return;
    const char* name = ::ptsname(controller_);
    if (name == nullptr) return;
    terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    // Without raw mode the terminal would turn a newline into a carriage return and a newline:
    // "line\n" would be read back as six bytes instead of five.
    if (terminal_ >= 0 && ::tcgetattr(terminal_, &settings) == 0) {
      ::cfmakeraw(&settings);
      ::tcsetattr(terminal_, TCSANOW, &settings);
    }
  }
  ~Terminal() {
    if (terminal_ >= 0) ::close(terminal_);
    if (controller_ >= 0) ::close(controller_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool available() const { return terminal_ >= 0; }
  int terminalSide() const { return terminal_; }

  // Reads until count bytes have come or none come for a while.
  std::string read(std::size_t count) {
    std::string bytes;
    char buffer[512];
    pollfd ready{controller_, POLLIN, 0};
    // The limit of 2000 milliseconds applies to each wait, not to the whole read. A short result
    // therefore means that too little was written, and the caller's comparison shows it.
    while (bytes.size() < count && ::poll(&ready, 1, 2000) == 1) {
      const ssize_t got =
          ::read(controller_, buffer, std::min(sizeof buffer, count - bytes.size()));
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  int controller_ = -1;
  int terminal_ = -1;
};

// Makes the standard console with standard output on file, has it clear the
// screen and write a line, and puts standard output back.
void useStandardConsoleOn(int file) {
  // Text the test program has buffered so far must go to the real output before descriptor 1
  // points elsewhere, or it would be mixed into the bytes under test.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(file, STDOUT_FILENO), 0);
  try {
    // The console is made after dup2, so that its choice of control sequences is made for the
    // given file. It is destroyed at the end of the try block, before standard output is put back.
    const auto console = makeStandardConsole();
    console->clearScreen();
    console->writeLine("line");
  } catch (...) {
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    throw;
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
}

TEST(StandardConsoleTest, UsesControlSequencesOnlyOnAKnownTerminal) {
  const std::string controlled = "\x1b[H\x1b[2Jline\n";
  const std::string plain = "line\n";
  struct Case {
    std::optional<std::string> term;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"xterm", controlled}, {"dumb", plain}, {"", plain}, {std::nullopt, plain}};
  for (const Case& c : cases) {
    SCOPED_TRACE("TERM " + c.term.value_or("unset"));
    // TERM is set before the console is made and put back at the end of each round.
    const TermSetting term(c.term);
    {
      // A pipe gets plain text even with TERM set to xterm: both a terminal and a known TERM are
      // needed.
      SCOPED_TRACE("on a pipe");
      Pipe pipe;
      useStandardConsoleOn(pipe.writeEnd());
      EXPECT_EQ(pipe.drain(), plain);
    }
    Terminal terminal;
    if (!terminal.available()) {
      ADD_FAILURE() << "no pseudo-terminal to test on";
      continue;
    }
    SCOPED_TRACE("on a terminal");
    useStandardConsoleOn(terminal.terminalSide());
    // Reading stops at the expected length, but unexpected control sequences still show, because
    // they would come first.
    EXPECT_EQ(terminal.read(c.expected.size()), c.expected);
  }
}

TEST(StandardConsoleTest, IgnoresSigpipe) {
  struct sigaction handler {};
  struct sigaction previous {};
  // The default action is set first, as an ignored signal left from before would let the test pass
  // without the console doing anything.
  handler.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &handler, &previous), 0);
  Pipe pipe;
  useStandardConsoleOn(pipe.writeEnd());
  // This one call puts the earlier action back and stores in handler the one that was in force
  // after the console was used.
  ASSERT_EQ(::sigaction(SIGPIPE, &previous, &handler), 0);
  EXPECT_EQ(handler.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace cesort::platform
