// Writing located hunks to the output: the patched file is produced as one
// forward stream, copying input lines up to each hunk, writing the hunk's new
// text (or, under -D, both versions between #ifdef directives), skipping the
// input lines it removes. The driver calls this once per located hunk and
// once at the end of each file; the merger shares copy_input_through.
#include <cstdio>

#include "alloc_errors_numbers.hpp"
#include "descriptor_stream.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"

namespace {

// Where the -D output currently stands; local to one hunk.
enum ifdef_state { NO_CONDITIONAL, IN_OLD_BRANCH, IN_NEW_BRANCH, IN_ELSE_BRANCH };

void check_stream(std::FILE* stream) {
  if (ferror_unlocked(stream)) fatal_stream_error(stream);
}

void put_newline(output_state& out) {
  if (putc_unlocked('\n', out.output_stream) == EOF) fatal_stream_error(out.output_stream);
  out.after_newline = true;
}

void put_text(std::FILE* stream, const char* text) {
  while (*text)
    if (putc_unlocked(*text++, stream) == EOF) fatal_stream_error(stream);
}

// A directive always stands on a line of its own: its leading newline ends
// an unterminated line and is left out otherwise.
void write_directive(output_state& out, const char* directive, const char* name) {
  std::FILE* stream = out.output_stream;
  if (!out.after_newline) put_newline(out);
  put_text(stream, directive);
  if (name) {
    put_text(stream, " ");
    put_text(stream, name);
  }
  put_newline(out);
  check_stream(stream);
}

// Writes stored line i. A line that lacked its newline is terminated first
// when anything follows it, so no two lines are ever glued together.
void write_stored_line(output_state& out, line_no i) {
  if (hunk_line_length(i) == 0) return;
  if (!out.after_newline) put_newline(out);
  out.after_newline = write_hunk_line(i, out.output_stream);
  out.nothing_written = false;
}

// The conditional the -D output stands in, and whether its #else branch
// holds old text (after #ifdef) or new text (after #ifndef).
struct conditional {
  ifdef_state state = NO_CONDITIONAL;
  bool else_holds_old = false;
};

void close_conditional(output_state& out, conditional& c) {
  if (c.state != NO_CONDITIONAL) {
    write_directive(out, "#endif", nullptr);
    c.state = NO_CONDITIONAL;
  }
}

// Makes the output stand where deleted text belongs: a deletion right after
// an addition shares its conditional through #else.
void enter_old_text(output_state& out, conditional& c, const char* name) {
  if (c.state == IN_OLD_BRANCH || (c.state == IN_ELSE_BRANCH && c.else_holds_old)) return;
  if (c.state == IN_NEW_BRANCH) {
    write_directive(out, "#else", nullptr);
    c.state = IN_ELSE_BRANCH;
    c.else_holds_old = true;
    return;
  }
  close_conditional(out, c);
  write_directive(out, "#ifndef", name);
  c.state = IN_OLD_BRANCH;
}

// The same for added text.
void enter_new_text(output_state& out, conditional& c, const char* name) {
  if (c.state == IN_NEW_BRANCH || (c.state == IN_ELSE_BRANCH && !c.else_holds_old)) return;
  if (c.state == IN_OLD_BRANCH) {
    write_directive(out, "#else", nullptr);
    c.state = IN_ELSE_BRANCH;
    c.else_holds_old = false;
    return;
  }
  close_conditional(out, c);
  write_directive(out, "#ifdef", name);
  c.state = IN_NEW_BRANCH;
}

// Copies input text to the output, ending an unterminated previous line first.
void write_input_text(output_state& out, const char* text, std::size_t length) {
  if (!out.after_newline && putc_unlocked('\n', out.output_stream) == EOF) fatal_stream_error(out.output_stream);
  if (fwrite_unlocked(text, 1, length, out.output_stream) != length) fatal_stream_error(out.output_stream);
  out.after_newline = text[length - 1] == '\n';
  out.nothing_written = false;
}

// Under -D the old branch holds the file's own text of a deleted or changed
// line: with -l the patch's text may differ from it in blanks.
void write_old_line(output_state& out) {
  std::size_t length;
  const char* text = input_line(last_frozen_line + 1, 0, &length);
  if (length != 0) write_input_text(out, text, length);
}

}  // namespace

