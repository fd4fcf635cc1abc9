// Allocation that ends the program on failure, the error line, descriptor
// writes that survive interruptions and short writes, and the decimal text of
// line numbers.
#include "alloc_errors_numbers.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

// Some systems reject single writes above this size as invalid.
constexpr std::size_t largest_single_write = 0x7FFFE000;

const char* error_program_name = "patch";

}  // namespace

void* alloc_or_die(std::size_t size) {
  void* block = std::malloc(size);
  // A null result is a failure only for a nonzero size, since malloc(0) may return null; callers
  // asking for 0 bytes must accept null.
  if (!block && size != 0) fatal_out_of_memory();
  return block;
}

void* resize_or_die(void* block, std::size_t size) {
  void* resized = std::realloc(block, size);
  if (!resized && size != 0) fatal_out_of_memory();
  return resized;
}

// Takes the smallest of the known bounds. A query that fails or reports no limit is skipped, so
// with nothing known every size passes.
bool memory_can_hold(std::uint64_t bytes) {
  std::uint64_t limit = UINT64_MAX;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit r;
    if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY && r.rlim_cur < limit) limit = r.rlim_cur;
  }
  struct sysinfo info;
  if (sysinfo(&info) == 0) {
    const std::uint64_t total = (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
    if (total != 0 && total < limit) limit = total;
  }
  return bytes <= limit;
}

void* copy_bytes_or_die(const void* bytes, std::size_t size) {
  void* block = alloc_or_die(size);
  // memcpy must not get a null pointer even for 0 bytes, so the check lets bytes be null when size
  // is 0.
  if (size != 0) std::memcpy(block, bytes, size);
  return block;
}

char* copy_string_or_die(const char* text) {
  return static_cast<char*>(copy_bytes_or_die(text, std::strlen(text) + 1));
}

char* copy_prefix_or_die(const char* text, std::size_t n) {
  // Looks at no more than n bytes, so text needs no NUL if it has at least n bytes.
  std::size_t length = strnlen(text, n);
  char* copy = static_cast<char*>(alloc_or_die(length + 1));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Keeps the pointer, not a copy, so the string must outlive every later error message.
void set_error_program_name(const char* name) { error_program_name = name; }

void print_error_message(int status, int errnum, const char* format, ...) {
  // Pending normal output goes first, so the two streams keep their order when they share a
  // destination.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", error_program_name);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  if (errnum != 0) {
    char text[1024];
    // The GNU strerror_r may return a static string instead of filling text.
    const char* message = strerror_r(errnum, text, sizeof text);
    if (!message || !*message) message = "Unknown system error";
    std::fprintf(stderr, ": %s", message);
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if (status != 0) std::exit(status);
}

ssize_t write_retrying(int fd, const void* bytes, std::size_t count) {
  for (;;) {
    ssize_t n = ::write(fd, bytes, count);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    // Once count is cut to the cap this test is false, so a second EINVAL is returned instead of
    // looping.
    if (errno == EINVAL && count > largest_single_write) {
      count = largest_single_write;
      continue;
    }
    return n;
  }
}

// A result below count means failure, with the reason in errno; the bytes counted so far were
// written.
std::size_t write_all(int fd, const void* bytes, std::size_t count) {
  std::size_t total = 0;
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = write_retrying(fd, p, count);
    if (n == -1) break;
    if (n == 0) {
      // A write that returns 0 sets no errno, so one is supplied here; retrying could loop
      // forever.
      errno = ENOSPC;
      break;
    }
    total += static_cast<std::size_t>(n);
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return total;
}

// Digits come out last first, so the buffer is filled backwards from its final byte. The longest
// text, 19 digits with sign and NUL, takes 21 bytes.
const char* format_number(char* buf, std::int64_t value) {
  char* p = buf + number_buffer_size - 1;
  *p = '\0';
  if (value >= 0) {
    do {
      *--p = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
  } else {
    // Never negated, so the most negative value needs no special case.
    do {
      *--p = static_cast<char>('0' - value % 10);
      // Division truncates toward zero: -42 gives remainder -2, stored as '2', then -4 gives '4',
      // and the sign goes in front last.
      value /= 10;
    } while (value != 0);
    *--p = '-';
  }
  return p;
}
