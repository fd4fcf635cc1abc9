// Reading blobs from a git repository's object store, read only: finding
// the repository a file sits in, loose objects, pack index version 2 and
// packs with their offset and reference deltas, and alternates. A three-way
// merge takes the preimage blob a patch's index line names from here.
// Anything this reader does not understand is "not found", never a guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes read at an offset, from memory (data) or from a descriptor.
struct byte_source {
  const unsigned char* data = nullptr;
  int fd = -1;
  std::uint64_t size = 0;
};

enum class git_lookup {
  found,
  missing,     // no object has that prefix
  ambiguous,   // more than one has
  unreadable,  // one has, but it is not a blob, or could not be read, or is damaged
};

// The object directories of the repository holding file_name: GIT_DIR when
// set, else the nearest ".git" directory or ".git" file ("gitdir: ...")
// from the file's directory up to the current directory, then its
// alternates. Empty when there is none.
std::vector<std::string> git_object_directories(const char* file_name);

// The blob whose hash starts with prefix (4 to 40 hex digits), looked up in
// every directory given: its content and full hash when found.
git_lookup find_git_blob(const std::vector<std::string>& directories, const std::string& prefix,
                         std::string& content, std::string& full_hash);

// ---- the layers below, for the tests and the fuzz target

// A loose object file's bytes: found when it inflates to a blob whose hash
// is full_hash.
git_lookup read_loose_blob(const std::string& file_bytes, const std::string& full_hash, std::string& content);

// A pack index (version 2 only) checked for its layout against its pack.
struct pack_index {
  byte_source idx;
  byte_source pack;
  std::uint32_t count = 0;
  std::uint32_t fanout[256] = {};
};
bool open_pack_index(const byte_source& idx, const byte_source& pack, pack_index& out);
// The full hashes (hex) in the index that start with prefix, at most limit.
std::vector<std::string> pack_hashes_with_prefix(const pack_index& index, const std::string& prefix,
                                                 std::size_t limit);
// The blob full_hash from the pack, its delta chain resolved and checked.
git_lookup read_packed_blob(const pack_index& index, const std::string& full_hash, std::string& content);
