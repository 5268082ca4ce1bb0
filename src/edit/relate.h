// The R command, the return stack, and the jumps every relation, mark and
// error line ends in, on the relation records.
#pragma once
#include <string>

#include "relate_records.h"

// The R command.
void relate_options();

// Goes to the file with that name index (read when no buffer holds it) and
// there to target, or the line whose line relation has link_id, or else
// visible line lnum. 1 on the line, 0 on the fold hiding it, -1 when the file
// could not be had.
int goto_file(int index, int lnum, line_rec* target, int link_id);
// Pushes the current place onto the return stack, then goto_file.
int pop_to_buf(int index, line_rec* target, int lnum, int link_id);
// Pushes the current place, then goes to line n (from 0, hidden lines
// counted) of the file with that name index, and there to text column
// column (-1: none): 1 on the line, 0 on the fold hiding it ("Hidden in a
// fold."), -1 when the file could not be had.
int pop_to_file_line(int index, int n, int column = -1);
// Goto Error: the file, line and column an error line on the cursor names,
// when the file is in a buffer or on disk (relative to the buffer's
// directory, then to the current one).
void goto_erelate();
// buf, a command's captured output, is the one the next-error key reads now.
void new_error_list(const buf_rec* buf);
// The next-error key: from the place in the captured output to its next
// error line naming a file that is there, and to the place it names.
void next_error_line();
// The file name and the line number (from 1) an error line names: a quoted
// name and a number, or else path:line, with the column (from 1, 0 none) of
// path:line:column. False when it names none.
bool parse_error_line(const char* text, int len, std::string* name, int* number, int* column = nullptr);

// Cursor on line, visible line lnum of the current buffer, the window centred.
void centre_cursor(line_rec* line, int lnum);
