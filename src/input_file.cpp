// The file to patch. prepare_input_file finds out whether it exists (fetching
// it from version control when it is missing or read-only); load_input_file
// then makes its lines available: Plan A reads the whole file into memory and
// indexes the line starts, Plan B, used when memory is short or on request
// (-x 16), indexes the file in blocks of whole lines (one entry a block) and
// reads it one block at a time through a two-block cache. The rest of the
// program sees lines only through input_line.
#include "input_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "alloc_errors_numbers.hpp"
#include "file_closer.hpp"
#include "file_services.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "quote_name.hpp"

int inerrno = -1;
struct stat input_stat;
int input_vc_state = -1;
line_no input_line_count = 0;
bool plan_a_active = false;

namespace {

// The driver's check whether the file to patch is the one the patch named
// (the reader knows); none is until it is set.
bool (*named_by_patch)() = nullptr;

// Plan B's blocks hold whole lines, this many bytes or fewer, unless one
// line alone is longer.
constexpr std::size_t plan_b_block = std::size_t(64) << 10;

// A Plan B block: its offset in the file and the number of its first line.
struct block_entry {
  std::int64_t offset;
  line_no first;
};

struct input_state {
  // Plan A: the file's bytes (read into memory or mapped), and the offset of
  // each line's start, indexed from 1, with the size as sentinel after the
  // last line. Plan A holds at most 4 GiB, so 32 bits an entry do.
  const char* input_text = nullptr;
  char* read_text = nullptr;             // input_text when it was read, not mapped
  std::uint32_t* line_starts = nullptr;
  // The file read, kept open until its result has replaced it: its last
  // close, which frees its blocks, is left to a closer thread.
  int kept_fd = -1;

  // Plan B: the file, kept open and read a block at a time (its status is
  // checked before the result is moved into place, as for a mapped file);
  // the blocks, with a sentinel entry for the end and the line after the
  // last; and the two-block cache, with the offset of each line held in a
  // buffer from the buffer's start and the block's length after the last.
  int source_fd = -1;
  char* source_name = nullptr;         // for the message when the file changes
  block_entry* blocks = nullptr;
  std::size_t block_count = 0;         // not counting the sentinel
  std::size_t buffer_size = 0;         // the longest block
  line_no most_lines = 0;              // the most lines in a block
  char* block_buffers = nullptr;       // two blocks in one region
  std::uint32_t* block_starts = nullptr;  // two arrays of most_lines + 1 entries
  std::size_t block_key[2] = {SIZE_MAX, SIZE_MAX};  // the block each buffer holds
  int last_buffer = 0;                 // the buffer the previous line came from

