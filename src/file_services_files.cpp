// File operations: results are never written in place. Temporary files are
// created here (with missing parent directories made on demand) and copied,
// and finished files are moved into place, after the old file has been
// saved as a backup: a second link to it (or a copy) made beside the backup
// name, so that the file stays under its own name, old or new, at every
// instant. Files put in place are remembered in file_id_set so that a file
// patched twice in one run is backed up once, before the first patch. Every
// failure here ends the program.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alloc_errors_numbers.hpp"
#include "backup_names.hpp"
#include "file_id_set.hpp"
#include "file_services.hpp"
#include "patch.hpp"
#include "profile.hpp"
#include "quote_name.hpp"

namespace {

// A copy being made next to its destination across file systems; removed on
// a fatal error or a signal, so that a half-made copy is never left behind.
char* volatile partial_copy_name = nullptr;

// The driver's say on whether a backup may be made under a name (it knows
// the tree and the rest of the patch); none is refused until it is set.
bool (*backup_refusal)(const char* file, const char* backup) = nullptr;

#ifdef O_BINARY
constexpr int binary_flag = O_BINARY;
#else
constexpr int binary_flag = 0;
#endif

// Renames, replacing an existing destination. Some systems' rename refuses
// to replace a file; there the later build removes a readable destination and
// tries again. Removing it before the first try would lose it whenever the
// rename then fails (across file systems, say).
int rename_replacing(const char* from, const char* to) {
  if (rename(from, to) == 0) return 0;
  if constexpr (later_profile) {
    int error = errno;
    if ((error == EEXIST || error == EACCES) && access(to, R_OK) == 0 && unlink(to) == 0) return rename(from, to);
    errno = error;
  }
  return -1;
}

// create_parent_directories wants a name it may cut.
void create_parents_of(const char* name) {
  char* copy = copy_string_or_die(name);
  create_parent_directories(copy);
  std::free(copy);
}

bool is_dot_or_dot_dot(const char* start, std::size_t length) {
  return (length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.');
}

bool contains_separator(const char* text) {
  for (; *text; text++)
    if (is_separator(*text)) return true;
  return false;
}

// The backup name given by -B, -Y and -z: prefix + directory part + basename
// prefix + last component + suffix. Sets *may_need_directories when the
// prefixes can point into directories that don't exist yet.
char* explicit_backup_name(const char* name, bool* may_need_directories) {
  const char* prefix = settings.backup_prefix ? settings.backup_prefix : "";
  const char* basename_prefix = settings.basename_prefix ? settings.basename_prefix : "";
  const char* suffix = settings.backup_suffix ? settings.backup_suffix : "";
  const char* base = final_component(name);
  std::size_t directory_length = static_cast<std::size_t>(base - name);
  std::size_t lengths[] = {std::strlen(prefix), directory_length, std::strlen(basename_prefix), std::strlen(base),
                           std::strlen(suffix)};
  std::size_t total = 1;
  for (std::size_t l : lengths)
    if (__builtin_add_overflow(total, l, &total)) fatal_out_of_memory();
  char* backup = static_cast<char*>(alloc_or_die(total));
  char* p = backup;
  p = static_cast<char*>(std::memcpy(p, prefix, lengths[0])) + lengths[0];
  p = static_cast<char*>(std::memcpy(p, name, lengths[1])) + lengths[1];
  p = static_cast<char*>(std::memcpy(p, basename_prefix, lengths[2])) + lengths[2];
  p = static_cast<char*>(std::memcpy(p, base, lengths[3])) + lengths[3];
  std::memcpy(p, suffix, lengths[4] + 1);

  *may_need_directories = contains_separator(prefix + drive_prefix_length(prefix)) ||
                          (settings.backup_prefix && contains_separator(name)) ||
                          contains_separator(basename_prefix);
  return backup;
}

// A new file beside destination, created exclusively under a temporary
// name, for replace_with_new_file to rename over it: whatever stands at the
// destination name (a link, another name of a file, a FIFO) is replaced,
// never opened and written through. A copy that fails half way leaves the
// destination as it was; the clean-up removes the half-made file.
int create_beside(const char* destination, bool parent_exists) {
  char* copy;
  int fd = create_unique_beside(destination, ".patch", parent_exists, &copy);
  if (fd < 0) {
    int error = errno;
    std::free(copy);
    errno = error;
    fatal_errno("Can't create file %s", quote_name(destination));
  }
  partial_copy_name = copy;
  return fd;
}

// Closes the file made by create_beside and renames it over destination;
// source names what it holds, for the message.
void replace_with_new_file(int fd, const char* source, const char* destination) {
  if (close(fd) != 0) fatal_write_error(destination);
  if (rename_replacing(partial_copy_name, destination) != 0)
    fatal_errno("Can't rename file %s to %s", quote_name_slot(0, source), quote_name_slot(1, destination));
  char* copy = partial_copy_name;
  partial_copy_name = nullptr;
  std::free(copy);
}

mode_t current_umask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The backup of a file that didn't exist: an empty file recording its absence.
void create_empty_backup(char* backup) {
  if (debugging(4)) report("Creating empty file %s\n", quote_name(backup));
  int fd = create_beside(backup, false);
  if (fchmod(fd, 0666 & ~current_umask()) != 0) fatal_errno("Can't create file %s", quote_name(backup));
  replace_with_new_file(fd, backup, backup);
}

// A second link to name, made beside backup under a fresh name and renamed
// over it. False when the file system cannot link it there (another file
// system, no hard links, not our file under protected links): the caller
// copies instead.
bool link_beside(const char* name, const struct stat& status, const char* backup, bool parent_exists) {
  if (debugging(4)) report("Linking file %s to %s\n", quote_name_slot(0, name), quote_name_slot(1, backup));
  // Already a name of the file: it keeps the old text once the result
  // replaces the file (and a rename between two names of one file would do
  // nothing, leaving the fresh name behind).
  struct stat there;
  if (lstat(backup, &there) == 0 && there.st_dev == status.st_dev && there.st_ino == status.st_ino) return true;
  char* made;
  if (make_unique_beside(backup, ".patch", parent_exists, &made, [name](const char* candidate) {
        return linkat(AT_FDCWD, name, AT_FDCWD, candidate, 0);
      }) != 0) {
    std::free(made);
    return false;
  }
  partial_copy_name = made;
  if (rename_replacing(made, backup) != 0)
    fatal_errno("Can't rename file %s to %s", quote_name_slot(0, made), quote_name_slot(1, backup));
  partial_copy_name = nullptr;
  std::free(made);
  return true;
}

// chown through fd, or by name (a temporary file of ours) when fd < 0.
int change_owner(int fd, const char* name, uid_t uid, gid_t gid) {
  return fd >= 0 ? fchown(fd, uid, gid) : lchown(name, uid, gid);
}

// Gives the result about to be renamed into place (open at fd, or named by
// name) its final attributes: the owner and group of the file it replaces
// where we may (root may), and the permission bits, less a set-user-ID or
// set-group-ID bit whose owner or group could not be kept. The bits come
// last: a change of owner clears set-ID bits. now is the result's status
// (null when not known); destination names it for the message.
void give_final_attributes(int fd, const char* name, const struct stat* now, mode_t mode,
                           const struct stat* replaced, const char* destination) {
  mode &= 07777;
  uid_t uid = now ? now->st_uid : geteuid();
  gid_t gid = now ? now->st_gid : getegid();
  bool owner_changed = false;
  if (replaced) {
    if (uid != replaced->st_uid || gid != replaced->st_gid) {
      if (change_owner(fd, name, replaced->st_uid, replaced->st_gid) == 0) {
        uid = replaced->st_uid;
        gid = replaced->st_gid;
        owner_changed = true;
      } else if (gid != replaced->st_gid &&
                 change_owner(fd, name, static_cast<uid_t>(-1), replaced->st_gid) == 0) {
        gid = replaced->st_gid;  // keeping the process's owner is acceptable
        owner_changed = true;
      }
    }
    if (uid != replaced->st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (gid != replaced->st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  }
  if (!now || owner_changed || (now->st_mode & 07777) != mode) {
    if ((fd >= 0 ? fchmod(fd, mode) : fchmodat(AT_FDCWD, name, mode, 0)) != 0)
      fatal_errno("Can't set permissions on file %s", quote_name(destination));
  }
}

// Marks a backup or a move in progress: messages printed meanwhile (the
// traces of -x 4) do not let the blocked signals cut it off half way.
struct file_change_scope {
  file_change_scope() { begin_file_change(); }
  ~file_change_scope() { end_file_change(); }
  file_change_scope(const file_change_scope&) = delete;
  file_change_scope& operator=(const file_change_scope&) = delete;
};

}  // namespace

// Writes six letters at x. They come from a generator seeded once from the
// system's random source, so that a fresh name costs no system call.
void random_letters(char* x) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::uint64_t state = 0;
  if (state == 0 && getrandom(&state, sizeof state, 0) != static_cast<ssize_t>(sizeof state))
    state = static_cast<std::uint64_t>(std::rand()) << 32 ^ static_cast<std::uint64_t>(getpid());
  // splitmix64
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  z ^= z >> 31;
  for (int i = 0; i < 6; i++, z /= sizeof letters - 1)
    x[i] = letters[z % (sizeof letters - 1)];
}

void set_backup_refusal(bool (*refused)(const char* file, const char* backup)) { backup_refusal = refused; }
bool backup_is_refused(const char* file, const char* backup) { return backup_refusal && backup_refusal(file, backup); }

int make_unique_beside(const char* near, const char* prefix, bool parent_exists, char** name,
                       const std::function<int(const char*)>& make) {
  char* directory = directory_part(near);
  std::size_t size = std::strlen(directory) + std::strlen(prefix) + 9;
  char* made = static_cast<char*>(alloc_or_die(size));
  std::snprintf(made, size, "%s/%sXXXXXX", directory, prefix);
  std::free(directory);
  char* letters = made + std::strlen(made) - 6;
  int result = -1;
  for (int attempt = 0; attempt < 1000; attempt++) {
    random_letters(letters);
    result = make(made);
    if (result >= 0) break;
    if (errno == ENOENT && !parent_exists) {
      create_parents_of(near);
      parent_exists = true;
      continue;
    }
    if (errno != EEXIST) break;
  }
  *name = made;
  return result;
}

int create_unique_beside(const char* near, const char* prefix, bool parent_exists, char** name) {
  return make_unique_beside(near, prefix, parent_exists, name, [](const char* candidate) {
    return open(candidate, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | binary_flag, 0600);
  });
}

int create_and_open_file(const char* name, int flags, mode_t mode, bool parent_exists) {
  // Never create executables; the owner can always read and write.
  mode = (mode & ~static_cast<mode_t>(0111)) | 0600;
  int fd = open(name, flags | O_CREAT | O_TRUNC, mode);
  if (fd < 0 && errno == ENOENT && !parent_exists) {
    create_parents_of(name);
    fd = open(name, flags | O_CREAT | O_TRUNC, mode);
  }
  if (fd < 0) fatal_errno("Can't create file %s", quote_name(name));
  return fd;
}

void copy_into_descriptor(const char* source, int fd, const char* name) {
  int in = open(source, O_RDONLY | binary_flag);
  if (in < 0) fatal_errno("Can't reopen file %s", quote_name(source));
  copy_descriptor(in, fd, name);
}

void copy_descriptor(int in, int fd, const char* name) {
  // Large pieces: a saved original of a few megabytes is copied in a few
  // calls rather than one for every 8 KiB of the line buffer.
  static char piece[256 * 1024];
  for (;;) {
    ssize_t n = read(in, piece, sizeof piece);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal_read_error();
    }
    if (write_all(fd, piece, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) fatal_write_error(name);
  }
  if (close(in) != 0) fatal_read_error();
}

void duplicate_file_with_times(const char* source, const char* destination, const struct stat& source_status,
                               bool parent_exists) {
  if (debugging(4)) report("Copying file %s to %s\n", quote_name_slot(0, source), quote_name_slot(1, destination));
  int fd = create_beside(destination, parent_exists);
  copy_into_descriptor(source, fd, destination);
  set_copy_times_and_mode(fd, source_status, destination);
  replace_with_new_file(fd, source, destination);
}

void set_copy_times_and_mode(int fd, const struct stat& source_status, const char* name) {
  struct stat copy_status;
  if (fstat(fd, &copy_status) != 0) fatal_write_error(name);
  const struct timespec times[2] = {source_status.st_atim, source_status.st_mtim};
  if (futimens(fd, times) != 0) fatal_errno("Can't set timestamp on file %s", quote_name(name));
  // The original's owner and group where we may; a copy owned by someone
  // else must not carry its set-user or set-group bit.
  give_final_attributes(fd, name, &copy_status, source_status.st_mode, &source_status, name);
}

char* backup_name_of(const char* name, bool* may_need_directories) {
  bool need = false;
  char* backup = settings.backup_prefix || settings.basename_prefix || settings.backup_suffix
                     ? explicit_backup_name(name, &need)
                     : backup_file_name(name, settings.backup_kind);
  if (may_need_directories) *may_need_directories = need;
  return backup;
}

void make_backup(const char* name, struct stat* status, int* status_error, bool keep_in_place) {
  file_change_scope scope;
  struct stat file_status;
  int file_error = stat(name, &file_status) == 0 ? 0 : absence_or_fatal(errno, name);
  if (status) *status = file_status;
  if (status_error) *status_error = file_error;

  if (file_error == 0 && file_id_set_contains(file_status)) {
    // Produced earlier in this run: the backup already holds the original.
    if (debugging(4)) report("File %s already seen\n", quote_name(name));
    return;
  }

  bool may_need_directories = false;
  char* backup = backup_name_of(name, &may_need_directories);

  if (backup_is_refused(name, backup)) {
    // (Said why.) The file is still patched: nothing of it is lost yet.
  } else if (file_error != 0) {
    create_empty_backup(backup);
  } else if (keep_in_place || !link_beside(name, file_status, backup, !may_need_directories)) {
    // A file left as it is gets a copy of its own (an editor writing the
    // file in place must not change its backup too).
    duplicate_file_with_times(name, backup, file_status, !may_need_directories);
  }
  std::free(backup);
}

void move_into_place(const char* source, bool* source_exists, const struct stat* source_status,
                     const char* destination, mode_t mode, bool backup, const struct stat* replaced) {
  file_change_scope scope;
  int destination_error = -1;  // not examined
  struct stat destination_status;

  if (backup) make_backup(destination, &destination_status, &destination_error, false);
  if (!source) {
    if (debugging(4)) report("Removing file %s\n", quote_name(destination));
    if (unlink(destination) != 0 && errno != ENOENT) fatal_errno("Can't remove file %s", quote_name(destination));
    return;
  }

  // Private until now (made 0600): the result gets its permissions, owner
  // and group only just before anyone can see it under its name.
  give_final_attributes(-1, source, source_status, mode, replaced, destination);
  if (debugging(4)) report("Renaming file %s to %s\n", quote_name_slot(0, source), quote_name_slot(1, destination));
  bool renamed = rename_replacing(source, destination) == 0;
  if (!renamed && errno == ENOENT && (destination_error == ENOENT || destination_error == -1)) {
    create_parents_of(destination);
    renamed = rename_replacing(source, destination) == 0;
  }

  if (renamed) {
    if (source_status) file_id_set_add(*source_status);
    // The temporary name is gone. Only when the destination had several
    // links (it may have been the source itself, and the rename then did
    // nothing) is the flag kept, so that the clean-up still looks at it.
    // (The backup's link does not count: it was made after the status.)
    if (source_exists && !(destination_error == 0 && destination_status.st_nlink > 1))
      *source_exists = false;
    return;
  }

  if (errno == EXDEV) {
    if (debugging(4)) report("Copying file %s to %s\n", quote_name_slot(0, source), quote_name_slot(1, destination));
    int fd = create_beside(destination, true);
    copy_into_descriptor(source, fd, destination);
    struct stat new_status;
    if (fstat(fd, &new_status) != 0) fatal_write_error(destination);
    give_final_attributes(fd, partial_copy_name, &new_status, mode, replaced, destination);
    replace_with_new_file(fd, source, destination);
    file_id_set_add(new_status);
    return;  // the source stays; the temporary-file clean-up removes it
  }

  fatal_errno("Can't rename file %s to %s", quote_name_slot(0, source), quote_name_slot(1, destination));
}

int absence_or_fatal(int error, const char* name) {
  if (error == ENOENT || error == ENOTDIR) return error;
  errno = error;
  fatal_errno("Can't stat file %s", quote_name(name));
}

mode_t created_file_mode(mode_t like) {
  return ((like & 0666) | 0600) & ~current_umask();
}

void remove_partial_copy() {
  if (char* name = partial_copy_name) unlink(name);
}

void create_parent_directories(char* name) {
  char* p = name + drive_prefix_length(name);
  while (is_separator(*p)) p++;
  char* component = p;
  while (*p) {
    if (!is_separator(*p)) {
      p++;
      continue;
    }
    char* run = p;
    while (is_separator(*p)) p++;
    if (*p == '\0') break;  // trailing separators end the last component
    if (!is_dot_or_dot_dot(component, static_cast<std::size_t>(run - component))) {
      char saved = *run;
      *run = '\0';
      mkdir(name, 0777);  // errors (it exists, say) show up when the file is made
      *run = saved;
    }
    component = p;
  }
}

void remove_empty_parent_directories(char* name) {
  std::size_t prefix = drive_prefix_length(name);
  std::size_t lowest = prefix + 1;  // a separator at the very start is the root
  for (std::size_t i = std::strlen(name); i-- > lowest;) {
    if (!is_separator(name[i]) || is_separator(name[i - 1])) continue;
    std::size_t start = i;
    while (start > prefix && !is_separator(name[start - 1])) start--;
    std::size_t length = i - start;
    if (length == 1 && name[start] == '.' && start == 0) break;
    if (is_dot_or_dot_dot(name + start, length)) continue;
    char saved = name[i];
    name[i] = '\0';
    if (rmdir(name) == 0 && verbose()) report("Removed empty directory %s\n", quote_name(name));
    name[i] = saved;
  }
}

bool list_directory(const std::string& dir, std::vector<std::string>& entries) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      entries.push_back(dir + "/" + e->d_name);
  closedir(d);
  return true;
}
