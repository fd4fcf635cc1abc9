// Why a hunk did not apply, and whether it is already applied (patch_explain.cpp).
#pragma once

#include <string>

#include "common.hpp"

struct hunk_diagnosis {
  enum kind_t { none, applied, whitespace, line_ends, best_place } kind = none;
  line_no line = 0;               // input line where the hunk's text stands or fits best
  bool file_has_cr = false;       // line_ends: the CRs are in the file, not the patch
  line_no agree = 0, total = 0;   // best_place: lines alike of the hunk's old lines
  line_no differing_index = 0;    // best_place: the first line that differs, from 0
  std::string differing_patch_line, differing_file_line;
  bool file_has_line = true;      // false when the file ends before that line
};

// Searches the file for the stored hunk that failed, at fuzz up to max_fuzz.
hunk_diagnosis diagnose_hunk(line_no max_fuzz);
// The line or two after "Hunk #N FAILED at L." that say why.
void explain_failed_hunk(int hunk, const hunk_diagnosis& d);
// Under --skip-applied: when the stored hunk's old text does not fit where
// it belongs but its new text is in place, says so, moves the offset past it
// and returns true.
bool skip_applied_hunk(int hunk, line_no max_fuzz);
