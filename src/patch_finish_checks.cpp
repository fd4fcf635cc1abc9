// Checks made just before a finished file is put in place, so that a run
// that would lose data ends before anything of that file changes: the names
// the backup and the rejects go to must not be the file itself, nor a file
// this run has put in place; and the file must still be the one that was
// read, not changed meanwhile by someone else.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "backup_names.hpp"
#include "file_id_set.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "pch_git.hpp"
#include "profile.hpp"
#include "quote_name.hpp"

namespace {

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
    if (file_named_by_patch()) {
      // A link swapped in on the way since the name was screened.
      const bool final_link_too = !current_git_header().is_git;
      if (directories_leave_tree(output_name) || (final_link_too && error == 0 && link_leaves_tree(output_name, now)))
        fatal_out_of_tree(output_name);
      if (input_name && std::strcmp(input_name, output_name) != 0 && leaves_tree(input_name, final_link_too))
        fatal_out_of_tree(input_name);
    }
    // (A git copy or rename reads one file and writes another.)
    if (!every_hunk_failed && input_name && std::strcmp(input_name, output_name) == 0)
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
