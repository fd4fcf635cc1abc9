// Git-style patches, the driver's side: renames and copies (the source read
// as it was before the same diff changed it), permission modes, new and deleted
// files without hunks, and symbolic links, whose text is their target and
// which are never followed. Every name written or removed here passes
// through the driver's finishing of a file or the two functions that put a
// link in place and remove a rename's source.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "patch_git_apply.hpp"
#include "alloc_errors_numbers.hpp"
#include "file_id_set.hpp"
#include "file_services.hpp"
#include "git_blob_hash.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "pch_git.hpp"
#include "quote_name.hpp"

namespace {

// Run-wide state of the git actions.
struct git_run_state {
  bool sources_scanned = false;
  std::set<std::string> sources;               // names some rename or copy reads
  // Names this run replaced or removed, with the offset of the patch that
  // did it; a mail of a series ("From " and a commit hash) starts a new diff,
  // whose renames and copies read what the earlier ones left.
  std::map<std::string, std::int64_t> changed;
  std::vector<std::int64_t> diff_starts;       // offsets of those "From " lines
  // Names a patch deletes or renames away, with the offsets of those
  // patches' "diff --git" lines: [0] as written, [1] reversed.
  struct freeing {
    std::int64_t offset;   // the patch's "diff --git" line
    std::string hash;      // the blob it expects there (its index line), if any
    std::string moved_to;  // where a rename moves it
  };
  std::map<std::string, std::vector<freeing>> freed[2];
  // Copies, which reversed are removed at the end of their diff.
  std::map<std::string, std::vector<freeing>> freed_at_end;
  struct original {
    std::string saved;   // the private copy or second link
    struct stat status;  // of the file as it was: its mode and owner for the result
  };
  std::map<std::string, original> originals;  // source name -> its original in this diff
  struct undone_copy {
    std::string copy, source;  // the copy to remove, the file it must read as
    std::string result;        // the copy with its hunks taken back
    bool backup;
    bool removed;              // removed already, to make room
  };
  std::vector<undone_copy> undone_copies;      // checked at the end of their diff
  std::int64_t undone_copies_diff = -1;        // where that diff starts
  std::set<std::string> dry_run_links;         // would-be files that would be links
  // Names removed ahead of their own patch, to make room for an earlier
  // one of the same diff, with the offset of the patch that made the room.
  struct room {
    std::int64_t offset;  // the header of the patch that made it
    bool for_itself;      // the name is that patch's own new name
  };
  std::map<std::string, room> freed_early;
};
git_run_state run;

// Temporary files to remove at exit: a list that only grows at its head, one
// pointer store at a time, so that the signal handler can walk it whenever.
struct temp_name_node {
  char* name;
  temp_name_node* next;
};
temp_name_node* volatile temp_names = nullptr;

// Per-patch facts, set by git_prepare_input.
struct git_patch_state {
  bool old_is_link = false;
  bool new_is_link = false;
  bool copy_undone = false;  // -R of a copy whose hunks all applied
};
git_patch_state current_patch;

int new_side() { return reverse ? OLD : NEW; }

// The modes of the current direction; 0 when the header gives none. The
// mode on the index line says what kind of file both sides are, but changes
// no permission bits.
unsigned changed_mode() { return reverse ? current_git_header().old_mode : current_git_header().new_mode; }
unsigned old_mode() {
  unsigned mode = reverse ? current_git_header().new_mode : current_git_header().old_mode;
  return mode ? mode : current_git_header().index_mode;
}
unsigned new_mode() { return changed_mode() ? changed_mode() : current_git_header().index_mode; }
bool creates_file() { return reverse ? current_git_header().deleted_file : current_git_header().new_file; }
bool deletes_file() { return reverse ? current_git_header().new_file : current_git_header().deleted_file; }
bool is_moved() { return current_git_header().rename || current_git_header().copy; }
bool has_hunks() { return current_git_header().has_hunks; }
// Reversed, a copy is taken back: the copy goes once it reads as its source.
bool undoes_copy() { return current_git_header().copy && reverse; }

bool same_contents(const char* a, const char* b) {
  std::FILE* fa = std::fopen(a, "rb");
  std::FILE* fb = fa ? std::fopen(b, "rb") : nullptr;
  bool same = fb != nullptr;
  while (same) {
    char ba[8192], bb[8192];
    std::size_t na = std::fread(ba, 1, sizeof ba, fa), nb = std::fread(bb, 1, sizeof bb, fb);
    same = na == nb && std::memcmp(ba, bb, na) == 0;
    if (na == 0) break;
  }
  if (same && (std::ferror(fa) || std::ferror(fb))) same = false;
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

std::string read_link(const char* name);

// The whole of a file of ours (a result or a would-be file).
std::string read_file_text(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) fatal_errno("Can't reopen file %s", quote_name(name));
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  if (std::ferror(f)) fatal_read_error();
  std::fclose(f);
  return text;
}

// Makes something in the temporary directory under a fresh name: make is
// tried again under another name while one is taken, so a name taken
// meanwhile is passed over. Recorded for the clean-up once it is ours. When
// make fails otherwise: a fatal error with failure (a format for the name),
// or null and errno without one.
char* make_git_temp(const std::function<int(const char*)>& make, const char* failure) {
  char* near = make_temp_name('g');  // only its directory counts
  char* name;
  // Held back from the creation until the name is recorded.
  const bool held = hold_fatal_signals();
  int result = make_unique_beside(near, "pg", true, &name, make);
  std::free(near);
  if (result < 0) {
    if (failure) fatal_errno(failure, quote_name(name));
    int error = errno;
    std::free(name);
    errno = error;
    return nullptr;
  }
  auto* node = new (std::nothrow) temp_name_node{name, temp_names};
  if (!node) fatal_out_of_memory();
  temp_names = node;
  release_held_signals(held);
  return name;
}

// A new empty file of ours in the temporary directory; *fd is open on it.
char* create_git_temp_file(int* fd) {
  return make_git_temp(
      [fd](const char* candidate) {
        return *fd = open(candidate, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | settings.binary_open_flag, 0600);
      },
      "Can't create file %s");
}

std::string read_link(const char* name) {
  std::vector<char> buffer(PATH_MAX + 1);
  for (;;) {
    ssize_t n = readlink(name, buffer.data(), buffer.size());
    if (n < 0) fatal_errno("Can't read symbolic link %s", quote_name(name));
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

// A new file with the given contents, at a temporary name.
char* write_temp_file(const std::string& text) {
  int fd;
  char* name = create_git_temp_file(&fd);
  if (write_all(fd, text.data(), text.size()) != text.size() || close(fd) != 0) fatal_write_error(name);
  return name;
}

// name as the patch's strip count leaves it; empty when nothing is left.
std::string stripped_name(const std::string& name, int strip) {
  char* stripped = strip_name_components(name.c_str(), strip);
  std::string result = stripped ? stripped : "";
  std::free(stripped);
  return result;
}

void note_source(const std::string& name, const git_header& h) {
  std::string stripped = stripped_name(name, git_rename_strip_of(h));
  if (!stripped.empty()) run.sources.insert(stripped);
}

void note_freed(std::map<std::string, std::vector<git_run_state::freeing>>& names, const std::string& name, int strip,
                std::int64_t offset, const std::string& hash, const std::string& moved_to = "") {
  std::string stripped = stripped_name(name, strip);
  if (!stripped.empty())
    names[stripped].push_back({offset, hash, moved_to.empty() ? "" : stripped_name(moved_to, strip)});
}

// Reads the rest of the patch input once for the names that renames and
// copies read (both sides: -R or a reversal turns them round).
void scan_sources() {
  if (run.sources_scanned) return;
  run.sources_scanned = true;
  auto on_header = [](const git_header& h, std::int64_t header_offset) {
    if (h.rename) {
      note_source(h.rename_from, h);
      note_source(h.rename_to, h);
      const int strip = git_rename_strip_of(h);
      note_freed(run.freed[0], h.rename_from, strip, header_offset, h.old_hash, h.rename_to);
      note_freed(run.freed[1], h.rename_to, strip, header_offset, h.new_hash, h.rename_from);
    }
    // Reversed, a copy is removed (at the end of its diff, once it reads as its source).
    if (h.copy) note_freed(run.freed_at_end, h.copy_to, git_rename_strip_of(h), header_offset, h.new_hash);
    if (h.deleted_file) note_freed(run.freed[0], h.diff_old, git_name_strip_of(h), header_offset, h.old_hash);
    if (h.new_file) note_freed(run.freed[1], h.diff_new, git_name_strip_of(h), header_offset, h.new_hash);
    if (h.copy) {
      note_source(h.copy_from, h);
      note_source(h.copy_to, h);
    }
  };
  scan_patch_input(p_base, on_header, [](const char* line, std::int64_t offset) {
    if (starts_series_mail(line)) run.diff_starts.push_back(offset);
  });
}

// Where the current patch starts: a git patch's "diff --git" line (a git
// patch without hunks "starts" where its header ends, which may be the
// next mail's first line).
std::int64_t patch_offset() {
  return current_git_header().is_git ? current_git_header().header_offset : p_diff_start;
}

// Changed earlier in the diff the current patch belongs to.
bool changed_in_this_diff(const char* name) {
  auto it = run.changed.find(name);
  if (it == run.changed.end()) return false;
  // The first mail that starts at or after the change (they are in order).
  auto start = std::lower_bound(run.diff_starts.begin(), run.diff_starts.end(), it->second);
  return start == run.diff_starts.end() || *start > patch_offset();
}

// The offsets where the diff the current patch belongs to starts and ends.
std::pair<std::int64_t, std::int64_t> this_diff(std::int64_t at = patch_offset()) {
  auto next = std::upper_bound(run.diff_starts.begin(), run.diff_starts.end(), at);
  std::int64_t begin = next == run.diff_starts.begin() ? 0 : *(next - 1);
  std::int64_t end = next == run.diff_starts.end() ? INT64_MAX : *next;
  return {begin, end};
}

// The patches of this diff, at or after offset from, that delete name or
// move it away (in the direction the current patch is applied).
std::vector<const git_run_state::freeing*> freeings_in_this_diff(const char* name, std::int64_t from) {
  // Not a structured binding: clang 14 cannot capture one in the lambda.
  const std::pair<std::int64_t, std::int64_t> diff = this_diff();
  const std::int64_t begin = diff.first, end = diff.second;
  std::vector<const git_run_state::freeing*> found;
  auto add = [&](const std::map<std::string, std::vector<git_run_state::freeing>>& names, std::int64_t after) {
    auto it = names.find(name);
    if (it != names.end())
      for (const git_run_state::freeing& f : it->second)
        if (f.offset >= std::max(begin, after) && f.offset < end) found.push_back(&f);
  };
  add(run.freed[reverse ? 1 : 0], from);
  // A copy taken back goes at the end of the diff, whichever patch took it back.
  if (reverse) add(run.freed_at_end, 0);
  return found;
}

std::string read_link(const char* name);
std::string read_file_text(const char* name);

// No patch of the input deletes or moves a file away in this direction:
// there is never room to make (the common case, looked at first).
bool nothing_freed() { return run.freed[reverse ? 1 : 0].empty() && (!reverse || run.freed_at_end.empty()); }

// The blob hash of what is at name as the run finds it (a link's is its
// target's); empty when nothing is there.
std::string blob_hash_at(const char* name) {
  struct stat status;
  if (git_lstat(name, &status) != 0 || S_ISDIR(status.st_mode)) return "";
  const bool would_be = settings.dry_run && tree_contents(name) != std::string(name);
  const std::string text =
      S_ISLNK(status.st_mode) && !would_be ? read_link(name) : read_file_text(tree_contents(name));
  return git_blob_hash(text.data(), text.size());
}

// Some patch of this diff, at or after offset from, deletes name or moves it
// away, and may be trusted to: the file is the one its index line names,
// and a rename's new name is free or freed in this diff too. Room made for
// it otherwise could lose the file when that patch does not go through.
bool freed_in_this_diff(const char* name, std::int64_t from = 0) {
  std::string hash;
  bool hashed = false;
  for (const git_run_state::freeing* f : freeings_in_this_diff(name, from)) {
    if (!f->hash.empty() && f->hash.find_first_not_of('0') != std::string::npos) {
      if (!hashed) hash = blob_hash_at(name), hashed = true;
      if (!hash.empty() && !hash_names_blob(f->hash, hash)) continue;
    }
    // (The current patch's own new name is the one room is made for; a
    // directory there may be emptied by the patches before that rename; -f
    // renames onto a file.)
    struct stat status;
    if (!f->moved_to.empty() && f->offset != patch_offset() && !settings.force &&
        git_lstat(f->moved_to.c_str(), &status) == 0 &&
        !S_ISDIR(status.st_mode) && freeings_in_this_diff(f->moved_to.c_str(), 0).empty())
      continue;
    return true;
  }
  return false;
}

// The original of a rename's or copy's source, when this diff changed it.
const git_run_state::original* saved_original(const char* name) {
  auto it = run.originals.find(name);
  return it != run.originals.end() && changed_in_this_diff(name) ? &it->second : nullptr;
}

// Keeps what is at name now (a name the patch gave): a second link to it
// when that shows others nothing (the file grants nothing to group or
// others, who could otherwise read it in the temporary directory whatever
// guards the tree), else a private copy (also when the temporary directory
// is on another file system); a link is copied as a link.
void save_original(const char* name) {
  struct stat status;
  char* saved;
  if (settings.dry_run && (tree_would_be_removed(name) || tree_contents(name) != name)) {
    // What an earlier patch of the dry run would have left there.
    if (tree_would_be_removed(name) || tree_stat(name, &status) != 0) return;
    const std::string text = read_file_text(tree_contents(name));
    if (run.dry_run_links.count(name)) {
      saved = make_git_temp([&](const char* candidate) { return symlinkat(text.c_str(), AT_FDCWD, candidate); },
                            "Can't create symbolic link %s");
      status.st_mode = S_IFLNK | 0777;
    } else {
      saved = write_temp_file(text);
    }
    run.originals[name] = {saved, status};
    return;
  }
  if (lstat(name, &status) != 0) {
    absence_or_fatal(errno, name);
    return;
  }
  // (Nothing to keep of a directory, or of what a dry run would have removed.)
  struct stat seen;
  if (S_ISDIR(status.st_mode) || (settings.dry_run && git_lstat(name, &seen) != 0)) return;
  if (S_ISLNK(status.st_mode)) {
    const std::string target = read_link(name);
    saved = make_git_temp([&](const char* candidate) { return symlinkat(target.c_str(), AT_FDCWD, candidate); },
                          "Can't create symbolic link %s");
  } else if ((status.st_mode & 077) == 0 &&
             (saved = make_git_temp([&](const char* candidate) { return link(name, candidate); }, nullptr))) {
    // Linked by name: it must be the file found beneath the tree, not one
    // reached through a link swapped in on the way.
    int at = open_inside_tree(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat inside, linked;
    const bool same = at >= 0 && fstat(at, &inside) == 0 && lstat(saved, &linked) == 0 &&
                      inside.st_dev == linked.st_dev && inside.st_ino == linked.st_ino;
    if (at >= 0) close(at);
    if (!same)
      fatal_error("File %s now leads out of the tree through a symbolic link -- leaving it as it is",
                  quote_name(name));
  } else {
    // Read along the checked way: a link swapped in on the way since the
    // name was screened is not followed out of the tree.
    int in = open_inside_tree(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | settings.binary_open_flag);
    if (in < 0 || fstat(in, &status) != 0) fatal_errno("Can't open file %s", quote_name(name));
    if (!S_ISREG(status.st_mode)) fatal_error("File %s is no longer a regular file", quote_name(name));
    int fd;
    saved = create_git_temp_file(&fd);
    copy_descriptor(in, fd, saved);
    // Its times, but its mode stays 0600: the status kept below has the bits.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (futimens(fd, times) != 0) fatal_errno("Can't set timestamp on file %s", quote_name(saved));
    if (close(fd) != 0) fatal_write_error(saved);
  }
  run.originals[name] = {saved, status};
}

// Removed ahead of its own patch, by an earlier patch of the diff the
// current patch belongs to.
bool freed_early_in_this_diff(const char* name) {
  auto it = run.freed_early.find(name);
  if (it == run.freed_early.end()) return false;
  const std::int64_t here = patch_offset();
  auto [begin, end] = this_diff(here);
  const std::int64_t at = it->second.offset;
  return at >= begin && at < end && !(at == here && it->second.for_itself);
}

// Removes name now, for the later patch of this diff that deletes it or
// moves it away; that patch reads the original kept here.
void free_early(const std::string& name, bool for_itself) {
  if (!saved_original(name.c_str())) save_original(name.c_str());
  git_before_change(name.c_str());
  if (settings.dry_run) {
    keep_dry_run_removal(name.c_str());
  } else {
    move_into_place(nullptr, nullptr, nullptr, name.c_str(), 0, settings.backup && !git_backup_of_link(name.c_str()));
    std::string copy = name;
    remove_empty_parent_directories(copy.data());
  }
  run.freed_early[name] = {patch_offset(), for_itself};
}

// The entries that are not directories beneath the directory dir, as the
// run finds them; false when one cannot be read.
bool entries_beneath(const std::string& dir, std::vector<std::string>& entries) {
  std::vector<std::string> here;
  // (A dry run's would-be directories are not there yet.)
  if (!list_directory(dir, here)) return settings.dry_run && (errno == ENOENT || errno == ENOTDIR);
  bool ok = true;
  for (const std::string& entry : here) {
    struct stat status;
    if (git_lstat(entry.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode))
      ok = entries_beneath(entry, entries) && ok;
    else
      entries.push_back(entry);
  }
  return ok;
}

// Makes name a symbolic link to target: made beside it and renamed over it,
// so the name never lacks a file, and a rename replaces a link without
// following it.
void put_link(const std::string& target, const char* name) {
  char* beside;
  if (make_unique_beside(name, ".patch", false, &beside, [&](const char* candidate) {
        return symlinkat(target.c_str(), AT_FDCWD, candidate);
      }) != 0) {
    std::free(beside);
    fatal_errno("Can't create symbolic link %s", quote_name(name));
  }
  if (rename(beside, name) != 0) {
    const int error = errno;
    unlink(beside);
    errno = error;
    fatal_errno("Can't rename file %s to %s", quote_name_slot(0, beside), quote_name_slot(1, name));
  }
  std::free(beside);
}

}  // namespace

bool git_backup_of_link(const char* name) {
  struct stat status;
  if (!git_actions_apply() || lstat(name, &status) != 0 || !S_ISLNK(status.st_mode)) return false;
  // One this run made: the backup made then holds the original.
  if (file_id_set_contains(status)) return true;
  bool may_need_directories = false;
  char* backup = backup_name_of(name, &may_need_directories);
  if (!backup_is_refused(name, backup)) {
    if (may_need_directories) create_parent_directories(backup);
    put_link(read_link(name), backup);
  }
  std::free(backup);
  return true;
}

bool git_actions_apply() { return current_git_header().is_git && !input_name_given; }

// A patch of a new diff comes: the copies the last one took back are done with.
void finish_earlier_diff() {
  if (!run.undone_copies.empty() && this_diff().first != run.undone_copies_diff)
    git_finish_run();
}

void git_make_room(const char* name) {
  if (!name || input_name_given || settings.output_file_name) return;
  scan_sources();
  finish_earlier_diff();
  if (nothing_freed()) return;
  // Freed by a later patch, or by this one when it moves its own source
  // away (a file renamed into a directory of its own name).
  const std::int64_t here = patch_offset();
  // A file on the way that a later patch removes: a file becoming a directory.
  const std::string path = name;
  struct stat status;
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (git_lstat(prefix.c_str(), &status) != 0) break;
    if (S_ISDIR(status.st_mode)) continue;
    if (freed_in_this_diff(prefix.c_str(), here)) free_early(prefix, false);
    break;
  }
  if (git_lstat(name, &status) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    // A file that a later patch deletes or renames away (a file becoming a
    // link: git deletes and creates the one name; reversed, the creation
    // comes first).
    if (freed_in_this_diff(name, here)) free_early(path, true);
    return;
  }
  // A directory becoming a file: room only when later patches remove all
  // that is in it.
  std::vector<std::string> entries;
  if (!entries_beneath(path, entries)) return;
  if (settings.dry_run) {
    // And what earlier patches of the dry run would have made there.
    list_would_be_files_beneath(name, entries);
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  }
  for (const std::string& entry : entries)
    if (!freed_in_this_diff(entry.c_str(), here)) return;
  for (const std::string& entry : entries) free_early(entry, false);
}

bool git_way_freed(const char* name) {
  if (!name || input_name_given || settings.output_file_name) return false;
  scan_sources();
  if (nothing_freed()) return false;
  const std::string path = name;
  struct stat status;
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (lstat(prefix.c_str(), &status) != 0) return false;
    if (S_ISLNK(status.st_mode)) return freed_in_this_diff(prefix.c_str(), patch_offset());
  }
  return false;
}

const char* git_freed_original(const char* name) {
  if (!name || !git_actions_apply() || !freed_early_in_this_diff(name)) return nullptr;
  const git_run_state::original* saved = saved_original(name);
  return saved ? saved->saved.c_str() : nullptr;
}

bool git_removed_early(const char* name) { return name && git_actions_apply() && freed_early_in_this_diff(name); }

const char* git_output_name() {
  // Without a rename or copy both names are the file's (they may differ in
  // their prefixes under -p0): it is patched where it is.
  const char* name = header_name(new_side());
  return name && ((is_moved() && !undoes_copy()) || !input_name) ? name : input_name;
}

const char* git_prepare_input(const char* input_name, const char* output_name) {
  scan_sources();
  finish_earlier_diff();
  current_patch = git_patch_state{};
  if ((old_mode() & 0170000) == 0160000 || (new_mode() & 0170000) == 0160000) {
    // A submodule's commit, not a file: there is nothing here to patch.
    report("Skipping git submodule %s\n", quote_name(output_name));
    skip_current_patch = true;
    return input_name;
  }
  struct stat existing;
  if (is_moved() && !undoes_copy() && !settings.output_file_name && input_name &&
      std::strcmp(input_name, output_name) != 0 &&
      !freed_in_this_diff(output_name) && git_lstat(output_name, &existing) == 0 &&
      !(settings.force && !S_ISDIR(existing.st_mode))) {
    // Replacing it would lose a file the patch knows nothing of (-f
    // replaces it: `git diff -B` renames onto a file it rewrote whole
    // without a word of its old text).
    report("File %s already exists -- skipping %s from %s\n", quote_name_slot(0, output_name),
           current_git_header().rename ? "rename" : "copy", quote_name_slot(1, input_name));
    skip_current_patch = true;
    failure_seen = true;
    return input_name;
  }
  const char* load_name = input_name;
  const git_run_state::original* saved =
      is_moved() || freed_early_in_this_diff(input_name) ? saved_original(input_name) : nullptr;
  if (saved) {
    // An earlier patch of this run changed or removed it: read the original,
    // with the mode and owner it had.
    load_name = saved->saved.c_str();
    inerrno = lstat(load_name, &input_stat) == 0 ? 0 : errno;
    if (inerrno == 0) {
      input_stat.st_mode = (input_stat.st_mode & S_IFMT) | (saved->status.st_mode & 07777);
      input_stat.st_uid = saved->status.st_uid;
      input_stat.st_gid = saved->status.st_gid;
    }
  } else if (inerrno == -1) {
    inerrno = git_lstat(input_name, &input_stat) == 0 ? 0 : errno;
  }
  const bool on_disk_link = inerrno == 0 && S_ISLNK(input_stat.st_mode);
  const bool said_link = !creates_file() && is_link_mode(old_mode());
  // Under --dry-run a link an earlier patch would have made is kept as the
  // text of its target.
  const bool would_be_link = settings.dry_run && !saved && inerrno == 0 && run.dry_run_links.count(input_name);
  if (said_link && inerrno == 0 && !on_disk_link && !would_be_link) {
    report("File %s is not a symbolic link -- skipping patch\n", quote_name(input_name));
    skip_current_patch = true;
    failure_seen = true;
    return input_name;
  }
  const bool said_regular = !creates_file() && (old_mode() & 0170000) == 0100000;
  if (said_regular && on_disk_link) {
    report("File %s is a symbolic link, but the patch says it is a regular file -- skipping patch\n",
           quote_name(input_name));
    skip_current_patch = true;
    failure_seen = true;
    return input_name;
  }
  current_patch.old_is_link = on_disk_link || said_link || would_be_link;
  const unsigned mode = new_mode();
  current_patch.new_is_link = !deletes_file() && (mode ? is_link_mode(mode) : current_patch.old_is_link);
  if (!on_disk_link) {
    prepare_input_file(load_name, output_name);
    return load_name;
  }
  // A link's text is its target, without a newline.
  std::string target = read_link(load_name);
  char* text = write_temp_file(target);
  input_stat.st_mode = S_IFREG | 0600;
  input_stat.st_size = static_cast<off_t>(target.size());
  return text;
}

bool git_patched_names(patched_names& names) {
  if (!git_actions_apply()) return false;
  names.name = git_output_name();
  names.what = current_patch.old_is_link || current_patch.new_is_link ? "symbolic link" : "file";
  names.source = nullptr;
  names.how = nullptr;
  if (is_moved() && !undoes_copy() && input_name && std::strcmp(input_name, names.name) != 0) {
    names.source = input_name;
    names.how = current_git_header().rename ? "renamed" : "copied";
  }
  return true;
}

bool git_refuses_result(bool result_empty) {
  if (!git_actions_apply()) return false;
  if (undoes_copy() && failed_count == 0 && header_name(new_side())) {
    current_patch.copy_undone = true;
    return false;
  }
  if (has_hunks()) return false;
  // No hunk: a new file must not overwrite one with contents; a deleted
  // file is removed only when it is empty (the driver says it is not).
  if (creates_file() && inerrno == 0 && input_stat.st_size != 0) return true;
  return deletes_file() && !result_empty;
}

bool git_copy_undone() { return git_actions_apply() && current_patch.copy_undone; }

void git_defer_copy_removal(const char* output_name, bool backup) {
  // The source may still change later in the run (its own patch comes after
  // the copy's when reversed): compare with it only at the end.
  // The name is ours before the result is renamed over it.
  int fd;
  char* result = create_git_temp_file(&fd);
  if (rename(temp_output_file.name, result) == 0)
    temp_output_file.created = false;
  else
    copy_into_descriptor(temp_output_file.name, fd, result);
  if (close(fd) != 0) fatal_write_error(result);
  run.undone_copies.push_back({output_name, header_name(new_side()), result, backup, freed_early_in_this_diff(output_name)});
  run.undone_copies_diff = this_diff().first;
}

void git_finish_run() {
  // The sources of the copies are as this diff leaves them: a later mail of
  // a series may change them again.
  for (const auto& c : run.undone_copies) {
    if (directories_leave_tree(c.source.c_str())) {
      report("Ignoring unsafe file name %s\n", quote_name(c.source.c_str()));
      failure_seen = true;
      continue;
    }
    // A link reads as its target (a would-be link of a dry run is kept as that text).
    struct stat status;
    const bool link = lstat(c.source.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
                      !(settings.dry_run && tree_contents(c.source.c_str()) != c.source);
    const bool same = link ? read_file_text(c.result.c_str()) == read_link(c.source.c_str())
                           : same_contents(c.result.c_str(), tree_contents(c.source.c_str()));
    if (!same) {
      report("Not removing file %s: it is not a copy of %s\n", quote_name_slot(0, c.copy.c_str()),
             quote_name_slot(1, c.source.c_str()));
      failure_seen = true;
      continue;
    }
    if (verbose())
      report("Removing file %s%s\n", quote_name(c.copy.c_str()),
             settings.dry_run ? " and any empty ancestor directories" : "");
    // (Removed already, to make room for a later patch of its diff.)
    auto early = run.freed_early.find(c.copy);
    const bool removed = c.removed || (early != run.freed_early.end() && early->second.offset >= run.undone_copies_diff);
    if (settings.dry_run || removed) continue;
    git_before_change(c.copy.c_str());
    move_into_place(nullptr, nullptr, nullptr, c.copy.c_str(), 0, c.backup && !git_backup_of_link(c.copy.c_str()));
    std::string copy = c.copy;
    remove_empty_parent_directories(copy.data());
  }
  run.undone_copies.clear();
}

bool git_result_is_link() { return git_actions_apply() && current_patch.new_is_link; }

void git_put_link_in_place(const char* output_name, bool backup) {
  const std::string target = read_file_text(temp_output_file.name);
  if (target.empty() || target.find('\0') != std::string::npos)
    fatal_error("Can't make symbolic link %s: its target is not a name", quote_name(output_name));
  struct stat status;
  if (backup && !git_backup_of_link(output_name)) make_backup(output_name, nullptr, nullptr, false);
  put_link(target, output_name);
  if (lstat(output_name, &status) == 0) file_id_set_add(status);
}

mode_t git_result_mode(mode_t bits) {
  const unsigned mode = changed_mode();
  if (!git_actions_apply() || current_patch.new_is_link || !mode || is_link_mode(mode)) return bits;
  const bool executable = (mode & 0100) != 0;
  mode_t mask = umask(0);
  umask(mask);
  // A link's text made a regular file is a new file too.
  if (creates_file() || inerrno != 0 || current_patch.old_is_link) return (executable ? 0777 : 0666) & ~mask;
  if (!executable) return bits & ~static_cast<mode_t>(0111);
  // Executable wherever it may be read, as chmod +x does.
  return bits | (((bits & 0444) >> 2) & ~mask);
}

void git_after_result(const char* output_name, bool backup) {
  if (!git_actions_apply()) return;
  if (current_git_header().rename && input_name && std::strcmp(input_name, output_name) != 0 &&
      !changed_in_this_diff(input_name)) {
    // The source goes, unless this run already put something else there.
    git_before_change(input_name);
    move_into_place(nullptr, nullptr, nullptr, input_name, 0, backup && !git_backup_of_link(input_name));
    std::string copy = input_name;
    remove_empty_parent_directories(copy.data());
  }
}

void git_after_dry_run_result(const char* output_name) {
  if (git_actions_apply() && current_patch.new_is_link) run.dry_run_links.insert(output_name);
  if (git_actions_apply() && current_git_header().rename && input_name && std::strcmp(input_name, output_name) != 0 &&
      !changed_in_this_diff(input_name)) {
    git_before_change(input_name);
    keep_dry_run_removal(input_name);
  }
}

void git_before_change(const char* name) {
  // Until the first git patch, no rename or copy has a diff to share with
  // the files changed: a run of other patches does no extra reading.
  if (!name || (!run.sources_scanned && !current_git_header().is_git)) return;
  scan_sources();
  // (A dry run keeps the would-be original: a series changes it mail by mail.)
  if (run.sources.count(name) && !saved_original(name)) save_original(name);
  if (settings.dry_run) run.dry_run_links.erase(name);
  run.changed[name] = patch_offset();
}

void remove_git_temp_files() {
  for (temp_name_node* node = temp_names; node; node = node->next) unlink(node->name);
}
