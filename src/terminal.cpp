// STUB: placeholder bodies until the module is written.
#include "terminal.h"

// Holds the one terminal state object and gives every terminal call an empty body, so output is
// dropped and term is never touched here.
terminal_state term;

void g_term() {}
void set_raw() {}
void set_norm() {}
void goto_xy(int, int) {}
void Clrtoeol() {}
void clear_screen() {}
void Insertln() {}
void Deleteln() {}
int bold_on() { return {}; }
int bold_off() { return {}; }
void Standout() {}
void Standend() {}
void bell() {}
void put_text(const char*, int) {}
void put_str(const char*) {}
void put_char(int) {}
void print_plain(const char*) {}
void term_flush() {}
// Returns 0 at once instead of blocking, since {} value-initializes the int.
int read_key() { return {}; }
int key_waiting() { return {}; }
