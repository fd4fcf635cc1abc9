// --merge: instead of rejecting a hunk that does not apply cleanly, find the
// stretch of the input that stands for its whole old side, align the two
// (merge_diff.cpp) and walk both together, copying
// what agrees, applying the changes that fit, recognising text that is
// already there, and writing conflict blocks between marker lines for the
// rest. The driver calls merge_hunk_with_markers once per hunk in place of
// applying it; the result goes through the same output state and input copy
// as ordinary patching.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <source_location>
#include <unordered_set>
#include <vector>

#include "alloc_errors_numbers.hpp"
#include "descriptor_stream.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "merge.hpp"
#include "patch.hpp"
#include "pch.hpp"

namespace {

// The outcome word printed last on the current report line, so that a run
// of equal outcomes prints the word once; null between report lines.
const char* last_outcome_word = nullptr;

// The last line written for the latest hunk of this file that its own lines
// placed (one with context or removed lines): what follows was placed by
// line numbers alone.
line_no anchored_through = 0;

// One merge call: the alignment marks and the cursors of the walk.
struct merge_walk {
  int hunk_number;
  output_state* out;
  line_no n_old;
  line_no in_count;
  char* oldin;           // marks: hunk old side, then the input window (see align)
  line_no old;           // hunk index on the old side
  line_no new_;          // hunk index on the new side
  line_no in;            // oldin slot of input line `where`
  line_no where;         // first input line not yet copied or consumed
  bool position_searched;  // the merger chose the position itself
  bool nothing_reported;
  bool removal_written;   // the lines a context-free hunk removes were written already
  line_no context;        // context lines on the old side
  bool at_start, at_end;  // the hunk begins (ends) the file it was made from
};

// An edge with less context than the other is the start or the end of the
// file the diff was made from. A hunk with context inside it but none at
// either edge begins and ends the file (a -U1 hunk of a whole short file;
// only -U0 with git's inter-hunk context makes one elsewhere). Context
// inside a hunk says no more than that: that option joins changes further
// apart than twice the context.
void find_hunk_edges(merge_walk& w) {
  const bool inner_context = w.context > hunk.p_prefix_context + hunk.p_suffix_context;
  line_no width = std::max(hunk.p_prefix_context, hunk.p_suffix_context);
  if (width == 0 && inner_context)
    width = 1;
  w.at_start = hunk.p_old_first <= 1 && hunk.p_prefix_context < width;
  w.at_end = hunk.p_suffix_context < width;
}

// A broken invariant is a bug in this module, not a problem with the patch.
void check(bool holds, const char* condition, std::source_location at = std::source_location::current()) {
  if (holds)
    return;
  // Both streams are buffered: what was reported so far and the message
  // itself must reach the user before the abort.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: src/merge.cpp:%u: %s: Assertion `%s' failed.\n", settings.program_name,
               static_cast<unsigned>(at.line()), at.function_name(), condition);
  std::fflush(stderr);
  run_exit_cleanup();
  std::abort();
}

// The separator normally has kind '='; a context hunk may keep a blank line
// of kind '\n' in its place.
bool at_separator(const merge_walk& w, line_no old) {
  return pch_char(old) == '=' || (old == w.n_old + 1 && pch_char(old) == '\n');
}

// ---- reports

void show_line_span(line_no from, line_no to) {
  if (to > from)
    report("%s-%s", decimal(from).text, decimal(to).text);
  else
    report("%s", decimal(from).text);
}

void print_merge_outcome(merge_walk& w, const char* outcome, line_no from, line_no to) {
  if (w.nothing_reported)
    report("Hunk #%d %s at ", w.hunk_number, outcome);
  else if (outcome == last_outcome_word)
    report(",");
  else
    report(", %s at ", outcome);
  last_outcome_word = outcome;
  show_line_span(saturating_add(from, output_shift), saturating_add(to, output_shift));
  w.nothing_reported = false;
}

void end_merge_report() {
  report(".\n");
  std::fflush(stdout);
  last_outcome_word = nullptr;
}

const char* const word_merged = "merged";
const char* const word_already_applied = "already applied";
const char* const word_not_merged = "NOT MERGED";

// ---- position search

// Hunks with more old lines than this are placed by their unique lines.
constexpr line_no large_hunk = 1000;
// The most edits the position search allows a candidate.
constexpr line_no search_ceiling = 32;
// The lines looked at for a hunk's region beyond its own length, on each
// side of the place found.
constexpr line_no region_margin = 20;

