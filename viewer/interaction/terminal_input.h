// Keys from standard input for the text-mode waits, the terminal's raw mode
// around them, and the signal handling that gives the terminal back.
#pragma once

#include <string_view>

// The PC scan code for the bytes of a terminal escape sequence after its ESC
// ("[A" is Up, 0x48; "[1;5D" is Ctrl+Left, 0x73), or 0 when it means nothing
// to the viewer.
int scan_code_for_sequence(std::string_view sequence);

// Reads one key code from standard input. A terminal is put in raw, no-echo
// mode for the wait and restored afterwards; escape sequences arrive as 0 and
// then a scan code. Other input is read byte by byte as it comes. Returns
// key_end_of_input (-1) when the input has ended or cannot be read.
int read_terminal_key();

// True when a key code from standard input can be read without waiting.
bool terminal_key_waiting();

// Gives the terminal back its settings from before the last wait; safe at any
// time and from a signal handler.
void restore_terminal();

// Installs handlers for SIGINT, SIGQUIT, SIGTERM and SIGHUP (once): they
// restore the terminal and end the process by the same signal, except SIGINT
// while `set_interrupt_as_escape(true)`, which is only noted for
// take_interrupt (the window's event loop looks at it between waits).
void install_signal_handlers();
void set_interrupt_as_escape(bool on);
// True once for every SIGINT noted since the last call.
bool take_interrupt();
