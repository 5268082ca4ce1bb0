// STUB: placeholder bodies until the module is written.
#include "port.h"
void port_write(const char*, size_t) {}
int port_read(int) { return -1; }
void port_size(int* r, int* c) { *r = 0; *c = 0; }
void port_raw(int) {}
