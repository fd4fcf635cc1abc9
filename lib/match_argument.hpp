// Matching a word against a fixed list, accepting unambiguous abbreviations,
// and reporting a bad word with the list of valid ones.
#pragma once

#include <cstddef>

// Exit status used when a bad word ends the program (the driver sets 2).
extern int bad_word_exit_status;

// Index of the match, -1 for none, -2 when ambiguous. words ends with nullptr;
// values (may be null) is parallel to it, each entry value_size bytes.
std::ptrdiff_t match_argument(const char* word, const char* const* words, const void* values, std::size_t value_size);
void report_bad_argument(const char* context, const char* word, std::ptrdiff_t problem);
void list_valid_arguments(const char* const* words, const void* values, std::size_t value_size);
std::ptrdiff_t match_argument_or_exit(const char* context, const char* word, const char* const* words,
                                      const void* values, std::size_t value_size, void (*exit_action)());
// The usual exit action: ends the program with bad_word_exit_status.
[[noreturn]] void exit_with_bad_word_status();
