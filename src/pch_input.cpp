// The patch input and the hunk store. The patch input is one seekable stream
// holding every patch (a pipe is first copied to a temporary file), read a
// line at a time into line_buffer with the per-patch transformations:
// indentation, "- " escapes, '#' comments and trailing CRs. The hunk store
// holds the current hunk in one layout for every format; the readers in
// pch_hunk.cpp fill it and everyone else reads it through the accessors here.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "quote_name.hpp"

// The patch input; never closed explicitly.
std::FILE* patch_stream = nullptr;
// Size of the patch input in bytes (for a copied stream, the bytes copied).
std::int64_t patch_file_size = 0;
// Where the scan for the next patch starts, and the number of that line.
std::int64_t p_base = 0;
line_no p_base_line = 1;
// Number of the patch line read last.
line_no patch_line_number = 0;
// Line transformations of the current patch, set by format detection.
unsigned patch_indent = 0;
int dash_escape_depth = 0;
bool strip_cr_in_patch = false;
// Set while an ed script's inserted text is copied: '#' lines are text then.
bool in_ed_text = false;
// The parsed current hunk.
hunk_store hunk;

namespace {

// Doubles line_buffer. False only when memory is short under Plan A.
bool double_line_buffer() {
  std::size_t bigger = line_buffer_size < 2 ? 8192 : line_buffer_size * 2;
  char* grown = bigger > line_buffer_size ? static_cast<char*>(std::realloc(line_buffer, bigger)) : nullptr;
  if (!grown) {
    if (plan_a_active) return false;
    fatal_out_of_memory();
  }
  line_buffer = grown;
  line_buffer_size = bigger;
  return true;
}

template <typename T>
bool resize_array(T*& array, std::size_t entries) {
  T* resized = static_cast<T*>(std::realloc(array, entries * sizeof *array));
  if (!resized) return false;
  array = resized;
  return true;
}

// End of input while at most indentation was read ends the input quietly;
// later in a line, the partial line is dropped with a notice. A read error is
// fatal either way.
std::size_t end_of_input(bool line_started) {
  if (std::ferror(patch_stream)) fatal_read_error();
  if (line_started) report("patch unexpectedly ends in middle of line\n");
  return 0;
}

// Copies a pipe or terminal to the temporary patch file, so that it can be
// sought in; returns the stream on the copy.
std::FILE* copy_standard_input() {
  int fd = create_temp_file(temp_patch_file, O_RDWR | settings.binary_open_flag, 0);
  std::FILE* copy = fdopen(fd, "w+b");
  if (!copy) fatal_errno("Can't open stream for file %s", quote_name(temp_patch_file.name));
  if (!line_buffer || line_buffer_size == 0) double_line_buffer();
  std::int64_t copied = 0;
  for (;;) {
    ssize_t got = read(STDIN_FILENO, line_buffer, line_buffer_size);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      fatal_read_error();
    }
    if (std::fwrite(line_buffer, 1, static_cast<std::size_t>(got), copy) != static_cast<std::size_t>(got))
      fatal_write_error();
    copied += got;
  }
  if (std::fclose(stdin) != 0) fatal_read_error();
  if (std::fflush(copy) != 0 || fseeko(copy, 0, SEEK_SET) != 0) fatal_write_error();
  patch_file_size = copied;
  return copy;
}

}  // namespace

void open_patch_input(const char* name) {
  struct stat st;
  if (name && *name && std::strcmp(name, "-") != 0) {
    patch_stream = std::fopen(name, settings.binary_open_flag ? "rb" : "r");
    if (!patch_stream) fatal_errno("Can't open patch file %s", quote_name(name));
    if (fstat(fileno(patch_stream), &st) != 0) fatal_errno("fstat");
    p_base = 0;
    patch_file_size = st.st_size;
  } else {
    // The binary setting is always on in the later build, as on the system
    // it was made for, where a terminal cannot deliver binary data.
    if (settings.binary && isatty(STDIN_FILENO)) fatal_error("cannot read binary data from tty on this platform");
    if (fstat(STDIN_FILENO, &st) != 0) fatal_errno("fstat");
    off_t position = S_ISREG(st.st_mode) ? ftello(stdin) : -1;
    if (position >= 0) {
      patch_stream = stdin;
      p_base = position;
      patch_file_size = st.st_size;
    } else {
      patch_stream = copy_standard_input();
      p_base = 0;
    }
  }
  p_base_line = 1;
  ensure_hunk_arrays();
  if (!hunk.p_line || !hunk.p_len || !hunk.p_Char) fatal_out_of_memory();
}

