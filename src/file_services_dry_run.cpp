// The tree as a dry run sees it. --dry-run changes no file, yet a later patch
// of the same run must find what the earlier ones would have left: files
// created, changed or removed. Each would-be result is kept in a temporary
// file of its own (created exclusively beside the other temporary files and
// removed with them), and the patch reader and the input file look files up
// through tree_stat and tree_contents. Outside a dry run nothing is recorded
// and both go straight to the tree.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "alloc_errors_numbers.hpp"
#include "backup_names.hpp"
#include "file_services.hpp"
#include "quote_name.hpp"

namespace {

struct would_be_file {
  std::string name;        // as plain_name gives it
  char* contents;          // the temporary file holding it; null once removed
  mode_t mode;             // the permission bits the real run would give it
};

// Every file the run would have changed so far. Changed only while the
// fatal signals are blocked (a file is being finished), so the clean-up in
// the signal handler never meets it half updated. Never destroyed: the
// clean-up at exit still needs it, and the names it holds stay reachable.
std::vector<would_be_file>& would_be_files = *new std::vector<would_be_file>;

would_be_file* find_would_be(const char* name) {
  if (would_be_files.empty()) return nullptr;
  const std::string key = plain_name(name);
  for (would_be_file& f : would_be_files)
    if (f.name == key) return &f;
  return nullptr;
}

// A directory that would have been made for a would-be file in it.
bool holds_would_be_file(const char* name) {
  std::string prefix = plain_name(name);
  if (prefix != "/") prefix += '/';
  for (const would_be_file& f : would_be_files)
    if (f.contents && f.name.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// What a would-be change on the way to name makes of it: ENOTDIR beneath a
// would-be file, ENOENT beneath a removed one (unless a would-be file is
// made there or beneath), else 0.
int hidden_by_way(const std::string& name) {
  for (std::size_t slash = name.find('/', 1); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    const std::string prefix = name.substr(0, slash);
    for (const would_be_file& f : would_be_files) {
      if (f.name != prefix) continue;
      if (f.contents) return ENOTDIR;
      // What was there is gone: only would-be files are left.
      return holds_would_be_file(name.c_str()) ? 0 : ENOENT;
    }
  }
  return 0;
}

// A real directory whose every entry would be removed (and which would get
// no file of its own) would be gone: the real run removes emptied directories.
bool would_be_emptied(const char* name) {
  std::string prefix = plain_name(name);
  if (prefix != "/") prefix += '/';
  bool removal_below = false;
  for (const would_be_file& f : would_be_files)
    if (!f.contents && f.name.compare(0, prefix.size(), prefix) == 0) removal_below = true;
  if (!removal_below) return false;
  std::vector<std::string> pending{name};
  while (!pending.empty()) {
    const std::string dir = pending.back();
    pending.pop_back();
    std::vector<std::string> entries;
    if (!list_directory(dir, entries)) return false;
    for (const std::string& entry : entries) {
      struct stat status;
      if (lstat(entry.c_str(), &status) != 0) continue;
      if (S_ISDIR(status.st_mode))
        pending.push_back(entry);
      else if (would_be_file* f = find_would_be(entry.c_str()); !f || f->contents)
        return false;
    }
  }
  return true;
}

// A new temporary file, created exclusively in the directory of near (a
// temporary file already in use, so that a rename can replace it).
char* new_contents_file(const char* near) {
  char* name;
  int fd = create_unique_beside(near, "pd", true, &name);
  if (fd < 0) fatal_errno("Can't create file %s", quote_name(name));
  close(fd);
  return name;
}

}  // namespace

int tree_stat(const char* name, struct stat* status) {
  would_be_file* f = find_would_be(name);
  if (int error = f ? 0 : hidden_by_way(plain_name(name))) {
    errno = error;
    return -1;
  }
  if (f) {
    if (!f->contents && holds_would_be_file(name)) {
      *status = {};
      status->st_mode = S_IFDIR | 0755;
      return 0;
    }
    if (!f->contents) {
      errno = ENOENT;
      return -1;
    }
    if (stat(f->contents, status) != 0) return -1;
    status->st_mode = (status->st_mode & S_IFMT) | f->mode;
    return 0;
  }
  if (stat(name, status) == 0) {
    if (!S_ISDIR(status->st_mode) || holds_would_be_file(name) || !would_be_emptied(name)) return 0;
    errno = ENOENT;
    return -1;
  }
  // Only a file that is not there is absent: any other failure ends the run.
  int error = absence_or_fatal(errno, name);
  if (error == ENOENT && holds_would_be_file(name)) {
    *status = {};
    status->st_mode = S_IFDIR | 0755;
    return 0;
  }
  errno = error;
  return -1;
}

void list_would_be_files_beneath(const char* dir, std::vector<std::string>& names) {
  std::string prefix = plain_name(dir);
  if (prefix != "/") prefix += '/';
  for (const would_be_file& f : would_be_files)
    if (f.contents && f.name.compare(0, prefix.size(), prefix) == 0) names.push_back(f.name);
}

bool tree_would_be_removed(const char* name) {
  if (would_be_files.empty()) return false;
  would_be_file* f = find_would_be(name);
  return f ? !f->contents : hidden_by_way(plain_name(name)) != 0;
}

const char* tree_contents(const char* name) {
  would_be_file* f = find_would_be(name);
  return f && f->contents ? f->contents : name;
}

void keep_dry_run_result(const char* name, const char* result, bool* result_exists, mode_t mode) {
  would_be_file* f = find_would_be(name);
  if (!f) {
    would_be_files.push_back({plain_name(name), nullptr, mode});
    f = &would_be_files.back();
  }
  f->mode = mode & 07777;
  if (!f->contents) f->contents = new_contents_file(result);
  // Both are temporary files of this run: the result simply takes the
  // place of the older one; a copy only where a rename cannot do it.
  if (rename(result, f->contents) == 0) {
    *result_exists = false;
    return;
  }
  // Into a fresh file: a name of ours is never opened again.
  char* fresh;
  int fd = create_unique_beside(f->contents, "pd", true, &fresh);
  if (fd < 0) fatal_errno("Can't create file %s", quote_name(fresh));
  copy_into_descriptor(result, fd, fresh);
  if (close(fd) != 0) fatal_write_error(fresh);
  char* old = f->contents;
  f->contents = fresh;
  unlink(old);
  std::free(old);
}

void keep_dry_run_removal(const char* name) {
  would_be_file* f = find_would_be(name);
  if (!f) {
    would_be_files.push_back({plain_name(name), nullptr, 0});
    return;
  }
  if (f->contents) {
    char* contents = f->contents;
    f->contents = nullptr;
    unlink(contents);
    std::free(contents);
  }
}

void remove_dry_run_files() {
  // Called from the signal handler too: only unlink here.
  for (would_be_file& f : would_be_files)
    if (f.contents) unlink(f.contents);
}

std::vector<would_be_entry> would_be_entries() {
  std::vector<would_be_entry> entries;
  for (const would_be_file& f : would_be_files) entries.push_back({f.name.c_str(), f.contents, f.mode});
  return entries;
}