  // Set after a Plan A memory failure: the next load goes straight to Plan B.
  bool avoid_plan_a = false;
};
input_state in;

inline bool is_white(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* prerequisite() {
  return prerequisite_revision && *prerequisite_revision ? prerequisite_revision : nullptr;
}

// Room for the file's text. A large file gets huge pages where the system
// offers them: filling the buffer then costs a few page faults, not thousands.
char* allocate_text(std::size_t size) {
  constexpr std::size_t huge_page = std::size_t(2) << 20;
  if (size < 4 * huge_page)
    return static_cast<char*>(std::malloc(size ? size : 1));
  std::size_t rounded = (size + huge_page - 1) / huge_page * huge_page;
  void* text = std::aligned_alloc(huge_page, rounded);
  if (text)
    madvise(text, rounded, MADV_HUGEPAGE);
  return static_cast<char*>(text);
}

}  // namespace

void set_named_by_patch_check(bool (*check)()) { named_by_patch = check; }

// Opens source, the file holding name's text: a name the patch gave is
// opened only inside the tree.
int open_to_read(const char* source, const char* name) {
  const int flags = O_RDONLY | O_CLOEXEC | settings.binary_open_flag;
  const bool from_patch =
      source == name && named_by_patch && named_by_patch() && std::strcmp(name, ::input_name) == 0;
  return from_patch ? open_inside_tree(source, flags) : open(source, flags);
}

// Reads up to size bytes, stopping early only at the end of the file.
// Returns the count, or -1 on an error.
ssize_t read_fully(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

namespace {

// A missing file is patched as an empty one.
void treat_as_empty() {
  input_stat = {};
  input_stat.st_mode = 0666;
}

void free_plan_a() {
  std::free(in.read_text);
  in.read_text = nullptr;
  unmap_input_text();
  in.input_text = nullptr;
  std::free(in.line_starts);
  in.line_starts = nullptr;
}

// Below this size a file is read: mapping it costs more than the copy.
constexpr std::size_t map_threshold = std::size_t(1) << 20;

// Reads or maps the file's bytes into in.input_text; size becomes what was
// read when the file shrank meanwhile. False, holding nothing, on a read
// error or when memory is short.
bool get_text(const char* name, std::size_t& size) {
  if (size == 0) {
    in.input_text = "";
    return true;
  }
  int fd = open_to_read(tree_contents(name), name);
  if (fd < 0)
    fatal_errno("can't open file %s", quote_name(name));
  if (size >= map_threshold)
    in.input_text = map_input_text(fd, 0, size, name);
  if (!in.input_text) {
    in.read_text = allocate_text(size);
    ssize_t got = in.read_text ? read_fully(fd, in.read_text, size) : -1;
    if (got < 0) {
      close(fd);
      free_plan_a();
      return false;
    }
    size = static_cast<std::size_t>(got);  // the file may have shrunk since its status was taken
    in.input_text = in.read_text;
  }
  if (closing_later_possible())
    in.kept_fd = fd;
  else
    close(fd);
  return true;
}

// Calls found(offset) for the offset of each newline of text[0, size), in
// order, until it returns false; returns false when it did. Sixty-four bytes
// are tested at a time, one bit a byte: lines are short, and a search call
// for each would cost more than the test.
template <typename Found>
inline bool for_each_newline(const char* text, std::size_t size, Found found) {
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  for (; at + 64 <= size; at += 64) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; k++) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 16 * k));
      mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline))))
              << (16 * k);
    }
    for (; mask; mask &= mask - 1)
      if (!found(at + static_cast<std::size_t>(__builtin_ctzll(mask))))
        return false;
  }
#endif
  for (; at < size; at++)
    if (text[at] == '\n' && !found(at))
      return false;
  return true;
}

// Fills in.line_starts in one pass over the text: entry 1 is 0, and every
// newline adds the offset after it. Returns the number of entries filled
// after entry 0, or 0 when memory ran out.
std::size_t index_line_starts(const char* text, std::size_t size) {
  // A first guess of 40 bytes a line; growing a large block moves no bytes
  // (the allocator remaps it). One entry stays free for the sentinel of a
  // last line without newline.
  std::size_t capacity = size / 40 + 1024;
  std::uint32_t* starts = static_cast<std::uint32_t*>(std::malloc(capacity * sizeof *starts));
  if (!starts)
    return 0;
  std::size_t count = 2;
  starts[0] = 0;
  starts[1] = 0;
  bool complete = for_each_newline(text, size, [&](std::size_t at) {
    if (count + 1 == capacity) {
      auto* bigger = static_cast<std::uint32_t*>(std::realloc(starts, 2 * capacity * sizeof *starts));
      if (!bigger)
        return false;
      starts = bigger;
      capacity *= 2;
    }
    starts[count++] = static_cast<std::uint32_t>(at + 1);
    return true;
  });
  if (!complete) {
    std::free(starts);
    return 0;
  }
  in.line_starts = starts;
  return count - 1;
}

