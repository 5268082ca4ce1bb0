// The text reader and writer. Reading: the raw bytes of a file become line
// records, leading blanks held as an indent count, tabs expanded, the CR of
// CR LF line ends dropped, lines of any length whole; each line keeps what the
// writer needs to give back its bytes as read. Writing: the lines of a buffer
// in text order, hidden ones included, as read where they are unchanged.
#pragma once
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "records.h"
#include "save_seam.h"

// The conversion of one read; the first fio.num_chars bytes of fio.fb hold
// the line's text. A line whose
// bytes its text and form would not give back is kept as read too: from the
// byte that shows it on, its bytes are taken straight from the chunks.
struct reader {
    buf_rec* buf = nullptr;
    line_rec* cur = nullptr;  // the next line is linked after this one
    int indent = 0;           // columns of leading blanks so far
    bool leading = true;      // only blanks seen on this line so far
    bool stopped = false;     // a line could not be made
    bool new_buffer = false;  // the buffer is new, so its defaults are learned
    bool track_crlf = false;  // its first line end is still to come
    char last_of_chunk = 0;   // byte before the first of the current chunk
    bool pending_cr = false;  // the last chunk ended in a carriage return
    int lead_tabs = 0;        // tabs among the leading blanks and tabs
    int lead_blanks = 0;      // blanks among them
    bool lead_mixed = false;  // a tab came after a blank
    std::string lead_bytes;   // once mixed, the leading blanks and tabs as read
    bool keep_raw = false;    // the line's bytes as read are being kept
    std::string raw;          // those bytes, up to raw_from in the chunk
    const char* chunk = nullptr;  // the chunk being converted
    int pos = 0;              // the chunk position of the byte being taken
    int raw_from = 0;         // the chunk's bytes from here on belong to raw
    int tab_lines = 0;        // lines read indented by tabs
    int blank_lines = 0;      // lines read indented by blanks only
    bool quiet = false;       // Escape at a warning of this read: no more of them
    bool whole_lines = true;  // plain lines may be taken whole (off: every line byte by byte)
    bool direct = false;      // they are: the lines go at the end of a buffer recording nothing
    uint64_t hash = 0;        // of a new buffer's file, the bytes read so far
    int hashed = 0;           // of the chunk, hashed up to here (a multiple of 8)
    read_layout layout;       // and where its lines were made
};

// The relations of a buffer by their line, so the walk can number them.
struct relate_index {
    std::unordered_map<const line_rec*, std::vector<int*>> lnums;  // each relation's lnum, by line
    std::unordered_set<const line_rec*> met;                       // related lines the walk passed
};

// Tab stops stand every TAB_WIDTH columns, in the files read and written as
// on the screen.
constexpr int TAB_WIDTH = 8;

// How the lines of a write are written: as read where they are unchanged and
// in their own style where they are not; every line optimized (PL_TABS); or
// every indentation as blanks (PL_NOTABS).
enum class line_style { as_read, optimized, blanks };

// One write of one buffer's lines.
struct text_walk {
    buf_rec* buf = nullptr;
    line_rec* first = nullptr;      // first line written
    const line_rec* end = nullptr;  // the line after the last one written, or none
    line_style style = line_style::as_read;
};

// Converts the whole file fd into lines after r.cur; false when a read failed.
bool convert_file(int fd, reader& r);

// A line as the optimized form writes it: leading blanks and aligned runs of
// spaces outside quotes become tabs, trailing spaces are dropped.
std::string optimize_line(int indent, const char* text, int len);

// The relations of buf by their line, for walk_written to number.
relate_index index_relations(buf_rec* buf);
// Walks the written lines in text order: writes each (unless out is none),
// numbers the relations of each related line and records each fold in the
// fold scratch record. The number of lines walked.
int walk_written(const text_walk& w, sink* out, relate_index& rel);
// A walk of every line of buf.
text_walk whole_buffer(buf_rec* buf);
// Lines a walk would write, in text order, hidden ones included.
int lines_in(const text_walk& w);
