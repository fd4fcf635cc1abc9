// The strip level the names of a patch call for: the hint "(-pN would find
// NAME)" when no file was found, the warning when the choice by last
// component passed over a closer match, and -p auto, which picks one level
// for a whole patch set (a mail, or the input) from the files it finds. The
// header lines are read again here, with nothing stripped; the patch
// reader's own state is left as it was.
#include "pch_strip.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "pch_git.hpp"
#include "pch_mail.hpp"
#include "profile.hpp"
#include "quote_name.hpp"

namespace {

// The names one file's header gives, whole; empty for /dev/null.
struct header_pair {
  std::string old_name;
  std::string new_name;
};

bool starts(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The name after a header keyword, dates and quoting taken off, nothing stripped.
std::string whole_name(const char* text) {
  std::string copy(text);
  char* name = fetchname(copy.data(), 0, nullptr, nullptr);
  std::string result = name ? name : "";
  std::free(name);
  return result;
}

// The header names of the files from offset from up to offset to (or the
// next mail, when to is -1).
std::vector<header_pair> read_header_pairs(std::int64_t from, std::int64_t to) {
  std::vector<header_pair> pairs;
  const std::int64_t here = patch_tell();
  patch_seek(from);
  char* line = nullptr;
  std::size_t size = 0;
  std::string previous;
  bool in_git = false;  // a "diff --git" file whose ---/+++ lines add nothing
  for (std::int64_t at = patch_tell(); (to < 0 || at < to) && patch_getline(&line, &size) > 0; at = patch_tell()) {
    const char* s = line;
    if (to < 0 && !pairs.empty() && starts(s, "From ")) {
      // A new mail after this set's files ends it, when headers follow.
      const std::int64_t after = patch_tell();
      char* next = nullptr;
      std::size_t next_size = 0;
      const bool mail = patch_getline(&next, &next_size) > 0 && is_mail_start(s, next);
      std::free(next);
      if (mail) break;
      patch_seek(after);
    }
    if (starts(s, "diff --git ")) {
      header_pair p;
      split_git_names(s + 11, p.old_name, p.new_name);
      pairs.push_back(p);
      in_git = true;
    } else if (starts(s, "+++ ") && starts(previous.c_str(), "--- ")) {
      if (!in_git) pairs.push_back({whole_name(previous.c_str() + 4), whole_name(s + 4)});
      in_git = false;
    } else if (starts(s, "--- ") && starts(previous.c_str(), "*** ") && !starts(previous.c_str(), "****")) {
      if (!in_git) pairs.push_back({whole_name(previous.c_str() + 4), whole_name(s + 4)});
      in_git = false;
    } else if (starts(s, "Index:") && !in_git) {
      const std::string name = whole_name(s + 6);
      pairs.push_back({name, name});
    } else if (in_git && (starts(s, "new file mode ") || starts(s, "deleted file mode "))) {
      (starts(s, "new") ? pairs.back().old_name : pairs.back().new_name).clear();
    }
    previous = s;
  }
  std::free(line);
  patch_seek(here);
  return pairs;
}

bool is_file(const std::string& name) {
  struct stat st;
  return !name.empty() && !is_unsafe_file_name(name.c_str()) && tree_stat(name.c_str(), &st) == 0 &&
         !S_ISDIR(st.st_mode);
}

bool is_directory(const std::string& name) {
  struct stat st;
  return !is_unsafe_file_name(name.c_str()) && tree_stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string stripped(const std::string& name, int level) {
  if (name.empty()) return "";
  char* s = strip_name_components(name.c_str(), level);
  std::string result = s ? s : "";
  std::free(s);
  return result;
}

int component_count(const std::string& name) {
  int count = 0;
  for (int level = 0; !stripped(name, level).empty(); level++) count++;
  return count;
}

// The smallest level that finds an existing file under name; -1 when none.
int level_finding(const std::string& name, std::string* found) {
  const int count = component_count(name);
  for (int level = 0; level < count; level++) {
    std::string s = stripped(name, level);
    if (is_file(s)) {
      if (found) *found = s;
      return level;
    }
  }
  return -1;
}

// Whether the file a patch set's entry is for stands at this level: the old
// file (the new one under -R), or for a file the patch creates, the
// directory it goes into.
bool fits_at(const header_pair& p, int level) {
  const std::string& from = reverse ? p.new_name : p.old_name;
  const std::string& to = reverse ? p.old_name : p.new_name;
  if (!from.empty()) return is_file(stripped(from, level));
  // A new file in the top directory proves nothing: every level that keeps
  // a name would do.
  const std::string name = stripped(to, level);
  if (name.empty()) return false;
  std::size_t slash = name.size();
  while (slash > 0 && !is_separator(name[slash - 1])) slash--;
  return slash > 1 && is_directory(name.substr(0, slash - 1));
}

// The first file a strip level finds under a header name of this patch that
// accept(level, file) takes; false when there is none.
template <typename Accept>
bool first_file_found(int& level, std::string& found, Accept accept) {
  for (const header_pair& p : read_header_pairs(p_base, p_diff_start)) {
    for (const std::string* name : {&p.old_name, &p.new_name}) {
      level = level_finding(*name, &found);
      if (level >= 0 && accept(level, found)) return true;
    }
  }
  return false;
}

}  // namespace

void suggest_strip_level() {
  if (!terminal_or_verbose()) return;
  int level;
  std::string found;
  if (first_file_found(level, found, [](int l, const std::string&) { return l != settings.strip; }))
    report("(-p%d would find %s)\n", level, quote_name(found.c_str()));
}

void warn_of_closer_match() {
  // Only the choice by last component (no -p, and not git's a/ and b/) can
  // pass over a closer match.
  if (!input_name || input_name_given || settings.strip >= 0 || !terminal_or_verbose()) return;
  if (current_git_header().is_git && git_name_strip() >= 0) return;
  const int chosen_components = component_count(input_name);
  int level;
  std::string found;
  if (first_file_found(level, found, [&](int, const std::string& file) {
        return file != input_name && component_count(file) > chosen_components;
      }))
    report("warning: %s was chosen by its last component; -p%d would find %s\n", quote_name(input_name), level,
           quote_name_slot(1, found.c_str()));
}

void choose_strip_level_for_patch_set() {
  const std::vector<header_pair> pairs = read_header_pairs(p_base, -1);
  if (pairs.empty()) return;
  int deepest = 0;
  for (const header_pair& p : pairs)
    deepest = std::max({deepest, component_count(p.old_name), component_count(p.new_name)});
  // The level that finds the most files; two that find as many are a
  // question only the user can answer.
  int best = -1, best_count = 0, tied = -1;
  for (int level = 0; level < deepest; level++) {
    int count = 0;
    for (const header_pair& p : pairs) count += fits_at(p, level) ? 1 : 0;
    if (count > best_count) {
      best = level, best_count = count, tied = -1;
    } else if (count == best_count && count > 0 && tied < 0) {
      tied = level;
    }
  }
  if (best < 0) {
    // Nothing to go by: git's a/ and b/ are taken off, other names kept whole.
    bool prefixed = true;
    for (const header_pair& p : pairs)
      for (const std::string* name : {&p.old_name, &p.new_name})
        if (!name->empty() && name->compare(0, 2, name == &p.old_name ? "a/" : "b/") != 0) prefixed = false;
    settings.strip = prefixed ? 1 : 0;
    if (!silent()) report("-p auto finds none of the files of this patch; using -p%d\n", settings.strip);
    return;
  }
  if (tied >= 0)
    fatal_error("-p auto: strip levels %d and %d find the files of this patch equally well; give -p", best, tied);
  settings.strip = best;
  if (!silent()) report("Using -p%d (chosen by -p auto)\n", best);
}
