// Fold records: making and opening folds, and the fold scratch record that
// carries folds through walks and copies.
#pragma once
#include <unordered_map>
#include <vector>

#include "records.h"

struct snap_state {
    int scnt = 0;            // entries in the fold scratch record
    std::vector<int> sline;  // text-order number of each fold line
    std::vector<int> ssize;  // hidden_cnt of each fold
    int in_comment = 0;      // brace scanner: inside /* */
    int in_single = 0;       // brace scanner: inside '...'
    int in_double = 0;       // brace scanner: inside "..."
    int in_block = 0;        // brace scanner: brace depth
    // Fold line to its record, over every buffer: a line heads at most one
    // fold, so lookups need not walk the fold list.
    std::unordered_map<const line_rec*, snap_rec*> by_line;
};
extern snap_state snp;

inline int& scnt = snp.scnt;

void add_snap(buf_rec* buf, line_rec* fold_line, line_rec* last, int count);
// The raw forms of making and opening a fold, for add_snap, unsnap and undo:
// a fold of count lines after fold_line down to last, made with indent, as
// entry place of the fold list; false (reported) when memory ran out.
bool fold_run(buf_rec* buf, line_rec* fold_line, line_rec* last, int count, int indent, int place);
void open_fold(buf_rec* buf, line_rec* fold_line);
void unsnap(buf_rec* buf, line_rec* fold_line);
line_rec* t_unsnap(buf_rec* buf, line_rec* fold_line, int number);
line_rec* resnap(buf_rec* buf, line_rec* last, line_rec* stop, int count);

// Appends (number, size) to the fold scratch record, growing it as needed.
void push_scratch(int number, int size);
// The fold record whose fold line is line, or none.
snap_rec* find_snap(const buf_rec* buf, const line_rec* line);
// A journal's replay sets a fold's indent, noting nothing (the journal holds it).
void replay_fold_indent(buf_rec* buf, snap_rec* rec, int indent);
// A fold line's record was replaced: the fold now hangs off to.
void move_fold_line(buf_rec* buf, line_rec* from, line_rec* to);
// Frees every fold record of buf (its lines are freed by the caller).
void release_snaps(buf_rec* buf);
