// Hunk location: finds the input line where the stored hunk's old text
// begins, searching outwards from the line the patch names (moved by the
// offset of earlier hunks), and ignoring up to `fuzz` lines of leading and
// trailing context. The driver calls it with growing fuzz; a hunk with less
// context on one side is anchored to the start or the end of the file.
#include <cstring>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

line_no find_hunk_position(line_no fuzz) {
  line_no guess = hunk_old_first() + running_offset;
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

  // Never look back into lines already written, nor before line 1.
  line_no back = guess - last_frozen_line - 1 + prefix - prefix_fuzz;
  line_no capped_back = back < guess ? back : guess - 1;
  line_no ahead = input_line_count - guess - pattern + suffix_fuzz + 1;

  if (prefix_fuzz < 0) {
    if (hunk_old_first() > 1) {
      prefix_fuzz = 0;
    } else {
      if (prefix < last_frozen_line)
        return 0;
      line_no offset = 1 - guess;
      if (offset > ahead)
        return 0;
      if (!match_at(guess, offset, 0, suffix_fuzz))
        return 0;
      running_offset += offset;
      return 1;
    }
  }

  if (suffix_fuzz < 0) {
    line_no target = input_line_count - pattern + 1;
    line_no offset = target - guess;
    if (-offset > capped_back)
      return 0;
    if (!match_at(guess, offset, prefix_fuzz, 0))
      return 0;
    running_offset += offset;
    return target;
  }

  line_no limit = ahead > back ? ahead : back;
  // While d < -ahead the candidate's last line lies past the end of the
  // input, so it cannot match: start beyond those, or a huge stated line
  // number in a short file costs a scan of every distance.
  line_no first = ahead < 0 ? -ahead : 0;
  for (line_no d = first; d <= limit; d++) {
    line_no offset;
    if (d <= ahead && match_at(guess, d, prefix_fuzz, suffix_fuzz))
      offset = d;
    else if (d > 0 && d <= capped_back && match_at(guess, -d, prefix_fuzz, suffix_fuzz))
      offset = -d;
    else
      continue;
    if (debugging(1))
      report("Offset changing from %s to %s\n", decimal(running_offset).text,
             decimal(running_offset + offset).text);
    running_offset += offset;
    return guess + offset;
  }
  return 0;
}

bool match_at(line_no base, line_no offset, line_no prefix_fuzz, line_no suffix_fuzz) {
  line_no last = hunk_old_lines() - suffix_fuzz;
  line_no n = base + offset + prefix_fuzz;
  // Forward and backward candidates keep a Plan B block each.
  int block = offset >= 0 ? 1 : 0;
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