// Loads the file into memory. Returns false, holding nothing, when it cannot
// (no memory, a read error); Plan B then takes over.
bool load_plan_a(const char* name) {
  std::size_t size = static_cast<std::size_t>(input_stat.st_size);
  if (!get_text(name, size))
    return false;
  std::size_t last = index_line_starts(in.input_text, size);
  if (last == 0) {
    free_plan_a();
    return false;
  }
  if (size != 0 && in.input_text[size - 1] != '\n')
    in.line_starts[++last] = static_cast<std::uint32_t>(size);
  input_line_count = static_cast<line_no>(last) - 1;

  if (const char* revision = prerequisite())
    report_version_check(revision_in_text(in.input_text, size, revision));
  plan_a_active = true;
  return true;
}

// Plan B takes the file in pieces of this size: few, large system calls for
// a memory bounded whatever the size of the file.
constexpr std::size_t plan_b_chunk = std::size_t(256) << 10;

// Calls take(bytes, count) for each piece of the file, from its start: the
// pieces are mapped in turn (no copy) while the file can be mapped, and read
// into a buffer of plan_b_chunk bytes after that, up to the end of the file.
template <typename Take>
void for_each_piece(int fd, std::size_t size, const char* name, Take take) {
  char* buffer = nullptr;
  std::size_t at = 0;
  bool mapping = true;
  for (;;) {
    if (mapping) {
      std::size_t count = std::min(plan_b_chunk, size - at);
      const char* piece = count ? map_input_text(fd, at, count, name) : nullptr;
      if (piece) {
        take(piece, count);
        at += count;
        continue;
      }
      unmap_input_text();
      mapping = false;
      if (count == 0 && at != 0)
        break;  // all mapped
    }
    if (!buffer)
      buffer = static_cast<char*>(alloc_or_die(plan_b_chunk));
    ssize_t got = pread(fd, buffer, plan_b_chunk, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      fatal_read_error();
    if (got == 0)
      break;
    take(buffer, static_cast<std::size_t>(got));
    at += static_cast<std::size_t>(got);
  }
  std::free(buffer);
}

// Appends an entry to in.blocks, growing it by doubling.
void add_block(std::size_t& capacity, std::int64_t offset, line_no first) {
  if (in.block_count + 1 >= capacity) {
    capacity = capacity ? 2 * capacity : 64;
    auto* grown = static_cast<block_entry*>(std::realloc(in.blocks, capacity * sizeof *in.blocks));
    if (!grown)
      fatal_out_of_memory();
    in.blocks = grown;
  }
  in.blocks[in.block_count++] = {offset, first};
}

// One pass over the file: the blocks of whole lines, and the "Prereq:" search.
// Nothing is copied; the lines are read from the file when asked for.
void load_plan_b(const char* name) {
  plan_a_active = false;
  const char* source = input_stat.st_size == 0 ? "/dev/null" : tree_contents(name);
  int fd = open_to_read(source, name);
  if (fd < 0)
    fatal_errno("Can't open file %s", quote_name(source));
  std::size_t size = static_cast<std::size_t>(input_stat.st_size);

  const char* revision = prerequisite();
  revision_matcher matcher;
  start_revision_matcher(matcher, revision);
  std::size_t capacity = 0;
  std::int64_t block_start = 0;  // offset of the open block
  line_no block_first = 1;       // its first line
  std::int64_t line_start = 0;   // offset of the line being read
  std::int64_t offset = 0;       // of the piece
  line_no n = 1;                 // the line being read
  in.buffer_size = 1;
  in.most_lines = 1;
  // Line n ends before end: a line that makes the open block too long
  // starts a new one, unless it is the block's first.
  auto end_line = [&](std::int64_t end) {
    if (static_cast<std::size_t>(end - block_start) > plan_b_block && line_start > block_start) {
      in.buffer_size = std::max(in.buffer_size, static_cast<std::size_t>(line_start - block_start));
      in.most_lines = std::max(in.most_lines, n - block_first);
      add_block(capacity, block_start, block_first);
      block_start = line_start;
      block_first = n;
    }
    n++;
    line_start = end;
  };
  for_each_piece(fd, size, name, [&](const char* p, std::size_t count) {
    if (revision)
      for (std::size_t i = 0; i < count && !matcher.found; i++)
        feed_revision_matcher(matcher, static_cast<unsigned char>(p[i]));
    for_each_newline(p, count, [&](std::size_t at) {
      end_line(offset + static_cast<std::int64_t>(at) + 1);
      return true;
    });
    offset += static_cast<std::int64_t>(count);
  });
  unmap_input_text();
  if (line_start < offset)  // a last line without newline
    end_line(offset);
  if (n > block_first) {
    in.buffer_size = std::max(in.buffer_size, static_cast<std::size_t>(offset - block_start));
    in.most_lines = std::max(in.most_lines, n - block_first);
    add_block(capacity, block_start, block_first);
  }
  if (!in.blocks)
    in.blocks = static_cast<block_entry*>(alloc_or_die(sizeof *in.blocks));
  in.blocks[in.block_count] = {offset, n};  // add_block leaves room for it
  input_line_count = n - 1;
  // Offsets in a block are 32-bit: a longer line cannot be held.
  if (in.buffer_size > UINT32_MAX)
    fatal_out_of_memory();
  if (revision)
    report_version_check(matcher.found);

  in.source_fd = fd;
  in.source_name = copy_string_or_die(name);
  in.block_buffers = static_cast<char*>(alloc_or_die(2 * in.buffer_size));
  in.block_starts = static_cast<std::uint32_t*>(
      alloc_or_die(2 * (static_cast<std::size_t>(in.most_lines) + 1) * sizeof *in.block_starts));
  in.block_key[0] = in.block_key[1] = SIZE_MAX;
}

// The block holding line n (1 <= n <= input_line_count).
std::size_t block_of_line(line_no n) {
  std::size_t low = 0, high = in.block_count;  // blocks[low].first <= n < blocks[high].first
  while (high - low > 1) {
    std::size_t middle = low + (high - low) / 2;
    if (in.blocks[middle].first <= n)
      low = middle;
    else
      high = middle;
  }
  return low;
}

// The text of the cache's buffer which, and the offsets of its lines.
char* block_buffer_of(int which) { return in.block_buffers + static_cast<std::size_t>(which) * in.buffer_size; }
std::uint32_t* block_starts_of(int which) {
  return in.block_starts + static_cast<std::size_t>(which) * (static_cast<std::size_t>(in.most_lines) + 1);
}

[[noreturn]] void fatal_changed_while_read() {
  fatal_error("file %s changed while it was being read", quote_name(in.source_name));
}

// Reads block k into buffer which and indexes its lines. The file must still
// hold what the index was made from.
void read_block(std::size_t k, int which) {
  char* buffer = block_buffer_of(which);
  const std::size_t length = static_cast<std::size_t>(in.blocks[k + 1].offset - in.blocks[k].offset);
  in.block_key[which] = SIZE_MAX;
  for (std::size_t got = 0; got < length;) {
    ssize_t n = pread(in.source_fd, buffer + got, length - got, static_cast<off_t>(in.blocks[k].offset) +
                                                                    static_cast<off_t>(got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      fatal_read_error();
    if (n == 0)
      fatal_changed_while_read();
    got += static_cast<std::size_t>(n);
  }
  const line_no lines = in.blocks[k + 1].first - in.blocks[k].first;
  std::uint32_t* starts = block_starts_of(which);
  line_no found = 0;
  starts[0] = 0;
  for_each_newline(buffer, length, [&](std::size_t at) {
    if (found == lines)
      return false;
    starts[++found] = static_cast<std::uint32_t>(at + 1);
    return true;
  });
  // Every line ends in a newline but the file's last, which may lack one.
  const bool last_unended = k + 1 == in.block_count && found == lines - 1 && buffer[length - 1] != '\n';
  if (last_unended)
    starts[++found] = static_cast<std::uint32_t>(length);
  if (found != lines || starts[lines] != length)
    fatal_changed_while_read();
  in.block_key[which] = k;
}

}  // namespace

void abandon_plan_a() { in.avoid_plan_a = true; }

void prepare_input_file(const char* input_name, const char* output_name) {
  if (!input_name) {
    inerrno = ENOENT;
    treat_as_empty();
    return;
  }
  bool output_elsewhere = output_name && std::strcmp(input_name, output_name) != 0;

  if (inerrno == -1)
    inerrno = tree_stat(input_name, &input_stat) == 0 ? 0 : errno;

  if (settings.get != 0 && input_vc_state != 0) {
    bool consult = false;
    const struct stat* status = nullptr;
    mode_t mode = input_stat.st_mode;
    if (inerrno != 0) {
      consult = true;
    } else if (output_elsewhere) {
      consult = false;
    } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      consult = true;
      status = &input_stat;
    } else if (mode & (S_IWGRP | S_IWOTH)) {
      consult = false;
    } else if (input_stat.st_uid != geteuid()) {
      // Writable by its owner only, and that is someone else: maybe locked.
      consult = true;
      status = &input_stat;
    }

    if (consult) {
      char* get_command = nullptr;
      char* diff_command = nullptr;
      const char* system =
          detect_version_control(input_name, output_elsewhere, status, &get_command, &diff_command);
      input_vc_state = system ? 1 : 0;
      if (system && inerrno == 0) {
        if (!output_elsewhere && (input_stat.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
          fatal_error("File %s seems to be locked by somebody else under %s", quote_name(input_name), system);
        if (diff_command) {
          if (verbose())
            report("Comparing file %s to default %s version...\n", quote_name(input_name), system);
          if (run_shell_command(diff_command) != 0) {
            report("warning: Patching file %s, which does not match default %s version\n",
                   quote_name(input_name), system);
            system = nullptr;
          }
        }
        if (settings.dry_run)
          system = nullptr;
      }
      if (system &&
          get_from_version_control(input_name, system, inerrno == 0, output_elsewhere, get_command, &input_stat))
        inerrno = 0;
      std::free(get_command);
      std::free(diff_command);
    }
  }

  if (inerrno != 0) {
    treat_as_empty();
    return;
  }
  if (!S_ISREG(input_stat.st_mode))
    fatal_error("File %s is not a regular file -- can't patch", quote_name(input_name));
}

void load_input_file(const char* input_name) {
  release_input_file();  // in case the previous file was not let go
  bool try_plan_a = !debugging(16) && !in.avoid_plan_a && input_stat.st_size >= 0 &&
                    static_cast<std::uint64_t>(input_stat.st_size) <= UINT32_MAX;
  in.avoid_plan_a = false;
  if (!(try_plan_a && load_plan_a(input_name)))
    load_plan_b(input_name);
}

const char* input_line_run(line_no first, line_no last, std::size_t* length) {
  if (!in.line_starts || first < 1 || last > input_line_count || first > last)
    return nullptr;
  *length = in.line_starts[last + 1] - in.line_starts[first];
  return in.input_text + in.line_starts[first];
}

const std::uint32_t* plan_a_line_starts(const char** text) {
  *text = in.input_text;
  return in.line_starts;
}

const char* input_line(line_no n, int block_buffer, std::size_t* length) {
  if (n < 1 || n > input_line_count) {
    *length = 0;
    return "";
  }
  if (in.line_starts) {
    *length = in.line_starts[n + 1] - in.line_starts[n];
    return in.input_text + in.line_starts[n];
  }

  int which;
  const auto holds = [n](std::size_t k) { return k != SIZE_MAX && in.blocks[k].first <= n && n < in.blocks[k + 1].first; };
  if (holds(in.block_key[0])) {
    which = 0;
  } else if (holds(in.block_key[1])) {
    which = 1;
  } else {
    // The buffer asked for, unless the previous line came from it: copying
    // the output reads on in a block that locating the next hunk must not
    // take away.
    which = block_buffer ? 1 : 0;
    if (which == in.last_buffer && in.block_key[which] != SIZE_MAX)
      which = 1 - which;
    read_block(block_of_line(n), which);
  }
  in.last_buffer = which;
  const std::uint32_t* starts = block_starts_of(which);
  const line_no record = n - in.blocks[in.block_key[which]].first;
  *length = starts[record + 1] - starts[record];
  return block_buffer_of(which) + starts[record];
}

const char* input_lines_from(line_no first, line_no last, int block_buffer, line_no* through, std::size_t* length) {
  if (const char* run = input_line_run(first, last, length)) {
    *through = last;
    return run;
  }
  const char* text = input_line(first, block_buffer, length);
  *through = first;
  if (in.line_starts || *length == 0 || last <= first)
    return text;
  const int which = in.last_buffer;
  const block_entry& block = in.blocks[in.block_key[which]];
  const line_no end = std::min(last, (&block)[1].first - 1);
  const std::uint32_t* starts = block_starts_of(which);
  *length = starts[end + 1 - block.first] - starts[first - block.first];
  *through = end;
  return text;
}

void release_input_file() {
  free_plan_a();
  close_later(in.kept_fd);
  in.kept_fd = -1;
  close_later(in.source_fd);
  in.source_fd = -1;
  std::free(in.source_name);
  in.source_name = nullptr;
  std::free(in.blocks);
  in.blocks = nullptr;
  in.block_count = 0;
  std::free(in.block_buffers);
  in.block_buffers = nullptr;
  std::free(in.block_starts);
  in.block_starts = nullptr;
  in.block_key[0] = in.block_key[1] = SIZE_MAX;
  // Nothing is held any more: no line may be fetched.
  input_line_count = 0;
}

void report_version_check(bool found) {
  const char* revision = quote_name(prerequisite_revision ? prerequisite_revision : "");
  if (found) {
    if (verbose())
      report("Good.  This file appears to be the %s version.\n", revision);
  } else if (settings.force) {
    if (!silent())
      report("Warning: this file doesn't appear to be the %s version -- patching anyway.\n", revision);
  } else if (settings.batch) {
    fatal_error("This file doesn't appear to be the %s version -- aborting.", revision);
  } else {
    ask_user("This file doesn't appear to be the %s version -- patch anyway? [n] ", revision);
    if (line_buffer[0] != 'y')
      fatal_error("aborted");
  }
}

bool revision_in_text(const char* text, std::size_t size, const char* revision) {
  std::size_t length = std::strlen(revision);
  if (length == 0 || size < length + 1)
    return false;
  // The revision and one byte after it must fit.
  const char* last_start = text + size - length - 1;
  for (const char* p = text; p <= last_start; p++) {
    p = static_cast<const char*>(std::memchr(p, revision[0], static_cast<std::size_t>(last_start - p) + 1));
    if (!p)
      return false;
    if ((p == text || is_white(static_cast<unsigned char>(p[-1]))) &&
        is_white(static_cast<unsigned char>(p[length])) && std::memcmp(p, revision, length) == 0)
      return true;
  }
  return false;
}

void start_revision_matcher(revision_matcher& m, const char* revision) {
  m = {};
  m.revision = revision;
  m.length = revision ? std::strlen(revision) : 0;
}

void feed_revision_matcher(revision_matcher& m, unsigned char byte) {
  if (m.found || !m.revision)
    return;
  if (m.matched == m.length && !m.blocked) {
    if (is_white(byte))
      m.found = true;
    else
      m.blocked = true;
  } else if (!m.blocked && byte == static_cast<unsigned char>(m.revision[m.matched])) {
    m.matched++;
  } else if (is_white(byte)) {
    m.matched = 0;
    m.blocked = false;
  } else {
    m.blocked = true;
  }
}
