// Format detection and patch headers: scans the patch input from p_base for
// the next patch, collects the names, times and absent states its header
// lines give, recognises which of the five formats follows, has the file to
// patch chosen (pch_choose.cpp), and talks to the user about what it found.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "pch_binary.hpp"
#include "pch_git.hpp"
#include "pch_strip.hpp"
#include "profile.hpp"

// Header state of the current patch, rebuilt by every detection.
char* header_names[3];                          // OLD, NEW, INDEX names from the headers
static char* header_time_texts[2];              // text after the OLD / NEW name (its date)
static std::int64_t header_times[2] = {-1, -1}; // their times; -1 none, 0 file absent
int header_says_absent[2];                      // 0 exists, 1 empty range, 2 empty and time 0
std::int64_t p_diff_start;                      // offset of the diff proper
line_no p_diff_start_line;                      // its line number
char* prerequisite_revision;                    // first word of "Prereq:", or null

namespace {

// A name of the current patch was dropped as unsafe.
bool unsafe_name_dropped = false;
// A name of the current patch is screened once room is made for it.
bool screen_again[3] = {};
// The file to patch is the user's answer to "File to patch: ".
bool input_name_answered = false;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Header names choose the file to write, so unsafe ones are dropped; with a
// file named on the command line they only label rejects and stay.
// A git patch changes a link itself, so only the directories on its way count.
void replace_name(int slot, char* name) {
  std::free(header_names[slot]);
  header_names[slot] = nullptr;
  // Both sides usually give the same name: it passed already.
  bool passed = false;
  for (int other = 0; other < 3 && name; other++)
    if (header_names[other] && std::strcmp(header_names[other], name) == 0) passed = true;
  // A name removed already to make room is only read from its original; a
  // link on the way that a patch of the same diff removes is looked at
  // again once room is made.
  const bool git = current_git_header().is_git;
  if (git && name && !input_name && !passed && !is_unsafe_file_name(name) && git_freed().way_freed(name)) {
    header_names[slot] = name;
    screen_again[slot] = true;
    return;
  }
  header_names[slot] = input_name || passed || git_freed().removed_early(name) ? name : screen_header_name(name, !git);
  if (name && !header_names[slot]) unsafe_name_dropped = true;
}

// Makes room for a git patch's new name (see git_freed_queries), then screens
// the names that waited for it.
void make_room_for_git_patch() {
  const git_header& g = current_git_header();
  const bool creates = reverse ? g.deleted_file : g.new_file;
  if (creates || g.rename || (g.copy && !reverse)) git_freed().make_room(header_names[reverse ? OLD : NEW]);
  for (int slot = 0; slot < 3; slot++) {
    if (!screen_again[slot] || !header_names[slot]) continue;
    screen_again[slot] = false;
    // (A copy taken back reads its source only at the end of its diff,
    // and looks at its way then.)
    if (git_freed().removed_early(header_names[slot]) || (g.copy && reverse && slot == OLD)) continue;
    header_names[slot] = screen_header_name(header_names[slot], false);
    if (!header_names[slot]) unsafe_name_dropped = true;
  }
}

// A name from a file header line, with the date text after it.
void take_dated_name(int side, char* header, std::int64_t* time) {
  std::free(header_time_texts[side]);
  header_time_texts[side] = nullptr;
  // git writes "---  lead" (no prefix) for a file named " lead".
  const git_header& g = current_git_header();
  const bool keep_blanks = g.is_git && git_names_start_with_blank(g);
  replace_name(side, fetchname(header, git_name_strip(), &header_time_texts[side], time, keep_blanks));
}

void clear_names() {
  forget_screened_names();
  unsafe_name_dropped = false;
  for (bool& again : screen_again) again = false;
  input_name_answered = false;
  for (int i = 0; i < 3; i++) {
    std::free(header_names[i]);
    header_names[i] = nullptr;
  }
  for (int i = 0; i < 2; i++) {
    std::free(header_time_texts[i]);
    header_time_texts[i] = nullptr;
    header_times[i] = -1;
  }
}

// The names of a git patch without hunks: from its rename or copy lines,
// else from its "diff --git" line; a created or deleted file has no name on
// the side where it is absent.
void take_git_names() {
  const git_header& g = current_git_header();
  const int rename_strip = git_rename_strip();
  if (g.rename) {
    replace_name(OLD, strip_name_components(g.rename_from.c_str(), rename_strip));
    replace_name(NEW, strip_name_components(g.rename_to.c_str(), rename_strip));
  } else if (g.copy) {
    replace_name(OLD, strip_name_components(g.copy_from.c_str(), rename_strip));
    replace_name(NEW, strip_name_components(g.copy_to.c_str(), rename_strip));
  } else {
    replace_name(OLD, strip_name_components(g.diff_old.c_str(), git_name_strip()));
    replace_name(NEW, strip_name_components(g.diff_new.c_str(), git_name_strip()));
  }
  for (int side : {OLD, NEW}) {
    if (side == OLD ? g.new_file : g.deleted_file) {
      std::free(header_names[side]);
      header_names[side] = nullptr;
      header_times[side] = 0;
      header_says_absent[side] = 2;
    }
  }
}

bool starts(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Empty range on one side: absent for good when its header time is 0.
int absent_state(int side) { return header_times[side] == 0 ? 2 : 1; }

void parse_prerequisite(const char* s, line_no line) {
  const char* t = s + 7;
  while (*t && is_space(*t)) t++;
  const char* revision = t;
  while (*t && !is_space(*t)) t++;
  const char* end = t;
  while (*t && is_space(*t)) t++;
  if (*t) report("Prereq: with multiple words at line %s of patch\n", decimal(line).text);
  std::free(prerequisite_revision);
  prerequisite_revision = end == revision ? nullptr : copy_prefix_or_die(revision, end - revision);
}

void swap_sides() {
  std::swap(header_names[OLD], header_names[NEW]);
  std::swap(screen_again[OLD], screen_again[NEW]);
  std::swap(header_time_texts[OLD], header_time_texts[NEW]);
  std::swap(header_times[OLD], header_times[NEW]);
}

// Takes the status of a file named on the command line and checks it against
// what the header says about existence.
void examine_given_file() {
  if (tree_stat(input_name, &input_stat) == 0) {
    inerrno = 0;
    check_existence_mismatch(input_name, false, input_stat.st_size == 0);
  } else {
    inerrno = errno;
    if (inerrno) check_existence_mismatch(input_name, true, true);
  }
}

// Scans from p_base for the next patch, collecting its header, and has the
// file to patch chosen. Returns its kind, DIFF_NONE when there is none.
int detect_diff_kind(bool need_header) {
  clear_names();
  header_says_absent[OLD] = header_says_absent[NEW] = 0;
  start_git_header(nullptr);
  dash_escape_depth = 0;
  const int forced = patch_kind;
  if (forced == DIFF_NORMAL || forced == DIFF_ED) need_header = false;

  patch_seek(p_base);
  patch_line_number = p_base_line - 1;

  std::int64_t first_command_line = -1;
  line_no first_command_line_number = 0;
  char first_ed_letter = 0;
  std::int64_t this_line = 0;
  bool this_is_command = false;
  bool stars_this_line = false;
  unsigned this_indent = 0;
  int kind = DIFF_NONE;
  // A "diff --git" line was read and no hunk has followed it yet; while
  // git_extended, the lines after it are its extended header.
  bool git_open = false;
  bool git_extended = false;
  git_header& git = editable_git_header();
  // A git patch with no hunk ends at the line that ends its header: the
  // diff "starts" there, where the hunk reader finds no hunk.
  auto end_hunkless_git_patch = [&](std::int64_t offset) {
    p_diff_start = offset;
    p_diff_start_line = patch_line_number;
    take_git_names();
    return DIFF_UNIFIED;
  };

  for (;;) {
    const std::int64_t previous_line = this_line;
    const bool last_line_was_command = this_is_command;
    const bool stars_last_line = stars_this_line;
    // A context or normal diff starts on the line before the one that shows
    // its kind; reading must strip the deeper of their two indentations, or
    // its first line is not found and the next scan starts there again.
    const unsigned last_indent = this_indent;

    this_line = patch_tell();
    std::size_t length = read_patch_line(0, 0, false, false);
    if (length == read_out_of_memory) fatal_out_of_memory();
    if (length == 0) {
      if (git_open) {
        patch_line_number++;  // the line at the end of the input would be the next one
        kind = end_hunkless_git_patch(this_line);
        break;
      }
      if (first_ed_letter) {
        // An ed script that only deletes has no "." line to find.
        p_diff_start = first_command_line;
        p_diff_start_line = first_command_line_number;
        kind = DIFF_ED;
        break;
      }
      p_diff_start = this_line;
      p_diff_start_line = patch_line_number;
      return DIFF_NONE;
    }

    char* buf = line_buffer;
    // Read whole here (no indentation, escapes or CR taken off), so the line
    // started length bytes back.
    if (!git_open) note_binary_files_line(patch_tell() - static_cast<std::int64_t>(length), buf, length);
    const bool ends_in_crlf = length >= 2 && buf[length - 2] == '\r';
    unsigned indent = 0;
    char* s = buf;
    for (; *s == ' ' || *s == '\t' || *s == 'X'; s++) indent = *s == '\t' ? (indent + 8) & ~7u : indent + 1;
    this_indent = indent;

    if (git_open && (starts(s, "diff ") || starts(s, "GIT binary patch") || starts(s, "Binary files ") ||
                     starts_series_mail(buf))) {
      if (!starts(s, "diff ") && !starts_series_mail(buf)) {
        git.binary_patch = starts(s, "GIT binary patch");
        git.binary_differ = !git.binary_patch;
        git.binary_offset = this_line;
        git.binary_line = patch_line_number;
      }
      kind = end_hunkless_git_patch(this_line);
      break;
    }
    if (starts(s, "diff --git ")) {
      // A git patch starts here; whatever names came before were not its.
      clear_names();
      start_git_header(s + 11);
      git.header_offset = this_line;
      git_open = git_extended = true;
      continue;
    }
    if (git_extended) {
      if (read_git_header_line(s, git)) continue;
      git_extended = false;
    }

    if (is_digit(*s)) {
      const char* t = s + 1;
      while (is_digit(*t) || *t == ',') t++;
      if (*t == 'a' || *t == 'c' || *t == 'd') {
        for (t++; is_digit(*t) || *t == ','; t++) {
        }
        while (*t == ' ' || *t == '\t') t++;
        if (*t == '\r') t++;
        this_is_command = *t == '\n';
      }
    }
    if (!need_header && first_command_line < 0) {
      // An ed script from diff starts with a numbered command: a bare "d"
      // or "a" in a message is text, not a command on the file's last line.
      char letter = is_digit(*s) ? classify_ed_line(s) : 0;
      if (letter || this_is_command) {
        first_command_line = this_line;
        first_command_line_number = patch_line_number;
        first_ed_letter = letter;
        patch_indent = indent;
        strip_cr_in_patch = ends_in_crlf;
      }
    }

    bool header_line = true;
    if (!stars_last_line && std::strncmp(s, "*** ", 4) == 0) {
      take_dated_name(OLD, s + 4, &header_times[OLD]);
    } else if (std::strncmp(s, "+++ ", 4) == 0) {
      // Unified headers come as "--- old" then "+++ new": swapped at "@@".
      take_dated_name(OLD, s + 4, &header_times[OLD]);
      strip_cr_in_patch = ends_in_crlf;
    } else if (std::strncmp(s, "Index:", 6) == 0) {
      replace_name(INDEX, fetchname(s + 6, git_name_strip(), nullptr, nullptr));
      strip_cr_in_patch = ends_in_crlf;
    } else if (std::strncmp(s, "Prereq:", 7) == 0) {
      parse_prerequisite(s, patch_line_number);
      header_line = false;
    } else {
      char* t = s;
      while (t[0] == '-' && t[1] == ' ') t += 2;
      if (std::strncmp(t, "--- ", 4) == 0) {
        if (git_open) git.has_hunks = true;
        git_open = git_extended = false;
        std::int64_t time = -1;
        take_dated_name(NEW, t + 4, &time);
        // Mailers escape leading dashes; trust the escape only with a real date.
        if (time != -1) {
          header_times[NEW] = time;
          dash_escape_depth = static_cast<int>((t - s) / 2);
        }
        strip_cr_in_patch = ends_in_crlf;
      } else {
        header_line = false;
      }
    }
    if (!header_line && need_header) continue;

    // Only a script that starts with an ed command: one that starts with a
    // line the editor would refuse ("2c2", "3,5a") yields no command, and the
    // next scan would start at that same line again, forever.
    if ((forced == DIFF_ED || forced == DIFF_NONE) && first_command_line >= 0 && first_ed_letter &&
        std::strcmp(s, ".\n") == 0) {
      p_diff_start = first_command_line;
      p_diff_start_line = first_command_line_number;
      kind = DIFF_ED;
      break;
    }
    if ((forced == DIFF_UNIFIED || forced == DIFF_NONE) && std::strncmp(s, "@@ -", 4) == 0) {
      swap_sides();
      const char* t = s + 4;
      if (t[0] == '0' && !is_digit(t[1])) header_says_absent[OLD] = absent_state(OLD);
      while (*t && *t != ' ' && *t != '\n') t++;
      while (*t == ' ') t++;
      if (t[0] == '+' && t[1] == '0' && !is_digit(t[2])) header_says_absent[NEW] = absent_state(NEW);
      patch_indent = indent;
      p_diff_start = this_line;
      p_diff_start_line = patch_line_number;
      kind = DIFF_UNIFIED;
      break;
    }
    stars_this_line = std::strncmp(s, "********", 8) == 0;
    if ((forced == DIFF_CONTEXT || forced == DIFF_NEW_CONTEXT || forced == DIFF_NONE) && stars_last_line &&
        std::strncmp(s, "*** ", 4) == 0) {
      const char* t = s + 4;
      if (t[0] == '0' && !is_digit(t[1])) header_says_absent[OLD] = absent_state(OLD);
      // New-style context ranges end in "****"; old-style ones do not. A
      // line read whole ends in its only newline.
      kind = buf[length - 2] == '*' ? DIFF_NEW_CONTEXT : DIFF_CONTEXT;
      patch_indent = std::max(indent, last_indent);
      strip_cr_in_patch = ends_in_crlf;
      p_diff_start = previous_line;
      p_diff_start_line = patch_line_number - 1;

      // Parse the first hunk to see whether it leaves the new side empty.
      const std::int64_t saved_base = p_base;
      const line_no saved_base_line = p_base_line;
      patch_seek(previous_line);
      patch_line_number -= 2;
      if (read_hunk(kind, false) && hunk.p_new_lines == 0 && hunk.p_new_first == 1)
        header_says_absent[NEW] = absent_state(NEW);
      p_base = saved_base;
      p_base_line = saved_base_line;
      break;
    }
    if ((forced == DIFF_NORMAL || forced == DIFF_NONE) && last_line_was_command &&
        (std::strncmp(s, "< ", 2) == 0 || std::strncmp(s, "> ", 2) == 0)) {
      p_diff_start = previous_line;
      p_diff_start_line = patch_line_number - 1;
      patch_indent = std::max(indent, last_indent);
      kind = DIFF_NORMAL;
      break;
    }
    need_header = false;
  }

  if (!input_name && git.is_git) make_room_for_git_patch();
  if (input_name) {
    examine_given_file();
  } else if (git.is_git && (git.rename || git.copy) && unsafe_name_dropped) {
    // A rename or copy with an unsafe side does nothing; its source stays.
    skip_current_patch = true;
    failure_seen = true;
  } else if (git.is_git) {
    choose_git_file();
  } else {
    choose_file_to_patch();
    forget_screened_names();
  }
  return kind;
}

// The kind's printed name.
const char* diff_kind_name(int kind) {
  switch (kind) {
    case DIFF_CONTEXT: return "a context diff";
    case DIFF_NORMAL: return "a normal diff";
    case DIFF_ED: return "an ed script";
    case DIFF_NEW_CONTEXT: return "a new-style context diff";
    case DIFF_UNIFIED: return "a unified diff";
    default: return "no patch";
  }
}

// Copies the lines from p_base up to the diff start to standard output.
void list_leading_text() {
  patch_seek(p_base);
  report("The text leading up to this was:\n--------------------------\n");
  while (patch_tell() < p_diff_start) {
    std::putchar('|');
    int c;
    do {
      c = patch_getc();
      if (c == EOF) fatal_read_error();
      std::putchar(c);
    } while (c != '\n');
  }
  report("--------------------------\n");
}

// Asks for the file to patch until one is given or the patch is skipped.
void ask_for_file_name() {
  while (!input_name) {
    if (settings.force || settings.batch) {
      report("No file to patch.  Skipping patch.\n");
      skip_current_patch = true;
      return;
    }
    ask_user("File to patch: ");
    std::size_t length = std::strlen(line_buffer);
    if (length >= 2 && line_buffer[length - 1] == '\n') {
      input_name = copy_prefix_or_die(line_buffer, length - 1);
      input_name_answered = true;
      if (tree_stat(input_name, &input_stat) == 0) {
        inerrno = 0;
        input_vc_state = -1;
      } else {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", input_name, std::strerror(errno));
        std::fflush(stderr);
        std::free(input_name);
        input_name = nullptr;
      }
    }
    if (!input_name) {
      ask_user("Skip this patch? [y] ");
      if (line_buffer[0] != 'n') {
        if (!silent()) report("Skipping patch.\n");
        skip_current_patch = true;
        return;
      }
    }
  }
}

}  // namespace

bool find_next_patch(bool need_header) {
  if (p_base != 0 && p_base >= patch_file_size) {
    if (verbose()) report("done\n");
    return false;
  }
  if (verbose()) report("Hmm...");
  const int kind = detect_diff_kind(need_header);
  patch_kind = kind;
  if (kind == DIFF_NONE) {
    if (verbose())
      report(p_base != 0 ? "  Ignoring the trailing garbage.\ndone\n"
                         : "  I can't seem to find a patch in there anywhere.\n");
    if (p_base == 0 && patch_file_size != 0) fatal_error("Only garbage was found in the patch input.");
    return false;
  }
  if (skip_current_patch) {
    patch_seek(p_diff_start);
    patch_line_number = p_diff_start_line - 1;
    return true;
  }
  if (verbose())
    report("  %sooks like %s to me...\n", p_base == 0 ? "L" : "The next patch l", diff_kind_name(kind));

  if (later_profile && settings.binary) strip_cr_in_patch = false;
  if (!silent()) {
    if (!later_profile && settings.binary) strip_cr_in_patch = false;
    if (patch_indent != 0) report("(Patch is indented %u space%s.)\n", patch_indent, patch_indent == 1 ? "" : "s");
    if (strip_cr_in_patch) report("(Stripping trailing CRs from patch.)\n");
    if (!input_name) {
      report("can't find file to patch at input line %s\n", decimal(p_diff_start_line).text);
      if (kind != DIFF_NORMAL && kind != DIFF_ED)
        report(settings.strip == -1 ? "Perhaps you should have used the -p or --strip option?\n"
                                    : "Perhaps you used the wrong -p or --strip option?\n");
      suggest_strip_level();
    }
  }
  if (p_base > p_diff_start) fatal_error("internal error: patch scan went past the diff start");
  if ((verbose() || !input_name) && p_base < p_diff_start) list_leading_text();

  patch_seek(p_diff_start);
  patch_line_number = p_diff_start_line - 1;
  ask_for_file_name();
  return true;
}

bool file_named_by_patch() { return input_name && !input_name_given && !input_name_answered; }

const char* header_name(int slot) { return slot >= OLD && slot <= INDEX ? header_names[slot] : nullptr; }

const char* header_time_text(int side) { return header_time_texts[side]; }

std::int64_t header_time(int side) { return header_times[side]; }

int header_absent_state(int side) { return header_says_absent[side]; }
