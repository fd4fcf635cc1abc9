// The three-way line merge (see merge_three_way.hpp). Lines are numbered by
// their text, matched with Myers' linear-space bisection, and the base lines
// both diffs keep in step split the three texts into regions: unchanged,
// changed on one side, changed alike, or in conflict.
#include "merge_three_way.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "longest_run.hpp"

namespace {

// Edit distance the bisection searches exactly before it settles for less.
constexpr long costliest_search = 1024;

// The bisection over number sequences a[a0, a1) and b[b0, b1); matches land
// in match (indexed by a's positions).
struct line_diff {
  const std::vector<int>& a;
  const std::vector<int>& b;
  std::vector<long>& match;
  std::vector<long> forward, backward;

  void run(long a0, long a1, long b0, long b1) {
    for (;;) {
      while (a0 < a1 && b0 < b1 && a[a0] == b[b0]) match[a0++] = b0++;
      while (a0 < a1 && b0 < b1 && a[a1 - 1] == b[b1 - 1]) match[--a1] = --b1;
      if (a0 == a1 || b0 == b1) return;
      long x, y;
      if (!bisect(a0, a1, b0, b1, x, y)) return;  // nothing in common
      // The smaller half by recursion, the other by the loop.
      if (x - a0 + y - b0 < a1 - x + b1 - y) {
        run(a0, x, b0, y);
        a0 = x;
        b0 = y;
      } else {
        run(x, a1, y, b1);
        a1 = x;
        b1 = y;
      }
    }
  }

  // Finds a point (x, y) on a minimal edit path, by searching from both ends
  // until the paths meet.
  bool bisect(long a0, long a1, long b0, long b1, long& split_x, long& split_y) {
    const long n = a1 - a0, m = b1 - b0;
    const long max_d = (n + m + 1) / 2;
    const long offset = max_d, length = 2 * max_d + 2;
    forward.assign(static_cast<std::size_t>(length), -1);
    backward.assign(static_cast<std::size_t>(length), -1);
    forward[offset + 1] = 0;
    backward[offset + 1] = 0;
    const long delta = n - m;
    const bool front = (delta & 1) != 0;
    long k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    for (long d = 0; d < max_d; ++d) {
      if (d == costliest_search) {
        // Texts this different would take quadratic time to compare
        // exactly: the furthest point the forward search reached will do,
        // at the price of a diff that may not be minimal there.
        long best_x = -1, best_y = 0;
        for (long k = -d + 1; k <= d - 1; ++k) {
          const long x = forward[offset + k], y = x - k;
          if (x >= 0 && x <= n && y >= 0 && y <= m && x + y > best_x + best_y) {
            best_x = x;
            best_y = y;
          }
        }
        if (best_x + best_y > 0 && best_x + best_y < n + m) {
          split_x = a0 + best_x;
          split_y = b0 + best_y;
          return true;
        }
      }
      for (long k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const long i = offset + k1;
        long x1 = (k1 == -d || (k1 != d && forward[i - 1] < forward[i + 1])) ? forward[i + 1] : forward[i - 1] + 1;
        long y1 = x1 - k1;
        while (x1 < n && y1 < m && a[a0 + x1] == b[b0 + y1]) {
          ++x1;
          ++y1;
        }
        forward[i] = x1;
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (front) {
          const long j = offset + delta - k1;
          if (j >= 0 && j < length && backward[j] != -1 && x1 >= n - backward[j]) {
            split_x = a0 + x1;
            split_y = b0 + y1;
            return true;
          }
        }
      }
      for (long k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const long i = offset + k2;
        long x2 = (k2 == -d || (k2 != d && backward[i - 1] < backward[i + 1])) ? backward[i + 1] : backward[i - 1] + 1;
        long y2 = x2 - k2;
        while (x2 < n && y2 < m && a[a1 - 1 - x2] == b[b1 - 1 - y2]) {
          ++x2;
          ++y2;
        }
        backward[i] = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!front) {
          const long j = offset + delta - k2;
          if (j >= 0 && j < length && forward[j] != -1) {
            const long x1 = forward[j];
            const long y1 = offset + x1 - j;
            if (x1 >= n - x2) {
              split_x = a0 + x1;
              split_y = b0 + y1;
              return true;
            }
          }
        }
      }
    }
    return false;
  }
};