// Sets where and in_count when hunk location found no place for the hunk.
void search_merge_position(merge_walk& w) {
  const line_no guess = saturating_add(hunk.p_old_first, running_offset);
  const line_no min_line = last_frozen_line + 1;
  w.position_searched = true;

  const line_no context = w.context;
  if (w.n_old <= 0 || context == 0) {
    w.where = std::max(min_line, guess);
    w.in_count = 0;
    return;
  }

  // A large hunk is placed by the lines it shares once with the file: the
  // search below costs up to its length for each offset tried.
  if (w.n_old > large_hunk) {
    line_no offset = 0;
    w.where = guess;
    if (anchored_offset(1, w.n_old + 1, min_line, input_line_count + 1, offset))
      w.where = saturating_add(offset, 1);
    w.where = std::max(min_line, w.where);
    w.in_count = std::min(w.n_old, std::max<line_no>(0, input_line_count - w.where + 1));
    return;
  }

  line_no min = w.n_old - context;
  // The ceiling bounds each candidate's cost (its square) and with it the
  // search over a long file; a hunk that needs more edits than that is
  // placed by its unique lines below, or at the stated line.
  line_no max = std::min<line_no>(2 * context, search_ceiling);
  if (debugging(1))
    report("locating merge: min=%s max=%s ", decimal(min).text, decimal(max).text);

  // Offsets from a guess the patch may put anywhere in the 64-bit range:
  // reckoned wide, and only those that land on the file are walked.
  using wide = __int128;
  wide max_forward = wide(input_line_count) - min + 1 - guess;
  wide max_backward = wide(guess) - min_line;
  const wide limit = std::max(max_forward, max_backward);
  if (hunk.p_prefix_context < hunk.p_suffix_context && hunk.p_old_first <= 1)
    max_forward = 0;
  else if (hunk.p_suffix_context > hunk.p_prefix_context)
    max_backward = 0;
  if (guess <= max_backward)
    max_backward = wide(guess) - 1;

  line_no best_pos = guess;
  line_no best_span = 0;
  line_no best_cost = max + 1;
  // Returns true when the candidate matched exactly and the search is over.
  auto try_position = [&](line_no pos) {
    const edit_bound b = bounded_edit_count(1, w.n_old + 1, pos, input_line_count + 1, min, max);
    const line_no span = b.reach - pos;
    if (b.cost > max || span <= best_span)
      return false;
    best_pos = pos;
    best_span = span;
    best_cost = b.cost;
    if (b.cost == 0)
      return true;
    // Every later candidate must need fewer edits and span more lines.
    max = b.cost - 1;
    min = span;
    return false;
  };
  // A candidate past the last input line spans no line and is never taken,
  // nor is one before line 1: start at the first offset that reaches the
  // input, or a huge stated line number costs a trial of every offset.
  wide first = 0;
  if (guess > input_line_count)
    first = wide(guess) - input_line_count;
  else if (guess < 1)
    first = 1 - wide(guess);
  const wide last = std::min(limit, std::max(max_forward, max_backward));
  for (wide offset = first; offset <= last; ++offset) {
    if (offset <= max_forward && try_position(static_cast<line_no>(guess + offset)))
      break;
    if (offset > 0 && offset <= max_backward && try_position(static_cast<line_no>(guess - offset)))
      break;
  }
  if (debugging(1))
    report("where=%s matched=%s changes=%s\n", decimal(best_pos).text, decimal(best_span).text,
           decimal(best_cost).text);

  if (best_span == 0 && w.n_old > 20) {
    line_no offset = 0;
    if (anchored_offset(1, w.n_old + 1, min_line, input_line_count + 1, offset))
      best_pos = saturating_add(offset, 1);
  }
  w.where = std::max(min_line, best_pos);
  // No candidate within the ceiling: align the old side with the lines at
  // the guess rather than with no line at all, which would put the whole new
  // side, context and all, into a conflict before those same lines.
  if (best_span == 0)
    best_span = w.n_old;
  // A best candidate behind the copied lines moves the window forward; it
  // must still end at the end of the input.
  w.in_count = std::min(best_span, std::max<line_no>(0, input_line_count - w.where + 1));
}

