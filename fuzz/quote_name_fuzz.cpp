// libFuzzer target for name quoting: every style, into buffers of every
// interesting size. The length returned must not depend on the buffer, no
// byte may be written past the size, the NUL must come exactly when it fits,
// a short buffer must hold a prefix of the full result, and the full result
// must decode back to the name it quotes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quote_name.hpp"

namespace {

[[noreturn]] void fail(const char* what, int style, bool elide, std::size_t size) {
  std::fprintf(stderr, "quote_into_buffer: %s (style %d, elide %d, size %zu)\n", what, style, elide, size);
  std::abort();
}

// Undoes backslash escapes; false on a malformed escape.
bool decode_escapes(const std::string& s, std::string& out) {
  for (std::size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i == s.size()) return false;
    char c = s[i];
    switch (c) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case '\\': case '"': case '\'': out += c; break;
      default:
        if (c < '0' || c > '3' || i + 2 >= s.size() || s[i + 1] < '0' || s[i + 1] > '7' || s[i + 2] < '0' ||
            s[i + 2] > '7')
          return false;
        out += static_cast<char>((c - '0') * 64 + (s[i + 1] - '0') * 8 + (s[i + 2] - '0'));
        i += 2;
    }
  }
  return true;
}

// Undoes shell quoting: apostrophe-quoted runs and backslash-escaped bytes.
bool decode_shell(const std::string& s, std::string& out) {
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\'') {
      std::size_t end = s.find('\'', i + 1);
      if (end == std::string::npos) return false;
      out.append(s, i + 1, end - i - 1);
      i = end + 1;
    } else if (s[i] == '\\') {
      if (i + 1 == s.size()) return false;
      out += s[i + 1];
      i += 2;
    } else {
      out += s[i++];
    }
  }
  return true;
}

bool strip_quotes(const std::string& s, char open, char close, std::string& inner) {
  if (s.size() < 2 || s.front() != open || s.back() != close) return false;
  inner = s.substr(1, s.size() - 2);
  return true;
}

bool decode(int style, const std::string& quoted, std::string& out) {
  std::string inner;
  switch (style) {
    case LITERAL_QUOTING_STYLE: out = quoted; return true;
    case SHELL_QUOTING_STYLE: return decode_shell(quoted, out);
    case SHELL_ALWAYS_QUOTING_STYLE: return !quoted.empty() && quoted[0] == '\'' && decode_shell(quoted, out);
    case C_MAYBE_QUOTING_STYLE:
      if (quoted.empty() || quoted[0] != '"') {  // needed no quotes: written as it is
        out = quoted;
        return true;
      }
      [[fallthrough]];
    case C_QUOTING_STYLE:
    case CLOCALE_QUOTING_STYLE: return strip_quotes(quoted, '"', '"', inner) && decode_escapes(inner, out);
    case ESCAPE_QUOTING_STYLE: return decode_escapes(quoted, out);
    case LOCALE_QUOTING_STYLE: return strip_quotes(quoted, '`', '\'', inner) && decode_escapes(inner, out);
  }
  return false;
}

constexpr std::size_t guard = 16;
constexpr char canary = '\x5a';

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));  // quoted names are C strings

  for (int style = LITERAL_QUOTING_STYLE; style <= CLOCALE_QUOTING_STYLE; style++) {
    for (bool elide : {false, true}) {
      const auto qs = static_cast<quoting_style>(style);
      // The full result, in a buffer that is surely big enough.
      std::vector<char> big(text.size() * 4 + 8 + guard, canary);
      std::size_t length = quote_into_buffer(big.data(), big.size() - guard, text.c_str(), qs, elide);
      if (length + 1 > big.size() - guard) fail("result longer than four bytes per byte", style, elide, big.size());
      if (big[length] != '\0') fail("no NUL after a result that fits", style, elide, big.size() - guard);
      if (std::memchr(big.data(), '\0', length)) fail("NUL inside the result", style, elide, big.size() - guard);
      for (std::size_t i = length + 1; i < big.size(); i++)
        if (big[i] != canary) fail("byte written after the NUL", style, elide, big.size() - guard);
      const std::string full(big.data(), length);

      for (std::size_t small : {std::size_t{0}, std::size_t{1}, length / 2, length, length + 1}) {
        std::vector<char> buffer(small + guard, canary);
        std::size_t got = quote_into_buffer(buffer.data(), small, text.c_str(), qs, elide);
        if (got != length) fail("length depends on the buffer size", style, elide, small);
        for (std::size_t i = small; i < buffer.size(); i++)
          if (buffer[i] != canary) fail("byte written past the size", style, elide, small);
        std::size_t kept = small < length ? small : length;
        if (std::memcmp(buffer.data(), full.data(), kept) != 0) fail("short buffer is not a prefix", style, elide, small);
        if (small > length && buffer[length] != '\0') fail("NUL missing though it fits", style, elide, small);
      }

      if (!elide) {
        std::string decoded;
        if (!decode(style, full, decoded) || decoded != text) fail("result does not decode to the name", style, elide, 0);
        if (style == SHELL_QUOTING_STYLE && full.size() >= 1 && full[0] != '\'' &&
            full.find_first_of(" \t\n'\"$&()*;<=>[^`|?\\!") != std::string::npos)
          fail("shell result left unquoted with a special character", style, elide, 0);
      }
    }
  }

  // The slot interface must return the same text as the buffer form.
  const char* slot_result = quote_with_style(1, C_QUOTING_STYLE, text.c_str());
  std::vector<char> check(text.size() * 4 + 8);
  quote_into_buffer(check.data(), check.size(), text.c_str(), C_QUOTING_STYLE, false);
  if (std::strcmp(slot_result, check.data()) != 0) fail("slot result differs", C_QUOTING_STYLE, false, 0);
  return 0;
}
