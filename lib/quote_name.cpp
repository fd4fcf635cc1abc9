// Quoting of file names (and option words) for messages, so that names with
// spaces, quotes or control bytes come out unambiguously. The results live in
// a table of reusable slot buffers; slot 0 starts on a static buffer so short
// names need no allocation.
#include "quote_name.hpp"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "alloc_errors_numbers.hpp"

const char* const quoting_style_words[] = {
    "literal", "shell", "shell-always", "c", "c-maybe", "escape", "locale", "clocale", nullptr,
};
const quoting_style quoting_style_values[] = {
    LITERAL_QUOTING_STYLE, SHELL_QUOTING_STYLE,  SHELL_ALWAYS_QUOTING_STYLE, C_QUOTING_STYLE,
    C_MAYBE_QUOTING_STYLE, ESCAPE_QUOTING_STYLE, LOCALE_QUOTING_STYLE,       CLOCALE_QUOTING_STYLE,
};

namespace {

struct slot_entry {
  std::size_t size;
  char* buffer;
};

// Style for file names; the driver sets it before the first message.
quoting_style default_style = LITERAL_QUOTING_STYLE;
// Slot 0's first buffer, big enough for most names.
char slot0_static[256];
// The initial one-slot table, replaced by an allocated copy when it grows.
slot_entry initial_slots[1] = {{sizeof slot0_static, slot0_static}};
// The slot table and its length.
slot_entry* slots = initial_slots;
int slot_count = 1;

// The quoting proper; the text's length is known. Restarts (a "shell" or
// "c-maybe" text that turns out to need its quotes) loop with elide cleared
// and the style already switched.
std::size_t quote_text(char* buffer, std::size_t size, const char* text, std::size_t length, quoting_style style,
                       bool elide) {
  const bool unibyte = MB_CUR_MAX == 1;
restart:
  std::size_t pos = 0;
  auto store = [&](unsigned char c) {
    if (pos < size) buffer[pos] = static_cast<char>(c);
    ++pos;
  };
  bool escapes = false;
  unsigned char closing = 0;
  switch (style) {
    case LITERAL_QUOTING_STYLE:
      break;
    case SHELL_QUOTING_STYLE:
      style = SHELL_ALWAYS_QUOTING_STYLE;
      elide = true;
      [[fallthrough]];
    case SHELL_ALWAYS_QUOTING_STYLE:
      if (!elide) store('\'');
      closing = '\'';
      break;
    case C_MAYBE_QUOTING_STYLE:
      style = C_QUOTING_STYLE;
      elide = true;
      [[fallthrough]];
    case C_QUOTING_STYLE:
      escapes = true;
      if (!elide) store('"');
      closing = '"';
      break;
    case ESCAPE_QUOTING_STYLE:
      escapes = true;
      break;
    case LOCALE_QUOTING_STYLE:
    case CLOCALE_QUOTING_STYLE:
      escapes = true;
      if (!elide) store(style == LOCALE_QUOTING_STYLE ? '`' : '"');
      closing = style == LOCALE_QUOTING_STYLE ? '\'' : '"';
      break;
    default:
      std::abort();
  }
  // Style "shell" before any restart: quotes only when something needs them.
  const bool shell_elided = style == SHELL_ALWAYS_QUOTING_STYLE && elide;

  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned char letter = 0;
    if (escapes && closing && c == closing) {
      if (elide) goto force_quotes;
      store('\\');
    }
    switch (c) {
      case '\a': letter = 'a'; goto control;
      case '\b': letter = 'b'; goto control;
      case '\f': letter = 'f'; goto control;
      case '\v': letter = 'v'; goto control;
      case '\t': letter = 't'; goto blank_control;
      case '\n': letter = 'n'; goto blank_control;
      case '\r': letter = 'r'; goto blank_control;
      case '\\':
        // c-maybe leaves an unquoted text literal, so its backslash stays single.
        if (elide && escapes && closing) {
          store(c);
          break;
        }
        letter = '\\';
        goto blank_control;
      blank_control:
        if (shell_elided) goto force_quotes;
        goto control;
      control:
        if (escapes) {
          if (elide) goto force_quotes;
          store('\\');
          store(letter);
        } else {
          store(c);
        }
        break;

      case '{':
      case '}':
        if (length != 1) {
          store(c);
          break;
        }
        goto shell_special;
      case '#':
      case '~':
        if (i != 0) {
          store(c);
          break;
        }
        goto shell_special;
      case ' ': case '!': case '"': case '$': case '&': case '(': case ')': case '*': case ';':
      case '<': case '=': case '>': case '[': case '^': case '`': case '|': case '?':
      shell_special:
        if (shell_elided) goto force_quotes;
        store(c);
        break;

      case '\'':
        if (style == SHELL_ALWAYS_QUOTING_STYLE) {
          if (elide) goto force_quotes;
          // Close the quotes, an escaped apostrophe, and reopen them.
          store('\'');
          store('\\');
          store('\'');
        }
        store(c);
        break;

      case '%': case '+': case ',': case '-': case '.': case '/': case ':': case ']': case '_':
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': case 'H': case 'I': case 'J':
      case 'K': case 'L': case 'M': case 'N': case 'O': case 'P': case 'Q': case 'R': case 'S': case 'T':
      case 'U': case 'V': case 'W': case 'X': case 'Y': case 'Z':
      case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h': case 'i': case 'j':
      case 'k': case 'l': case 'm': case 'n': case 'o': case 'p': case 'q': case 'r': case 's': case 't':
      case 'u': case 'v': case 'w': case 'x': case 'y': case 'z':
        store(c);
        break;

      default: {
        // One character, possibly of several bytes in a multibyte locale.
        std::size_t units = 1;
        bool printable;
        if (unibyte) {
          printable = std::isprint(c) != 0;
        } else {
          std::mbstate_t state{};
          units = 0;
          printable = true;
          do {
            wchar_t wide;
            std::size_t n = std::mbrtowc(&wide, text + i + units, length - (i + units), &state);
            if (n == 0) break;
            if (n == static_cast<std::size_t>(-1)) {
              printable = false;
              break;
            }
            if (n == static_cast<std::size_t>(-2)) {
              // Incomplete at the end: the rest is one unprintable unit.
              printable = false;
              units = length - i;
              break;
            }
            if (shell_elided) {
              for (std::size_t j = 1; j < n; ++j) {
                switch (text[i + units + j]) {
                  case '[': case '\\': case '^': case '`': case '|':
                    goto force_quotes;
                  default:
                    break;
                }
              }
            }
            if (!std::iswprint(static_cast<wint_t>(wide))) printable = false;
            units += n;
          } while (!std::mbsinit(&state));
          if (units == 0) units = 1;
        }
        for (std::size_t k = 0; k < units; ++k) {
          unsigned char b = static_cast<unsigned char>(text[i + k]);
          if (escapes && !printable) {
            if (elide) goto force_quotes;
            store('\\');
            store(static_cast<unsigned char>('0' + (b >> 6)));
            store(static_cast<unsigned char>('0' + ((b >> 3) & 7)));
            store(static_cast<unsigned char>('0' + (b & 7)));
          } else {
            store(b);
          }
        }
        i += units - 1;
        break;
      }
    }
  }

