// Matching of option and environment words (quoting styles, backup kinds)
// against their fixed lists, with unambiguous abbreviations accepted, and the
// fixed report of a bad word with the list of the valid ones.
#include "match_argument.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc_errors_numbers.hpp"
#include "quote_name.hpp"

// Set to 2 by the driver before the options are read.
int bad_word_exit_status = 1;

namespace {

// Synonyms are words whose values are equal byte for byte.
bool same_value(const void* values, std::size_t value_size, std::ptrdiff_t a, std::ptrdiff_t b) {
  if (!values) return false;
  const char* base = static_cast<const char*>(values);
  return std::memcmp(base + a * static_cast<std::ptrdiff_t>(value_size),
                     base + b * static_cast<std::ptrdiff_t>(value_size), value_size) == 0;
}

}  // namespace

std::ptrdiff_t match_argument(const char* word, const char* const* words, const void* values,
                              std::size_t value_size) {
  std::size_t length = std::strlen(word);
  std::ptrdiff_t candidate = -1;
  bool ambiguous = false;
  for (std::ptrdiff_t i = 0; words[i]; ++i) {
    if (std::strncmp(words[i], word, length) != 0) continue;
    if (std::strlen(words[i]) == length) return i;  // an exact match wins outright
    if (candidate == -1)
      candidate = i;
    else if (!same_value(values, value_size, i, candidate))
      ambiguous = true;
  }
  return ambiguous ? -2 : candidate;
}

void report_bad_argument(const char* context, const char* word, std::ptrdiff_t problem) {
  print_error_message(0, 0, problem == -1 ? "invalid argument %s for %s" : "ambiguous argument %s for %s",
                      quote_with_style(0, LOCALE_QUOTING_STYLE, word),
                      quote_with_style(1, LOCALE_QUOTING_STYLE, context));
}

void list_valid_arguments(const char* const* words, const void* values, std::size_t value_size) {
  std::fputs("Valid arguments are:", stderr);
  std::ptrdiff_t line_start = 0;
  for (std::ptrdiff_t i = 0; words[i]; ++i) {
    if (i == 0 || !same_value(values, value_size, i, line_start)) {
      std::fprintf(stderr, "\n  - `%s'", words[i]);
      line_start = i;
    } else {
      std::fprintf(stderr, ", `%s'", words[i]);
    }
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::ptrdiff_t match_argument_or_exit(const char* context, const char* word, const char* const* words,
                                      const void* values, std::size_t value_size, void (*exit_action)()) {
  std::ptrdiff_t index = match_argument(word, words, values, value_size);
  if (index >= 0) return index;
  report_bad_argument(context, word, index);
  list_valid_arguments(words, values, value_size);
  if (exit_action) exit_action();
  return -1;
}

void exit_with_bad_word_status() { std::exit(bad_word_exit_status); }
