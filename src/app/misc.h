// Building the workspace at start-up and leaving, the invariant check of the
// records, and the reset of all editing state.
#pragma once
#include <string>

void ws_init();
int done_check();
void terminate();
// Ends the editor for the signal sig (SIGHUP, SIGTERM), first writing every
// buffer with unsaved text to a rescue copy.
[[noreturn]] void leave_on_signal(int sig);

// Empty when the records agree with each other and the window with them
// (the store's check, then the window's), else what is wrong.
std::string check_records();

// Frees every buffer and puts every module's state back to its start values.
void reset_editing_state();
// Installs the store's hooks: failures to the message line, line changes to
// the window, the terminal's word on ending and on characters.
void connect_store();
