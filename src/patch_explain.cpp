// Why a hunk did not apply: after a failure the file is searched once more,
// with looser comparisons than the hunk locator's, for what the user should
// know: the hunk would fit with -l, or if only its line ends were alike, or
// its new text is there already, or else where it fits best and what differs
// there. The same search tells --skip-applied that a hunk is already in
// place. Nothing here moves the file's offset or changes the hunk.
#include "patch_explain.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"

namespace {

struct text_line {
  const char* text;
  std::size_t length;
};

enum class compare { exact, blanks, line_ends };

std::size_t without_line_end(const char* s, std::size_t n, bool cr_too) {
  if (n && s[n - 1] == '\n') n--;
  if (cr_too && n && s[n - 1] == '\r') n--;
  return n;
}

bool same(const text_line& file, const text_line& patch, compare how) {
  switch (how) {
    case compare::exact:
      return file.length == patch.length && std::memcmp(file.text, patch.text, file.length) == 0;
    case compare::blanks:
      return lines_similar(file.text, file.length, patch.text, patch.length);
    case compare::line_ends: {
      std::size_t a = without_line_end(file.text, file.length, true);
      std::size_t b = without_line_end(patch.text, patch.length, true);
      return a == b && std::memcmp(file.text, patch.text, a) == 0;
    }
  }
  return false;
}

// One side of the stored hunk: the old lines (context and removed) or the
// new ones (context and added).
std::vector<text_line> hunk_side(bool new_side) {
  std::vector<text_line> lines;
  const line_no last_old = hunk_old_lines();
  if (!new_side) {
    for (line_no i = 1; i <= last_old; i++) lines.push_back({hunk_line_text(i), hunk_line_length(i)});
    return lines;
  }
  for (line_no i = last_old + 1; i <= hunk_last_index(); i++) {
    const char c = pch_char(i);
    if (c == ' ' || c == '+' || c == '!') lines.push_back({hunk_line_text(i), hunk_line_length(i)});
  }
  return lines;
}

text_line file_line(line_no n) {
  text_line t;
  t.text = input_line(n, 1, &t.length);
  return t;
}

// Whether side (less fuzz lines at each end) stands at input line start.
bool side_at(const std::vector<text_line>& side, line_no start, line_no prefix_fuzz, line_no suffix_fuzz,
             compare how) {
  const line_no count = static_cast<line_no>(side.size());
  for (line_no i = prefix_fuzz; i < count - suffix_fuzz; i++)
    if (!same(file_line(start + i), side[static_cast<std::size_t>(i)], how)) return false;
  return true;
}

// The start nearest the guess (the later one at equal distance) where side
// stands with up to max_fuzz lines of context ignored, at most reach lines
// from it; 0 when none. As for
// the locator, a hunk with less context on one side lies against the start
// (when it starts at line 1) or the end of the file.
line_no find_side(const std::vector<text_line>& side, line_no guess, line_no max_fuzz, compare how,
                  line_no reach = INT64_MAX) {
  const line_no count = static_cast<line_no>(side.size());
  if (count == 0) return 0;
  const line_no prefix = hunk_prefix_context(), suffix = hunk_suffix_context();
  const line_no context = std::max(prefix, suffix);
  for (line_no fuzz = 0; fuzz <= max_fuzz; fuzz++) {
    line_no prefix_fuzz = fuzz + prefix - context, suffix_fuzz = fuzz + suffix - context;
    line_no lowest = std::max<line_no>(1, last_frozen_line + 1 - std::max<line_no>(prefix_fuzz, 0));
    if (prefix_fuzz < 0) {
      if (hunk_old_first() > 1) {
        prefix_fuzz = 0;
      } else {
        if (lowest <= 1 && side_at(side, 1, 0, std::max<line_no>(suffix_fuzz, 0), how)) return 1;
        continue;
      }
    }
    if (suffix_fuzz < 0) {
      const line_no target = input_line_count - count + 1;
      if (target >= lowest && side_at(side, target, prefix_fuzz, 0, how)) return target;
      continue;
    }
    const line_no highest = input_line_count - count + suffix_fuzz + 1;
    if (highest < lowest) continue;
    line_no g = std::clamp(guess, lowest, highest);
    for (line_no d = 0; d <= reach && (g + d <= highest || g - d - 1 >= lowest); d++) {
      if (g + d <= highest && side_at(side, g + d, prefix_fuzz, suffix_fuzz, how)) return g + d;
      if (g - d - 1 >= lowest && side_at(side, g - d - 1, prefix_fuzz, suffix_fuzz, how)) return g - d - 1;
    }
  }
  return 0;
}

// The first line of side that differs exactly from the file at start; -1
// when none does.
line_no first_difference(const std::vector<text_line>& side, line_no start) {
  for (line_no i = 0; i < static_cast<line_no>(side.size()); i++)
    if (!same(file_line(start + i), side[static_cast<std::size_t>(i)], compare::exact)) return i;
  return -1;
}

int terminal_width() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

// A line of text as the user reads it in quotes: without its newline, with
// tabs, CRs and other controls written as escapes.
std::string shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20 || c == 0x7f) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else out += static_cast<char>(c);
  }
  return out;
}

