// Merging a hunk into the output with conflict markers (--merge), and the
// minimal line-sequence comparison it aligns the hunk with.
#pragma once

#include <cstddef>

#include "common.hpp"
#include "patch.hpp"

bool merge_hunk_with_markers(int hunk_number, output_state& out, line_no where, bool& failure_seen);

// Marks: old_marks indexed by hunk index x gets '-' for deleted lines;
// input_marks indexed by (y - input_base) gets '+' for inserted input lines.
void diff_sequences(line_no xoff, line_no xlim, line_no yoff, line_no ylim,
                    char* old_marks, char* input_marks, line_no input_base);
bool hunk_line_equals_input(line_no x, line_no y);
