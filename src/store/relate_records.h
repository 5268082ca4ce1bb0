// Relation records: line and word relations, and the references to lines
// kept elsewhere that the line store keeps from outliving their lines.
#pragma once
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "records.h"

constexpr int STACK_SIZE = 20;  // places the return stack holds

struct relate_state {
    int half_related = 0;                   // a first half waits for its second Set
    buf_rec* first_rbuf = nullptr;          // buffer of the pending first line
    line_rec* first_rline = nullptr;        // the pending first line
    int first_rlnum = 0;                    // its visible line number when chosen
    int half_lost = 0;                      // the pending first line was freed before the second Set
    line_rec* original_relate = nullptr;    // related line the latest line-relation jump left
    int stack_cnt = 0;                      // places on the return stack
    int stack_buf[STACK_SIZE] = {};         // per place: file index of its buffer
    line_rec* stack_line[STACK_SIZE] = {};  // per place: its line, compared for identity only
    int stack_lnum[STACK_SIZE] = {};        // per place: that line's visible line number
    int stack_file_lnum[STACK_SIZE] = {};   // per place: that line's number in the file, from 0
    int jump_missed = 0;                    // the last goto_file fell back to the line number
    int error_list = -1;                    // name index of the captured output the next-error key reads
    int error_last = -1;                    // the visible line of it the key went from last
    // Every line one of the references above (or a line relation's
    // target_line) names: freeing such a line clears those references, so a
    // reused record can never match them.
    std::unordered_set<const line_rec*> watched;
    std::mt19937 link_ids;  // draws new link ids
    int link_ids_seeded = 0;
};
extern relate_state rel;

inline int& stack_cnt = rel.stack_cnt;

lrelate_rec* find_lrelate(const buf_rec* buf, const line_rec* line);
wrelate_rec* find_wrelate(const buf_rec* buf, const char* word);
// Add one half of a line relation, or a word relation (releasing the buffer's
// relation of the same word first); line may be none, for the side-file
// reader to attach later. None, after the message, when memory ran out.
lrelate_rec* add_lrelate(buf_rec* buf, int target_file, line_rec* line, line_rec* target_line, int lnum,
                         int target_lnum, int link_id);
wrelate_rec* add_wrelate(buf_rec* buf, line_rec* line, int lnum, const char* word);
// Remove one record of buf, clearing L_RELATE when no other relation of buf
// still has its line.
void unlink_lrelate(buf_rec* buf, lrelate_rec* rec);
void unlink_wrelate(buf_rec* buf, wrelate_rec* rec);
// Frees every relation of buf (its lines still exist) and clears their L_RELATE.
void release_relates(buf_rec* buf);

// Clears line's L_RELATE when no relation of buf still has it.
void clear_related(buf_rec* buf, line_rec* line);
// The reference to store for line: line itself once it is watched, none when
// memory for watching it ran out.
line_rec* watch(line_rec* line);

// Where a text-order walk of a buffer found a line.
struct line_place {
    line_rec* line = nullptr;  // visible line for the cursor: the line, or the outermost fold hiding it
    int lnum = 0;              // its visible line number
    bool hidden = false;       // the sought line lies in a fold
};
// Walks buf in text order, hidden lines included, for target, or, when
// link_id is not 0, for a line other than skip whose line relation has it.
// The place's line is none when nothing was found.
line_place find_place(const buf_rec* buf, const line_rec* target, int link_id, const line_rec* skip);
// Line n (from 0, hidden lines counted) of buf: the line, or the outermost
// fold line hiding it; past the end, the last line. None in an empty buffer.
line_place place_of_file_line(const buf_rec* buf, int n);
// The number (from 0, hidden lines counted) of line, a line of buf's main list.
int file_line_of(const buf_rec* buf, const line_rec* line);

// The line store's hooks: a line record is about to be freed, or its place
// was taken over by a new record.
void forget_line(const line_rec* line);
void line_replaced(const line_rec* old, line_rec* nw);

// The invariant check's part: every reference above names a live line that is
// watched, every relation's line belongs to its buffer. Empty when all hold.
std::string check_relate_refs(const std::unordered_map<const line_rec*, const buf_rec*>& owner);
