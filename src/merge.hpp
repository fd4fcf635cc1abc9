// Merging a hunk into the output with conflict markers (--merge), and the
// minimal line-sequence comparison it aligns the hunk with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common.hpp"
#include "patch.hpp"

// `where` is the place hunk location found for the hunk (0: none), `guess`
// the line it was looked for at (0: not known).
bool merge_hunk_with_markers(int hunk_number, output_state& out, line_no where, bool& failure_seen,
                             line_no guess = 0);

// Marks: old_marks indexed by hunk index x gets '-' for deleted lines;
// input_marks indexed by (y - input_base) gets '+' for inserted input lines.
void diff_sequences(line_no xoff, line_no xlim, line_no yoff, line_no ylim,
                    char* old_marks, char* input_marks, line_no input_base);
bool hunk_line_equals_input(line_no x, line_no y);
// The offset (input line minus hunk index) on which the lines found once in
// each of hunk lines xoff..xlim-1 and input lines yoff..ylim-1 mostly agree
// (the median of their longest increasing chain); false when none is.
bool anchored_offset(line_no xoff, line_no xlim, line_no yoff, line_no ylim, line_no& offset);
// A key of a line's text: lines equal for hunk_line_equals_input (white space
// left out under --ignore-whitespace) have equal keys, so unequal keys prove
// lines different.
std::uint64_t line_key(const char* text, std::size_t length);

// Scores a candidate merge position: the fewest edits (at most max) that turn
// hunk lines xoff..xlim-1 into a prefix of input lines yoff..ylim-1 spanning
// at least min input lines, and the end of that prefix. Over the ceiling:
// cost max + 1 and reach -1.
struct edit_bound {
  line_no cost;
  line_no reach;
};
edit_bound bounded_edit_count(line_no xoff, line_no xlim, line_no yoff, line_no ylim, line_no min, line_no max);