struct numbering {
  std::unordered_map<std::string_view, int> ids;
  std::vector<int> of(const std::vector<std::string_view>& lines) {
    std::vector<int> out;
    out.reserve(lines.size());
    for (std::string_view line : lines) out.push_back(ids.emplace(line, static_cast<int>(ids.size())).first->second);
    return out;
  }
};

// Where a run of changed lines could stand at several places (its first
// line equals the line after it), it is moved as far down as it goes, and
// joins a run it meets there: the place git's diffs choose, so that a merge
// sees changes apart where git sees them apart.
void slide_down(std::vector<char>& changed, const std::vector<int>& lines) {
  const std::size_t n = lines.size();
  std::size_t s = 0;
  while (s < n) {
    if (!changed[s]) {
      ++s;
      continue;
    }
    std::size_t e = s;
    while (e < n && changed[e]) ++e;
    while (e < n && lines[s] == lines[e]) {
      changed[s++] = 0;
      changed[e++] = 1;
      while (e < n && changed[e]) ++e;
    }
    s = e;
  }
}

// Lines that occur once in each text, paired where their order agrees (the
// longest such run, by patience sorting): anchors between which the texts
// are compared, so that a blank line or brace is not matched far from
// where it belongs.
std::vector<std::pair<long, long>> unique_anchors(const std::vector<int>& a, const std::vector<int>& b) {
  std::unordered_map<int, std::pair<long, long>> seen;  // line: (count in a, index in b or -1 twice)
  for (int x : a) seen[x].first++;
  std::unordered_map<int, long> in_b;
  for (std::size_t j = 0; j < b.size(); ++j) {
    auto it = seen.find(b[j]);
    if (it == seen.end() || it->second.first != 1) continue;
    auto [at, fresh] = in_b.emplace(b[j], static_cast<long>(j));
    if (!fresh) at->second = -1;
  }
  std::vector<std::pair<long, long>> pairs;  // (a index, b index) in a's order
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto it = in_b.find(a[i]);
    if (it != in_b.end() && it->second >= 0) pairs.emplace_back(static_cast<long>(i), it->second);
  }
  std::vector<std::int64_t> b_order;
  b_order.reserve(pairs.size());
  for (const auto& pair : pairs) b_order.push_back(pair.second);
  std::vector<std::pair<long, long>> anchors;
  for (std::size_t k : longest_increasing_run(b_order)) anchors.push_back(pairs[k]);
  return anchors;
}

std::vector<long> match_numbers(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<long> match(a.size(), -1);
  line_diff diff{a, b, match, {}, {}};
  long a0 = 0, b0 = 0;
  for (auto [i, j] : unique_anchors(a, b)) {
    diff.run(a0, i, b0, j);
    match[static_cast<std::size_t>(i)] = j;
    a0 = i + 1;
    b0 = j + 1;
  }
  diff.run(a0, static_cast<long>(a.size()), b0, static_cast<long>(b.size()));
  std::vector<char> a_changed(a.size(), 1), b_changed(b.size(), 1);
  for (std::size_t i = 0; i < a.size(); ++i)
    if (match[i] >= 0) {
      a_changed[i] = 0;
      b_changed[static_cast<std::size_t>(match[i])] = 0;
    }
  slide_down(a_changed, a);
  slide_down(b_changed, b);
  // The kept lines, paired in order again.
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    match[i] = -1;
    if (a_changed[i]) continue;
    while (j < b.size() && b_changed[j]) ++j;
    match[i] = static_cast<long>(j++);
  }
  return match;
}

using lines = std::vector<std::string_view>;

bool same_lines(const lines& x, std::size_t x0, std::size_t x1, const lines& y, std::size_t y0, std::size_t y1) {
  if (x1 - x0 != y1 - y0) return false;
  for (std::size_t i = 0; i < x1 - x0; ++i)
    if (x[x0 + i] != y[y0 + i]) return false;
  return true;
}

