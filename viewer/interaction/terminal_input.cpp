// Keys from standard input: raw mode for a terminal, escape sequences turned
// into PC scan codes, byte-by-byte reading of pipes and files.
#include "viewer/interaction/terminal_input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "viewer/interaction/platform.h"

namespace {

struct TerminalState {
  termios saved{};
  volatile sig_atomic_t raw = 0;  // saved holds the settings to restore
  volatile sig_atomic_t interrupt_as_escape = 0;
  volatile sig_atomic_t interrupts = 0;
  int pending_scan_code = -1;  // second half of an extended key
  bool handlers_installed = false;
};

TerminalState terminal;

struct SequenceCode {
  const char* sequence;
  int scan_code;
};

// xterm, VT220 and Linux console forms; ";5" marks Ctrl.
constexpr SequenceCode sequence_codes[] = {
    {"[A", 0x48},     {"[B", 0x50},     {"[C", 0x4D},     {"[D", 0x4B},
    {"OA", 0x48},     {"OB", 0x50},     {"OC", 0x4D},     {"OD", 0x4B},
    {"[H", 0x47},     {"[F", 0x4F},     {"OH", 0x47},     {"OF", 0x4F},
    {"[1~", 0x47},    {"[4~", 0x4F},    {"[7~", 0x47},    {"[8~", 0x4F},
    {"[5~", 0x49},    {"[6~", 0x51},    {"[2~", 0x52},    {"[3~", 0x53},
    {"[1;5A", 0x8D},  {"[1;5B", 0x91},  {"[1;5C", 0x74},  {"[1;5D", 0x73},
    {"[1;5H", 0x77},  {"[1;5F", 0x75},  {"[5;5~", 0x84},  {"[6;5~", 0x76},
    {"OP", 0x3B},     {"OQ", 0x3C},     {"OR", 0x3D},     {"OS", 0x3E},
    {"[[A", 0x3B},    {"[[B", 0x3C},    {"[[C", 0x3D},    {"[[D", 0x3E},
    {"[[E", 0x3F},    {"[11~", 0x3B},   {"[12~", 0x3C},   {"[13~", 0x3D},
    {"[14~", 0x3E},   {"[15~", 0x3F},   {"[17~", 0x40},   {"[18~", 0x41},
    {"[19~", 0x42},   {"[20~", 0x43},   {"[21~", 0x44},
};

void on_signal(int sig) {
  if (sig == SIGINT && terminal.interrupt_as_escape) {
    terminal.interrupts = 1;
    return;
  }
  restore_terminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Waits up to `ms` milliseconds for a byte on standard input.
bool input_within(int ms) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

// One byte, or -1 at the end of the input or on an error.
int read_byte() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

void enter_raw_mode() {
  termios raw{};
  if (::tcgetattr(STDIN_FILENO, &terminal.saved) != 0) return;
  raw = terminal.saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);  // Enter gives 13
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  terminal.raw = 1;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// The rest of an escape sequence after ESC, while the terminal is raw: the
// bytes that follow at once, up to the final byte.
std::string read_sequence_tail() {
  std::string tail;
  while (tail.size() < 16 && input_within(30)) {
    const int b = read_byte();
    if (b < 0) break;
    tail.push_back(static_cast<char>(b));
    const bool introducer = tail == "[" || tail == "O" || tail == "[[";
    if (!introducer && b >= 0x40 && b <= 0x7E) break;
  }
  return tail;
}

int read_terminal_code() {
  const int b = read_byte();
  if (b != 27 || !input_within(30)) return b < 0 ? key_end_of_input : b;
  const std::string tail = read_sequence_tail();
  const int scan = scan_code_for_sequence(tail);
  if (scan == 0) return 27;
  terminal.pending_scan_code = scan;
  return key_extended;
}

}  // namespace

int scan_code_for_sequence(std::string_view sequence) {
  for (const SequenceCode& entry : sequence_codes)
    if (sequence == entry.sequence) return entry.scan_code;
  return 0;
}

int read_terminal_key() {
  if (terminal.pending_scan_code >= 0) {
    const int scan = terminal.pending_scan_code;
    terminal.pending_scan_code = -1;
    return scan;
  }
  if (::isatty(STDIN_FILENO) == 0) {
    const int b = read_byte();
    return b < 0 ? key_end_of_input : b;
  }
  install_signal_handlers();
  enter_raw_mode();
  const int code = read_terminal_code();
  restore_terminal();
  return code;
}

bool terminal_key_waiting() { return terminal.pending_scan_code >= 0 || input_within(0); }

void restore_terminal() {
  if (terminal.raw == 0) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
  terminal.raw = 0;
}

void install_signal_handlers() {
  if (terminal.handlers_installed) return;
  terminal.handlers_installed = true;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait sees EINTR
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

void set_interrupt_as_escape(bool on) { terminal.interrupt_as_escape = on ? 1 : 0; }

bool take_interrupt() {
  if (terminal.interrupts == 0) return false;
  terminal.interrupts = 0;
  return true;
}
