// STUB: placeholder bodies until the module is written.
#include "file_io.h"

file_io_state fio;

int do_read(int, const char*) { return {}; }