// Writes lines and markers, counting lines; a line without its newline is
// ended when anything follows it.
struct writer {
  std::string& out;
  std::size_t lines_written = 0;
  void line(std::string_view text) {
    if (text.empty()) return;
    if (!out.empty() && out.back() != '\n') out += '\n';
    out.append(text);
    ++lines_written;
  }
  void run(const lines& from, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) line(from[i]);
  }
  void marker(const char* mark, const std::string& label) {
    std::string text = mark;
    if (!label.empty()) text += " " + label;
    text += '\n';
    line(text);
  }
};

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

std::vector<long> match_lines(const lines& a, const lines& b) {
  numbering n;
  const std::vector<int> x = n.of(a), y = n.of(b);
  return match_numbers(x, y);
}

three_way_result merge_three_way(std::string_view ours_text, std::string_view base_text, std::string_view theirs_text,
                                 bool diff3, const merge_labels& labels) {
  const lines ours = split_lines(ours_text), base = split_lines(base_text), theirs = split_lines(theirs_text);
  numbering n;
  const std::vector<int> o = n.of(ours), b = n.of(base), t = n.of(theirs);
  const std::vector<long> to_ours = match_numbers(b, o), to_theirs = match_numbers(b, t);

  three_way_result result;
  writer w{result.text};
  std::size_t io = 0, ib = 0, it = 0;
  while (ib < base.size() || io < ours.size() || it < theirs.size()) {
    if (ib < base.size() && to_ours[ib] == static_cast<long>(io) && to_theirs[ib] == static_cast<long>(it)) {
      w.line(ours[io]);
      ++ib;
      ++io;
      ++it;
      continue;
    }
    // The region runs to the next base line both sides keep.
    std::size_t jb = ib;
    while (jb < base.size() && (to_ours[jb] < 0 || to_theirs[jb] < 0)) ++jb;
    const std::size_t jo = jb < base.size() ? static_cast<std::size_t>(to_ours[jb]) : ours.size();
    const std::size_t jt = jb < base.size() ? static_cast<std::size_t>(to_theirs[jb]) : theirs.size();
    const bool ours_same = same_lines(ours, io, jo, base, ib, jb);
    const bool theirs_same = same_lines(theirs, it, jt, base, ib, jb);
    merge_chunk chunk{chunk_kind::conflict, ib, jb, w.lines_written + 1, 0};
    if (ours_same) {
      chunk.kind = chunk_kind::theirs;
      w.run(theirs, it, jt);
    } else if (theirs_same) {
      chunk.kind = chunk_kind::ours;
      w.run(ours, io, jo);
    } else if (same_lines(ours, io, jo, theirs, it, jt)) {
      chunk.kind = chunk_kind::both_same;
      w.run(ours, io, jo);
    } else {
      // Lines both sides begin or end the region with stand outside the
      // block, unless the diff3 form shows the base's text beside them.
      std::size_t lo = io, lt = it, ho = jo, ht = jt;
      if (!diff3) {
        while (lo < ho && lt < ht && ours[lo] == theirs[lt]) {
          ++lo;
          ++lt;
        }
        while (ho > lo && ht > lt && ours[ho - 1] == theirs[ht - 1]) {
          --ho;
          --ht;
        }
        w.run(ours, io, lo);
      }
      chunk.out_first = w.lines_written + 1;
      w.marker("<<<<<<<", labels.ours);
      w.run(ours, lo, ho);
      if (diff3) {
        w.marker("|||||||", labels.base);
        w.run(base, ib, jb);
      }
      w.marker("=======", "");
      w.run(theirs, lt, ht);
      w.marker(">>>>>>>", labels.theirs);
      chunk.out_count = w.lines_written + 1 - chunk.out_first;
      if (!diff3) w.run(ours, ho, jo);
      ++result.conflicts;
    }
    if (chunk.kind != chunk_kind::conflict) chunk.out_count = w.lines_written + 1 - chunk.out_first;
    result.chunks.push_back(chunk);
    ib = jb;
    io = jo;
    it = jt;
  }
  return result;
}