std::string line_text(const text_line& t) { return std::string(t.text, without_line_end(t.text, t.length, false)); }

// " (line P in the patch)" when the patch numbers the line otherwise.
std::string patch_number_beside(line_no shown_line, line_no patch_line) {
  if (shown_line == patch_line) return "";
  return std::string(" (line ") + decimal(patch_line).text + " in the patch)";
}

}  // namespace

// The searches that explain a failure look this far from where the patch
// puts the hunk, and compare at most so many lines for the best place: the
// explanation must not make a run with many failed hunks in a large file
// much slower than the failures themselves.
constexpr line_no explain_reach = 20000;
constexpr line_no best_place_budget = 300000;

hunk_diagnosis diagnose_hunk(line_no max_fuzz) {
  hunk_diagnosis d;
  const line_no guess = saturating_add(hunk_old_first(), running_offset);
  const std::vector<text_line> old_side = hunk_side(false);
  const std::vector<text_line> new_side = hunk_side(true);
  // The new text already there, where the search would look.
  if (line_no at = find_side(new_side, guess, max_fuzz, compare::exact, explain_reach)) {
    d.kind = hunk_diagnosis::applied;
    d.line = at;
    return d;
  }
  if (old_side.empty()) return d;
  if (!settings.ignore_whitespace) {
    if (line_no at = find_side(old_side, guess, max_fuzz, compare::blanks, explain_reach)) {
      d.kind = hunk_diagnosis::whitespace;
      d.line = at;
      return d;
    }
  }
  if (line_no at = find_side(old_side, guess, max_fuzz, compare::line_ends, explain_reach)) {
    d.kind = hunk_diagnosis::line_ends;
    d.line = at;
    // Which side has the CRs, by the first line that differs.
    if (const line_no i = first_difference(old_side, at); i >= 0) {
      const text_line f = file_line(at + i);
      d.file_has_cr = without_line_end(f.text, f.length, true) != without_line_end(f.text, f.length, false);
    }
    return d;
  }
  // The best place: most lines alike, nearest the guess, within the budget.
  const line_no count = static_cast<line_no>(old_side.size());
  line_no lowest = std::max<line_no>(1, last_frozen_line + 1);
  line_no highest = input_line_count - count + 1;
  if (highest < lowest) {
    // The file is shorter than the hunk: compare where the file has lines.
    highest = lowest;
  }
  const line_no budget = best_place_budget / std::max<line_no>(count, 1);
  if (highest - lowest > budget) {
    const line_no g = std::clamp(guess, lowest, highest);
    lowest = std::max(lowest, g - budget / 2);
    highest = std::min(highest, g + budget / 2);
  }
  line_no best = 0, best_agree = -1, best_distance = 0;
  const line_no g = std::clamp(guess, lowest, highest);
  for (line_no start = lowest; start <= highest; start++) {
    line_no agree = 0;
    for (line_no i = 0; i < count; i++)
      if (same(file_line(start + i), old_side[static_cast<std::size_t>(i)], compare::exact)) agree++;
    const line_no distance = start >= g ? start - g : g - start;
    if (agree > best_agree || (agree == best_agree && distance < best_distance)) {
      best = start, best_agree = agree, best_distance = distance;
    }
  }
  if (best_agree <= 0) return d;
  d.kind = hunk_diagnosis::best_place;
  d.line = best;
  d.agree = best_agree;
  d.total = count;
  if (const line_no i = first_difference(old_side, best); i >= 0) {
    const text_line f = file_line(best + i);
    d.differing_patch_line = line_text(old_side[static_cast<std::size_t>(i)]);
    d.differing_file_line = f.length ? line_text(f) : "";
    d.file_has_line = f.length != 0;
    d.differing_index = i;
  }
  return d;
}