  // An empty name in style "shell" still needs its quotes to be seen.
  if (pos == 0 && shell_elided) goto force_quotes;
  if (!elide && closing) store(closing);
  if (pos < size) buffer[pos] = '\0';
  return pos;

force_quotes:
  elide = false;
  goto restart;
}

const char* quote_in_slot(int slot, const char* text, quoting_style style) {
  int saved_errno = errno;
  if (slot < 0) std::abort();
  if (slot >= slot_count) {
    std::size_t wanted = static_cast<std::size_t>(slot) + 1;
    if (wanted > SIZE_MAX / sizeof(slot_entry)) fatal_out_of_memory();
    if (slots == initial_slots) {
      slots = static_cast<slot_entry*>(alloc_or_die(wanted * sizeof(slot_entry)));
      slots[0] = initial_slots[0];
    } else {
      slots = static_cast<slot_entry*>(resize_or_die(slots, wanted * sizeof(slot_entry)));
    }
    for (std::size_t k = static_cast<std::size_t>(slot_count); k < wanted; ++k) slots[k] = {0, nullptr};
    slot_count = slot + 1;
  }
  slot_entry& entry = slots[slot];
  std::size_t length = std::strlen(text);
  std::size_t needed = quote_text(entry.buffer, entry.size, text, length, style, false);
  if (needed >= entry.size) {
    if (entry.buffer != slot0_static) std::free(entry.buffer);
    entry.size = needed + 1;
    entry.buffer = static_cast<char*>(alloc_or_die(entry.size));
    quote_text(entry.buffer, entry.size, text, length, style, false);
  }
  errno = saved_errno;
  return entry.buffer;
}

}  // namespace

void select_default_style(quoting_style style) { default_style = style; }

const char* quote_name(const char* text) { return quote_in_slot(0, text, default_style); }

const char* quote_name_slot(int slot, const char* text) { return quote_in_slot(slot, text, default_style); }

const char* quote_with_style(int slot, quoting_style style, const char* text) {
  return quote_in_slot(slot, text, style);
}

std::size_t quote_into_buffer(char* buffer, std::size_t size, const char* text, quoting_style style, bool elide) {
  int saved_errno = errno;
  std::size_t length = quote_text(buffer, size, text, std::strlen(text), style, elide);
  errno = saved_errno;
  return length;
}
