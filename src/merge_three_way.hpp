// A whole-file three-way merge of lines: the changes from base to ours and
// from base to theirs (each a minimal line diff) are combined; where both
// change the same lines differently a conflict block holds both, labelled.
// The --3way driver (patch_three_way.cpp) merges a file with the blob its
// patch was made from this way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The lines of a text, each with its newline (the last may lack one).
std::vector<std::string_view> split_lines(std::string_view text);

// For each line of a, the index in b of the line it is matched with in a
// minimal line diff of a and b, or -1 when the diff removes it.
std::vector<long> match_lines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b);

enum class chunk_kind {
  ours,       // only ours changed these base lines: ours' text is taken
  theirs,     // only theirs did: theirs' text is taken
  both_same,  // both made the same change: taken once
  conflict,   // both changed them differently: a conflict block
};

// A changed region: base lines [base_begin, base_end) (0-based), written as
// output lines [out_first, out_first + out_count) (1-based; a conflict block
// with its markers).
struct merge_chunk {
  chunk_kind kind;
  std::size_t base_begin, base_end;
  std::size_t out_first, out_count;
};

struct merge_labels {
  std::string ours, base, theirs;
};

struct three_way_result {
  std::string text;
  std::vector<merge_chunk> chunks;
  int conflicts = 0;
};

// diff3 adds the base's text of each conflict between "|||||||" and "=======".
three_way_result merge_three_way(std::string_view ours, std::string_view base, std::string_view theirs, bool diff3,
                                 const merge_labels& labels);
