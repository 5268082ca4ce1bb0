// What sortit and fmtit share: the block's lines read from /tmp/buffer.1 and
// the result written to /tmp/buffer.2 (or the files named in PLISSED_IN and
// PLISSED_OUT), both refused when the file is a link or belongs to another user. Failures are told on standard error and end the
// program with status 1, so the editor keeps the block.
#pragma once
#include <string>
#include <vector>

std::vector<std::string> read_block_lines();
void write_result_lines(const std::vector<std::string>& lines);
