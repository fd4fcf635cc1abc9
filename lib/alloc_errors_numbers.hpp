// Allocation that ends the program with "out of memory" instead of failing,
// the error line used for bad option words, descriptor writes that survive
// interruptions and short writes, and decimal text for line numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Defined by the program that uses these: reports that memory ran out and
// ends the run (with its clean-up).
[[noreturn]] void fatal_out_of_memory();

void* alloc_or_die(std::size_t size);
void* resize_or_die(void* block, std::size_t size);
void* copy_bytes_or_die(const void* bytes, std::size_t size);
char* copy_string_or_die(const char* text);
char* copy_prefix_or_die(const char* text, std::size_t n);
// Whether bytes more could be held at all: within the address-space and
// data limits and the machine's memory and swap. Data that says it is
// larger is refused before any of it is built.
bool memory_can_hold(std::uint64_t bytes);

// The error line "NAME: text[: system text]", ending the program with status
// unless it is 0. NAME is "patch" until the program sets its own.
void set_error_program_name(const char* name);
[[gnu::format(printf, 3, 4)]] void print_error_message(int status, int errnum, const char* format, ...);

ssize_t write_retrying(int fd, const void* bytes, std::size_t count);
std::size_t write_all(int fd, const void* bytes, std::size_t count);

inline constexpr std::size_t number_buffer_size = 23;
// Writes the decimal text at the end of buf and returns where it starts.
const char* format_number(char* buf, std::int64_t value);

// A small owner of one formatted number, for use inside a message call:
// report("at line %s\n", decimal(n).text)
struct decimal {
  char buf[number_buffer_size];
  const char* text;
  explicit decimal(std::int64_t value) : text(format_number(buf, value)) {}
};