// Where the merger had to search, the old side is not in the input as it
// stands; if the whole new side is, near the place found, the hunk is
// applied there already. The window is then those lines, aligned by the
// hunk's own structure (align_with_new_side): every difference forms a
// region whose input lines are its new lines, reported as already applied.
// Without this, the window found for the old side's text can end early or
// be empty, and the new text went into the file a second time. A pure
// insertion without context proves nothing that way and keeps its place.
// Returns whether the new side was found. Given a line (only_near), it is
// looked for only within radius lines of it.
bool find_applied_new_side(merge_walk& w, line_no only_near = 0, line_no radius = 0) {
  const line_no new_lines = hunk.p_end + 1 - w.new_;
  line_no added = 0;
  for (line_no i = w.new_; i <= hunk.p_end; ++i)
    if (pch_char(i) == '+')
      ++added;
  // Without added lines the new side is context alone, which may stand
  // together by chance; the walk itself sees a deletion applied already.
  if (added == 0 || w.n_old == 0)
    return false;
  // Looked for near the place found, where the new side may start above the
  // old side's first line by the lines it adds there; near the line the
  // patch states for it, which is right where earlier hunks are applied
  // already but were not placed; and where the old side is expected, past
  // earlier hunks found applied (the place found may lie at the end of the
  // new side, where the old side's tail stands again). Each may be off by
  // up to the old side's length.
  line_no head = 0;
  while (w.new_ + head <= hunk.p_end && pch_char(w.new_ + head) == '+')
    ++head;
  const line_no slack = std::clamp<line_no>(w.n_old, 1, 1000);  // bounds the work on huge hunks
  // The lines the hunk removes before its first context line and after its
  // last: the new side found with them still beside it is the file's own
  // text next to an unmade change, not the change made.
  line_no first_context = 1, last_context = w.n_old;
  while (first_context <= w.n_old && pch_char(first_context) != ' ')
    ++first_context;
  while (last_context >= 1 && pch_char(last_context) != ' ')
    --last_context;
  auto lines_at = [&](line_no from, line_no to, line_no y) {
    if (from > to || y < 1 || y + (to - from) > input_line_count)
      return false;
    for (line_no x = from; x <= to; ++x)
      if (!hunk_line_equals_input(x, y + (x - from)))
        return false;
    return true;
  };
  auto removal_beside = [&](line_no y) {
    if (lines_at(1, first_context - 1, y - (first_context - 1)) ||
        lines_at(last_context + 1, w.n_old, y + new_lines))
      return true;
    // A removed line right next to the text found: of several equal lines,
    // the one the hunk removes may be the one still there.
    for (line_no x = 1; x <= w.n_old; ++x)
      if (pch_char(x) == '-' && ((y > 1 && hunk_line_equals_input(x, y - 1)) ||
                                 (y + new_lines <= input_line_count && hunk_line_equals_input(x, y + new_lines))))
        return true;
    if (w.context > 0)
      return false;
    // Without context, any removed line near the place keeps the doubt,
    // as near as a region is looked for around it (and a long removal is
    // not weighed line against line).
    if (w.n_old > 200)
      return true;
    for (line_no v = std::max<line_no>(1, y - w.n_old - region_margin);
         v <= std::min(input_line_count, y + new_lines + w.n_old + region_margin); ++v)
      for (line_no x = 1; x <= w.n_old; ++x)
        if (hunk_line_equals_input(x, v))
          return true;
    return false;
  };
  // A hunk whose old side began the file (or ended it) puts its new side
  // at the start (the end) too.
  auto present_at = [&](line_no y) {
    if (y <= last_frozen_line || y > input_line_count - new_lines + 1)
      return false;
    if ((w.at_start && y != 1) || (w.at_end && y + new_lines != input_line_count + 1))
      return false;
    for (line_no k = 0; k < new_lines; ++k)
      if (!hunk_line_equals_input(w.new_ + k, y + k))
        return false;
    return !removal_beside(y);
  };
  auto look_near = [&](line_no center, line_no radius) {
    for (line_no d = 0; d <= radius; ++d) {
      line_no y = saturating_add(center, d);
      if (!present_at(y) && (d == 0 || !present_at(y = saturating_add(center, -d))))
        continue;
      w.where = y;
      w.in_count = new_lines;
      return true;
    }
    return false;
  };
  if (only_near > 0)
    return look_near(only_near, radius);
  // Added lines alone, without context around them, may stand anywhere by
  // chance: they count only at the place the patch gives them.
  if (w.context == 0)
    return look_near(saturating_add(hunk.p_old_first, running_offset), 0) ||
           look_near(saturating_add(hunk.p_new_first, running_offset), 0);
  return look_near(w.where - head, head + slack) || look_near(saturating_add(hunk.p_new_first, running_offset), slack) ||
         look_near(saturating_add(hunk.p_old_first, running_offset), slack);
}

// The stretch of the input that stands for the whole old side, however many
// lines the file inserted among the hunk's lines or dropped from them.
// Scoring only the edits, as the position search does, cut it short
// wherever the file had changed lines inside the hunk: the hunk's tail then
// looked deleted, and the file's own copy of it stood after the conflict
// block. Here a stretch scores for each line matched and loses 1 for each
// line the file has between two matches beyond the hunk lines between them
// (on the side, old or new, with more of them: the file may have made the
// change and edited on), so the file's replacement of some lines costs
// nothing, and a far line that happens to equal a context line does not
// stretch the region.
struct stretch {
  line_no start, end;  // input lines start..end-1; end = start when none
};

