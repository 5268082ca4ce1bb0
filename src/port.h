// The terminal's port: the few things the terminal layer needs from the world.
// Two implementations are chosen when linking: the real tty (port_tty.cpp) and
// the test port, which feeds a terminal emulator and takes keys from a script.
#pragma once
#include <cstddef>

// What port_read returns when the terminal changed size while it waited
// without a time limit; the bytes typed are still to come.
constexpr int PORT_RESIZED = -2;

// Finds the terminal to edit on: standard input and output when both are one,
// else the controlling terminal. False when there is none.
bool port_open();
void port_write(const char* bytes, size_t n);
// Bytes for standard output (1) or standard error (2), wherever they lead:
// what the command line prints, never the screen.
void port_write_std(int fd, const char* bytes, size_t n);
// One input byte, or -1 when none arrived within timeout_ms (-1 waits for ever,
// and then returns PORT_RESIZED when the size changed meanwhile).
int port_read(int timeout_ms);
// The terminal's size; 0 for what it does not know.
void port_size(int* rows, int* cols);
// Enter (1) or leave (0) the editor's key-reading mode on the tty.
void port_raw(int on);
// The signal that asks the editor to end (SIGHUP, also for a terminal that
// can no longer be read, or SIGTERM), or 0. Once set, port_read returns -1.
int port_ending();

// While on, the keyboard's interrupt and quit signals (Ctrl-C, Ctrl-\) are
// for an outside command the editor waits for, and do not end the editor.
void port_command_signals(int on);

// In a child about to run a command: its standard input and output become the
// terminal where they are not one (the editor's were redirected).
void port_child_terminal();
