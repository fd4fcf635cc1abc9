// Output and temporary files. Nothing is patched in place: the patched text,
// the rejects and a copy of a piped patch go to temporary files named once
// at start-up (and an -o file that is also a file to patch to one more), all
// removed at the end of the run, on fatal errors and on caught signals.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "alloc_errors_numbers.hpp"
#include "backup_names.hpp"
#include "descriptor_stream.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "quote_name.hpp"

// The temporary files named at start-up: name, and a flag set while the file may exist.
temp_file temp_output_file;
temp_file temp_reject_file;
temp_file temp_patch_file;

// The output stream of the patched text and how its last line ended.
output_state outstate;
// Patched text is written line by line; one large buffer, for the one output
// stream open at a time, keeps the writes few.
static char output_buffer[1 << 18];

// An empty value counts as unset: it would put the files in "/".
static const char* temp_directory() {
  for (const char* variable : {"TMPDIR", "TMP", "TEMP"})
    if (const char* value = std::getenv(variable); value && *value)
      return value;
  return "/tmp";
}

// Replaces the trailing six X's with letters that make a name not in use.
// The name is only chosen here; it is created exclusively when first used.
static bool choose_unique_name(char* name) {
  std::size_t length = std::strlen(name);
  if (length < 6 || std::strcmp(name + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return false;
  }
  for (int attempt = 0; attempt < 1000; attempt++) {
    random_letters(name + length - 6);
    struct stat st;
    if (lstat(name, &st) == 0)
      continue;
    // Anything but "no such file" (the directory is a file, or unreadable)
    // would only come again.
    return errno == ENOENT;
  }
  errno = EEXIST;
  return false;
}

char* make_temp_name(char letter) {
  const char* directory = temp_directory();
  std::size_t size = std::strlen(directory) + 10;
  char* name = static_cast<char*>(alloc_or_die(size));
  std::snprintf(name, size, "%s/p%cXXXXXX", directory, letter);
  if (!choose_unique_name(name)) {
    const int error = errno;
    const char* quoted = quote_name(directory);
    errno = error;
    fatal_errno("Can't create temporary files in %s", quoted);
  }
  return name;
}

void make_temp_names() {
  for (auto [t, letter] :
       {std::pair{&temp_output_file, 'o'}, std::pair{&temp_reject_file, 'r'}, std::pair{&temp_patch_file, 'p'}}) {
    t->letter = letter;
    t->name = make_temp_name(letter);
  }
}

int create_temp_file(temp_file& t, int flags) {
  // A file of ours still standing under the name goes first; once a name has
  // been used, it may have been renamed away and taken by someone else, so
  // it is never opened again.
  if (t.created) {
    unlink(t.name);
    t.created = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  // Held back from the creation until the file is marked as ours.
  const bool held = hold_fatal_signals();
  int fd;
  if (t.used) {
    // A fresh name, made and created at once: a name in use is passed over
    // (the creation is exclusive), without asking first whether it is free.
    // Nothing refers to the old name any more (the flag is clear), so it is
    // rewritten in place.
    std::size_t length = std::strlen(t.name);
    int attempt = 0;
    do {
      random_letters(t.name + length - 6);
      fd = open(t.name, flags | O_CREAT | O_TRUNC | O_EXCL, 0600);
    } while (fd < 0 && errno == EEXIST && ++attempt < 1000);
    if (fd < 0)
      fatal_errno("Can't create file %s", quote_name(t.name));
  } else {
    fd = create_and_open_file(t.name, flags | O_EXCL, 0600, true);
  }
  // Marked only once it is ours: a name taken by someone else must survive our exit.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t.created = true;
  t.used = true;
  release_held_signals(held);
  return fd;
}

std::FILE* create_output_stream(const char* name, int extra_flags) {
  int fd = create_and_open_file(name, O_WRONLY | extra_flags | settings.binary_open_flag, input_stat.st_mode, true);
  std::FILE* stream = open_write_stream(fd, settings.binary ? "wb" : "w", name);
  if (!stream)
    fatal_errno("Can't create file %s", quote_name(name));
  return stream;
}

std::FILE* create_temp_stream(temp_file& t) {
  int fd = create_temp_file(t, O_WRONLY | settings.binary_open_flag);
  std::FILE* stream = open_write_stream(fd, settings.binary ? "wb" : "w", t.name);
  if (!stream)
    fatal_errno("Can't create file %s", quote_name(t.name));
  return stream;
}

// Makes stream (or none) the output, at the start of a line with nothing written.
static void attach_output_stream(std::FILE* stream, output_state& out) {
  if (stream)
    std::setvbuf(stream, output_buffer, _IOFBF, sizeof output_buffer);
  out.output_stream = stream;
  out.after_newline = true;
  out.nothing_written = true;
}

void open_output_state(const char* name, int extra_flags, output_state& out) {
  std::FILE* stream = nullptr;
  if (name && std::strcmp(name, "-") == 0) {
    int fd = dup(STDOUT_FILENO);
    stream = fd < 0 ? nullptr : open_write_stream(fd, "a", nullptr);
    if (!stream)
      fatal_errno("Failed to duplicate standard output");
    std::fflush(stdout);
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
      fatal_errno("Failed to redirect messages to standard error");
  } else if (name) {
    stream = create_output_stream(name, extra_flags);
  }
  attach_output_stream(stream, out);
}

void open_temp_output_state(temp_file& t, output_state& out) { attach_output_stream(create_temp_stream(t), out); }

// An existing -o file may be the very file being patched, or become one
// later in the run: the results go to a temporary file of their own, and
// the -o file is only replaced once the run is through, so that a fatal
// error or a signal leaves it as it was.
static temp_file temp_o_file{nullptr, false, 'w', false};
static struct {
  bool via_temp = false;   // the results are in temp_o_file
  struct stat status {};   // of the -o file as it was at the start
  bool was_input = false;  // some file to patch was the -o file
} kept_output;

void open_output_file(const char* name, output_state& out) {
  struct stat status;
  // A failed status query is no missing file: that would be truncated.
  if (std::strcmp(name, "-") == 0 || (stat(name, &status) != 0 && absence_or_fatal(errno, name)) ||
      !S_ISREG(status.st_mode)) {
    open_output_state(name, 0, out);
    return;
  }
  temp_o_file.name = make_temp_name(temp_o_file.letter);
  int fd = create_temp_file(temp_o_file, O_WRONLY | settings.binary_open_flag);
  std::FILE* stream = open_write_stream(fd, settings.binary ? "wb" : "w", temp_o_file.name);
  if (!stream)
    fatal_errno("Can't create file %s", quote_name(temp_o_file.name));
  attach_output_stream(stream, out);
  kept_output.via_temp = true;
  kept_output.status = status;
}

void note_input_for_output_file() {
  if (kept_output.via_temp && inerrno == 0 && input_stat.st_dev == kept_output.status.st_dev &&
      input_stat.st_ino == kept_output.status.st_ino)
    kept_output.was_input = true;
}

// Whether the -o file can be replaced by a new file renamed over it with
// nothing else seeing a change: no other name leads to it, it keeps its
// owner (it is ours, or we may give it back), and its directory lets us.
static bool replaceable_output_file(const char* name, const struct stat& status) {
  if (status.st_nlink != 1 || (geteuid() != 0 && status.st_uid != geteuid()))
    return false;
  char* resolved = realpath(name, nullptr);
  char* directory = directory_part(resolved ? resolved : name);
  const bool writable = faccessat(AT_FDCWD, directory, W_OK | X_OK, AT_EACCESS) == 0;
  std::free(directory);
  std::free(resolved);
  return writable;
}

void close_output_file(output_state& out) {
  std::FILE* stream = out.output_stream;
  out.output_stream = nullptr;
  if (!kept_output.via_temp) {
    close_write_stream(stream);
    return;
  }
  const char* name = settings.output_file_name;
  flush_write_stream(stream);
  const int fd = stream_descriptor(stream);
  // Replaced whole when it was read in this run, or when nothing but its
  // contents would change: a write error part way then leaves it as it was.
  if (kept_output.was_input || replaceable_output_file(name, kept_output.status)) {
    // Replace it whole; the move gives the result its permissions (and
    // owner, where we may).
    const struct stat& old = kept_output.status;
    struct stat status;
    if (fstat(fd, &status) != 0)
      fatal_write_error(temp_o_file.name);
    close_write_stream(stream);
    // A link given as -o keeps leading where it led.
    struct stat entry;
    if (lstat(name, &entry) != 0) {
      absence_or_fatal(errno, name);
      entry.st_mode = S_IFREG;  // gone meanwhile: the move puts it back
    }
    char* resolved = S_ISLNK(entry.st_mode) ? realpath(name, nullptr) : nullptr;
    block_fatal_signals();
    move_into_place(temp_o_file.name, &temp_o_file.created, &status, resolved ? resolved : name, old.st_mode, false,
                    &old);
    setup_signal_handling(true);
    std::free(resolved);
    return;
  }
  // Written through, keeping its identity (other names, owner). Room
  // for the whole result is taken first, so that a full disk, a quota or a
  // size limit is met before its old text is touched, and a signal
  // meanwhile waits until the copy is whole.
  struct stat result;
  if (fstat(fd, &result) != 0)
    fatal_write_error(temp_o_file.name);
  close_write_stream(stream);
  int out_fd = open(name, O_WRONLY | settings.binary_open_flag);
  if (out_fd < 0)
    fatal_errno("Can't create file %s", quote_name(name));
  if (result.st_size > 0 && fallocate(out_fd, 0, 0, result.st_size) != 0 && errno != EOPNOTSUPP)
    fatal_write_error(name);
  const bool held = hold_fatal_signals();
  copy_into_descriptor(temp_o_file.name, out_fd, name);
  if (ftruncate(out_fd, result.st_size) != 0 || close(out_fd) != 0)
    fatal_write_error(name);
  release_held_signals(held);
}

void remove_temp_files() {
  // Called from the signal handler too: only unlink here.
  remove_partial_copy();
  remove_dry_run_files();
  for (temp_file* t : {&temp_output_file, &temp_patch_file, &temp_reject_file, &temp_o_file}) {
    if (t->created) {
      unlink(t->name);
      t->created = false;
    }
  }
}
