// The patch input and the hunk store. The patch input is one seekable file
// holding every patch (a pipe is first copied to a temporary file), read in
// large pieces into a buffer of its own and a line at a time from there into
// line_buffer with the per-patch transformations:
// indentation, "- " escapes, '#' comments and trailing CRs. The hunk store
// holds the current hunk in one layout for every format; the readers in
// pch_hunk.cpp fill it and everyone else reads it through the accessors here.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alloc_errors_numbers.hpp"
#include "descriptor_stream.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "quote_name.hpp"

namespace {
// The patch input: its descriptor and the piece of it in the buffer. Bytes
// [start, start + filled) of the input are at data[0..filled); reading is at
// data[at].
struct patch_input {
  int fd = -1;
  char* data = nullptr;
  std::size_t capacity = 0;
  std::int64_t start = 0;
  std::size_t filled = 0;
  std::size_t at = 0;
  bool ended = false;  // a read at start + filled found the end
};
patch_input input;
}  // namespace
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
// later in a line, the partial line is dropped with a notice.
std::size_t end_of_input(bool line_started) {
  if (line_started) report("patch unexpectedly ends in middle of line\n");
  return 0;
}

// Pieces of this size are read; a smaller input is read in one piece.
constexpr std::size_t piece_size = 256 * 1024;
// What a refill keeps of the bytes before it, for going back to a header.
constexpr std::size_t kept_on_refill = 32 * 1024;

void set_up_input(int fd, std::int64_t offset, std::int64_t size) {
  // (A standard input may stand past its file's end.)
  const std::int64_t left = size - offset < 0 ? 0 : size - offset;
  std::size_t capacity = piece_size;
  if (size >= 0 && left < static_cast<std::int64_t>(piece_size))
    capacity = (static_cast<std::size_t>(left) + 4096) & ~static_cast<std::size_t>(4095);
  if (capacity > input.capacity) {
    char* grown = static_cast<char*>(std::realloc(input.data, capacity));
    if (!grown) fatal_out_of_memory();
    input.data = grown;
    input.capacity = capacity;
  }
  input.fd = fd;
  input.start = offset;
  input.filled = input.at = 0;
  input.ended = false;
}

// Reads on after the buffer's end, keeping its last bytes. False at the end.
bool refill() {
  if (input.ended) return false;
  if (input.filled == input.capacity) {
    std::size_t keep = input.filled < kept_on_refill || input.capacity <= 2 * kept_on_refill ? 0 : kept_on_refill;
    std::size_t drop = input.filled - keep;
    std::memmove(input.data, input.data + drop, keep);
    input.start += static_cast<std::int64_t>(drop);
    input.filled = keep;
    input.at -= drop;
  }
  for (;;) {
    ssize_t got = pread(input.fd, input.data + input.filled, input.capacity - input.filled,
                        static_cast<off_t>(input.start + static_cast<std::int64_t>(input.filled)));
    if (got > 0) {
      input.filled += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      input.ended = true;
      return false;
    }
    if (errno != EINTR) fatal_read_error();
  }
}

// Bytes ready to read at input.data + input.at, refilling when there are
// none; 0 only at the end.
inline std::size_t ready() {
  if (input.at == input.filled && !refill()) return 0;
  return input.filled - input.at;
}

// Copies a pipe, terminal or other unseekable input (standard input, or a
// named FIFO or /dev/fd/N) to the temporary patch file, so that it can be
// sought in; returns its descriptor. The input is closed.
int copy_to_temp_file(int from) {
  int fd = create_temp_file(temp_patch_file, O_RDWR | O_CLOEXEC | settings.binary_open_flag);
  if (!line_buffer || line_buffer_size == 0) double_line_buffer();
  std::int64_t copied = 0;
  for (;;) {
    ssize_t got = read(from, line_buffer, line_buffer_size);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      fatal_read_error();
    }
    if (!write_descriptor(fd, line_buffer, static_cast<std::size_t>(got))) fatal_write_error(temp_patch_file.name);
    copied += got;
  }
  if ((from == STDIN_FILENO ? std::fclose(stdin) : close(from)) != 0) fatal_read_error();
  patch_file_size = copied;
  return fd;
}

}  // namespace

void open_patch_input(const char* name) {
  struct stat st;
  if (name && *name && std::strcmp(name, "-") != 0) {
    int fd = open(name, O_RDONLY | O_CLOEXEC | settings.binary_open_flag);
    if (fd < 0) fatal_errno("Can't open patch file %s", quote_name(name));
    if (fstat(fd, &st) != 0) fatal_errno("fstat");
    p_base = 0;
    if (S_ISREG(st.st_mode)) {
      patch_file_size = st.st_size;
      set_up_input(fd, 0, st.st_size);
    } else {
      fd = copy_to_temp_file(fd);
      set_up_input(fd, 0, patch_file_size);
    }
  } else {
    // The binary setting is always on in the later build, as on the system
    // it was made for, where a terminal cannot deliver binary data.
    if (settings.binary && isatty(STDIN_FILENO)) fatal_error("cannot read binary data from tty on this platform");
    if (fstat(STDIN_FILENO, &st) != 0) fatal_errno("fstat");
    off_t position = S_ISREG(st.st_mode) ? lseek(STDIN_FILENO, 0, SEEK_CUR) : -1;
    if (position >= 0) {
      p_base = position;
      patch_file_size = st.st_size;
      set_up_input(STDIN_FILENO, position, st.st_size);
    } else {
      int fd = copy_to_temp_file(STDIN_FILENO);
      p_base = 0;
      set_up_input(fd, 0, patch_file_size);
    }
  }
  p_base_line = 1;
  ensure_hunk_arrays();
  if (!hunk.p_line || !hunk.p_len || !hunk.p_Char) fatal_out_of_memory();
}

