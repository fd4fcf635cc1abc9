// The line comparison behind --merge: a minimal edit script between the old
// side of the current hunk and a window of the input file, computed with the
// linear-space divide-and-conquer form of Myers' O(ND) algorithm. The merger
// reads the result as marks: '-' on hunk lines with no partner in the window,
// '+' on window lines the hunk does not know.
//
// The sweep orders below (forward before backward, diagonals from high to
// low, first overlap wins) decide which of several minimal scripts comes out,
// and with it which of several equal lines the merger treats as matched.
//
// Large disagreeing boxes would cost (N + M) x D. Beyond a size the box is
// first split at the lines that occur once on each side (in the longest
// increasing chain of them, as patience sorting finds it), and a box with no
// such line gets a bounded search: past the ceiling its lines are all taken
// as changed. The script is then no longer minimal, but the cost stays near
// linear, and a hunk that disagrees that much with the file ends up in a
// conflict either way.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "alloc_errors_numbers.hpp"
#include "input_file.hpp"
#include "longest_run.hpp"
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

// Boxes up to this many lines (both sides together) get the exact search.
constexpr line_no exact_box = 4000;
// The edit ceiling of the search in a larger box with no unique line.
constexpr line_no cost_ceiling = 256;
const split_point no_split{-1, -1};

line_no& forward_at(comparison& c, line_no d) { return c.forward[d - c.diagonal_base]; }
line_no& backward_at(comparison& c, line_no d) { return c.backward[d - c.diagonal_base]; }

// ceiling: the most passes tried (0 for no limit); no_split when exceeded.
split_point find_middle_snake(comparison& c, line_no xoff, line_no xlim, line_no yoff, line_no ylim,
                              line_no ceiling) {
  const line_no dmin = xoff - ylim;
  const line_no dmax = xlim - yoff;
  const line_no fmid = xoff - yoff;
  const line_no bmid = xlim - ylim;
  const bool odd = ((fmid - bmid) & 1) != 0;
  forward_at(c, fmid) = xoff;
  backward_at(c, bmid) = xlim;
  line_no fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;

  for (line_no pass = 1;; ++pass) {
    if (ceiling != 0 && pass > ceiling)
      return no_split;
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

void compare_range(comparison& c, line_no xoff, line_no xlim, line_no yoff, line_no ylim);

void mark_changed(comparison& c, line_no xoff, line_no xlim, line_no yoff, line_no ylim) {
  for (line_no y = yoff; y < ylim; ++y)
    c.input_marks[y - c.input_base] = '+';
  for (line_no x = xoff; x < xlim; ++x)
    c.old_marks[x] = '-';
}

// The lines that occur once in each side of the box and pair up, in the
// longest chain that is increasing on both sides.
std::vector<split_point> unique_anchors(line_no xoff, line_no xlim, line_no yoff, line_no ylim) {
  struct seen {
    line_no x_count = 0, y_count = 0, x = 0, y = 0;
  };
  std::unordered_map<std::uint64_t, seen> lines;
  lines.reserve(static_cast<std::size_t>(xlim - xoff));
  for (line_no x = xoff; x < xlim; ++x) {
    seen& s = lines[line_key(hunk.p_line[x], hunk.p_len[x])];
    ++s.x_count;
    s.x = x;
  }
  for (line_no y = yoff; y < ylim; ++y) {
    std::size_t length = 0;
    const char* text = input_line(y, 0, &length);
    if (length == 0)
      continue;
    auto it = lines.find(line_key(text, length));
    if (it != lines.end()) {
      ++it->second.y_count;
      it->second.y = y;
    }
  }
  std::vector<split_point> pairs;
  for (const auto& [key, s] : lines)
    if (s.x_count == 1 && s.y_count == 1 && hunk_line_equals_input(s.x, s.y))
      pairs.push_back({s.x, s.y});
  std::sort(pairs.begin(), pairs.end(), [](split_point a, split_point b) { return a.x < b.x; });
  std::vector<std::int64_t> ys;
  ys.reserve(pairs.size());
  for (const split_point& p : pairs)
    ys.push_back(p.y);
  std::vector<split_point> chain;
  for (std::size_t i : longest_increasing_run(ys))
    chain.push_back(pairs[i]);
  return chain;
}

void compare_large(comparison& c, line_no xoff, line_no xlim, line_no yoff, line_no ylim) {
  const std::vector<split_point> anchors = unique_anchors(xoff, xlim, yoff, ylim);
  if (!anchors.empty()) {
    line_no x = xoff, y = yoff;
    for (const split_point& a : anchors) {
      compare_range(c, x, a.x, y, a.y);
      x = a.x + 1;
      y = a.y + 1;
    }
    compare_range(c, x, xlim, y, ylim);
    return;
  }
  const split_point mid = find_middle_snake(c, xoff, xlim, yoff, ylim, cost_ceiling);
  if (mid.x < 0) {
    mark_changed(c, xoff, xlim, yoff, ylim);
    return;
  }
  compare_range(c, xoff, mid.x, yoff, mid.y);
  compare_range(c, mid.x, xlim, mid.y, ylim);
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
  } else if ((xlim - xoff) + (ylim - yoff) > exact_box) {
    compare_large(c, xoff, xlim, yoff, ylim);
  } else {
    const split_point mid = find_middle_snake(c, xoff, xlim, yoff, ylim, 0);
    compare_range(c, xoff, mid.x, yoff, mid.y);
    compare_range(c, mid.x, xlim, mid.y, ylim);
  }
}

}  // namespace

bool anchored_offset(line_no xoff, line_no xlim, line_no yoff, line_no ylim, line_no& offset) {
  const std::vector<split_point> chain = unique_anchors(xoff, xlim, yoff, ylim);
  if (chain.empty())
    return false;
  std::vector<line_no> offsets;
  offsets.reserve(chain.size());
  for (const split_point& a : chain)
    offsets.push_back(a.y - a.x);
  std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
  offset = offsets[offsets.size() / 2];
  return true;
}

std::uint64_t line_key(const char* text, std::size_t length) {
  std::uint64_t h = 1469598103934665603ull;
  if (length != 0 && text[length - 1] == '\n' && settings.ignore_whitespace)
    --length;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (settings.ignore_whitespace && (ch == ' ' || ch == '\t'))
      continue;
    h = (h ^ ch) * 1099511628211ull;
  }
  return h;
}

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
