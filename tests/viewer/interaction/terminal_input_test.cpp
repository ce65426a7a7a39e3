// Keys from standard input: escape sequences, a pseudo-terminal in raw mode
// and given back, and pipes read byte by byte up to their end.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "viewer/interaction/platform.h"
#include "viewer/interaction/terminal_input.h"

namespace {

TEST(ScanCodeForSequence, TerminalKeysBecomePcScanCodes) {
  const struct {
    const char* sequence;
    int scan_code;
  } cases[] = {
      {"[A", 0x48},     {"OA", 0x48},    {"[B", 0x50},    {"[C", 0x4D},    {"[D", 0x4B},
      {"[H", 0x47},     {"[1~", 0x47},   {"[F", 0x4F},    {"[4~", 0x4F},   {"[5~", 0x49},
      {"[6~", 0x51},    {"[1;5D", 0x73}, {"[1;5C", 0x74}, {"[1;5H", 0x77}, {"[1;5F", 0x75},
      {"[5;5~", 0x84},  {"[6;5~", 0x76}, {"OP", 0x3B},    {"OS", 0x3E},    {"[15~", 0x3F},
      {"[21~", 0x44},   {"[99~", 0},     {"", 0},         {"x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_code_for_sequence(c.sequence), c.scan_code) << c.sequence;
}

// Standard input replaced by `fd` for the test's duration.
class StdinFrom {
 public:
  explicit StdinFrom(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
  ~StdinFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int saved_;
};

std::vector<int> read_codes(int count) {
  std::vector<int> codes;
  for (int i = 0; i < count; ++i) codes.push_back(read_terminal_key());
  return codes;
}

TEST(ReadTerminalKey, PipeBytesAsTheyComeThenEndOfInput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes = std::string("C\n\x1b[A", 5) + std::string(1, '\0');
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  StdinFrom stdin_from(fds[0]);
  EXPECT_EQ(read_codes(8), (std::vector<int>{'C', '\n', 27, '[', 'A', 0, key_end_of_input,
                                             key_end_of_input}));
  ::close(fds[0]);
}

class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
  }
  void TearDown() override {
    ::close(master);
    ::close(slave);
  }
  // Types `bytes` from a child process as soon as the terminal is raw: what
  // is typed before arrives through the line discipline's echo and editing.
  void type_when_raw(const std::string& bytes) const {
    const pid_t pid = ::fork();
    if (pid == 0) {
      termios now{};
      for (int i = 0; i < 1000 && ::tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) != 0; ++i)
        ::usleep(2000);
      const ssize_t written = ::write(master, bytes.data(), bytes.size());
      ::_exit(written == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
    }
    typist = pid;
  }
  void wait_for_typist() const {
    int status = 0;
    ::waitpid(typist, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  mutable pid_t typist = -1;
  // Whether anything came back to the terminal's screen (an echo).
  bool echoed() const {
    pollfd p{master, POLLIN, 0};
    return ::poll(&p, 1, 50) > 0;
  }
  int master = -1;
  int slave = -1;
  termios before{};
};

TEST_F(PseudoTerminal, KeysWithoutEchoAndSettingsGivenBack) {
  StdinFrom stdin_from(slave);
  type_when_raw(std::string("x\r\x1b[A\x1b[1;5D\x1b", 13));
  EXPECT_EQ(read_codes(7), (std::vector<int>{'x', 13, 0, 0x48, 0, 0x73, 27}));
  wait_for_typist();
  EXPECT_FALSE(echoed());
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
}

// A signal that ends the program during a key wait gives the terminal back
// first: the process dies by that signal with echo and line mode restored.
TEST_F(PseudoTerminal, SignalsDuringAWaitRestoreTheTerminal) {
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t child = ::fork();
    if (child == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::dup2(slave, STDIN_FILENO);
      read_terminal_key();
      ::_exit(0);
    }
    termios now{};
    for (int i = 0; i < 1000 && ::tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) != 0; ++i)
      ::usleep(2000);
    ASSERT_EQ(now.c_lflag & ECHO, 0u) << "the wait never made the terminal raw";
    ::kill(child, sig);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
}

TEST_F(PseudoTerminal, HangUpIsTheEndOfInput) {
  StdinFrom stdin_from(slave);
  ::close(master);
  master = ::open("/dev/null", O_RDONLY);  // for TearDown
  EXPECT_EQ(read_terminal_key(), key_end_of_input);
  EXPECT_EQ(read_terminal_key(), key_end_of_input);
}

}  // namespace
