// STUB: placeholder bodies until the module is written.
#include "sub_find.h"

int is_true(buf_rec*, int) { return {}; }
int get_word(const line_rec*, int) { return {}; }
