// The line comparison behind --merge: a minimal edit script between the old
// side of the current hunk and a window of the input file, computed with the
// linear-space divide-and-conquer form of Myers' O(ND) algorithm. The merger
// reads the result as marks: '-' on hunk lines with no partner in the window,
// '+' on window lines the hunk does not know.
//
// The sweep orders below (forward before backward, diagonals from high to
// low, first overlap wins) decide which of several minimal scripts comes out,
// and with it which of several equal lines the merger treats as matched.

#include <cstdlib>
#include <cstring>
#include <limits>

#include "alloc_errors_numbers.hpp"
#include "input_file.hpp"
#include "merge.hpp"
#include "patch.hpp"
#include "pch.hpp"

namespace {

// Forward-sweep entries nothing has reached yet.
constexpr line_no unreached_forward = -1;
// Backward-sweep entries nothing has reached yet.
constexpr line_no unreached_backward = std::numeric_limits<line_no>::max();

// One comparison: where the marks go and the two sweep vectors. The vectors
// hold absolute x values but are indexed by diagonal minus diagonal_base, so
// their size follows the compared window, not the line number it sits at.
struct comparison {
  char* old_marks;
  char* input_marks;
  line_no input_base;
  line_no* forward;
  line_no* backward;
  line_no diagonal_base;
};

struct split_point {
  line_no x;
  line_no y;
};

line_no& forward_at(comparison& c, line_no d) { return c.forward[d - c.diagonal_base]; }
line_no& backward_at(comparison& c, line_no d) { return c.backward[d - c.diagonal_base]; }

split_point find_middle_snake(comparison& c, line_no xoff, line_no xlim, line_no yoff, line_no ylim) {
  const line_no dmin = xoff - ylim;
  const line_no dmax = xlim - yoff;
  const line_no fmid = xoff - yoff;
  const line_no bmid = xlim - ylim;
  const bool odd = ((fmid - bmid) & 1) != 0;
  forward_at(c, fmid) = xoff;
  backward_at(c, bmid) = xlim;
  line_no fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;

  for (;;) {
    if (fmin > dmin)
      forward_at(c, --fmin - 1) = unreached_forward;
    else
      ++fmin;
    if (fmax < dmax)
      forward_at(c, ++fmax + 1) = unreached_forward;
    else
      --fmax;
    for (line_no d = fmax; d >= fmin; d -= 2) {
      const line_no lo = forward_at(c, d - 1);
      const line_no hi = forward_at(c, d + 1);
      line_no x = lo >= hi ? lo + 1 : hi;
      line_no y = x - d;
      while (x < xlim && y < ylim && hunk_line_equals_input(x, y)) {
        ++x;
        ++y;
      }
      forward_at(c, d) = x;
      if (odd && bmin <= d && d <= bmax && backward_at(c, d) <= x)
        return {x, y};
    }

    if (bmin > dmin)
      backward_at(c, --bmin - 1) = unreached_backward;
    else
      ++bmin;
    if (bmax < dmax)
      backward_at(c, ++bmax + 1) = unreached_backward;
    else
      --bmax;
    for (line_no d = bmax; d >= bmin; d -= 2) {
      const line_no lo = backward_at(c, d - 1);
      const line_no hi = backward_at(c, d + 1);
      line_no x = lo < hi ? lo : hi - 1;
      line_no y = x - d;
      while (x > xoff && y > yoff && hunk_line_equals_input(x - 1, y - 1)) {
        --x;
        --y;
      }
      backward_at(c, d) = x;
      if (!odd && fmin <= d && d <= fmax && x <= forward_at(c, d))
        return {x, y};
    }
  }
}

void compare_range(comparison& c, line_no xoff, line_no xlim, line_no yoff, line_no ylim) {
  while (xoff < xlim && yoff < ylim && hunk_line_equals_input(xoff, yoff)) {
    ++xoff;
    ++yoff;
  }
  while (xoff < xlim && yoff < ylim && hunk_line_equals_input(xlim - 1, ylim - 1)) {
    --xlim;
    --ylim;
  }
  if (xoff == xlim) {
    for (line_no y = yoff; y < ylim; ++y)
      c.input_marks[y - c.input_base] = '+';
  } else if (yoff == ylim) {
    for (line_no x = xoff; x < xlim; ++x)
      c.old_marks[x] = '-';
  } else {
    const split_point mid = find_middle_snake(c, xoff, xlim, yoff, ylim);
    compare_range(c, xoff, mid.x, yoff, mid.y);
    compare_range(c, mid.x, xlim, mid.y, ylim);
  }
}

}  // namespace

void diff_sequences(line_no xoff, line_no xlim, line_no yoff, line_no ylim,
                    char* old_marks, char* input_marks, line_no input_base) {
  // Diagonals of the whole box, one spare on each side for the sentinels.
  const line_no diagonals = (xlim - xoff) + (ylim - yoff) + 3;
  auto* vectors = static_cast<line_no*>(alloc_or_die(2 * static_cast<std::size_t>(diagonals) * sizeof(line_no)));
  comparison c{old_marks, input_marks, input_base, vectors, vectors + diagonals, xoff - ylim - 1};
  compare_range(c, xoff, xlim, yoff, ylim);
  std::free(vectors);
}

bool hunk_line_equals_input(line_no x, line_no y) {
  std::size_t length = 0;
  const char* text = input_line(y, 0, &length);
  if (length == 0)
    return false;
  const std::size_t hunk_length = hunk.p_len[x];
  if (settings.ignore_whitespace)
    return lines_similar(hunk.p_line[x], hunk_length, text, length);
  return hunk_length == length && std::memcmp(hunk.p_line[x], text, length) == 0;
}