std::size_t read_patch_line(unsigned indent_limit, int escape_depth, bool strip_cr, bool keep_comments) {
  std::FILE* f = patch_stream;
  if (!line_buffer || line_buffer_size < 2) {
    if (!double_line_buffer()) return read_out_of_memory;
  }
  for (;;) {
    // Indentation: blanks and X's count one column, a tab moves to the next
    // multiple of 8 (and may overshoot the limit).
    unsigned column = 0;
    int c = getc_unlocked(f);
    while (c != EOF && column < indent_limit) {
      if (c == ' ' || c == 'X')
        column++;
      else if (c == '\t')
        column = (column / 8 + 1) * 8;
      else
        break;
      c = getc_unlocked(f);
    }
    if (c == EOF) return end_of_input(false);

    std::size_t length = 0;
    // At most escape_depth leading "- " pairs are removed.
    if (c == '-' && escape_depth > 0) {
      int pairs = 0;
      for (;;) {
        int next = getc_unlocked(f);
        if (next != ' ') {
          line_buffer[length++] = '-';
          c = next;
          break;
        }
        pairs++;
        c = getc_unlocked(f);
        if (c != '-' || pairs >= escape_depth) break;
      }
      if (c == EOF) return end_of_input(true);
    }

    // The buffer doubles whenever only one free byte is left, which keeps room for the NUL.
    char* buffer = line_buffer;
    std::size_t size = line_buffer_size;
    for (;;) {
      if (size - length <= 1) {
        if (!double_line_buffer()) return read_out_of_memory;
        buffer = line_buffer;
        size = line_buffer_size;
      }
      buffer[length++] = static_cast<char>(c);
      if (c == '\n') break;
#if defined(__GLIBC__)
      // The rest of the line, as far as the stream holds it already, in one copy.
      if (f->_IO_read_ptr < f->_IO_read_end) {
        const char* from = f->_IO_read_ptr;
        const char* newline = static_cast<const char*>(std::memchr(from, '\n', f->_IO_read_end - from));
        const std::size_t n = (newline ? newline + 1 : f->_IO_read_end) - from;
        while (size - length <= n) {
          if (!double_line_buffer()) return read_out_of_memory;
          buffer = line_buffer;
          size = line_buffer_size;
        }
        std::memcpy(buffer + length, from, n);
        length += n;
        f->_IO_read_ptr += n;
        if (newline) break;
      }
#endif
      c = getc_unlocked(f);
      if (c == EOF) return end_of_input(true);
    }

    patch_line_number++;
    if (buffer[0] == '#' && !keep_comments) continue;
    if (strip_cr && length >= 2 && buffer[length - 2] == '\r') {
      buffer[length - 2] = '\n';
      length--;
    }
    buffer[length] = '\0';
    return length;
  }
}

std::size_t next_patch_line() {
  return read_patch_line(patch_indent, dash_escape_depth, strip_cr_in_patch, in_ed_text);
}

bool skip_no_newline_marker() {
  // An indented patch has its markers indented too; missing one would keep
  // a newline the patch says is absent, or stop the hunk at the marker.
  const std::int64_t start = patch_indent ? ftello(patch_stream) : -1;
  unsigned column = 0;
  int c = getc_unlocked(patch_stream);
  while (column < patch_indent && (c == ' ' || c == 'X' || c == '\t')) {
    column = c == '\t' ? (column / 8 + 1) * 8 : column + 1;
    c = getc_unlocked(patch_stream);
  }
  if (c != '\\') {
    if (start >= 0)
      seek_or_fail(patch_stream, start, SEEK_SET);
    else if (c != EOF)
      ungetc(c, patch_stream);
    return false;
  }
  do
    c = getc_unlocked(patch_stream);
  while (c != '\n' && c != EOF);
  if (c == EOF && std::ferror(patch_stream)) fatal_read_error();
  return true;
}

void report_malformed() {
  fatal_error("malformed patch at line %s: %s", decimal(patch_line_number).text, line_buffer);
}

void reset_hunk_store() {
  hunk.p_old_first = 0;
  hunk.p_new_first = 0;
  hunk.p_ptrn_lines = 0;
  hunk.p_new_lines = 0;
  hunk.p_expected_end = 0;
  hunk.p_end = -1;
  patch_indent = 0;
  strip_cr_in_patch = false;
}

void ensure_hunk_arrays() {
  std::size_t entries = static_cast<std::size_t>(hunk.hunkmax);
  if (!hunk.p_line) hunk.p_line = static_cast<char**>(std::malloc(entries * sizeof *hunk.p_line));
  if (!hunk.p_len) hunk.p_len = static_cast<std::uint32_t*>(std::malloc(entries * sizeof *hunk.p_len));
  if (!hunk.p_Char) hunk.p_Char = static_cast<char*>(std::malloc(entries));
}

bool grow_hunk_store() {
  if (!hunk.p_line || !hunk.p_len || !hunk.p_Char) fatal_error("internal error: hunk store arrays missing");
  line_no old_max = hunk.hunkmax;
  // A capacity whose arrays could not even be addressed fails like a refused allocation.
  bool possible = old_max <= LLONG_MAX / 2 &&
                  static_cast<unsigned long long>(old_max) * 2 <= SIZE_MAX / sizeof(char*);
  std::size_t entries = possible ? static_cast<std::size_t>(old_max) * 2 : 0;
  // In this order; a failed resize leaves that array and the later ones as they were.
  bool ok = possible && resize_array(hunk.p_line, entries) && resize_array(hunk.p_len, entries) &&
            resize_array(hunk.p_Char, entries);
  if (!ok) {
    if (plan_a_active) return false;
    fatal_out_of_memory();
  }
  hunk.hunkmax = old_max * 2;
  return true;
}

bool write_hunk_line(line_no i, std::FILE* stream) {
  std::uint32_t length = hunk.p_len[i];
  if (length == 0) return false;
  const char* text = hunk.p_line[i];
  if (std::fwrite(text, 1, length, stream) != length) fatal_write_error();
  return text[length - 1] == '\n';
}

char pch_char(line_no i) { return i >= 0 && i < hunk.hunkmax ? hunk.p_Char[i] : '\0'; }

line_no hunk_old_first() { return hunk.p_old_first; }
line_no hunk_old_lines() { return hunk.p_ptrn_lines; }
line_no hunk_new_first() { return hunk.p_new_first; }
line_no hunk_new_lines() { return hunk.p_new_lines; }
line_no hunk_last_index() { return hunk.p_end; }
line_no hunk_prefix_context() { return hunk.p_prefix_context; }
line_no hunk_suffix_context() { return hunk.p_suffix_context; }
const char* hunk_line_text(line_no i) { return hunk.p_line[i]; }
std::size_t hunk_line_length(line_no i) { return hunk.p_len[i]; }
line_no hunk_start_line() { return hunk.p_hunk_start; }
const char* hunk_function() { return hunk.hunk_function_text; }
