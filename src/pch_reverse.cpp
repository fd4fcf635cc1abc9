// Reworking the stored hunk in place: swapping its sides (for -R and for the
// driver's trial of a hunk that looks reversed) and converting its change
// marks between the context form ('!' blocks) and the unified form ('-' and
// '+' runs), so that a hunk can be written out in either format.

#include <cstdlib>
#include <utility>

#include "file_services.hpp"
#include "pch.hpp"

namespace {

void replace_in_text(line_no i, char from, char to) {
  char* text = hunk.p_line[i];
  for (std::uint32_t k = 0; k < hunk.p_len[i]; k++)
    if (text[k] == from) text[k] = to;
}

[[noreturn]] void broken_invariant(const char* what) { fatal_error("internal error in reverse_hunk: %s", what); }

// '+' and '-' trade places on both sides. A context hunk keeps the kind byte
// of each changed line as written, so a '-' may stand after the separator:
// swapping one way only would make it '+' after two reversals, and the undo
// of a trial reversal would change the hunk.
char swapped_kind(char kind) { return kind == '+' ? '-' : kind == '-' ? '+' : kind; }

}  // namespace

bool reverse_hunk() {
  hunk_store& h = hunk;
  if (h.p_end < 0) return true;

  // The texts move into fresh arrays; only the pointers are copied.
  char** old_line = h.p_line;
  std::uint32_t* old_len = h.p_len;
  char* old_char = h.p_Char;
  h.p_line = nullptr;
  h.p_len = nullptr;
  h.p_Char = nullptr;
  ensure_hunk_arrays();
  if (!h.p_line || !h.p_len || !h.p_Char) {
    std::free(h.p_line);
    std::free(h.p_len);
    std::free(h.p_Char);
    h.p_line = old_line;
    h.p_len = old_len;
    h.p_Char = old_char;
    return false;
  }

  std::swap(h.p_old_first, h.p_new_first);

  line_no s = h.p_ptrn_lines + 1;
  line_no blank = -1;  // a blank line kept in front of the separator
  if (old_char[s] == '\n') {
    blank = s;
    s++;
  }

  // Old entry i lands at i - s when it is after the separator, else at
  // i + (entries from the separator on) + the blank line.
  line_no old_side_shift = h.p_end - s + 1 + (blank >= 0 ? 1 : 0);
  if (h.borrowed_last >= 0) {
    line_no shift = s < h.borrowed_last ? -s : old_side_shift;
    h.borrowed_first += shift;
    h.borrowed_last += shift;
  }

  line_no to = 0;
  for (line_no from = s; from <= h.p_end; from++, to++) {
    h.p_line[to] = old_line[from];
    h.p_len[to] = old_len[from];
    h.p_Char[to] = swapped_kind(old_char[from]);
  }
  if (blank >= 0) {
    h.p_line[to] = old_line[blank];
    h.p_len[to] = old_len[blank];
    h.p_Char[to] = old_char[blank];
    to++;
  }

  if (h.p_Char[0] != '=') broken_invariant("separator expected");
  h.p_Char[0] = '*';
  replace_in_text(0, '-', '*');
  if (old_char[0] != '*') broken_invariant("old header expected");

  line_no copied = 0;
  for (line_no from = 0; to <= h.p_end; from++, to++, copied++) {
    h.p_line[to] = old_line[from];
    h.p_len[to] = old_len[from];
    h.p_Char[to] = swapped_kind(old_char[from]);
  }
  if (copied != h.p_ptrn_lines + 1) broken_invariant("old side length");
  h.p_Char[old_side_shift] = '=';
  replace_in_text(old_side_shift, '*', '-');

  std::swap(h.p_ptrn_lines, h.p_new_lines);
  h.p_Char[h.p_end + 1] = '^';
  std::free(old_line);
  std::free(old_len);
  std::free(old_char);
  return true;
}

void normalize_hunk_kinds(int format) {
  hunk_store& h = hunk;
  char* kind = h.p_Char;
  line_no j = h.p_ptrn_lines + 1;  // first new-side line
  while (j <= h.p_end && (kind[j] == '=' || kind[j] == '\n')) j++;

  if (format == DIFF_UNIFIED) {
    for (line_no k = 1; k <= h.p_ptrn_lines; k++)
      if (kind[k] == '!') kind[k] = '-';
    for (; j <= h.p_end; j++)
      if (kind[j] == '!') kind[j] = '+';
    return;
  }

  // Context form: a run of deletions facing a run of additions becomes one change.
  line_no k = 1;
  while (k <= h.p_ptrn_lines) {
    if (kind[k] == '-') {
      if (j <= h.p_end && kind[j] == '+') {
        for (; k <= h.p_ptrn_lines && kind[k] == '-'; k++) kind[k] = '!';
        for (; j <= h.p_end && kind[j] == '+'; j++) kind[j] = '!';
      } else {
        while (k <= h.p_ptrn_lines && kind[k] == '-') k++;
      }
    } else if (j <= h.p_end && kind[j] == '+') {
      while (j <= h.p_end && kind[j] == '+') j++;
    } else {
      k++;
      j++;
    }
  }
}
