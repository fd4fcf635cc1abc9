// Binary git patches, the reader's side: the "GIT binary patch" blocks (a
// forward block and an optional reverse one, each "literal N" or "delta N"
// and base85 lines), read from the patch input and decoded at once, and the
// "Binary files A and B differ" lines that say a file changed without
// carrying its data. The driver's side is patch_binary.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common.hpp"

// One block, inflated: the new content (literal) or a git delta.
struct binary_block {
  bool present = false;
  bool delta = false;
  std::size_t size = 0;  // as its header line states it
  std::string data;
  line_no line = 0;  // the patch line of its "literal" or "delta" line
};

// The blocks of the current binary patch and where its text lies in the
// patch input (from its "diff --git" line, for the reject file).
struct binary_patch_data {
  binary_block forward;
  binary_block reverse;
  std::int64_t text_start = -1;
  std::int64_t text_end = -1;
};

// Reads the blocks of the "GIT binary patch" line at offset/line, of the
// patch whose "diff --git" line starts at text_start. Bad data is a fatal
// error naming its line. The next patch is looked for after the blocks.
const binary_patch_data& read_binary_patch(std::int64_t text_start, std::int64_t offset, line_no line);

// Copies the patch's text as it stands to a reject stream.
void write_binary_patch_text(std::FILE* stream);

// Moves the next scan past the line at offset/line (a "Binary files" line),
// or to offset itself when past_line is false.
void resume_patch_scan_at(std::int64_t offset, line_no line, bool past_line);

// The format detection hands each line it reads outside a git header to
// note_binary_files_line (offset: where the line starts), which keeps the
// file of a "Binary files A and B differ" line, stripped as -p asks.
// binary_files_lines_before returns the files kept from lines that start
// before the offset (none returned before is returned again), and lets go of
// the rest.
void note_binary_files_line(std::int64_t offset, const char* line, std::size_t length);
std::vector<std::string> binary_files_lines_before(std::int64_t to);

// The two names of a "Binary files A and B differ" line (its line end
// allowed); false when the line is not one.
bool binary_files_line_names(const std::string& line, std::string& old_name, std::string& new_name);
