// Applying binary git patches (see patch_binary.hpp). A binary patch is only
// safe on the very content it was made from: the file's git blob hash must
// match the old side of the "index" line before anything is written, and
// the result must match the new side. The new content is made in memory,
// then written to the output stream; the driver moves it into place.
#include "patch_binary.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "alloc_errors_numbers.hpp"
#include "binary_patch.hpp"
#include "descriptor_stream.hpp"
#include "file_services.hpp"
#include "git_blob_hash.hpp"
#include "input_file.hpp"
#include "pch.hpp"
#include "pch_binary.hpp"
#include "patch_git_apply.hpp"
#include "patch_report_json.hpp"
#include "pch_git.hpp"
#include "quote_name.hpp"

namespace {

bool is_zero_hash(const std::string& hash) { return !hash.empty() && hash.find_first_not_of('0') == std::string::npos; }

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'F')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// What a side's hash is checked against: a file's content, or its absence.
struct content_id {
  bool exists = false;
  bool empty = true;
  std::string hash;  // its git blob hash
};

content_id identify(bool exists, const std::string& content) {
  content_id id;
  id.exists = exists;
  id.empty = content.empty();
  if (exists)
    id.hash = git_blob_hash(content.data(), content.size());
  return id;
}

// A hash of zeros names no file, which an empty file also fits.
bool side_fits(const std::string& side, const content_id& id) {
  if (is_zero_hash(side))
    return !id.exists || id.empty;
  return id.exists && hash_names_blob(side, id.hash);
}

// The header says the content changes, in the direction the patch is
// applied, to something that is neither absent nor a new empty file: that
// takes hunks or data.
bool needs_data(const git_header& g) {
  const std::string& from = reverse ? g.new_hash : g.old_hash;
  const std::string& to = reverse ? g.old_hash : g.new_hash;
  if (!g.has_index || lower(from) == lower(to) || is_zero_hash(to))
    return false;
  return !(is_zero_hash(from) && hash_names_blob(to, empty_blob_hash));
}

void report_no_data(const char* name) {
  report("The patch has no data for file %s -- skipping it\n", quote_name(name));
  json_note_file_without_data(name);
  failure_seen = true;
}

// Read as the text of a file is: what a dry run would have left there, and
// a name the patch gave only inside the tree.
std::string read_whole_file(const char* name) {
  int fd = open_to_read(tree_contents(name), name);
  if (fd < 0)
    fatal_errno("can't open file %s", quote_name(name));
  std::string content(static_cast<std::size_t>(input_stat.st_size), '\0');
  ssize_t got = read_fully(fd, content.data(), content.size());
  if (got < 0)
    fatal_read_error();
  content.resize(static_cast<std::size_t>(got));  // the file may have shrunk since its status was taken
  if (close(fd) != 0)
    fatal_read_error();
  return content;
}

void write_content(output_state& out, const std::string& content) {
  if (!out.output_stream || content.empty())
    return;
  if (std::fwrite(content.data(), 1, content.size(), out.output_stream) != content.size())
    fatal_stream_error(out.output_stream);
  out.nothing_written = false;
  out.after_newline = content.back() == '\n';
}

// The patch fails (or is ignored): the output is the file as it was, as
// when every hunk of a text patch fails, and never counts as emptied (a
// failed deletion removes nothing); the patch goes to the reject file as it
// stands.
void reject_binary_patch(output_state& out, const std::string& content) {
  write_content(out, content);
  out.nothing_written = false;
  if (!reject_stream) {
    reject_stream = create_temp_stream(temp_reject_file);
  }
  write_binary_patch_text(reject_stream);
  if (std::ferror(reject_stream))
    fatal_stream_error(reject_stream);
  failed_count = 1;
}

// A hash in as many digits as the patch's own hash has.
std::string shown_hash(const content_id& id, const std::string& like) {
  return id.hash.substr(0, like.size() < 7 ? 7 : like.size());
}

}  // namespace

void report_binary_files_lines(bool found) {
  std::int64_t end = found ? p_diff_start : patch_file_size;
  for (const std::string& name : binary_files_lines_before(end))
    report_no_data(name.c_str());
}

