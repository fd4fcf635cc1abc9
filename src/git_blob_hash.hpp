// The git blob hash of a file's content: the object name git writes on a
// patch's "index" line, used to check that a patch is applied to the very
// content it was made from.
#pragma once

#include <cstddef>
#include <string>

// Lower-case hex SHA-1 of "blob " + decimal size + NUL + content.
std::string git_blob_hash(const char* data, std::size_t size);

// Lower-case hex of a 20-byte object name.
std::string object_name_hex(const unsigned char* name);

// The hash of the empty blob.
inline constexpr char empty_blob_hash[] = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";

// Whether a hash as a patch gives it (whole or abbreviated, in either case)
// names the blob whose full hash is full.
bool hash_names_blob(const std::string& given, const std::string& full);
