// The git blob hash of a file's content: the object name git writes on a
// patch's "index" line, used to check that a patch is applied to the very
// content it was made from.
#pragma once

#include <cstddef>
#include <string>

// Lower-case hex SHA-1 of "blob " + decimal size + NUL + content.
std::string git_blob_hash(const char* data, std::size_t size);