// The best stretch over the pairs of equal lines of the window: the best
// chain ending in the pair (x, y) scores match_weight more than the best chain ending
// above and to the left of it, less the lines the file has between the two
// beyond the hunk lines between them (old or new side, whichever has more).
// Equal scores: nearer the place found,
// then shorter. Empty when there are too many pairs to weigh this way.
std::optional<stretch> best_stretch_exact(line_no n, line_no lo, line_no hi, line_no center, line_no first_new) {
  const line_no width = hi - lo;
  std::vector<std::uint64_t> in_keys(static_cast<std::size_t>(width));
  std::vector<bool> in_exists(static_cast<std::size_t>(width));
  for (line_no k = 0; k < width; ++k) {
    std::size_t length = 0;
    const char* text = input_line(lo + k, 0, &length);
    in_exists[k] = length != 0;
    in_keys[k] = in_exists[k] ? line_key(text, length) : 0;
  }
  struct pair {
    line_no x, y, score, start, start_x, count;
  };
  constexpr std::size_t most_pairs = 3000;
  std::vector<pair> pairs;
  for (line_no x = 1; x <= n; ++x) {
    const std::uint64_t key = line_key(hunk.p_line[x], hunk.p_len[x]);
    for (line_no k = 0; k < width; ++k)
      if (in_exists[k] && in_keys[k] == key && hunk_line_equals_input(x, lo + k)) {
        if (pairs.size() == most_pairs)
          return std::nullopt;
        pairs.push_back({x, lo + k, 0, 0, 0, 0});
      }
  }
  // A matched line outweighs this many lines of the file's own in the
  // stretch: enough to carry the region over the file's changes inside the
  // hunk to its tail, too few to reach for an equal line further on (in
  // source files, often the same lines of the next hunk).
  constexpr line_no match_weight = 8;
  // Where each old line stands on the new side: the file may hold the
  // hunk's added lines between two of its lines (the change made, then
  // edited on), and those are no lines of its own.
  std::vector<line_no> new_at(static_cast<std::size_t>(n + 2));
  for (line_no x = 1, k = first_new, passed = 0; x <= n;) {
    if (pch_char(x) == '-') {
      new_at[x++] = passed;
    } else if (k <= hunk.p_end && pch_char(k) == '+') {
      ++passed;
      ++k;
    } else {
      new_at[x++] = passed++;
      ++k;
    }
  }
  // Equal scores: more of the hunk's lines (a removed line left out of the
  // region would read as removed already), then nearer the place found,
  // then shorter.
  line_no best_score = 0, best_count = 0, best_start = center, best_start_x = 1, best_end = center;
  for (std::size_t j = 0; j < pairs.size(); ++j) {
    pair& p = pairs[j];
    p.score = match_weight;
    p.start = p.y;
    p.start_x = p.x;
    p.count = 1;
    for (std::size_t i = 0; i < j; ++i) {
      const pair& q = pairs[i];
      if (q.x >= p.x || q.y >= p.y)
        continue;
      const line_no hunk_gap = std::max(p.x - q.x, new_at[p.x] - new_at[q.x]);
      const line_no score = match_weight + q.score - std::max<line_no>(0, (p.y - q.y) - hunk_gap);
      if (score > p.score || (score == p.score && (q.count + 1 > p.count || (q.count + 1 == p.count && q.start > p.start)))) {
        p.score = score;
        p.start = q.start;
        p.start_x = q.start_x;
        p.count = q.count + 1;
      }
    }
    // (nearness by the offset the stretch's first match shows: the line
    // the hunk matched first may lie well inside its old side)
    const line_no distance = std::abs(p.start - p.start_x + 1 - center);
    const line_no best_distance = std::abs(best_start - best_start_x + 1 - center);
    const bool better = p.score != best_score ? p.score > best_score
                        : p.count != best_count ? p.count > best_count
                        : distance != best_distance ? distance < best_distance
                                                    : p.y + 1 - p.start < best_end - best_start;
    if (better) {
      best_score = p.score;
      best_count = p.count;
      best_start = p.start;
      best_start_x = p.start_x;
      best_end = p.y + 1;
    }
  }
  return stretch{best_start, best_end};
}

// The same for windows too large for that: the matches of a minimal
// alignment taken as they are, the whole chain of them.
stretch best_stretch_large(line_no n, line_no lo, line_no hi, line_no center) {
  std::vector<char> marks(static_cast<std::size_t>(n + 2 + (hi - lo)), ' ');
  char* input_marks = marks.data() + n + 2;
  diff_sequences(1, n + 1, lo, hi, marks.data(), input_marks, lo);
  line_no first = 0, last = 0;
  for (line_no x = 1, y = lo; x <= n && y < hi;) {
    if (marks[x] == '-') {
      ++x;
    } else if (input_marks[y - lo] == '+') {
      ++y;
    } else {
      if (first == 0)
        first = y;
      last = y;
      ++x;
      ++y;
    }
  }
  if (first == 0)
    return {center, center};
  return {first, last + 1};
}

// A hunk without context whose removed lines are nowhere in the region
// reads as applied already; but where they stand just before it, among the
// lines written since the last hunk its own lines placed (insertions placed
// by their line numbers alone go after text the file may have moved), the
// change was not made and cannot be any more: it is a conflict, never
// "already applied".
bool removal_already_written(const merge_walk& w) {
  if (w.context != 0 || w.in_count != 0 || w.n_old == 0)
    return false;
  const line_no written = std::min(w.where, last_frozen_line + 1);
  // (at most a thousand lines back: a long run of bare insertions must not
  // make each later removal read the whole file)
  const line_no reach = std::max(std::min(written - w.n_old, anchored_through + 1), written - w.n_old - 1000);
  std::unordered_set<std::uint64_t> keys;
  for (line_no x = 1; x <= w.n_old; ++x)
    keys.insert(line_key(hunk.p_line[x], hunk.p_len[x]));
  for (line_no v = std::max<line_no>(1, reach); v < written; ++v) {
    std::size_t length = 0;
    const char* text = input_line(v, 0, &length);
    if (length == 0 || !keys.contains(line_key(text, length)))
      continue;
    for (line_no x = 1; x <= w.n_old; ++x)
      if (hunk_line_equals_input(x, v))
        return true;
  }
  return false;
}

// A hunk that ends the file adds its last lines at the end. Where the file
// goes on past the hunk's last line with those same lines (three at least,
// or all of them), it made that addition itself, perhaps edited on: the
// region then reaches to the end of the file, so that the walk finds the
// addition applied, or a conflict on the lines that differ, not the whole
// text a second time.
bool tail_repeats_addition(const merge_walk& w, line_no end) {
  line_no first = hunk.p_end + 1;
  while (first > w.new_ && pch_char(first - 1) == '+')
    --first;
  const line_no run = hunk.p_end + 1 - first;
  const line_no k = std::min<line_no>(run, 3);
  if (!w.at_end || k == 0 || end + k > input_line_count + 1)
    return false;
  for (line_no i = 0; i < k; ++i)
    if (!hunk_line_equals_input(first + i, end + i))
      return false;
  return true;
}

