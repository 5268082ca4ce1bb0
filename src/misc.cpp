// STUB: placeholder bodies until the module is written.
#include "misc.h"

void ws_init() {}
int done_check() { return {}; }
void terminate() {}
void reset_editing_state() {}
