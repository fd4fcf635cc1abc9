// Checks made just before a finished file is put in place, so that a run
// that would lose data ends before anything of that file changes: the names
// the backup and the rejects go to must not be the file itself, nor a file
// this run has put in place; and the file must still be the one that was
// read, not changed meanwhile by someone else. A backup name that leads out
// of the tree, or names a file a later patch of the input changes, is
// refused (the file is patched without that backup).
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "backup_names.hpp"
#include "file_id_set.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "patch_report_json.hpp"
#include "pch.hpp"
#include "patch_git_apply.hpp"
#include "pch_git.hpp"
#include "profile.hpp"
#include "quote_name.hpp"

namespace {

// The files the patches of the input change, as plain names, each with the
// offsets of the patches that do: found by one scan of the input, made at
// the first backup (a run without backups never reads the input twice).
struct named_changes {
  bool scanned = false;
  std::unordered_map<std::string, std::vector<std::int64_t>> offsets;
};
named_changes changes;

void note_change(const char* name, std::int64_t offset) {
  if (name && *name) changes.offsets[plain_name(name)].push_back(offset);
}

bool is_dev_null(const char* text) {
  while (*text == ' ' || *text == '\t') text++;
  return std::strncmp(text, "/dev/null", 9) == 0 && (text[9] == '\0' || std::strchr(" \t\r\n", text[9]));
}

// The name of a "--- ", "+++ " or "*** " line under -p, or null.
char* header_line_name(const char* text, int strip) {
  if (is_dev_null(text)) return nullptr;
  std::string header = text;  // fetchname may cut it
  char* time_text = nullptr;
  std::int64_t time = 0;
  char* name = fetchname(header.data(), strip, &time_text, &time);
  std::free(time_text);
  return name;
}

// Reads the input from the current patch on for the names its patches
// change for certain: both names of a "---"/"+++" (or "***"/"---") pair
// when they agree, the one name beside /dev/null, and every name of a
// "diff --git" header.
void scan_changed_names() {
  changes.scanned = true;
  if (!patch_input_is_open()) return;
  char* old_name = nullptr;  // of the line before, when it was a first header line
  bool old_is_null = false;
  char first_mark = 0;
  auto on_header = [](const git_header& h, std::int64_t offset) {
    const int strip = git_name_strip_of(h);
    for (const std::string* name : {&h.diff_old, &h.diff_new}) {
      char* stripped = strip_name_components(name->c_str(), strip);
      note_change(stripped, offset);
      std::free(stripped);
    }
    for (const std::string* name : {&h.rename_from, &h.rename_to, &h.copy_to}) {
      if (name->empty()) continue;
      char* stripped = strip_name_components(name->c_str(), git_rename_strip_of(h));
      note_change(stripped, offset);
      std::free(stripped);
    }
  };
  scan_patch_input(p_base, on_header, [&](const char* line, std::int64_t offset) {
    const bool second = (first_mark == '-' && std::strncmp(line, "+++ ", 4) == 0) ||
                        (first_mark == '*' && std::strncmp(line, "--- ", 4) == 0);
    if (second) {
      char* new_name = header_line_name(line + 4, settings.strip);
      if (old_is_null || (old_name && new_name && plain_name(old_name) == plain_name(new_name)))
        note_change(new_name, offset);
      else if (!new_name && is_dev_null(line + 4))
        note_change(old_name, offset);
      std::free(new_name);
    }
    std::free(old_name);
    old_name = nullptr;
    first_mark = 0;
    if (!second && (std::strncmp(line, "--- ", 4) == 0 || std::strncmp(line, "*** ", 4) == 0)) {
      first_mark = line[0];
      old_is_null = is_dev_null(line + 4);
      old_name = header_line_name(line + 4, settings.strip);
    }
  });
  std::free(old_name);
}

// A patch after the current one changes name.
bool changed_by_later_patch(const char* name) {
  if (!changes.scanned) scan_changed_names();
  auto it = changes.offsets.find(plain_name(name));
  if (it == changes.offsets.end()) return false;
  for (std::int64_t offset : it->second)
    if (offset >= p_base) return true;
  return false;
}

// How much of the backup name of file is the user's: the -B prefix up to
// its last separator (what follows it is made of the file's name), or the
// directories of a file the user named (-Y and -z stay beside it).
std::size_t trusted_length(const char* file) {
  if (const char* prefix = settings.backup_prefix) {
    std::size_t trusted = 0;
    for (std::size_t i = 0; prefix[i]; i++)
      if (is_separator(prefix[i])) trusted = i + 1;
    return trusted;
  }
  return file_named_by_patch() ? 0 : static_cast<std::size_t>(final_component(file) - file);
}

// Whether a and b name one directory entry: a rename to one replaces the
// other. Hard links are different entries.
bool same_entry(const char* a, const char* b) {
  if (plain_name(a) == plain_name(b)) return true;
  if (plain_name(final_component(a)) != plain_name(final_component(b))) return false;
  char* da = directory_part(a);
  char* db = directory_part(b);
  struct stat sa, sb;
  bool same = stat(da, &sa) == 0 && stat(db, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::free(da);
  std::free(db);
  return same;
}

bool same_identity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Ends the run when what ("Backup" or "Reject") would go to name over one of
// the files of the run. Backups and NAME.rej replace the entry at their name
// (a link there is replaced, not followed); the -r file is written through.
void check_name(const char* what, const char* name, const char* file, bool written_through) {
  struct stat st, file_st;
  bool exists = (written_through ? stat(name, &st) : lstat(name, &st)) == 0;
  if (same_entry(name, file) ||
      (written_through && exists && stat(file, &file_st) == 0 && same_identity(st, file_st)))
    fatal_error("%s file %s is the file %s itself", what, quote_name_slot(0, name), quote_name_slot(1, file));
  if (exists && !reject_written_in_this_run(st) && file_id_set_contains(st))
    fatal_error("%s file %s is a file this run has patched", what, quote_name(name));
}

// Another writer's change would be lost under the result: the file must be
// as it was when read (same file, size and modification time), or still
// missing when it was missing. now is from lstat of the name, error its
// errno (0 when it exists).
void check_file_unchanged(struct stat now, int error) {
  const bool exists = error == 0;
  const bool existed = inerrno == 0;
  if (!exists) absence_or_fatal(error, output_name);
  bool changed = exists != existed;  // (ENOTDIR: a directory on the way was replaced)
  if (exists && existed) {
    // A git link patch reads the link itself, a text patch its target.
    if (S_ISLNK(now.st_mode) && !same_identity(now, input_stat) && stat(output_name, &now) != 0) return;
    changed = !same_identity(now, input_stat) || now.st_size != input_stat.st_size ||
              now.st_mtim.tv_sec != input_stat.st_mtim.tv_sec || now.st_mtim.tv_nsec != input_stat.st_mtim.tv_nsec;
  }
  if (changed) fatal_error("File %s was changed while being patched -- leaving it as it is", quote_name(output_name));
}

[[noreturn]] void fatal_out_of_tree(const char* name) {
  fatal_error("File %s now leads out of the tree through a symbolic link -- leaving it as it is", quote_name(name));
}

}  // namespace

void check_before_finishing(bool backup) {
  if (settings.dry_run) return;
  char* backup_name = nullptr;
  const bool in_place = !skip_current_patch && !settings.output_file_name;
  const bool every_hunk_failed = hunk_number > 0 && hunk_number == failed_count && patch_kind != DIFF_ED;
  if (in_place) {
    struct stat now;
    const int error = lstat(output_name, &now) == 0 ? 0 : errno;
    // A name removed already to make room gets nothing written at it
    // unless a hunk failed (its reject).
    const bool removed_early = git_removed_early(output_name) && failed_count == 0;
    if (file_named_by_patch() && !removed_early) {
      // A link swapped in on the way since the name was screened.
      const bool final_link_too = !current_git_header().is_git;
      if (directories_leave_tree(output_name) || (final_link_too && error == 0 && link_leaves_tree(output_name, now)))
        fatal_out_of_tree(output_name);
      if (input_name && std::strcmp(input_name, output_name) != 0 && !git_removed_early(input_name) &&
          leaves_tree(input_name, final_link_too))
        fatal_out_of_tree(input_name);
    }
    // (A git copy or rename reads one file and writes another; a file
    // removed early to make room was read from its original.)
    if (!every_hunk_failed && input_name && std::strcmp(input_name, output_name) == 0 &&
        !git_removed_early(output_name))
      check_file_unchanged(now, error);
  }
  if (in_place && (backup || every_hunk_failed)) {
    struct stat st;
    // A file put in place earlier in the run gets no second backup.
    const bool found = stat(output_name, &st) == 0 || (absence_or_fatal(errno, output_name), false);
    if (!(found && file_id_set_contains(st))) {
      backup_name = backup_name_of(output_name, nullptr);
      check_name("Backup", backup_name, output_name, false);
    }
  }
  if (failed_count > 0 && patch_kind != DIFF_ED) {
    if (char* reject = reject_name()) {
      const bool given = settings.reject_file_name != nullptr;
      check_name("Reject", reject, output_name, given);
      if (input_name && std::strcmp(input_name, output_name) != 0) check_name("Reject", reject, input_name, given);
      if (backup_name && plain_name(reject) == plain_name(backup_name))
        fatal_error("Reject file %s is also the backup file of %s", quote_name_slot(0, reject),
                    quote_name_slot(1, output_name));
      std::free(reject);
    }
  }
  std::free(backup_name);
}

// A directory of the first trusted bytes of name is a link this run made
// (a git link patch): that part is no longer only the user's.
bool trusted_part_made_here(const char* name, std::size_t trusted) {
  std::string prefix;
  for (std::size_t i = 1; i < trusted; i++) {
    if (!is_separator(name[i]) || is_separator(name[i - 1])) continue;
    prefix.assign(name, i);
    struct stat st;
    if (lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && file_id_set_contains(st)) return true;
  }
  return false;
}

bool backup_refused(const char* file, const char* backup) {
  const std::size_t trusted = trusted_length(file);
  if (directories_leave_from(backup, trusted) ||
      (trusted > 0 && trusted_part_made_here(backup, trusted) && directories_leave_tree(backup))) {
    report("Ignoring unsafe backup file name %s\n", quote_name(backup));
  } else if (changed_by_later_patch(backup)) {
    report("Ignoring backup file name %s: a later patch changes that file\n", quote_name(backup));
  } else {
    return false;
  }
  failure_seen = true;
  if (output_name && std::strcmp(file, output_name) == 0) json_note_backup(false);  // the report names none
  return true;
}
