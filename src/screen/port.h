// The terminal's port: the few things the terminal layer needs from the world.
// Two implementations are chosen when linking: the real tty (port_tty.cpp) and
// the test port, which feeds a terminal emulator and takes keys from a script.
#pragma once
#include <sys/types.h>

#include <cstddef>

// What port_read returns when the terminal changed size while it waited
// without a time limit; the bytes typed are still to come.
constexpr int PORT_RESIZED = -2;
// What such a wait returns when the editor is asked to stop as a job
// (SIGTSTP): the terminal is to be given back, then port_stop called.
constexpr int PORT_STOP = -3;
// And when the editor has been continued (SIGCONT) after a stop it could not
// prepare for: the terminal may be as a shell left it.
constexpr int PORT_CONTINUED = -4;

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
// can no longer be read, SIGTERM, SIGINT or SIGQUIT), or 0. Once set,
// port_read returns -1.
int port_ending();

// Stops the editor as SIGTSTP does; returns once it is continued (at once
// where there is no shell to continue it: an orphaned process group).
void port_stop();

// While on, the keyboard's interrupt and quit signals (Ctrl-C, Ctrl-\) are
// for an outside command the editor waits for, and do not end the editor;
// its stop signal (Ctrl-Z) stops the editor with the command.
void port_command_signals(int on);

// In a child about to run a command: its standard input and output become the
// terminal where they are not one (the editor's were redirected).
void port_child_terminal();

// Whether the editor's process group holds the terminal's keys now; a
// command run as a job of its own is then given them while it runs (called
// in the child and in the editor both, so neither waits for the other), and
// the editor takes them back after.
bool port_holds_terminal();
void port_give_terminal(pid_t job);
void port_take_terminal();

// Waits for the child pid to end: 1 with its wait status, 0 when the editor
// must end first (port_ending says why), -1 when it cannot be waited for.
// A signal to end is never missed, however close before the wait it came.
int port_wait_child(pid_t pid, int* status);
