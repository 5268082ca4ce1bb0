// The m command: setting, going to and deleting marks.
#pragma once
#include "mark_records.h"

// The m command.
void mark_options();
