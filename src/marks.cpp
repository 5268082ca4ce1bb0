// STUB: placeholder bodies until the module is written.
#include "marks.h"

void unlink_mark(buf_rec*, mark_rec*) {}
void release_marks(buf_rec*) {}
