// libFuzzer target for the binary patch decoder. The first byte picks what
// the rest is: 0 base85 lines; 1 a zlib stream with a stated size (and the
// rest deflated here and inflated back); 2 a source and a git delta; 3 a
// source and a whole block ("literal N" or "delta N", base85 lines). Beyond
// the sanitizers, results must have exactly the sizes they claim.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binary_patch.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "binary_patch_fuzz: %s\n", what);
  std::abort();
}

std::size_t bytes_of_line(const std::string& line) {
  char c = line[0];
  return c <= 'Z' ? static_cast<std::size_t>(c - 'A') + 1 : static_cast<std::size_t>(c - 'a') + 27;
}

// Decodes newline-separated lines until an empty one; false on the first error.
bool decode_lines(const std::string& text, std::size_t& at, std::string& out) {
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty())
      return true;
    std::size_t before = out.size();
    if (decode_base85_line(line.data(), line.size(), out) != BINARY_OK) {
      if (out.size() < before)
        fail("a failed line took bytes away");
      return false;
    }
    if (out.size() - before != bytes_of_line(line))
      fail("a line gave another number of bytes than its length character says");
  }
  return true;
}

void check_inflate(const std::string& deflated, std::size_t size) {
  std::string out;
  if (inflate_exact(deflated, size, out) == BINARY_OK && out.size() != size)
    fail("inflate_exact succeeded with another size");
}

void check_delta(const std::string& source, const std::string& delta) {
  std::string out;
  if (apply_git_delta(source.data(), source.size(), delta.data(), delta.size(), out) != BINARY_OK)
    return;
  // The target size is the second size field.
  std::size_t at = 0, sizes[2] = {0, 0};
  for (std::size_t& s : sizes)
    for (int shift = 0;; shift += 7) {
      unsigned char b = static_cast<unsigned char>(delta[at++]);
      s |= static_cast<std::size_t>(b & 0x7f) << shift;
      if (!(b & 0x80))
        break;
    }
  if (sizes[0] != source.size() || out.size() != sizes[1])
    fail("delta applied with sizes other than its header's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2)
    return 0;
  std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  unsigned mode = data[0] % 4, parameter = data[1];
  switch (mode) {
    case 0: {
      std::string out;
      std::size_t at = 0;
      decode_lines(std::string(1, static_cast<char>(parameter)) + rest, at, out);
      break;
    }
    case 1: {
      check_inflate(rest, parameter * 64 + rest.size() % 64);
      // What zlib makes must come back whole, and only at its own size.
      uLongf length = compressBound(rest.size());
      std::string deflated(length, '\0');
      if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &length, reinterpret_cast<const Bytef*>(rest.data()),
                    rest.size(), parameter % 10) != Z_OK)
        fail("compress2");
      deflated.resize(length);
      std::string out;
      if (inflate_exact(deflated, rest.size(), out) != BINARY_OK || out != rest)
        fail("a zlib stream did not inflate back");
      if (inflate_exact(deflated, rest.size() + 1, out) != BINARY_INFLATED_SIZE)
        fail("a longer stated size was accepted");
      if (!rest.empty() && inflate_exact(deflated, rest.size() - 1, out) != BINARY_INFLATED_SIZE)
        fail("a shorter stated size was accepted");
      break;
    }
    case 2: {
      std::size_t split = parameter < rest.size() ? parameter : rest.size();
      check_delta(rest.substr(0, split), rest.substr(split));
      break;
    }
    case 3: {
      std::size_t split = parameter < rest.size() ? parameter : rest.size();
      std::string source = rest.substr(0, split), text = rest.substr(split);
      std::size_t at = text.find('\n');
      if (at == std::string::npos)
        break;
      std::string header = text.substr(0, at++);
      bool delta = header.rfind("delta ", 0) == 0;
      if (!delta && header.rfind("literal ", 0) != 0)
        break;
      char* end;
      unsigned long long stated = std::strtoull(header.c_str() + (delta ? 6 : 8), &end, 10);
      if (*end || stated > (1u << 24))
        break;
      std::string deflated, inflated;
      if (!decode_lines(text, at, deflated) || inflate_exact(deflated, stated, inflated) != BINARY_OK)
        break;
      if (inflated.size() != stated)
        fail("block inflated to another size");
      if (delta)
        check_delta(source, inflated);
      break;
    }
  }
  return 0;
}
