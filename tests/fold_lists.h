// Folds as the side file records them: (text-order line, hidden_cnt), made
// in a buffer and read back out of it, for tests that compare a buffer's
// folds with a list.
#pragma once
#include <utility>
#include <vector>

#include "records.h"
#include "snap_records.h"

using fold_list = std::vector<std::pair<int, int>>;

inline void make_folds(buf_rec* b, const fold_list& folds) {
    scnt = 0;
    for (auto [line, size] : folds) push_scratch(line, size);
    resnap(b, b->last_line, nullptr, b->line_cnt);
}

// The folds of b, which are opened to be counted.
inline fold_list folds_of(buf_rec* b) {
    scnt = 0;
    int n = 0;
    for (line_rec* l = b->first_line; l; ++n) l = (l->flags & L_SNAP) ? t_unsnap(b, l, n) : l->next;
    fold_list out;
    for (int i = 0; i < scnt; ++i) out.push_back({snp.sline[i], snp.ssize[i]});
    scnt = 0;
    return out;
}
