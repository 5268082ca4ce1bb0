// Block-region records: the two ends and the stream, line and box shapes.
#pragma once
#include "records.h"

// Sets the region's start (which 1) or end (2) of buf at line and col; with
// both ends set, the region's lines are flagged and marked to be drawn again,
// which the caller does.
void mark_blok(buf_rec* buf, line_rec* line, int which, int col);
void blok_lines(buf_rec* buf);
void unblok_lines(buf_rec* buf);
void null_bblok(buf_rec* buf);
// buf's region record, made empty on first use; none when memory ran out
// (the caller tells).
blok_rec* blok_record(buf_rec* buf);
// A journal's replay frees buf's region record, noting nothing.
void replay_drop_blok(buf_rec* buf);
// The region's shape: a column box (1) or a stream (0).
void set_blok_shape(buf_rec* buf, int box);
// The region taken as whole lines, whatever columns its ends were set at.
void whole_line_blok(buf_rec* buf);
// Whether the region covers the character at text column c of line, a line
// of the region. A box covers the characters whose first screen cell lies
// between the cells of its two ends, in whichever order they were marked.
bool blok_covers(const blok_rec* blok, const line_rec* line, int c);

// The screen cells a box spans, left inclusive and right exclusive.
struct box_span {
    int left = 0;
    int right = 0;
    bool covers(int cell) const { return left <= cell && cell < right; }
};
// The cells between the box's two ends, each the first cell of the
// character its end was marked on.
box_span box_cells(const blok_rec* blok);
// The text columns [start, end) of line that a box over span takes: the
// characters whose first cell lies inside it, so a wide character cut by
// either edge goes with the side its first cell is on.
void box_columns(const line_rec* line, box_span span, int* start, int* end);
// The text column of the first character of line whose first cell lies at
// or right of cell.
int col_from_cell(const line_rec* line, int cell);
