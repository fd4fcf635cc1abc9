// The hunk parser: reads the next hunk of the current patch (normal, unified,
// or old- or new-style context) into the hunk store, in the one layout every
// consumer reads: old header '*' at 0, old lines, separator '=', new lines,
// sentinel '^'. Context hunks may omit a side, which is then filled by
// sharing the other side's context texts (the borrowed range), and may have
// lost leading blanks or trailing blank lines in transit.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"

namespace {

// The hunk's read position and number, and the 0 result: the line just read
// does not start a hunk, so the next patch starts with it.
int no_hunk_here(std::int64_t line_start) {
  p_base = line_start;
  p_base_line = patch_line_number;
  return 0;
}

std::int64_t patch_position() { return patch_tell(); }

// A block of size bytes starting with a copy of the length bytes at from.
// When memory is short under Plan A, none: the caller gives up, and the file
// is tried again with the input not held in memory.
char* copy_unless_short(const char* from, std::size_t length, std::size_t size) {
  char* copy = static_cast<char*>(std::malloc(size));
  if (!copy) {
    if (plan_a_active) return nullptr;
    fatal_out_of_memory();
  }
  std::memcpy(copy, from, length);
  return copy;
}

// Stores a copy of text at index i; false when memory is short under Plan A.
// A text of length 0 is stored as none.
bool store_text(line_no i, const char* text, std::size_t length, char kind) {
  // Stored lengths are 32-bit; a longer line must not be cut short silently.
  if (length > UINT32_MAX) fatal_error("line %s of patch is too long", decimal(patch_line_number).text);
  char* copy = nullptr;
  if (length != 0 && !(copy = copy_unless_short(text, length, length))) return false;
  hunk.p_line[i] = copy;
  hunk.p_len[i] = static_cast<std::uint32_t>(length);
  hunk.p_Char[i] = kind;
  return true;
}

// Stores a header built from a range, "*** 5,7 ****\n" or "--- 5,7\n".
// Put together by hand, at a fraction of the cost of formatting it.
bool store_range_header(line_no i, const char* before, const char* after, line_no first, line_no last, char kind) {
  char text[2 * number_buffer_size + 16];
  std::size_t length = 0;
  const decimal from(first), to(last);
  for (const char* part : {before, from.text, ",", to.text, after}) {
    const std::size_t n = std::strlen(part);
    std::memcpy(text + length, part, n);
    length += n;
  }
  return store_text(i, text, length, kind);
}

// Text after the marker of a hunk line, from the blank up to the newline.
bool save_function_text(const char* from) {
  std::size_t length = std::strcspn(from, "\n");
  char* text = copy_unless_short(from, length, length + 1);
  if (!text) return false;
  text[length] = '\0';
  hunk.hunk_function_text = text;
  return true;
}

// Grows the store until index `needed` + 1 fits. False under Plan A when it cannot.
// A range line may claim billions of lines; a hunk that large cannot be
// complete when the rest of the patch is shorter (every stored line takes a
// byte at least, a context line is stored twice), so memory for it is never
// sought.
bool make_room(line_no needed) {
  // needed may be the largest line number there is: never compute needed + 1.
  if (needed < hunk.hunkmax - 1) return true;
  const std::int64_t position = patch_tell();
  if (needed / 2 > patch_file_size - position + 8)
    fatal_error("unexpected end of file in patch");
  while (needed >= hunk.hunkmax - 1)
    if (!grow_hunk_store()) return false;
  return true;
}

// Sums of line numbers and counts: a result beyond the 64-bit range means
// the range line is nonsense.
line_no checked_sum(line_no a, line_no b) {
  line_no sum;
  if (__builtin_add_overflow(a, b, &sum)) report_malformed();
  return sum;
}

// Lines in first..last; a range running backwards is malformed.
line_no range_count(line_no first, line_no last) {
  line_no count = checked_sum(last - first, 1);
  if (count < 0) report_malformed();
  return count;
}

void dump_hunk() {
  for (line_no i = 0; i <= hunk.p_end + 1; i++) {
    char kind = hunk.p_Char[i];
    std::fprintf(stderr, "%s %c", decimal(i).text, kind);
    if (kind == '*')
      std::fprintf(stderr, " %s,%s\n", decimal(hunk.p_old_first).text, decimal(hunk.p_ptrn_lines).text);
    else if (kind == '=')
      std::fprintf(stderr, " %s,%s\n", decimal(hunk.p_new_first).text, decimal(hunk.p_new_lines).text);
    else if (kind == '^')
      std::fputc('\n', stderr);
    else {
      std::fputs(" |", stderr);
      if (hunk.p_len[i]) std::fwrite(hunk.p_line[i], 1, hunk.p_len[i], stderr);
    }
  }
  std::fflush(stderr);
}

// ---- normal diffs: "5,7c5,8", "< old", "---", "> new"

// A line inside a normal hunk: the input must not end there.
std::size_t next_normal_line() {
  std::size_t length = next_patch_line();
  if (length == 0) fatal_error("unexpected end of file in patch at line %s", decimal(patch_line_number).text);
  return length;
}

// Stores the '<' (old) or '>' (new) lines at indices first..last; false when
// memory is short under Plan A.
bool read_normal_side(line_no first, line_no last, char marker) {
  for (line_no i = first; i <= last; i++) {
    std::size_t length = next_normal_line();
    if (length == read_out_of_memory) return false;
    if (line_buffer[0] != marker || (line_buffer[1] != ' ' && line_buffer[1] != '\t'))
      fatal_error(marker == '<' ? "`<' expected at line %s of patch" : "`>' expected at line %s of patch",
                  decimal(patch_line_number).text);
    length -= 2;
    if (i == last && skip_no_newline_marker() && length > 0) length--;
    if (!store_text(i, line_buffer + 2, length, marker == '<' ? '-' : '+')) return false;
    hunk.p_end = i;
  }
  return true;
}

int read_normal_hunk() {
  hunk_store& h = hunk;
  h.p_prefix_context = h.p_suffix_context = 0;
  std::int64_t line_start = patch_position();
  std::size_t length = next_patch_line();
  if (length == read_out_of_memory) return -1;
  if (length == 0 || !is_digit(line_buffer[0])) return no_hunk_here(line_start);

  const char* s = line_buffer;
  line_no old_first = parse_line_number(&s);
  line_no old_lines;
  if (*s == ',') {
    s++;
    old_lines = range_count(old_first, parse_line_number(&s));
  } else {
    old_lines = *s == 'a' ? 0 : 1;
  }
  char command = *s;
  if (*s) s++;
  if (command == 'a') old_first = checked_sum(old_first, 1);  // the text goes after that line

  line_no new_first = parse_line_number(&s);
  line_no new_last = new_first;
  if (*s == ',') {
    s++;
    new_last = parse_line_number(&s);
  }
  if (command == 'd') new_first = checked_sum(new_first, 1);
  line_no new_lines = range_count(new_first, new_last);

  h.p_old_first = old_first;
  h.p_ptrn_lines = old_lines;
  h.p_new_first = new_first;
  h.p_new_lines = new_lines;
  line_no end = checked_sum(checked_sum(old_lines, new_lines), 1);
  if (!make_room(end)) return -1;
  if (!store_range_header(0, "*** ", "\n", old_first, old_first + (old_lines - 1), '*')) return -1;
  h.p_end = 0;

  if (!read_normal_side(1, old_lines, '<')) return -1;

  if (command == 'c') {
    length = next_normal_line();
    if (length == read_out_of_memory) return -1;
    if (line_buffer[0] != '-') fatal_error("`---' expected at line %s of patch", decimal(patch_line_number).text);
  }

  if (!store_range_header(old_lines + 1, "--- ", "\n", new_first, new_first + (new_lines - 1), '=')) return -1;
  h.p_end = old_lines + 1;

  if (!read_normal_side(old_lines + 2, end, '>')) return -1;
  return 1;
}

// ---- unified diffs: "@@ -5,7 +5,8 @@ function", then ' ', '-', '+' lines

int read_unified_hunk() {
  hunk_store& h = hunk;
  std::int64_t line_start = patch_position();
  std::size_t length = next_patch_line();
  if (length == read_out_of_memory) return -1;
  if (length < 5 || std::strncmp(line_buffer, "@@ -", 4) != 0) return no_hunk_here(line_start);

  const char* s = line_buffer + 4;
  line_no old_first = parse_line_number(&s);
  line_no old_lines = 1;
  if (*s == ',') {
    s++;
    old_lines = parse_line_number(&s);
  }
  if (*s == ' ') s++;
  if (*s != '+') report_malformed();
  s++;
  line_no new_first = parse_line_number(&s);
  line_no new_lines = 1;
  if (*s == ',') {
    s++;
    new_lines = parse_line_number(&s);
  }
  if (*s == ' ') s++;
  if (*s != '@') report_malformed();
  if (s[1] == '@' && s[2] == ' ' && !save_function_text(s + 2)) return -1;

  // A zero count names the line before the change.
  if (old_lines == 0) old_first = checked_sum(old_first, 1);
  if (new_lines == 0) new_first = checked_sum(new_first, 1);
  h.p_old_first = old_first;
  h.p_ptrn_lines = old_lines;
  h.p_new_first = new_first;
  h.p_new_lines = new_lines;
  line_no end = checked_sum(checked_sum(old_lines, new_lines), 1);
  // The last line numbers must exist too.
  checked_sum(old_first, old_lines - 1);
  checked_sum(new_first, new_lines - 1);
  h.p_expected_end = end;
  if (!make_room(end)) return -1;

  if (!store_range_header(0, "*** ", " ****\n", old_first, old_first + (old_lines - 1), '*')) return -1;
  h.p_end = 0;
  line_no separator = old_lines + 1;
  if (!store_range_header(separator, "--- ", " ----\n", new_first, new_first + (new_lines - 1), '=')) return -1;

  line_no old_index = 1;
  line_no new_index = separator + 1;
  // Out of memory: keep only what is stored on the old side.
  auto give_up = [&] {
    for (line_no i = separator; i < new_index; i++) {
      std::free(h.p_line[i]);
      h.p_line[i] = nullptr;
    }
    h.p_end = old_index - 1;
    return -1;
  };
  h.p_end = end;
  h.p_prefix_context = -1;
  h.p_hunk_start = patch_line_number + 1;
  line_no context_run = 0;

  while (old_index <= old_lines || new_index <= end) {
    length = next_patch_line();
    if (length == read_out_of_memory) return give_up();
    if (length == 0) {
      // A mailer may have chopped blank context lines off the end.
      if (end - new_index > 2) fatal_error("unexpected end of file in patch");
      std::memcpy(line_buffer, " \n", 3);
      length = 2;
    }
    char kind = line_buffer[0];
    const char* text = line_buffer + 1;
    std::size_t text_length = length - 1;
    if (kind == '\t' || kind == '\n') {  // a context line whose blank was lost
      text = line_buffer;
      text_length = length;
      kind = ' ';
    }
    switch (kind) {
      case ' ':
      case '=': {
        if (old_index > old_lines || new_index > end) report_malformed();
        context_run++;
        std::size_t old_length = text_length;
        std::size_t new_length = text_length;
        if (old_index == old_lines && skip_no_newline_marker()) {
          if (old_length) old_length--;
          if (new_length) new_length--;
        } else if (new_index == end && skip_no_newline_marker()) {
          if (new_length) new_length--;
        }
        if (!store_text(old_index, text, old_length, ' ')) return give_up();
        old_index++;
        if (!store_text(new_index, text, new_length, ' ')) {
          old_index--;
          std::free(h.p_line[old_index]);
          h.p_line[old_index] = nullptr;
          return give_up();
        }
        new_index++;
        break;
      }
      case '-':
        if (old_index > old_lines) report_malformed();
        if (old_index == old_lines && skip_no_newline_marker() && text_length) text_length--;
        if (!store_text(old_index, text, text_length, '-')) return give_up();
        old_index++;
        break;
      case '+':
        if (new_index > end) report_malformed();
        if (new_index == end && skip_no_newline_marker() && text_length) text_length--;
        if (!store_text(new_index, text, text_length, '+')) return give_up();
        new_index++;
        break;
      default:
        report_malformed();
    }
    if (kind == '-' || kind == '+') {
      if (h.p_prefix_context == -1) h.p_prefix_context = context_run;
      context_run = 0;
    }
  }
  if (h.p_prefix_context == -1) report_malformed();  // nothing changes
  h.p_suffix_context = context_run;
  return 1;
}

// ---- context diffs: "***************", "*** 5,7 ****", old lines,
// "--- 5,8 ----", new lines; either side may be omitted

struct context_reader {
  line_no repl_beginning = 0;  // index of the separator; 0 until seen
  line_no fill_count = 0;      // lines of an omitted side to borrow
  line_no fillsrc = 0;
  line_no filldst = 0;
  line_no context_run = 0;
  line_no old_context_count = 0;
  line_no new_context_count = 0;
  line_no old_prefix = -1;
  line_no new_prefix = -1;
  line_no old_suffix = -1;
  line_no context_before_separator = 0;
  std::int64_t new_side_offset = 0;
  line_no new_side_line = 0;
  bool new_side_may_be_omitted = true;
  bool old_side_omitted = false;
  bool context_seen = false;
  bool eaten_blanks_seen = false;
};

// True when the line just read shows that the new side was left out: it
// belongs to what follows the hunk.
bool new_side_omitted_here(const context_reader& r) { return r.repl_beginning != 0 && r.new_side_may_be_omitted; }

// The "\ No newline" marker may follow the last line of either side.
bool at_side_end(const context_reader& r) {
  return r.repl_beginning ? hunk.p_end == hunk.p_expected_end : hunk.p_end == hunk.p_ptrn_lines;
}

[[noreturn]] void mangled_replacement() {
  fatal_error("replacement text or line numbers mangled in hunk at line %s", decimal(hunk.p_hunk_start).text);
}

void fill_omitted_side(context_reader& r) {
  hunk_store& h = hunk;
  h.borrowed_first = r.filldst;
  h.borrowed_last = r.filldst + r.fill_count - 1;
  auto in_source = [&] { return r.fillsrc <= h.p_end && r.fillsrc != r.repl_beginning; };
  for (line_no n = 0; n < r.fill_count; n++) {
    while (in_source() && h.p_Char[r.fillsrc] != ' ') r.fillsrc++;
    if (!in_source()) mangled_replacement();
    h.p_line[r.filldst] = h.p_line[r.fillsrc];
    h.p_len[r.filldst] = h.p_len[r.fillsrc];
    h.p_Char[r.filldst] = h.p_Char[r.fillsrc];
    r.fillsrc++;
    r.filldst++;
  }
  // Context left over on the source side would be missing from the other.
  for (; in_source(); r.fillsrc++)
    if (h.p_Char[r.fillsrc] == ' ') mangled_replacement();
  if (debugging(0x40))
    report("fillsrc %s, filldst %s, rb %s, e+1 %s\n", decimal(r.fillsrc).text, decimal(r.filldst).text,
           decimal(r.repl_beginning).text, decimal(h.p_end + 1).text);
}

int read_context_hunk(int kind) {
  hunk_store& h = hunk;
  std::int64_t line_start = patch_position();
  std::size_t length = next_patch_line();
  if (length == read_out_of_memory) return -1;
  if (length < 9 || std::strncmp(line_buffer, "********", 8) != 0) return no_hunk_here(line_start);
  const char* stars_end = line_buffer;
  while (*stars_end == '*') stars_end++;
  if (*stars_end == ' ' && !save_function_text(stars_end)) return -1;
  h.p_hunk_start = patch_line_number + 1;
  h.p_end = -1;

  context_reader r;
  bool omitted = false;  // the new side turned out to be omitted

  while (h.p_end < h.p_expected_end) {
    length = next_patch_line();
    if (length == read_out_of_memory) return -1;
    if (length == 0) {
      if (new_side_omitted_here(r)) {
        omitted = true;
        break;
      }
      // A mailer may have chopped blank context lines off the end.
      if (h.p_expected_end - h.p_end > 3) fatal_error("unexpected end of file in patch");
      std::memcpy(line_buffer, "  \n", 4);
      length = 3;
    }
    h.p_end++;
    if (h.p_end == h.hunkmax)
      fatal_error("unterminated hunk starting at line %s; giving up at line %s: %s", decimal(h.p_hunk_start).text,
                  decimal(patch_line_number).text, line_buffer);
    line_no at = h.p_end;
    char first = line_buffer[0];
    h.p_Char[at] = first;
    h.p_line[at] = nullptr;
    h.p_len[at] = 0;
    // Only the old range line can open the hunk text.
    if (at == 0 && first != '*') report_malformed();

    const char* text = nullptr;
    std::size_t text_length = 0;
    // The text of a ' ', '-', '+' or '!' line, or null when the line ends the hunk.
    auto body_text = [&]() -> bool {
      char second = line_buffer[1];
      if (second == '\n') {
        if (!settings.ignore_whitespace && new_side_omitted_here(r)) return false;
        text = line_buffer + 1;
        text_length = 1;
      } else if (second == ' ' || second == '\t') {
        text = line_buffer + 2;
        text_length = length - 2;
      } else {
        if (new_side_omitted_here(r)) return false;
        text = line_buffer + 1;
        text_length = length - 1;
      }
      return true;
    };
    // A line that cannot be stored leaves its entry empty, so p_end steps back.
    auto store_here = [&](const char* line, std::size_t line_length, char line_kind) {
      if (store_text(at, line, line_length, line_kind)) return true;
      h.p_end--;
      return false;
    };
    auto marker_test = [&] {
      if (text_length > 1 && at_side_end(r) && skip_no_newline_marker()) text_length--;
    };

    if (first == '*') {
      if (std::strncmp(line_buffer, "********", 8) == 0) {
        if (new_side_omitted_here(r)) {
          omitted = true;
          break;
        }
        fatal_error("unexpected end of hunk at line %s", decimal(patch_line_number).text);
      }
      if (at != 0) {
        if (new_side_omitted_here(r)) {
          omitted = true;
          break;
        }
        fatal_error("unexpected `***' at line %s: %s", decimal(patch_line_number).text, line_buffer);
      }
      // The old range line.
      if (!store_here(line_buffer, length, '*')) return -1;
      const char* s = line_buffer;
      while (*s && !is_digit(*s)) s++;
      if (std::strncmp(s, "0,0", 3) == 0) s += 2;  // an empty range reads "0"
      line_no old_first = parse_line_number(&s);
      line_no old_lines;
      if (*s == ',') {
        while (*s && !is_digit(*s)) s++;
        old_lines = range_count(old_first, parse_line_number(&s));
      } else if (old_first == 0) {
        old_lines = 0;
        old_first = 1;
      } else {
        old_lines = 1;
      }
      h.p_old_first = old_first;
      h.p_ptrn_lines = old_lines;
      if (!make_room(checked_sum(old_lines, 6))) return -1;
      h.p_expected_end = h.hunkmax;
      r.context_run = 0;
    } else if (first == '-' && line_buffer[1] == '-') {
      // The separator.
      if (r.old_prefix == -1) r.old_prefix = r.context_run;
      if (!r.repl_beginning &&
          (at == h.p_ptrn_lines + 1 || (at == h.p_ptrn_lines + 2 && h.p_Char[at - 1] == '\n'))) {
        r.repl_beginning = at;
        r.old_suffix = r.context_run;
      } else if (at == 1) {
        // The old side was left out; it is borrowed from the new side's context.
        r.old_side_omitted = true;
        r.old_suffix = -1;
        r.fill_count = h.p_ptrn_lines;
        r.repl_beginning = h.p_end = at = h.p_ptrn_lines + 1;
        r.fillsrc = h.p_ptrn_lines + 2;
        r.filldst = 1;
        r.old_prefix = -1;
        for (line_no i = 1; i < at; i++) {
          h.p_line[i] = nullptr;
          h.p_len[i] = 0;
        }
      } else if (r.repl_beginning) {
        if (r.new_side_may_be_omitted) {
          // This separator belongs to the next hunk.
          r.old_suffix = r.context_run;
          omitted = true;
          break;
        }
        fatal_error("duplicate `---' at line %s; check line numbers at line %s", decimal(patch_line_number).text,
                    decimal(h.p_hunk_start + r.repl_beginning).text);
      } else {
        fatal_error("%s `---' at line %s; check line numbers at line %s",
                    at <= h.p_ptrn_lines ? "Premature" : "Overdue", decimal(patch_line_number).text,
                    decimal(h.p_hunk_start).text);
      }
      r.new_side_offset = patch_position();
      r.new_side_line = patch_line_number;
      if (!store_here(line_buffer, length, '=')) return -1;
      const char* s = line_buffer;
      while (*s && !is_digit(*s)) s++;
      line_no new_first = parse_line_number(&s);
      line_no new_lines;
      if (*s == ',') {
        while (*s && !is_digit(*s)) s++;
        if (!*s) report_malformed();
        new_lines = range_count(new_first, parse_line_number(&s));
      } else if (new_first == 0) {
        new_lines = 0;
        new_first = 1;
      } else {
        new_lines = 1;
      }
      h.p_new_first = new_first;
      h.p_new_lines = new_lines;
      h.p_expected_end = checked_sum(at, new_lines);
      if (!make_room(h.p_expected_end)) return -1;
      // An old-style hunk that only deletes leaves out the new side; past
      // this point whether it did is known only from what follows. The one-line
      // case uses this hunk's own prefix (the stored value is the previous
      // hunk's). A hunk already borrowing its old side keeps its new side.
      if (!(new_lines == r.old_context_count || (new_lines == 1 && r.context_run == 0 && r.old_prefix == 0)) ||
          r.old_side_omitted)
        r.new_side_may_be_omitted = false;
      r.context_before_separator = r.context_run;
      r.context_run = 0;
    } else if (first == '-' || first == '+' || first == '!') {
      if (first != '-') r.new_side_may_be_omitted = false;
      if (!body_text()) {
        omitted = true;
        break;
      }
      line_no& prefix = r.repl_beginning ? r.new_prefix : r.old_prefix;
      if (prefix == -1) prefix = r.context_run;
      marker_test();
      if (!store_here(text, text_length, first)) return -1;
      r.context_run = 0;
    } else if (first == ' ') {
      if (!body_text()) {
        omitted = true;
        break;
      }
      r.context_run++;
      (r.repl_beginning ? r.new_context_count : r.old_context_count)++;
      marker_test();
      if (!store_here(text, text_length, ' ')) return -1;
      r.context_seen = true;
    } else if (first == '\t' || first == '\n') {
      // A context line whose leading blanks were lost in transit.
      if (first == '\t') {
        text = line_buffer + 1;
        text_length = length - 1;
      } else {
        text = line_buffer;
        text_length = 1;
      }
      if (new_side_omitted_here(r) && (!r.eaten_blanks_seen || kind == DIFF_NEW_CONTEXT)) {
        omitted = true;
        break;
      }
      marker_test();
      if (!store_here(text, text_length, first)) return -1;
      // Right before the separator it may be a blank line of the diff itself.
      if (at != h.p_ptrn_lines + 1) {
        r.eaten_blanks_seen |= r.repl_beginning != 0;
        r.context_run++;
        (r.repl_beginning ? r.new_context_count : r.old_context_count)++;
        h.p_Char[at] = ' ';
        r.context_seen = true;
      }
    } else {
      if (new_side_omitted_here(r)) {
        omitted = true;
        break;
      }
      report_malformed();
    }
  }

  if (h.p_end >= 0 && !r.repl_beginning)
    fatal_error("no `---' found in patch at line %s", decimal(h.p_hunk_start).text);

  if (omitted) {
    // Read what followed the separator again, as the start of the next hunk.
    patch_line_number = r.new_side_line;
    for (line_no i = h.p_end; i > r.repl_beginning; i--) {
      std::free(h.p_line[i]);
      h.p_line[i] = nullptr;
    }
    patch_seek(r.new_side_offset);
    r.filldst = r.repl_beginning + 1;
    h.p_end = h.p_expected_end;
    r.fill_count = h.p_new_lines;
    r.context_run = r.context_before_separator;
    r.fillsrc = 1;
    if (r.fill_count == 1 && !r.context_seen) {
      // diff -C0 writes a pure deletion as "--- 4 ----" with no new lines:
      // one line to borrow and nothing to borrow it from. The new side is
      // empty, after line 4.
      h.p_end = r.repl_beginning;
      h.p_new_lines = 0;
      h.p_new_first = checked_sum(h.p_new_first, 1);
      r.fill_count = 0;
    }
  } else {
    if (r.old_context_count != r.new_context_count && !r.old_side_omitted)
      fatal_error("context mangled in hunk at line %s", decimal(h.p_hunk_start).text);
    if (r.fill_count == 1 && !r.context_seen) {
      // A one-line "replacement" with nothing to borrow is an insertion.
      for (line_no i = r.filldst; i < h.p_end; i++) {
        h.p_line[i] = h.p_line[i + 1];
        h.p_len[i] = h.p_len[i + 1];
        h.p_Char[i] = h.p_Char[i + 1];
      }
      h.p_ptrn_lines = 0;
      h.p_old_first = checked_sum(h.p_old_first, 1);
      h.p_end--;
      r.fill_count = 0;
    }
  }

  if (r.old_prefix == -1 && r.new_prefix == -1)  // a borrowed side with nothing changed
    fatal_error("context mangled in hunk at line %s", decimal(h.p_hunk_start).text);
  if (r.old_prefix == -1)
    h.p_prefix_context = r.new_prefix;
  else if (r.new_prefix == -1)
    h.p_prefix_context = r.old_prefix;
  else
    h.p_prefix_context = r.old_prefix < r.new_prefix ? r.old_prefix : r.new_prefix;
  h.p_suffix_context = r.old_suffix != -1 && r.old_suffix < r.context_run ? r.old_suffix : r.context_run;

  if (kind == DIFF_CONTEXT &&
      (r.fill_count != 0 ||
       (h.p_old_first > 1 && h.p_prefix_context + h.p_suffix_context < r.old_context_count))) {
    if (verbose())
      report("%s\n%s\n%s\n", "(Fascinating -- this is really a new-style context diff but without",
             "the telltale extra asterisks on the *** line that usually indicate", "the new style...)");
    patch_kind = DIFF_NEW_CONTEXT;
  }

  if (r.fill_count != 0) fill_omitted_side(r);
  return 1;
}

}  // namespace

