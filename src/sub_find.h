// The precondition check every command makes first, and the word picker.
#pragma once
#include "records.h"

int is_true(buf_rec* buf, int bits);
int get_word(const line_rec* line, int column);
