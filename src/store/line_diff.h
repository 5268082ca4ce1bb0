// Matching the lines of a text against an older version of it, by their
// hashes: which lines are still there and where, so that what stood on a
// line can follow it after another program changed the file.
#pragma once
#include <cstdint>
#include <vector>

// A line's hash from what the editor holds of it: the leading spaces as a
// count and the text, so that tabs or spaces written for the indent do not
// change it. The same on every machine, since side files travel.
uint32_t line_hash(int indent, const char* text, int len);

// For each line of before, the line of after it is matched with, or -1 when
// it is gone; matched lines keep their order. Lines unique on both sides
// anchor the match (a patience diff), and the gaps between anchors are
// matched the same way, the small ones by Myers' shortest edit.
std::vector<int> match_lines(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after);