bool copy_input_through(output_state& out, line_no line) {
  if (last_frozen_line > line) {
    report("misordered hunks! output would be garbled\n");
    return false;
  }
  // In memory the lines are contiguous and none is empty; only the first may
  // need the previous line ended, and only the last may lack its newline.
  std::size_t run_length;
  if (const char* run = input_line_run(last_frozen_line + 1, line, &run_length)) {
    write_input_text(out, run, run_length);
    last_frozen_line = line;
    return true;
  }
  // Lines past the end of the input are empty: a merge placed beyond the
  // end must not walk them one by one.
  const line_no last = line < input_line_count ? line : input_line_count;
  for (line_no n = last_frozen_line + 1; n <= last;) {
    std::size_t length;
    line_no through;
    const char* text = input_lines_from(n, last, 0, &through, &length);  // a block's lines at a time
    if (length != 0) write_input_text(out, text, length);
    n = through + 1;
  }
  last_frozen_line = line;
  return true;
}

bool apply_hunk_to_output(output_state& out, line_no where) {
  line_no old = 1;
  const line_no last_old = hunk_old_lines();
  const line_no end = hunk_last_index();
  line_no new_index = last_old + 1;
  while (new_index <= end && (pch_char(new_index) == '=' || pch_char(new_index) == '\n')) new_index++;
  const char* name = settings.ifdef;
  conditional cond;
  // The input lines before the one on which old line k stands.
  auto copy_before = [&](line_no k) { return copy_input_through(out, where + k - 2); };

  while (old <= last_old) {
    char old_kind = pch_char(old);
    if (old_kind == '-') {
      if (!copy_before(old)) return false;
      if (name) {
        enter_old_text(out, cond, name);
        write_old_line(out);
      }
      last_frozen_line++;
      old++;
      continue;
    }
    if (new_index > end) break;
    char new_kind = pch_char(new_index);
    if (new_kind == '+') {
      if (!copy_before(old)) return false;
      if (name) enter_new_text(out, cond, name);
      write_stored_line(out, new_index);
      new_index++;
      continue;
    }
    if (old_kind != new_kind) report_out_of_sync(old, new_index);
    if (old_kind == '!') {
      if (!copy_before(old)) return false;
      if (name) {
        close_conditional(out, cond);
        enter_old_text(out, cond, name);
      }
      for (; old <= last_old && pch_char(old) == '!'; old++) {
        if (name) write_old_line(out);
        last_frozen_line++;
      }
      if (name) enter_new_text(out, cond, name);
      for (; new_index <= end && pch_char(new_index) == '!'; new_index++) write_stored_line(out, new_index);
      out.nothing_written = false;
      continue;
    }
    // Context: copied from the input later, so a fuzzy match keeps the
    // file's own text.
    old++;
    new_index++;
    if (name) close_conditional(out, cond);
  }

  // Additions after the last old line.
  if (new_index <= end && pch_char(new_index) == '+') {
    if (!copy_before(old)) return false;
    if (name) enter_new_text(out, cond, name);
    for (; new_index <= end && pch_char(new_index) == '+'; new_index++) write_stored_line(out, new_index);
  }
  if (name) close_conditional(out, cond);
  output_shift += hunk_new_lines() - hunk_old_lines();
  return true;
}

void report_out_of_sync(line_no old_index, line_no new_index) {
  if (debugging(1)) report("oldchar = '%c', newchar = '%c'\n", pch_char(old_index), pch_char(new_index));
  fatal_error("Out-of-sync patch, lines %s,%s -- mangled text or line numbers, maybe?",
              decimal(hunk_start_line() + old_index).text, decimal(hunk_start_line() + new_index).text);
}
