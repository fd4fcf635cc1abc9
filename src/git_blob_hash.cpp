// The git blob hash (see git_blob_hash.hpp), computed with nettle's SHA-1.
#include "git_blob_hash.hpp"

#include <nettle/sha1.h>

#include <cstdio>

std::string git_blob_hash(const char* data, std::size_t size) {
  char header[32];
  // "hello\n" gives "blob 6", so 7 bytes are hashed with the NUL; even a 20-digit size needs only
  // 26 of the 32.
  int header_length = std::snprintf(header, sizeof header, "blob %zu", size);
  sha1_ctx context;
  sha1_init(&context);
  // The header goes in with its terminating NUL.
  sha1_update(&context, static_cast<std::size_t>(header_length) + 1, reinterpret_cast<const unsigned char*>(header));
  // Empty content leaves the header alone to be hashed, and data is not looked at.
  if (size)
    sha1_update(&context, size, reinterpret_cast<const unsigned char*>(data));
  unsigned char digest[SHA1_DIGEST_SIZE];
  sha1_digest(&context, sizeof digest, digest);
  return object_name_hex(digest);
}

std::string object_name_hex(const unsigned char* name) {
  static const char hex[] = "0123456789abcdef";
  std::string result(2 * SHA1_DIGEST_SIZE, '0');
  for (std::size_t i = 0; i < SHA1_DIGEST_SIZE; ++i) {
    // High half first: byte 0xce becomes 'c', then 'e'.
    result[2 * i] = hex[name[i] >> 4];
    result[2 * i + 1] = hex[name[i] & 15];
  }
  return result;
}

bool hash_names_blob(const std::string& given, const std::string& full) {
  // An empty prefix would match every blob; a longer one would index past the end of full.
  if (given.empty() || given.size() > full.size()) return false;
  for (std::size_t i = 0; i < given.size(); ++i) {
    char c = given[i];
    // Only given is folded, so full must already be lower case, as object_name_hex writes it.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (c != full[i]) return false;
  }
  return true;
}