void find_region(merge_walk& w) {
  const line_no n = w.n_old;
  const line_no min_line = last_frozen_line + 1;
  const line_no center = std::max(min_line, w.where);
  const line_no slack = std::min<line_no>(n, 1000) + region_margin;  // bounds the window on huge hunks
  const line_no lo = std::max(min_line, saturating_add(center, -slack));
  // (empty when the place lies past the end of the file)
  const line_no hi = std::max(lo, std::min(saturating_add(center, saturating_add(n, slack)), input_line_count + 1));
  stretch found{center, center};
  if (n > 0 && hi > lo) {
    std::optional<stretch> exact;
    if (n * (hi - lo) <= 4'000'000)
      exact = best_stretch_exact(n, lo, hi, center, w.new_);
    found = exact ? *exact : best_stretch_large(n, lo, hi, center);
  }
  line_no start = found.start, end = found.end;
  // Nothing matched: no line of the file can be told to be the hunk's, so
  // the region is empty at the line the patch gives. Taking the old side's
  // length there put lines both sides keep into the file's side of the
  // block, and taking the patch's side lost them.
  if (start == end) {
    // (never past the end of the file: an insertion there lands at the end)
    start = std::max(min_line, std::min(saturating_add(hunk.p_old_first, running_offset), input_line_count + 1));
    // A hunk that ends the file puts its new side at the end: from the
    // stated line the region took lines both sides keep.
    if (w.at_end)
      start = std::max(min_line, input_line_count + 1);
    end = start;
  }
  // A hunk that begins at the start of the file (or ends at its end) owns
  // what the file has before its first line (after its last): text both put
  // there is one place, not two.
  if (hunk.p_old_first <= 1 && hunk.p_prefix_context <= hunk.p_suffix_context && min_line == 1 &&
      start - min_line <= slack)
    start = min_line;
  if (w.at_end && (input_line_count + 1 - end <= slack || tail_repeats_addition(w, end)))
    end = input_line_count + 1;
  w.where = start;
  w.in_count = std::max<line_no>(0, end - start);
}

// The window is the hunk's new side as it stands: context lines pair with
// their own places in it, the added lines are the window's lines of its own
// and the removed ones are missing. Every change then reads as applied,
// whichever of several equal lines a minimal alignment would have picked.
void align_with_new_side(merge_walk& w) {
  line_no old = 1, new_ = w.new_, in = w.n_old + 2;
  while (old <= w.n_old || new_ <= hunk.p_end) {
    if (old <= w.n_old && pch_char(old) == '-') {
      w.oldin[old++] = '-';
    } else if (new_ <= hunk.p_end && pch_char(new_) == '+') {
      w.oldin[in++] = '+';
      ++new_;
    } else {
      ++old;
      ++new_;
      ++in;
    }
  }
}

// The walk pairs the two sides' context lines and knows only context,
// removed and added lines: a hunk that breaks this (a '-' line on the new
// side of a context hunk) is mangled, and reported as ordinary patching
// reports it.
void check_hunk_sides(const merge_walk& w) {
  line_no old = 1, new_ = w.new_;
  for (;;) {
    while (old <= w.n_old && pch_char(old) == '-')
      ++old;
    while (new_ <= hunk.p_end && pch_char(new_) == '+')
      ++new_;
    const bool old_done = old > w.n_old, new_done = new_ > hunk.p_end;
    if (old_done && new_done)
      return;
    if (old_done || new_done || pch_char(old) != ' ' || pch_char(new_) != ' ')
      report_out_of_sync(old, new_);
    ++old;
    ++new_;
  }
}

// ---- alignment

void dump_alignment(const merge_walk& w) {
  const char* marks = w.oldin;
  std::fputc('\n', stderr);
  const line_no last = w.n_old + 2 + w.in_count;
  for (line_no i = 0; i <= last; ++i) {
    std::fprintf(stderr, "%s %c", decimal(i).text, marks[i]);
    if (i == 0) {
      std::fprintf(stderr, " %s,%s\n", decimal(hunk.p_old_first).text, decimal(w.n_old).text);
    } else if (i <= w.n_old) {
      std::fprintf(stderr, " |%.*s", static_cast<int>(hunk.p_len[i]), hunk.p_line[i] ? hunk.p_line[i] : "");
    } else if (i == w.n_old + 1) {
      std::fprintf(stderr, " %s,%s\n", decimal(w.where).text, decimal(w.in_count).text);
    } else if (i < last) {
      std::size_t length = 0;
      const char* text = input_line(w.where + i - w.n_old - 2, 0, &length);
      std::fprintf(stderr, " |%.*s", static_cast<int>(length), text);
    } else {
      std::fputc('\n', stderr);
    }
  }
  std::fflush(stderr);
}

