// Quoting of file names in messages, in the style chosen by QUOTING_STYLE or
// --quoting-style. Results live in reusable slot buffers: a message quotes its
// first name into slot 0 and a second into slot 1.
#pragma once

#include <cstddef>

enum quoting_style : int {
  LITERAL_QUOTING_STYLE = 0,
  SHELL_QUOTING_STYLE = 1,
  SHELL_ALWAYS_QUOTING_STYLE = 2,
  C_QUOTING_STYLE = 3,
  C_MAYBE_QUOTING_STYLE = 4,
  ESCAPE_QUOTING_STYLE = 5,
  LOCALE_QUOTING_STYLE = 6,
  CLOCALE_QUOTING_STYLE = 7,
};

// "literal", "shell", ..., "clocale", then nullptr; values parallel to them.
extern const char* const quoting_style_words[];
extern const quoting_style quoting_style_values[];

void select_default_style(quoting_style style);
const char* quote_name(const char* text);
const char* quote_name_slot(int slot, const char* text);
const char* quote_with_style(int slot, quoting_style style, const char* text);
std::size_t quote_into_buffer(char* buffer, std::size_t size, const char* text, quoting_style style, bool elide);
