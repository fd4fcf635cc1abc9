// --atomic: all or nothing. The run goes through every patch as a dry run
// does, each result kept in a temporary file of its own where later patches
// of the run read it (file_services_dry_run.cpp); nothing in the tree
// changes. Only when every file applied cleanly are the results moved into
// place, each with its backup, mode and time, one rename a file, so that
// every file is wholly old or wholly new; when that is cut short, the run
// says which files were put in place and which were left as they were.
#include "patch_atomic.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "alloc_errors_numbers.hpp"
#include "backup_names.hpp"
#include "file_services.hpp"
#include "patch.hpp"
#include "quote_name.hpp"

namespace {

// What the run has decided for a file, beside its text.
struct atomic_file {
  std::string name;          // as plain_name gives it
  bool backup = false;       // some patch of the run backs it up
  std::int64_t time = -1;    // -T or -Z: the time to give it; -1 none
  bool link = false;         // its text is the target of a symbolic link
  bool noted = false;        // a patch of the run has finished it
  bool existed = false;      // the first patch for it read a file of the tree ...
  struct stat original {};   // ... with this status, whose owner and group it gets
};
std::vector<atomic_file> files;

// The files of the tree the run read, with their status then: none may
// have changed when the results are moved into place.
struct read_file {
  std::string name;
  struct stat status;
};
std::vector<read_file> files_read;

// The moves into place: under way, and the names done so far.
bool committing = false;
std::vector<std::string> moved;
std::vector<std::string> pending;

atomic_file* find_record(const std::string& name) {
  for (atomic_file& f : files)
    if (f.name == name) return &f;
  return nullptr;
}

atomic_file& record_of(const char* name) {
  const std::string key = plain_name(name);
  if (atomic_file* f = find_record(key)) return *f;
  files.push_back({});
  files.back().name = key;
  return files.back();
}

std::string name_list(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) {
    if (!list.empty()) list += ", ";
    list += quote_name(n.c_str());
  }
  return list.empty() ? "none" : list;
}

// A fatal error among the moves ends the run: say where it stopped.
void report_cut_short() {
  if (!committing) return;
  committing = false;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: --atomic: files put in place before the error: %s\n", settings.program_name,
               name_list(moved).c_str());
  std::fprintf(stderr, "%s: --atomic: files left as they were: %s\n", settings.program_name,
               name_list(pending).c_str());
  std::fflush(stderr);
}

// A symbolic link whose target is the text of contents, put at name.
void put_link_in_place(const char* contents, const char* name, bool backup) {
  const int fd = open(contents, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fatal_errno("Can't open file %s", quote_name(contents));
  std::string target;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal_errno("Can't read file %s", quote_name(contents));
    }
    target.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  std::string temporary = name;
  temporary += ".atomic-link";
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0)
    fatal_errno("Can't create symbolic link %s", quote_name(temporary.c_str()));
  if (backup) make_backup(name, nullptr, nullptr, false);
  if (rename(temporary.c_str(), name) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    errno = error;
    fatal_errno("Can't rename file %s to %s", quote_name_slot(0, temporary.c_str()), quote_name_slot(1, name));
  }
}

}  // namespace

void atomic_setup() {
  if (!settings.atomic) return;
  if (settings.output_file_name) fatal_error("--atomic cannot be combined with -o");
  // With --dry-run nothing is moved at the end either: the run only tells.
  if (settings.dry_run) {
    settings.atomic = false;
    return;
  }
  settings.dry_run = true;
  std::atexit(report_cut_short);
}

void atomic_note_file(const char* name, bool backup, std::int64_t time, bool link, const char* read_name,
                      const struct stat* read_status) {
  // What was read is the tree's own file unless an earlier patch of the run
  // made it (then the run read its would-be text).
  const bool from_tree = read_name && tree_contents(read_name) == read_name;
  if (from_tree) {
    const std::string key = plain_name(read_name);
    bool known = false;
    for (const read_file& r : files_read) known = known || r.name == key;
    if (!known) files_read.push_back({key, *read_status});
  }
  atomic_file& f = record_of(name);
  if (!f.noted) {
    f.noted = true;
    f.existed = from_tree;
    if (from_tree) f.original = *read_status;
  }
  f.backup = f.backup || backup;
  f.time = time;
  f.link = link;
}

int atomic_commit(bool failed) {
  if (!settings.atomic) return failed ? 1 : 0;
  if (failed) {
    if (!silent()) report("Not changing any file: not every file applied cleanly (--atomic)\n");
    return 1;
  }
  const std::vector<would_be_entry> results = would_be_entries();
  // Nothing moves while any file is not as it was read.
  for (const read_file& r : files_read) {
    struct stat now;
    if (stat(r.name.c_str(), &now) != 0 || now.st_dev != r.status.st_dev || now.st_ino != r.status.st_ino ||
        now.st_size != r.status.st_size || now.st_mtim.tv_sec != r.status.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != r.status.st_mtim.tv_nsec)
      fatal_error("File %s was changed while being patched -- leaving every file as it is",
                  quote_name(r.name.c_str()));
  }
  block_fatal_signals();
  for (const would_be_entry& r : results) pending.push_back(r.name);
  committing = true;
  for (std::size_t i = 0; i < results.size(); i++) {
    const would_be_entry& r = results[i];
    const atomic_file* f = find_record(r.name);
    const bool backup = f ? f->backup : settings.backup;
    if (!r.contents) {
      // Removed (a deleted file, a renamed file's old name).
      struct stat st;
      const bool there = lstat(r.name, &st) == 0 || !absence_or_fatal(errno, r.name);
      if (there || backup) {
        move_into_place(nullptr, nullptr, nullptr, r.name, 0, backup);
        char* name = copy_string_or_die(r.name);
        remove_empty_parent_directories(name);
        std::free(name);
      }
    } else if (f && f->link) {
      put_link_in_place(r.contents, r.name, backup);
    } else {
      struct stat status;
      if (stat(r.contents, &status) != 0) fatal_errno("Can't stat file %s", quote_name(r.contents));
      bool exists = true;
      move_into_place(r.contents, &exists, &status, r.name, r.mode, backup,
                      f && f->existed ? &f->original : nullptr);
      if (f && f->time != -1) {
        const struct timespec times[2] = {{static_cast<time_t>(f->time), 0}, {static_cast<time_t>(f->time), 0}};
        if (utimensat(AT_FDCWD, r.name, times, AT_SYMLINK_NOFOLLOW) != 0)
          fatal_errno("Can't set timestamp on file %s", quote_name(r.name));
      }
    }
    moved.push_back(r.name);
    pending.erase(pending.begin());
  }
  committing = false;
  if (verbose()) report("Put %zu files in place (--atomic)\n", moved.size());
  setup_signal_handling(true);
  return 0;
}