// Where the merger placed the hunk itself, the offset its last matched
// line shows is the guess for the hunks after it, as a located hunk's is:
// without it a later hunk is looked for where this one was said to be, and
// lands on lines this one has already written. A hunk found applied
// already without a context line ends where its new side ends.
void follow_offset(const merge_walk& w, bool applied_window) {
  const char* input_marks = w.oldin + w.n_old + 2;
  line_no last_x = 0, last_y = 0;
  for (line_no x = 1, k = 0; x <= w.n_old && k < w.in_count;) {
    if (w.oldin[x] == '-') {
      ++x;
    } else if (input_marks[k] == '+') {
      ++k;
    } else {
      last_x = x++;
      last_y = w.where + k++;
    }
  }
  // The line after the old side is no earlier than the line after the region
  // that stands for it: a last match early in the region put later hunks
  // on lines the region already took (misordered, a reject file).
  const line_no past_region = saturating_add(w.where, w.in_count) - saturating_add(hunk.p_old_first, w.n_old);
  if (last_x != 0)
    running_offset = std::max(last_y - saturating_add(hunk.p_old_first, last_x - 1), past_region);
  else if (applied_window)
    running_offset = past_region;
}

// ---- writing

bool copy_through(merge_walk& w, line_no line) { return copy_input_through(*w.out, line); }

void write_hunk_lines(merge_walk& w, line_no from, line_no to) {
  for (line_no i = from; i < to; ++i)
    w.out->after_newline = write_hunk_line(i, w.out->output_stream);
  if (from < to)
    w.out->nothing_written = false;
}

// "<<<<<<<" and friends, always at the start of a line.
void write_marker(merge_walk& w, const char* marker) {
  if (!w.out->after_newline)
    std::fputc('\n', w.out->output_stream);
  std::fputs(marker, w.out->output_stream);
  std::fputc('\n', w.out->output_stream);
  w.out->after_newline = true;
  w.out->nothing_written = false;
}

// ---- conflict regions

struct region {
  line_no old_start, in_start, new_start;
  line_no old_end, in_end, new_end;
};

// Extends a region from its first lines to the next point where hunk and
// input agree again (step by step over the kinds and marks).
void find_region_end(merge_walk& w, region& r) {
  const char* oldin = w.oldin;
  line_no old = w.old, in = w.in, new_ = w.new_;
  for (;;) {
    if (pch_char(old) == '-') {
      while (oldin[in] == '+')
        ++in;
      if (oldin[old] == ' ') {
        check(oldin[in] == ' ', "oldin[in] == ' '");
        ++in;
      }
      ++old;
    } else if (oldin[old] == '-') {
      while (pch_char(new_) == '+')
        ++new_;
      check(pch_char(new_) == ' ', "pch_char (new) == ' '");
      ++new_;
      ++old;
    } else if (pch_char(new_) == '+') {
      while (pch_char(new_) == '+')
        ++new_;
    } else if (oldin[in] == '+') {
      while (oldin[in] == '+')
        ++in;
    } else {
      break;
    }
  }
  check(((pch_char(old) == ' ' && pch_char(new_) == ' ') || (at_separator(w, old) && pch_char(new_) == '^')) &&
            ((oldin[old] == ' ' && oldin[in] == ' ') || (oldin[old] == '=' && oldin[in] == '^')),
        "((pch_char (old) == ' ' && pch_char (new) == ' ') || (pch_char (old) == '=' && pch_char (new) == '^')) "
        "&& ((oldin[old] == ' ' && oldin[in] == ' ') || (oldin[old] == '=' && oldin[in] == '^'))");
  r.old_end = old;
  r.in_end = in;
  r.new_end = new_;
}

void move_past(merge_walk& w, const region& r) {
  w.old = r.old_end;
  w.in = r.in_end;
  w.new_ = r.new_end;
}

// Writes the region as "already applied" text or as a conflict block, and
// moves the walk past it. False when the input could not be copied.
bool resolve_conflict(merge_walk& w, region r, bool& failure_seen) {
  find_region_end(w, r);
  const bool diff3 = settings.merge_style == 1;

  line_no new_start = r.new_start, in_start = r.in_start, y = w.where;
  while (new_start < r.new_end && in_start < r.in_end && hunk_line_equals_input(new_start, y)) {
    ++new_start;
    ++in_start;
    ++y;
  }
  if (new_start == r.new_end && in_start == r.in_end && !w.removal_written) {
    print_merge_outcome(w, word_already_applied, w.where, y - 1);
    if (!copy_through(w, y - 1))
      return false;
    w.where = y;
    move_past(w, r);
    return true;
  }
  if (diff3) {
    new_start = r.new_start;
    in_start = r.in_start;
  } else if (y != w.where) {
    // The common leading lines stand before the block.
    if (!copy_through(w, y - 1))
      return false;
    w.where = y;
  }

  line_no new_end = r.new_end, in_end = r.in_end, common_tail = 0;
  if (!diff3) {
    while (new_end > new_start && in_end > in_start &&
           hunk_line_equals_input(new_end - 1, w.where + (in_end - in_start) - 1)) {
      --new_end;
      --in_end;
      ++common_tail;
    }
  }

  const line_no in_lines = in_end - in_start;
  const line_no new_lines = new_end - new_start;
  line_no block = in_lines + new_lines + 3;
  if (diff3)
    block += (r.old_end - r.old_start) + 1;
  print_merge_outcome(w, word_not_merged, w.where, saturating_add(w.where, block - 1));
  output_shift += block - in_lines;

  write_marker(w, "<<<<<<<");
  w.where += in_lines;
  if (!copy_through(w, w.where - 1))
    return false;
  if (diff3) {
    write_marker(w, "|||||||");
    write_hunk_lines(w, r.old_start, r.old_end);
  }
  write_marker(w, "=======");
  write_hunk_lines(w, new_start, new_end);
  write_marker(w, ">>>>>>>");
  if (std::ferror(w.out->output_stream))
    fatal_stream_error(w.out->output_stream);

  if (common_tail > 0) {
    w.where += common_tail;
    if (!copy_through(w, w.where - 1))
      return false;
  }
  failure_seen = true;
  move_past(w, r);
  return true;
}

