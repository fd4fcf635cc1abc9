// libFuzzer target for the git object reader. The input is a pack index, a
// pack and a loose object file: two bytes give the index's length, two the
// pack's, the rest is the loose object. Every blob the reader returns must
// have the hash it was asked for; nothing else may come back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "git_blob_hash.hpp"
#include "git_objects.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "git_objects_fuzz: %s\n", what);
  std::abort();
}

byte_source memory(const std::string& bytes) {
  byte_source s;
  s.data = reinterpret_cast<const unsigned char*>(bytes.data());
  s.size = bytes.size();
  return s;
}

void check_blob(git_lookup got, const std::string& content, const std::string& hash) {
  if (got == git_lookup::found && git_blob_hash(content.data(), content.size()) != hash)
    fail("a blob came back with another hash");
  if (got != git_lookup::found && !content.empty()) fail("content left behind by a failed read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t idx_length = data[0] | std::size_t{data[1]} << 8;
  const std::size_t pack_length = data[2] | std::size_t{data[3]} << 8;
  const std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::string idx = rest.substr(0, idx_length);
  const std::string pack = idx_length < rest.size() ? rest.substr(idx_length, pack_length) : std::string();
  const std::string loose = idx_length + pack_length < rest.size() ? rest.substr(idx_length + pack_length) : "";

  std::string content;
  pack_index index;
  if (open_pack_index(memory(idx), memory(pack), index)) {
    // Up to two objects under every first byte, read in full.
    static const char digits[] = "0123456789abcdef";
    for (int first = 0; first < 256; ++first) {
      const std::string prefix{digits[first >> 4], digits[first & 15]};
      for (const std::string& hash : pack_hashes_with_prefix(index, prefix, 2)) {
        if (hash.compare(0, 2, prefix) != 0) fail("a listed hash lacks its prefix");
        check_blob(read_packed_blob(index, hash, content), content, hash);
      }
    }
  }
  const std::string abc_hash = git_blob_hash("abc", 3);
  check_blob(read_loose_blob(loose, abc_hash, content), content, abc_hash);
  return 0;
}
