// Hunk location: finds the input line where the stored hunk's old text
// begins, searching outwards from the line the patch names (moved by the
// offset of earlier hunks), and ignoring up to `fuzz` lines of leading and
// trailing context. The driver calls it with growing fuzz; a hunk with less
// context on one side is anchored to the start or the end of the file.
#include <cstdint>
#include <cstring>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether the pattern (less the fuzzed lines) stands at input line `start`;
// forward and backward candidates keep a Plan B block each.
bool pattern_at(line_no start, bool forward, line_no prefix_fuzz, line_no suffix_fuzz) {
  line_no last = hunk_old_lines() - suffix_fuzz;
  line_no n = start + prefix_fuzz;
  int block = forward ? 1 : 0;
  for (line_no p = prefix_fuzz + 1; p <= last; p++, n++) {
    std::size_t input_length;
    const char* input = input_line(n, block, &input_length);
    const char* text = hunk_line_text(p);
    std::size_t length = hunk_line_length(p);
    if (settings.ignore_whitespace) {
      if (!lines_similar(input, input_length, text, length))
        return false;
    } else if (input_length != length || (length != 0 && std::memcmp(input, text, length) != 0)) {
      return false;
    }
  }
  return true;
}

// Whether a[0, length) equals b[0, length). Candidate lines mostly differ in
// their first or last eight bytes, which are looked at before the call.
inline bool same_bytes(const char* a, const char* b, std::size_t length) {
  if (length >= 8) {
    std::uint64_t x, y, u, v;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    std::memcpy(&u, a + length - 8, 8);
    std::memcpy(&v, b + length - 8, 8);
    if (x != y || u != v)
      return false;
  }
  return std::memcmp(a, b, length) == 0;
}

}  // namespace

line_no find_hunk_position(line_no fuzz) {
  // A patch may state any 64-bit line number: the guess saturates, and every
  // bound below is a line of the file, so no sum or distance can overflow.
  line_no guess = saturating_add(hunk_old_first(), running_offset);
  line_no pattern = hunk_old_lines();
  line_no prefix = hunk_prefix_context();
  line_no suffix = hunk_suffix_context();

  if (pattern == 0)  // only adds lines: nothing to look for
    return guess;

  // The side with less context is fuzzed less; below zero it must lie
  // against the start or the end of the file.
  line_no context = prefix > suffix ? prefix : suffix;
  line_no prefix_fuzz = fuzz + prefix - context;
  line_no suffix_fuzz = fuzz + suffix - context;

  // Candidate starts: never into lines already written nor before line 1
  // (lowest), and never so late that the pattern runs past the end (highest).
  line_no lowest = last_frozen_line + 1 - (prefix - prefix_fuzz);
  if (lowest < 1) lowest = 1;
  line_no highest = input_line_count - pattern + suffix_fuzz + 1;
  // The file's own offset for a hunk found at `found`.
  auto place = [](line_no found) {
    running_offset = found - hunk_old_first();
    return found;
  };

  if (prefix_fuzz < 0) {
    if (hunk_old_first() > 1) {
      prefix_fuzz = 0;
    } else {
      if (prefix < last_frozen_line || highest < 1 || !pattern_at(1, guess <= 1, 0, suffix_fuzz))
        return 0;
      return place(1);
    }
  }

  if (suffix_fuzz < 0) {
    line_no target = input_line_count - pattern + 1;
    if (target < lowest || !pattern_at(target, target >= guess, prefix_fuzz, 0))
      return 0;
    return place(target);
  }

  // Outwards from the guess; at equal distance the later start wins. The
  // candidates outside lowest..highest cannot match and are not walked
  // through, so a guess far beyond either end of the file costs nothing.
  line_no ahead = guess > 1 ? guess : 1;           // next later candidate
  line_no behind = guess <= highest ? saturating_add(guess, -1) : highest;  // next earlier one
  // The first line compared rules out most candidates: it is looked at here,
  // without the call for the whole pattern.
  const bool exact = !settings.ignore_whitespace && prefix_fuzz < pattern - suffix_fuzz;
  const char* first_text = exact ? hunk_line_text(prefix_fuzz + 1) : nullptr;
  std::size_t first_length = exact ? hunk_line_length(prefix_fuzz + 1) : 0;
  // Under Plan A that line is read straight from the text.
  const char* text = nullptr;
  const std::uint32_t* starts = exact ? plan_a_line_starts(&text) : nullptr;
  while (ahead <= highest || behind >= lowest) {
    bool later = behind < lowest ||
                 (ahead <= highest && static_cast<__int128>(ahead) - guess <= static_cast<__int128>(guess) - behind);
    line_no start = later ? ahead++ : behind--;
    if (exact) {
      const line_no n = start + prefix_fuzz;
      std::size_t length;
      const char* input = starts && n >= 1 && n <= input_line_count
                              ? (length = starts[n + 1] - starts[n], text + starts[n])
                              : input_line(n, later ? 1 : 0, &length);
      if (length != first_length || (length != 0 && !same_bytes(input, first_text, length)))
        continue;
    }
    if (!pattern_at(start, later, prefix_fuzz, suffix_fuzz))
      continue;
    if (debugging(1))
      report("Offset changing from %s to %s\n", decimal(running_offset).text,
             decimal(start - hunk_old_first()).text);
    return place(start);
  }
  return 0;
}

bool match_at(line_no base, line_no offset, line_no prefix_fuzz, line_no suffix_fuzz) {
  return pattern_at(base + offset, offset >= 0, prefix_fuzz, suffix_fuzz);
}

bool lines_similar(const char* a, std::size_t a_length, const char* b, std::size_t b_length) {
  if (a_length != 0 && a[a_length - 1] == '\n')
    a_length--;
  if (b_length != 0 && b[b_length - 1] == '\n')
    b_length--;
  std::size_t i = 0, j = 0;
  for (;;) {
    if (j == b_length) {
      while (i < a_length && is_blank(a[i]))
        i++;
      return i == a_length;
    }
    if (is_blank(b[j])) {
      while (j < b_length && is_blank(b[j]))
        j++;
      if (i < a_length) {
        if (!is_blank(a[i]))
          return false;
        while (i < a_length && is_blank(a[i]))
          i++;
      }
    } else {
      if (i == a_length || a[i] != b[j])
        return false;
      i++;
      j++;
    }
  }
}