bool skip_patch_without_data() {
  const git_header& g = current_git_header();
  if (!g.is_git || g.has_hunks || g.binary_patch || !(g.binary_differ || needs_data(g)))
    return false;
  const char* name = input_name;
  if (!name)
    name = !g.diff_new.empty() ? g.diff_new.c_str() : g.diff_old.c_str();
  report_no_data(name);
  if (g.binary_differ)
    resume_patch_scan_at(g.binary_offset, g.binary_line, true);
  else
    resume_patch_scan_at(p_diff_start, p_diff_start_line, false);
  return true;
}

bool is_binary_patch() {
  const git_header& g = current_git_header();
  return g.is_git && g.binary_patch;
}

void run_binary_patch(output_state& out, const char* load_name) {
  const git_header& g = current_git_header();
  const binary_patch_data& patch = read_binary_patch(g.header_offset, g.binary_offset, g.binary_line);
  hunk_number = 1;
  failed_count = 0;
  if (settings.ifdef && !skip_current_patch) {
    // Both versions in one file, between #ifdef lines, is a text thing.
    report("A binary patch can't make #ifdef output -- skipping patch to %s\n", quote_name(input_name));
    skip_current_patch = true;
  }
  if (skip_current_patch) {
    reject_binary_patch(out, std::string());
    return;
  }

  const bool exists = inerrno == 0;
  std::string content;
  if (exists)
    content = read_whole_file(load_name);
  const content_id file = identify(exists, content);
  note_input_for_output_file();
  patched_names git;
  report_loaded_file(load_name, true, git_patched_names(git) ? &git : nullptr);

  if (!g.has_index) {
    report("Binary patch for %s has no index line to check the file against\n", quote_name(input_name));
    reject_binary_patch(out, content);
    return;
  }
  const std::string* from = &(reverse ? g.new_hash : g.old_hash);
  const std::string* to = &(reverse ? g.old_hash : g.new_hash);
  if (!side_fits(*from, file) && side_fits(*to, file) && lower(*from) != lower(*to) &&
      !settings.force && reverse == settings.reverse_option) {
    if (decide_reversal("%s patch detected!", reverse ? "Unreversed" : "Reversed (or previously applied)")) {
      reverse = !reverse;
      std::swap(from, to);
    } else if (skip_current_patch) {
        reject_binary_patch(out, content);
      return;
    }
  }
  if (!side_fits(*from, file)) {
    if (is_zero_hash(*from))
      report("Binary file %s already exists, but the patch creates it\n", quote_name(input_name));
    else if (!exists)
      report("Binary file %s does not exist, but the patch changes it\n", quote_name(input_name));
    else
      report("Binary file %s does not match the patch: its hash is %s, the patch needs %s\n", quote_name(input_name),
             shown_hash(file, *from).c_str(), from->c_str());
    reject_binary_patch(out, content);
    return;
  }
  const binary_block& block = reverse ? patch.reverse : patch.forward;
  if (!block.present) {
    report("Binary patch for %s can't be reversed: it has no reverse data\n", quote_name(input_name));
    reject_binary_patch(out, content);
    return;
  }

  std::string delta_result;
  const std::string* result = &block.data;
  if (block.delta) {
    // A result that cannot fit is refused before it is built.
    std::size_t source_size, target_size;
    if (git_delta_sizes(block.data, source_size, target_size) && !memory_can_hold(target_size))
      fatal_out_of_memory();
    binary_status status = apply_git_delta(content.data(), content.size(), block.data.data(), block.data.size(),
                                           delta_result);
    if (status != BINARY_OK)
      fatal_error("corrupt binary patch at line %s: %s", decimal(block.line).text, binary_status_text(status));
    result = &delta_result;
  }
  const content_id made = identify(true, *result);
  if (!side_fits(*to, made)) {
    report("Binary patch for %s does not give the content it was made for: its hash is %s, not %s\n",
           quote_name(input_name), shown_hash(made, *to).c_str(), to->c_str());
    reject_binary_patch(out, content);
    return;
  }
  write_content(out, *result);
}
