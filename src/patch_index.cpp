// The "index H1..H2" line of a git text patch names the blob hashes of the
// file before and after the change. A hunk without context fits almost any
// file, and would be applied again to a file that already has it; there the
// driver asks here whether the file already is the patch's result, or is not
// the empty file the patch was made from. The file is hashed only when the
// driver asks, and at most once per patch.
#include "patch_index.hpp"

#include <string>

#include "git_blob_hash.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch_git.hpp"

namespace {

// The blob hash of the current file to patch, once it was needed.
struct file_hash {
  bool known = false;
  bool absent = false;  // no file: nothing to compare
  std::string hash;
};
file_hash current;

// Shorter abbreviations than git ever writes name too many blobs to trust.
constexpr std::size_t shortest_abbreviation = 4;

bool names_blob(const std::string& given, const std::string& full) {
  return given.size() >= shortest_abbreviation && hash_names_blob(given, full);
}

// The hashes in the direction the patch is applied.
const std::string& source_hash() {
  const git_header& h = current_git_header();
  return reverse ? h.new_hash : h.old_hash;
}
const std::string& target_hash() {
  const git_header& h = current_git_header();
  return reverse ? h.old_hash : h.new_hash;
}

const file_hash& hash_of_file() {
  if (current.known) return current;
  current.known = true;
  if (inerrno != 0 || !input_name) {
    current.absent = true;
    return current;
  }
  std::size_t length = 0;
  const char* text = input_line_count > 0 ? input_line_run(1, input_line_count, &length) : "";
  if (text) {
    current.hash = git_blob_hash(text, length);
  } else {
    // Plan B: the lines one by one, as loaded.
    std::string whole;
    for (line_no n = 1; n <= input_line_count; n++) {
      const char* line = input_line(n, 0, &length);
      whole.append(line, length);
    }
    current.hash = git_blob_hash(whole.data(), whole.size());
  }
  return current;
}

}  // namespace

bool index_hashes_given() {
  const git_header& h = current_git_header();
  return h.is_git && h.has_index && !h.binary_patch && !h.old_hash.empty() && !h.new_hash.empty() &&
         h.old_hash != h.new_hash;
}

bool file_is_index_result() {
  if (!index_hashes_given()) return false;
  const file_hash& f = hash_of_file();
  return !f.absent && names_blob(target_hash(), f.hash) && !names_blob(source_hash(), f.hash);
}

bool index_wants_empty_file() {
  return index_hashes_given() && names_blob(source_hash(), empty_blob_hash) && inerrno == 0 && input_line_count > 0;
}

void forget_file_hash() { current = file_hash{}; }
