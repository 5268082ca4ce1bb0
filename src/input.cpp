// STUB: placeholder bodies until the module is written.
#include "input.h"

input_state inp;

int get_key() { return {}; }
void user_msg(int, const char*) {}
void clear_user_msg() {}
int promptw(int, const char*) { return {}; }
int yes_no(int, const char*) { return {}; }
void tbgetstr(int, int) {}
void Mvaddch(int, int, int) {}
void printcr(int, int, const char*) {}
void bprintcr(int, int, const char*) {}
void start_training() {}
void end_training() {}
void replay_keys() {}
void discard_typeahead() {}
