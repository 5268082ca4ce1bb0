// STUB: placeholder bodies until the module is written.
#include "relate.h"

void unlink_lrelate(buf_rec*, lrelate_rec*) {}
void unlink_wrelate(buf_rec*, wrelate_rec*) {}
void release_relates(buf_rec*) {}
