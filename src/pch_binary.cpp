// Reading binary git patches (see pch_binary.hpp). The data is decoded while
// it is read, so that damage is found before any file is touched.
#include "pch_binary.hpp"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "alloc_errors_numbers.hpp"
#include "binary_patch.hpp"
#include "descriptor_stream.hpp"
#include "file_services.hpp"
#include "pch.hpp"
#include "pch_git.hpp"

namespace {

// The binary patch read last.
binary_patch_data current;
// "Binary files" lines before this offset have been reported already (a
// patch may be scanned twice when Plan A runs out of memory).
std::int64_t reported_up_to = 0;
// The files of the "Binary files" lines the format detection has read since
// the last report, with the offsets of those lines.
struct noted_file {
  std::int64_t offset;
  std::string name;
};
std::vector<noted_file> noted_files;

[[noreturn]] void corrupt(line_no line, const char* why) {
  fatal_error("corrupt binary patch at line %s: %s", decimal(line).text, why);
}

// The line in line_buffer without its line end (a CR before the LF too).
std::size_t body_length(std::size_t length) {
  if (length && line_buffer[length - 1] == '\n')
    length--;
  if (length && line_buffer[length - 1] == '\r')
    length--;
  return length;
}

std::size_t read_line() {
  std::size_t length = read_patch_line(patch_indent, 0, false, true);
  if (length == read_out_of_memory)
    fatal_out_of_memory();
  return length;
}

// "literal N" or "delta N" in line_buffer: false when it is neither.
bool parse_block_header(std::size_t length, binary_block& block) {
  const char* s = line_buffer;
  std::size_t end = body_length(length);
  std::size_t keyword;
  if (std::strncmp(s, "literal ", 8) == 0)
    keyword = 8;
  else if (std::strncmp(s, "delta ", 6) == 0)
    keyword = 6;
  else
    return false;
  if (keyword == end)
    corrupt(patch_line_number, "no size");
  std::size_t size = 0;
  for (std::size_t i = keyword; i < end; i++) {
    if (!is_digit(s[i]))
      corrupt(patch_line_number, "bad size");
    if (__builtin_mul_overflow(size, 10, &size) || __builtin_add_overflow(size, s[i] - '0', &size))
      corrupt(patch_line_number, "size too large");
  }
  block.present = true;
  block.delta = keyword == 6;
  block.line = patch_line_number;
  block.size = size;
  block.data.clear();
  return true;
}

// The base85 lines of a block, through the empty line that ends it (or the
// end of the input), decoded and inflated to the size of its header line.
void read_block_data(binary_block& block) {
  std::string deflated;
  for (;;) {
    std::size_t length = read_line();
    if (length == 0)
      break;
    std::size_t body = body_length(length);
    if (body == 0)
      break;
    binary_status status = decode_base85_line(line_buffer, body, deflated);
    if (status != BINARY_OK)
      corrupt(patch_line_number, binary_status_text(status));
  }
  if (!memory_can_hold(block.size))
    fatal_out_of_memory();
  binary_status status = inflate_exact(deflated, block.size, block.data);
  if (status != BINARY_OK)
    corrupt(block.line, binary_status_text(status));
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The file two names stand for, stripped as -p asks: the first that exists,
// else the new one (the old one when the new side is /dev/null).
std::string file_named(const std::string& old_name, const std::string& new_name) {
  std::string names[2];
  for (int i = 0; i < 2; i++) {
    const std::string& name = i == 0 ? old_name : new_name;
    char* stripped = strip_name_components(name.c_str(), settings.strip);
    names[i] = stripped ? stripped : name == "/dev/null" ? "" : name;
    std::free(stripped);
  }
  struct stat status;
  for (const std::string& name : names)
    if (!name.empty() && stat(name.c_str(), &status) == 0)
      return name;
  return names[1].empty() ? names[0] : names[1];
}

}  // namespace

const binary_patch_data& read_binary_patch(std::int64_t text_start, std::int64_t offset, line_no line) {
  current = binary_patch_data{};
  // The reject holds the patch from its "diff --git" line.
  current.text_start = text_start >= 0 && text_start <= offset ? text_start : offset;
  patch_seek(offset);
  patch_line_number = line - 1;
  read_line();  // "GIT binary patch"
  std::size_t length = read_line();
  if (length == 0 || !parse_block_header(length, current.forward))
    corrupt(patch_line_number, "no literal or delta data");
  read_block_data(current.forward);

  std::int64_t next = patch_tell();
  length = read_line();
  if (length != 0 && parse_block_header(length, current.reverse)) {
    read_block_data(current.reverse);
    next = patch_tell();
  } else if (length != 0) {
    patch_line_number--;  // that line belongs to what follows
  }
  patch_seek(next);
  current.text_end = next;
  p_base = next;
  p_base_line = patch_line_number + 1;
  return current;
}

void write_binary_patch_text(std::FILE* stream) {
  std::int64_t here = patch_tell();
  patch_seek(current.text_start);
  char buffer[8192];
  for (std::int64_t left = current.text_end - current.text_start; left > 0;) {
    std::size_t want = left < static_cast<std::int64_t>(sizeof buffer) ? static_cast<std::size_t>(left) : sizeof buffer;
    std::size_t got = patch_read(buffer, want);
    if (got == 0)
      fatal_read_error();
    if (std::fwrite(buffer, 1, got, stream) != got)
      fatal_stream_error(stream);
    left -= static_cast<std::int64_t>(got);
  }
  patch_seek(here);
}

void resume_patch_scan_at(std::int64_t offset, line_no line, bool past_line) {
  patch_seek(offset);
  patch_line_number = line - 1;
  if (past_line)
    read_line();
  p_base = patch_tell();
  p_base_line = patch_line_number + 1;
  if (p_base > reported_up_to)
    reported_up_to = p_base;
}

bool binary_files_line_names(const std::string& line, std::string& old_name, std::string& new_name) {
  static const char prefix[] = "Binary files ", suffix[] = " differ";
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
    s.pop_back();
  if (s.size() < std::strlen(prefix) + std::strlen(suffix) + 5 || s.compare(0, std::strlen(prefix), prefix) != 0 ||
      s.compare(s.size() - std::strlen(suffix), std::string::npos, suffix) != 0)
    return false;
  std::string names = s.substr(std::strlen(prefix), s.size() - std::strlen(prefix) - std::strlen(suffix));
  if (split_where_names_agree(names, " and ", old_name, new_name))
    return true;
  // Else at the first " and " with a name on either side.
  for (std::size_t at = names.find(" and "); at != std::string::npos; at = names.find(" and ", at + 1)) {
    if (at > 0 && at + 5 < names.size()) {
      old_name = names.substr(0, at);
      new_name = names.substr(at + 5);
      return true;
    }
  }
  return false;
}

void note_binary_files_line(std::int64_t offset, const char* line, std::size_t length) {
  std::size_t indent = 0;
  while (indent < length && is_space(line[indent]))
    indent++;
  // Nearly every line is something else: no copy is made of those.
  if (offset < reported_up_to || length - indent < 13 || std::memcmp(line + indent, "Binary files ", 13) != 0)
    return;
  std::string old_name, new_name;
  if (binary_files_line_names(std::string(line + indent, length - indent), old_name, new_name))
    noted_files.push_back({offset, file_named(old_name, new_name)});
}

std::vector<std::string> binary_files_lines_before(std::int64_t to) {
  std::vector<std::string> names;
  for (const noted_file& noted : noted_files)
    if (noted.offset >= reported_up_to && noted.offset < to)
      names.push_back(noted.name);
  noted_files.clear();
  if (to > reported_up_to)
    reported_up_to = to;
  return names;
}