void replace_patch_input(int fd, std::int64_t size) {
  close_patch_input();
  patch_file_size = size;
  p_base = 0;
  p_base_line = 1;
  set_up_input(fd, 0, size);
}

void close_patch_input() {
  if (input.fd > STDIN_FILENO) close(input.fd);
  input.fd = -1;
  input.start = 0;
  input.filled = input.at = 0;
  input.ended = false;
}

bool patch_input_is_open() { return input.fd >= 0; }

std::int64_t patch_tell() { return input.start + static_cast<std::int64_t>(input.at); }

void patch_seek(std::int64_t offset) {
  if (offset >= input.start && offset <= input.start + static_cast<std::int64_t>(input.filled)) {
    input.at = static_cast<std::size_t>(offset - input.start);
    return;
  }
  input.start = offset;
  input.filled = input.at = 0;
  input.ended = false;
}

int patch_getc() {
  if (!ready()) return EOF;
  return static_cast<unsigned char>(input.data[input.at++]);
}

std::int64_t patch_getline(char** line, std::size_t* capacity) {
  std::size_t length = 0;
  for (std::size_t n; (n = ready()) != 0;) {
    const char* from = input.data + input.at;
    const char* newline = static_cast<const char*>(std::memchr(from, '\n', n));
    const std::size_t take = newline ? static_cast<std::size_t>(newline + 1 - from) : n;
    if (!*line || *capacity < length + take + 1) {
      std::size_t bigger = std::max<std::size_t>(*capacity * 2, length + take + 1);
      char* grown = static_cast<char*>(std::realloc(*line, bigger));
      if (!grown) fatal_out_of_memory();
      *line = grown;
      *capacity = bigger;
    }
    std::memcpy(*line + length, from, take);
    length += take;
    input.at += take;
    if (newline) break;
  }
  if (length == 0) return -1;
  (*line)[length] = '\0';
  return static_cast<std::int64_t>(length);
}

std::size_t patch_read(char* buffer, std::size_t count) {
  std::size_t done = 0;
  for (std::size_t n; done < count && (n = ready()) != 0;) {
    const std::size_t take = std::min(n, count - done);
    std::memcpy(buffer + done, input.data + input.at, take);
    input.at += take;
    done += take;
  }
  return done;
}

std::size_t read_patch_line(unsigned indent_limit, int escape_depth, bool strip_cr, bool keep_comments) {
  if (!line_buffer || line_buffer_size < 2) {
    if (!double_line_buffer()) return read_out_of_memory;
  }
  for (;;) {
    // Indentation: blanks and X's count one column, a tab moves to the next
    // multiple of 8 (and may overshoot the limit).
    unsigned column = 0;
    int c = patch_getc();
    while (c != EOF && column < indent_limit) {
      if (c == ' ' || c == 'X')
        column++;
      else if (c == '\t')
        column = (column / 8 + 1) * 8;
      else
        break;
      c = patch_getc();
    }
    if (c == EOF) return end_of_input(false);

    std::size_t length = 0;
    // At most escape_depth leading "- " pairs are removed.
    if (c == '-' && escape_depth > 0) {
      int pairs = 0;
      for (;;) {
        int next = patch_getc();
        if (next != ' ') {
          line_buffer[length++] = '-';
          c = next;
          break;
        }
        pairs++;
        c = patch_getc();
        if (c != '-' || pairs >= escape_depth) break;
      }
      if (c == EOF) return end_of_input(true);
    }
    // c is the line's first byte kept; it is still in the buffer, so the
    // line is copied from there on, a piece at a time.
    input.at--;

    // The buffer doubles whenever only one free byte is left, which keeps room for the NUL.
    for (;;) {
      const std::size_t n = ready();
      if (n == 0) return end_of_input(true);
      const char* from = input.data + input.at;
      const char* newline = static_cast<const char*>(std::memchr(from, '\n', n));
      const std::size_t take = newline ? static_cast<std::size_t>(newline + 1 - from) : n;
      while (line_buffer_size - length <= take) {
        if (!double_line_buffer()) return read_out_of_memory;
      }
      std::memcpy(line_buffer + length, from, take);
      length += take;
      input.at += take;
      if (newline) break;
    }

    char* buffer = line_buffer;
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
  const std::int64_t start = patch_tell();
  unsigned column = 0;
  int c = patch_getc();
  while (column < patch_indent && (c == ' ' || c == 'X' || c == '\t')) {
    column = c == '\t' ? (column / 8 + 1) * 8 : column + 1;
    c = patch_getc();
  }
  if (c != '\\') {
    patch_seek(start);
    return false;
  }
  do
    c = patch_getc();
  while (c != '\n' && c != EOF);
  return true;
}

void report_malformed() {
  fatal_error("malformed patch at line %s: %s", decimal(patch_line_number).text, line_buffer);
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
  if (std::fwrite(text, 1, length, stream) != length) fatal_stream_error(stream);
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