// ---- the walk

// A change at the cursors: clean when every removed line is matched in the
// input and nothing foreign sits among them; otherwise a conflict region.
bool merge_change(merge_walk& w, bool& failure_seen) {
  const char* oldin = w.oldin;
  const region start{w.old, w.in, w.new_, 0, 0, 0};
  while (pch_char(w.old) == '-') {
    if (oldin[w.old] == '-' || oldin[w.in] == '+')
      return resolve_conflict(w, start, failure_seen);
    check(oldin[w.in] == ' ', "oldin[in] == ' '");
    ++w.old;
    ++w.in;
  }
  if (oldin[w.old] == '-' || oldin[w.in] == '+')
    return resolve_conflict(w, start, failure_seen);

  line_no new_end = w.new_;
  while (pch_char(new_end) == '+')
    ++new_end;
  const line_no added = new_end - start.new_start;
  const line_no removed = w.old - start.old_start;
  if (verbose() || (settings.verbosity_level == VERBOSITY_NORMAL && w.position_searched))
    print_merge_outcome(w, word_merged, w.where, saturating_add(w.where, added - 1));
  // The removed input lines are consumed, not copied.
  last_frozen_line += removed;
  w.where += removed;
  output_shift += added - removed;
  write_hunk_lines(w, start.new_start, new_end);
  w.new_ = new_end;
  return true;
}

bool walk_hunk(merge_walk& w, bool& failure_seen) {
  const char* oldin = w.oldin;
  for (;;) {
    if (pch_char(w.old) == '-' || pch_char(w.new_) == '+') {
      if (!merge_change(w, failure_seen))
        return false;
      continue;
    }
    if (pch_char(w.old) != ' ')
      return true;

    if (oldin[w.old] == '-') {
      // Context the input lacks: dropped, unless a change touches it.
      const region start{w.old, w.in, w.new_, 0, 0, 0};
      bool conflict = false;
      while (pch_char(w.old) == ' ' && oldin[w.old] == '-') {
        if (pch_char(w.new_) == '+') {
          conflict = true;
          break;
        }
        check(pch_char(w.new_) == ' ', "pch_char (new) == ' '");
        ++w.old;
        ++w.new_;
      }
      if ((conflict || pch_char(w.old) == '-' || pch_char(w.new_) == '+') && !resolve_conflict(w, start, failure_seen))
        return false;
    } else if (oldin[w.in] == '+') {
      // Input lines the hunk does not know stay as they are.
      line_no count = 0;
      while (oldin[w.in] == '+') {
        ++w.in;
        ++count;
      }
      w.where += count;
      if (!copy_through(w, w.where - 1))
        return false;
    } else {
      line_no run = 0;
      while (pch_char(w.old) == ' ' && oldin[w.old] == ' ' && pch_char(w.new_) == ' ' && oldin[w.in] == ' ') {
        ++w.old;
        ++w.new_;
        ++w.in;
        ++run;
      }
      if (run == 0)
        return true;  // out of step; the end-of-walk check reports it
      w.where += run;
      if (!copy_through(w, w.where - 1))
        return false;
    }
  }
}

}  // namespace

edit_bound bounded_edit_count(line_no xoff, line_no xlim, line_no yoff, line_no ylim, line_no min, line_no max) {
  const line_no k0 = xoff - yoff;
  line_no ymin = 0, s2 = 0;
  if (min != 0) {
    if (ylim < yoff + min)
      return {max + 1, -1};
    ymin = yoff + min;
    s2 = 2 * min + k0;
  }

  line_no x = xoff, y = yoff;
  while (x < xlim && y < ylim && hunk_line_equals_input(x, y)) {
    ++x;
    ++y;
  }
  if (y >= ymin && x == xlim && x + y >= s2)
    return {0, y};
  if (max <= 0)
    return {1, -1};

  // Furthest x per diagonal; diagonals k0 - max - 1 .. k0 + max + 1 are used.
  const std::size_t entries = 2 * static_cast<std::size_t>(max) + 4;
  auto* furthest = static_cast<line_no*>(alloc_or_die(entries * sizeof(line_no)));
  auto at = [&](line_no d) -> line_no& { return furthest[d - k0 + max + 1]; };
  at(k0) = x;
  line_no dmin = k0, dmax = k0;
  const line_no DMIN = xoff - ylim, DMAX = xlim - yoff;
  edit_bound result{max + 1, -1};

  for (line_no cost = 1; cost <= max; ++cost) {
    if (dmin > DMIN)
      at(--dmin - 1) = -1;
    else
      ++dmin;
    if (dmax < DMAX)
      at(++dmax + 1) = -1;
    else
      --dmax;
    line_no best = -1;
    for (line_no d = dmax; d >= dmin; d -= 2) {
      x = at(d - 1) >= at(d + 1) ? at(d - 1) + 1 : at(d + 1);
      y = x - d;
      while (y < ylim && x < xlim && hunk_line_equals_input(x, y)) {
        ++x;
        ++y;
      }
      at(d) = x;
      if (y >= ymin && x == xlim && x + y - cost >= s2) {
        best = std::max(best, y);
        if (y == ylim) {
          result = {cost, y};
          goto done;
        }
      }
    }
    if (best != -1) {
      result = {cost, best};
      goto done;
    }
  }
done:
  std::free(furthest);
  return result;
}