bool skip_applied_hunk(int hunk, line_no max_fuzz) {
  // A hunk whose old text stands where it belongs is applied as usual.
  const line_no saved_offset = running_offset;
  const bool fits = hunk_old_lines() > 0 && find_hunk_position(0) != 0;
  running_offset = saved_offset;
  if (fits) return false;
  const std::vector<text_line> new_side = hunk_side(true);
  const line_no guess = saturating_add(hunk_old_first(), running_offset);
  // Lines added without any context are looked for only where they belong:
  // elsewhere they prove nothing.
  const line_no at = hunk_old_lines() == 0 ? (guess >= 1 && side_at(new_side, guess, 0, 0, compare::exact) ? guess : 0)
                                           : find_side(new_side, guess, max_fuzz, compare::exact);
  if (at == 0) return false;
  running_offset = at - hunk_old_first();
  if (!silent())
    report("Hunk #%d already applied at %s.\n", hunk, decimal(saturating_add(at, output_shift)).text);
  return true;
}

void explain_failed_hunk(int hunk, const hunk_diagnosis& d) {
  const line_no shown_line = saturating_add(d.line, output_shift);
  switch (d.kind) {
    case hunk_diagnosis::none:
      return;
    case hunk_diagnosis::applied:
      report("Hunk #%d is already in the file at line %s%s: the patch looks applied for this hunk.\n", hunk,
             decimal(shown_line).text, patch_number_beside(shown_line, hunk_new_first()).c_str());
      return;
    case hunk_diagnosis::whitespace:
      report("Hunk #%d would apply at line %s%s with -l: it differs from the file only in white space.\n", hunk,
             decimal(shown_line).text, patch_number_beside(shown_line, hunk_old_first()).c_str());
      return;
    case hunk_diagnosis::line_ends:
      report("Hunk #%d differs from the file only in its line ends at line %s%s (%s).\n", hunk,
             decimal(shown_line).text, patch_number_beside(shown_line, hunk_old_first()).c_str(),
             d.file_has_cr ? "CR LF in the file, LF in the patch" : "LF in the file, CR LF in the patch");
      return;
    case hunk_diagnosis::best_place: {
      report("Hunk #%d fits best at line %s%s, where %s of its %s context and old lines agree.\n", hunk,
             decimal(shown_line).text, patch_number_beside(shown_line, hunk_old_first()).c_str(),
             decimal(d.agree).text, decimal(d.total).text);
      // The first pair that differs, both cut to share the terminal's width.
      const line_no at = saturating_add(shown_line, d.differing_index);
      std::string head = std::string("  line ") + decimal(at).text + ": ";
      std::string patch_text = shown(d.differing_patch_line);
      std::string file_text = d.file_has_line ? shown(d.differing_file_line) : std::string();
      const std::size_t fixed =
          head.size() + std::strlen(d.file_has_line ? "patch \"\", file \"\"" : "patch \"\", file ends before it");
      const std::size_t width = static_cast<std::size_t>(terminal_width()) - 1;
      const std::size_t room = width > fixed + 8 ? (width - fixed) : 8;
      auto cut = [](std::string& s, std::size_t limit) {
        if (s.size() > limit) s = s.substr(0, limit > 3 ? limit - 3 : 0) + "...";
      };
      if (patch_text.size() + file_text.size() > room) {
        std::size_t half = room / 2;
        if (patch_text.size() <= half) cut(file_text, room - patch_text.size());
        else if (file_text.size() <= half) cut(patch_text, room - file_text.size());
        else cut(patch_text, half), cut(file_text, room - half);
      }
      if (d.file_has_line)
        report("%spatch \"%s\", file \"%s\"\n", head.c_str(), patch_text.c_str(), file_text.c_str());
      else
        report("%spatch \"%s\", file ends before it\n", head.c_str(), patch_text.c_str());
      return;
    }
  }
}
