// Git-style patches, the reader's side: decoding quoted names, splitting the
// "diff --git" line, reading the extended header lines, and the strip counts
// a git patch's names take. The header state of the current patch lives here.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "pch_git.hpp"
#include "alloc_errors_numbers.hpp"
#include "common.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"

namespace {

// The git header of the current patch; reset for every patch found.
git_header current;
// The git actions' answers about freed names (set by the driver).
git_freed_queries freed_queries;

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The line without its newline (and a CR before it).
std::string line_body(const char* line) {
  std::size_t length = std::strlen(line);
  if (length && line[length - 1] == '\n') --length;
  if (length && line[length - 1] == '\r') --length;
  return std::string(line, length);
}

bool starts_with(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// An octal mode, the whole text; 0 when it is not one.
unsigned parse_mode(const std::string& text) {
  if (text.empty() || text.size() > 7) return 0;
  unsigned mode = 0;
  for (char c : text) {
    if (!is_octal(c)) return 0;
    mode = mode * 8 + static_cast<unsigned>(c - '0');
  }
  return mode;
}

// A name that fills the rest of a line: quoted, or literal.
bool parse_name(const std::string& text, std::string& name) {
  if (text.empty()) return false;
  if (text[0] == '"') {
    const char* end = nullptr;
    std::string decoded;
    if (decode_quoted_name(text.c_str(), decoded, &end) && *end == '\0') {
      name = decoded;
      return true;
    }
  }
  name = text;
  return true;
}

// "N%", N at most 100.
int parse_percent(const std::string& text) {
  if (text.size() < 2 || text.size() > 4 || text.back() != '%') return -1;
  int value = 0;
  for (std::size_t i = 0; i + 1 < text.size(); i++) {
    if (!is_digit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value <= 100 ? value : -1;
}

// Where the rest of a name starts after a first component and its slash;
// npos when it has none.
std::size_t after_first_component(const std::string& name) {
  const std::size_t slash = name.find('/');
  return slash == std::string::npos || slash == 0 || slash + 1 == name.size() ? std::string::npos : slash + 1;
}

// name is prefix + rest, the prefix one component and its slash.
bool is_prefixed(const std::string& name, const std::string& rest) {
  const std::size_t start = after_first_component(name);
  return start != std::string::npos && name.size() - start == rest.size() && name.compare(start, rest.size(), rest) == 0;
}


// Rename and copy lines carry no a/ or b/ prefix.
int one_component_fewer(int strip) { return strip > 0 ? strip - 1 : strip; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "H1..H2" or "H1..H2 M".
bool parse_index(const std::string& text, git_header& h) {
  std::size_t dots = text.find("..");
  if (dots == std::string::npos || dots == 0) return false;
  std::size_t blank = text.find(' ', dots);
  std::string old_hash = text.substr(0, dots);
  std::string new_hash = text.substr(dots + 2, blank == std::string::npos ? std::string::npos : blank - dots - 2);
  if (new_hash.empty()) return false;
  for (char c : old_hash + new_hash)
    if (!is_hex(c)) return false;
  unsigned mode = 0;
  if (blank != std::string::npos) {
    mode = parse_mode(text.substr(blank + 1));
    if (!mode) return false;
  }
  h.has_index = true;
  h.old_hash = old_hash;
  h.new_hash = new_hash;
  h.index_mode = mode;
  return true;
}

}  // namespace

const git_header& current_git_header() { return current; }

bool git_names_start_with_blank(const git_header& h) {
  for (const std::string* name : {&h.diff_text, &h.diff_new, &h.rename_from, &h.rename_to, &h.copy_from, &h.copy_to})
    if (!name->empty() && (*name)[0] == ' ') return true;
  return false;
}

bool git_names_have_prefixes(const git_header& h) {
  if (starts_with(h.diff_old, "a/") && starts_with(h.diff_new, "b/")) return true;
  const std::string* from = h.rename ? &h.rename_from : h.copy ? &h.copy_from : nullptr;
  const std::string* to = h.rename ? &h.rename_to : h.copy ? &h.copy_to : nullptr;
  if (from && !from->empty() && !to->empty()) {
    auto settles = [&](const std::string& old_name, const std::string& new_name, bool& prefixed) {
      if (old_name == *from && new_name == *to) return !(prefixed = false);
      return (prefixed = is_prefixed(old_name, *from) && is_prefixed(new_name, *to));
    };
    bool prefixed = false;
    if (settles(h.diff_old, h.diff_new, prefixed)) return prefixed;
    // Unquoted names with blanks: each blank is a place the line may split.
    const std::string& text = h.diff_text;
    if (!text.empty() && text[0] != '"' && text.back() != '"')
      for (std::size_t i = text.find(' '); i != std::string::npos; i = text.find(' ', i + 1))
        if (settles(text.substr(0, i), text.substr(i + 1), prefixed)) return prefixed;
  }
  // One file on both sides: the names differ only in their first components.
  const std::size_t old_rest = after_first_component(h.diff_old), new_rest = after_first_component(h.diff_new);
  return old_rest != std::string::npos && new_rest != std::string::npos &&
         h.diff_old.compare(0, old_rest, h.diff_new, 0, new_rest) != 0 &&
         h.diff_old.compare(old_rest, std::string::npos, h.diff_new, new_rest, std::string::npos) == 0;
}

git_header& editable_git_header() { return current; }

bool decode_quoted_name(const char* text, std::string& out, const char** end) {
  if (text[0] != '"') return false;
  std::string name;
  for (const char* p = text + 1;; p++) {
    char c = *p;
    if (c == '\0' || c == '\n') return false;
    if (c == '"') {
      out = name;
      *end = p + 1;
      return true;
    }
    if (c != '\\') {
      name += c;
      continue;
    }
    c = *++p;
    switch (c) {
      case '"': name += '"'; break;
      case '\\': name += '\\'; break;
      case 'a': name += '\a'; break;
      case 'b': name += '\b'; break;
      case 'f': name += '\f'; break;
      case 'n': name += '\n'; break;
      case 'r': name += '\r'; break;
      case 't': name += '\t'; break;
      case 'v': name += '\v'; break;
      default: {
        if (c < '0' || c > '3' || !is_octal(p[1]) || !is_octal(p[2])) return false;
        int value = (c - '0') * 64 + (p[1] - '0') * 8 + (p[2] - '0');
        if (value == 0) return false;  // no file name holds a NUL
        name += static_cast<char>(value);
        p += 2;
      }
    }
  }
}

bool split_where_names_agree(const std::string& text, const char* separator, std::string& old_name,
                             std::string& new_name) {
  // Past a separator the second name only shrinks while the first grows,
  // so one comparison is enough for each: the scan stays linear however
  // long the line.
  const std::size_t length = text.size(), width = std::strlen(separator);
  const std::size_t first_slash = text.find('/');
  for (std::size_t i = text.find(separator); i != std::string::npos; i = text.find(separator, i + 1)) {
    if (i == 0 || i + width == length) continue;
    const std::size_t b_start = i + width, b_length = length - b_start;
    bool match = i == b_length && text.compare(0, i, text, b_start, b_length) == 0;
    if (!match && first_slash < i) {
      std::size_t b_slash = text.find('/', b_start);
      if (b_slash != std::string::npos) {
        std::size_t a_rest = i - first_slash - 1, b_rest = length - b_slash - 1;
        match = a_rest != 0 && a_rest == b_rest && text.compare(first_slash + 1, a_rest, text, b_slash + 1, b_rest) == 0;
      }
    }
    if (match) {
      old_name = text.substr(0, i);
      new_name = text.substr(b_start);
      return true;
    }
  }
  return false;
}

bool split_git_names(const char* text, std::string& old_name, std::string& new_name) {
  std::string rest = line_body(text);
  if (rest.empty()) return false;
  if (rest[0] == '"') {
    const char* end = nullptr;
    std::string first;
    if (decode_quoted_name(rest.c_str(), first, &end) && *end == ' ' && end[1]) {
      std::string second;
      // "" names no file.
      if (first.empty() || !parse_name(end + 1, second) || second.empty()) return false;
      old_name = first;
      new_name = second;
      return true;
    }
  }
  // The second name quoted: it runs to the end of the line.
  for (std::size_t i = rest.find(" \""); i != std::string::npos; i = rest.find(" \"", i + 1)) {
    const char* end = nullptr;
    std::string second;
    if (i > 0 && decode_quoted_name(rest.c_str() + i + 1, second, &end) && *end == '\0') {
      if (second.empty()) return false;
      old_name = rest.substr(0, i);
      new_name = second;
      return true;
    }
  }
  // Both unquoted: split at the blank where the names agree.
  if (split_where_names_agree(rest, " ", old_name, new_name)) return true;
  const std::size_t first_blank = rest.find(' ');
  // Renamed names with blanks: the rename lines will tell.
  if (first_blank == std::string::npos || first_blank == 0 || first_blank + 1 == rest.size()) return false;
  old_name = rest.substr(0, first_blank);
  new_name = rest.substr(first_blank + 1);
  return true;
}

void scan_patch_input(std::int64_t from, const std::function<void(const git_header&, std::int64_t)>& on_header,
                      const std::function<void(const char*, std::int64_t)>& on_line) {
  const std::int64_t here = patch_tell();
  patch_seek(from);
  char* line = nullptr;
  std::size_t size = 0;
  git_header h;
  bool in_header = false;
  std::int64_t header_offset = 0;
  for (std::int64_t offset = patch_tell(); patch_getline(&line, &size) > 0; offset = patch_tell()) {
    if (std::strncmp(line, "diff --git ", 11) == 0) {
      if (in_header) on_header(h, header_offset);
      h = git_header{};
      read_git_diff_line(line + 11, h);
      in_header = true;
      header_offset = offset;
      continue;
    }
    if (in_header && read_git_header_line(line, h)) continue;
    if (in_header) on_header(h, header_offset);
    in_header = false;
    on_line(line, offset);
  }
  if (in_header) on_header(h, header_offset);
  std::free(line);
  patch_seek(here);
}

bool starts_series_mail(const char* line) {
  int start = std::strncmp(line, "From ", 5) == 0 ? 5 : std::strncmp(line, "commit ", 7) == 0 ? 7 : 0;
  if (!start) return false;
  for (int i = start; i < start + 40; i++)
    if (!is_hex(line[i])) return false;
  const char after = line[start + 40];
  return after == ' ' || (start == 7 && (after == '\n' || after == '\r'));
}

bool read_git_header_line(const char* line, git_header& h) {
  const std::string s = line_body(line);
  struct keyword {
    const char* text;
    int what;
  };
  static const keyword keywords[] = {
      {"old mode ", 0},        {"new mode ", 1},    {"deleted file mode ", 2}, {"new file mode ", 3},
      {"rename from ", 4},     {"rename to ", 5},   {"copy from ", 6},         {"copy to ", 7},
      {"similarity index ", 8}, {"dissimilarity index ", 9}, {"index ", 10},
  };
  for (const keyword& k : keywords) {
    if (!starts_with(s, k.text)) continue;
    const std::string value = s.substr(std::strlen(k.text));
    unsigned mode = 0;
    int percent = -1;
    std::string name;
    switch (k.what) {
      case 0:
      case 1:
      case 2:
      case 3:
        mode = parse_mode(value);
        if (!mode) return false;
        if (k.what == 0 || k.what == 2) h.old_mode = mode;
        if (k.what == 1 || k.what == 3) h.new_mode = mode;
        if (k.what == 2) h.deleted_file = true;
        if (k.what == 3) h.new_file = true;
        return true;
      case 4:
      case 5:
      case 6:
      case 7:
        if (!parse_name(value, name)) return false;
        (k.what == 4 ? h.rename_from : k.what == 5 ? h.rename_to : k.what == 6 ? h.copy_from : h.copy_to) = name;
        (k.what < 6 ? h.rename : h.copy) = true;
        return true;
      case 8:
      case 9:
        percent = parse_percent(value);
        if (percent < 0) return false;
        (k.what == 8 ? h.similarity : h.dissimilarity) = percent;
        return true;
      default:
        return parse_index(value, h);
    }
  }
  return false;
}

void read_git_diff_line(const char* text, git_header& h) {
  h.diff_text = line_body(text);
  split_git_names(text, h.diff_old, h.diff_new);
}

void start_git_header(const char* text) {
  current = git_header{};
  if (!text) return;
  current.is_git = true;
  read_git_diff_line(text, current);
}

int git_name_strip_of(const git_header& h) {
  if (settings.strip >= 0) return settings.strip;
  return git_names_have_prefixes(h) ? 1 : -1;
}

int git_rename_strip_of(const git_header& h) { return one_component_fewer(git_name_strip_of(h)); }

int git_name_strip() { return current.is_git ? git_name_strip_of(current) : settings.strip; }

int git_rename_strip() { return one_component_fewer(git_name_strip()); }

int git_lstat(const char* name, struct stat* status) {
  if (!settings.dry_run) {
    if (lstat(name, status) == 0) return 0;
    errno = absence_or_fatal(errno, name);
    return -1;
  }
  if (lstat(name, status) == 0 && S_ISLNK(status->st_mode) && tree_contents(name) == name &&
      !tree_would_be_removed(name))
    return 0;
  return tree_stat(name, status);
}

void set_git_freed_queries(const git_freed_queries& queries) { freed_queries = queries; }
const git_freed_queries& git_freed() { return freed_queries; }

void choose_git_file() {
  auto name = [] {
    const char* old_name = header_names[reverse ? NEW : OLD];
    return old_name ? old_name : header_names[reverse ? OLD : NEW];
  };
  inerrno = -1;
  if (!name()) return;
  // Removed already to make room for an earlier patch: its original.
  const char* original = freed_queries.freed_original(name());
  auto look = [&](struct stat* status) { return original ? lstat(original, status) : git_lstat(name(), status); };
  struct stat status {};
  int error = look(&status) == 0 ? 0 : errno;
  // May flip the direction: a creation of an existing file read as a
  // deletion. Without hunks a deleted file is expected to be empty.
  const bool deletes = reverse ? current.new_file : current.deleted_file;
  bool empty = error != 0 || status.st_size == 0;
  if (deletes && !current.has_hunks && error == 0) empty = false;
  check_existence_mismatch(name(), error != 0, empty);
  if (!name()) return;
  original = freed_queries.freed_original(name());
  error = look(&status) == 0 ? 0 : errno;
  // A missing file that the patch does not create is not found: the
  // driver asks for it as for any other patch.
  if (error != 0 && header_names[reverse ? NEW : OLD]) return;
  input_name = copy_string_or_die(name());
  inerrno = error;
  input_stat = status;
  input_vc_state = -1;
}
