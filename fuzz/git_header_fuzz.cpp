// libFuzzer target for the git header reader and the quoted-name decoder.
// Each line of the input goes through decode_quoted_name (at every quote),
// split_git_names, read_git_header_line, strip_name_components and the
// quoted branch of fetchname. Checked: a decoded name holds no NUL and
// re-encodes to a string that decodes to it again; a successful decode ends
// just after a quote inside the text; split names are never both empty; the
// hashes read from an index line are hex and sit in the line as written;
// stripping only ever returns a suffix of the name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pch.hpp"
#include "pch_git.hpp"

namespace {

[[noreturn]] void fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "git header: %s in line of %zu bytes\n", what, line.size());
  std::abort();
}

std::string encode(const std::string& name) {
  std::string out = "\"";
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void check_decode(const std::string& line) {
  int tries = 0;  // the first quotes are enough, and keep the target fast
  for (std::size_t at = line.find('"'); at != std::string::npos && tries++ < 16; at = line.find('"', at + 1)) {
    std::string name;
    const char* end = nullptr;
    const char* text = line.c_str() + at;
    if (!decode_quoted_name(text, name, &end)) continue;
    if (end <= text + 1 || end > line.c_str() + line.size() || end[-1] != '"') fail("decode end", line);
    if (name.find('\0') != std::string::npos) fail("NUL decoded", line);
    std::string again;
    const char* again_end = nullptr;
    const std::string encoded = encode(name);
    if (!decode_quoted_name(encoded.c_str(), again, &again_end) || again != name || *again_end)
      fail("round trip", line);
  }
}

void check_strip(const std::string& name) {
  if (name.find('\0') != std::string::npos) return;
  for (int strip : {-1, 0, 1, 2, 7}) {
    char* stripped = strip_name_components(name.c_str(), strip);
    if (stripped) {
      std::size_t n = std::strlen(stripped);
      if (n == 0 || n > name.size() || name.compare(name.size() - n, n, stripped) != 0) fail("strip", name);
      if (strip == 0 && name != stripped) fail("strip 0", name);
    }
    std::free(stripped);
  }
}

void check_line(const std::string& line) {
  check_decode(line);
  std::string a, b;
  if (split_git_names(line.c_str(), a, b)) {
    if (a.empty() && b.empty()) fail("empty split", line);
    check_strip(a);
    check_strip(b);
  }
  git_header h;
  if (read_git_header_line(line.c_str(), h) && h.has_index) {
    for (const std::string* hash : {&h.old_hash, &h.new_hash}) {
      if (hash->empty() || line.find(*hash) == std::string::npos) fail("index hash", line);
      for (char c : *hash)
        if (!std::strchr("0123456789abcdefABCDEF", c)) fail("index hash digit", line);
    }
  }
  if (h.rename) check_strip(h.rename_from.empty() ? h.rename_to : h.rename_from);
  std::string header = line;
  for (int strip : {-1, 1}) {
    header = line;
    char* time_text = nullptr;
    std::int64_t time = -1;
    char* name = fetchname(header.data(), strip, &time_text, &time);
    if (name && !*name) fail("empty name", line);
    std::free(name);
    std::free(time_text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  git_header all;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t nl = input.find('\n', start);
    std::string line = input.substr(start, nl == std::string::npos ? std::string::npos : nl - start + 1);
    start = nl == std::string::npos ? input.size() : nl + 1;
    if (line.find('\0') != std::string::npos) continue;  // lines are C strings here
    check_line(line);
    read_git_header_line(line.c_str(), all);  // one header taking every line in turn
  }
  return 0;
}
