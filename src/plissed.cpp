// STUB: placeholder bodies until the module is written.
#include "plissed.h"

startup_state st;

void var_init() {}
void commandline(int, char**) {}
void do_command() {}
void key_loop() {}
void goto_lnumber(int) {}