line_no parse_line_number(const char** text) {
  const char* s = *text;
  if (!is_digit(*s))
    fatal_error("missing line number at line %s: %s", decimal(patch_line_number).text, line_buffer);
  const char* digits = s;
  line_no value = 0;
  bool overflow = false;
  for (; is_digit(*s); s++)
    if (!overflow) overflow = __builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, *s - '0', &value);
  if (overflow)
    fatal_error("line number %.*s is too large at line %s: %s", static_cast<int>(s - digits), digits,
                decimal(patch_line_number).text, line_buffer);
  *text = s;
  return value;
}

void free_hunk_lines() {
  for (line_no i = hunk.p_end; i >= 0; i--) {
    if (i == hunk.borrowed_last) {
      i = hunk.borrowed_first;  // the loop steps to borrowed_first - 1
      continue;
    }
    std::free(hunk.p_line[i]);
    hunk.p_line[i] = nullptr;
  }
  hunk.p_end = -1;
  hunk.borrowed_first = hunk.borrowed_last = -1;
  std::free(hunk.hunk_function_text);
  hunk.hunk_function_text = nullptr;
}

void reset_hunk_store() {
  free_hunk_lines();  // a hunk read ahead by the format detection, too
  hunk.p_old_first = 0;
  hunk.p_new_first = 0;
  hunk.p_ptrn_lines = 0;
  hunk.p_new_lines = 0;
  hunk.p_expected_end = 0;
  patch_indent = 0;
  strip_cr_in_patch = false;
}

int read_hunk(int kind, bool reverse) {
  free_hunk_lines();
  hunk.p_expected_end = hunk.hunkmax;

  int result;
  if (kind == DIFF_CONTEXT || kind == DIFF_NEW_CONTEXT)
    result = read_context_hunk(kind);
  else if (kind == DIFF_UNIFIED)
    result = read_unified_hunk();
  else
    result = read_normal_hunk();
  if (result <= 0) return result;

  if (reverse && !reverse_hunk()) report("Not enough memory to swap next hunk!\n");
  hunk.p_Char[hunk.p_end + 1] = '^';
  if (debugging(2)) dump_hunk();
  return 1;
}