bool merge_hunk_with_markers(int hunk_number, output_state& out, line_no where, bool& failure_seen, line_no guess) {
  merge_walk w{};
  w.hunk_number = hunk_number;
  if (hunk_number == 1)
    anchored_through = 0;
  w.out = &out;
  w.nothing_reported = true;
  w.n_old = hunk.p_ptrn_lines;

  normalize_hunk_kinds(DIFF_UNIFIED);
  const line_no firstnew = hunk.p_end;
  check(pch_char(firstnew + 1) == '^', "pch_char (firstnew + 1) == '^'");
  w.new_ = w.n_old + 1;
  while (pch_char(w.new_) == '=' || pch_char(w.new_) == '\n')
    ++w.new_;

  check_hunk_sides(w);

  for (line_no i = 1; i <= w.n_old; ++i)
    if (pch_char(i) == ' ')
      ++w.context;
  find_hunk_edges(w);
  bool applied_window = false;
  if (where == 0) {
    search_merge_position(w);
    applied_window = find_applied_new_side(w);
    if (!applied_window) {
      find_region(w);
      w.removal_written = removal_already_written(w);
    }
  } else {
    w.where = where;
    w.in_count = w.n_old;
    if (tail_repeats_addition(w, where + w.n_old))
      w.in_count = input_line_count + 1 - where;
    // The old side found off its place may be a copy the new side made: a
    // whole new side nearer the place is the hunk applied already, not a
    // second place to apply it. A new side longer than the old side is the
    // stronger match, as far off as it is longer and a region's margin
    // beyond: one-line context stands at many places, and the file may
    // have grown before the hunk.
    const line_no off = guess > 0 ? std::abs(where - guess) : 0;
    if (w.context > 0 && off > 0) {
      line_no radius = off - 1;
      const line_no new_lines = hunk.p_end + 1 - w.new_;
      if (new_lines > w.n_old)  // (at most a thousand lines: a bound on the work)
        radius = std::max(radius, std::min<line_no>(std::min<line_no>(off, 1000) * new_lines / w.n_old + region_margin, 1000));
      applied_window = find_applied_new_side(w, guess, radius);
    }
  }

  // Slots: '*', the old side, '=', the input window, '^'. Input line
  // where + k sits at slot n_old + 2 + k.
  const line_no slots = w.n_old + w.in_count + 3;
  w.oldin = static_cast<char*>(alloc_or_die(static_cast<std::size_t>(slots)));
  w.oldin[0] = '*';
  for (line_no i = 1; i < slots - 1; ++i)
    w.oldin[i] = ' ';
  w.oldin[w.n_old + 1] = '=';
  w.oldin[slots - 1] = '^';
  if (applied_window)
    align_with_new_side(w);
  else
    diff_sequences(1, w.n_old + 1, w.where, w.where + w.in_count, w.oldin, w.oldin + w.n_old + 2, w.where);
  if (debugging(2))
    dump_alignment(w);
  if (where == 0 || applied_window)
    follow_offset(w, applied_window);

  bool merged = true;
  w.old = 1;
  w.in = w.n_old + 2;
  // Hunk location may place leading context on lines already written for
  // the hunk before; the walk starts past those. Anything else there would
  // rewrite text already written: misordered, as in ordinary patching.
  while (merged && w.where <= last_frozen_line) {
    if (pch_char(w.old) == ' ' && pch_char(w.new_) == ' ' && w.oldin[w.old] == ' ' && w.oldin[w.in] == ' ') {
      ++w.old;
      ++w.new_;
      ++w.in;
      ++w.where;
    } else {
      merged = copy_input_through(out, w.where - 1);  // says "misordered hunks!"
    }
  }
  if (merged && w.where - 1 > last_frozen_line && !copy_input_through(out, w.where - 1))
    merged = false;
  if (merged && !walk_hunk(w, failure_seen))
    merged = false;

  if (merged) {
    check(at_separator(w, w.old) && pch_char(w.new_) == '^', "pch_char (old) == '=' && pch_char (new) == '^'");
    if (!w.nothing_reported)
      end_merge_report();
    check(last_frozen_line == w.where - 1, "last_frozen_line == where - 1");
  } else if (!w.nothing_reported) {
    // Leave no half-finished report line behind the misorder message.
    end_merge_report();
  }
  std::free(w.oldin);
  if (w.n_old > 0)
    anchored_through = last_frozen_line;
  return merged;
}
