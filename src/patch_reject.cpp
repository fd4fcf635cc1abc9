// Reject files: a hunk that cannot be applied is written, as a small patch of
// its own, to the current patch's temporary reject file, in context or
// unified form; when the file is finished save_rejects puts those rejects
// beside the patched file (NAME.rej) or into the -r file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "alloc_errors_numbers.hpp"
#include "backup_names.hpp"
#include "descriptor_stream.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "quote_name.hpp"

namespace {

// The reject files this run wrote (device, inode): only these are appended
// to. A name that holds anything else, a link to a patched file say, is
// replaced instead. For -r the one file it names.
std::vector<std::pair<dev_t, ino_t>> rejects_written;

bool written_here(const struct stat& st) {
  for (const auto& [device, inode] : rejects_written)
    if (device == st.st_dev && inode == st.st_ino) return true;
  return false;
}

// Opens without waiting (a FIFO with no reader fails at once), then lets
// the copy block as usual.
int open_without_waiting(const char* name, int flags) {
  int fd = open(name, flags | O_NONBLOCK);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Appends the current rejects to fd, which must be the file at name. A pipe
// or a device may keep the copy waiting: the run can still be ended then.
void append_rejects(int fd, const char* name) {
  struct stat st;
  const bool may_wait = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
  const bool let_through = may_wait && begin_waiting();
  copy_into_descriptor(temp_reject_file.name, fd, name);
  end_waiting(let_through);
  if (close(fd) != 0) fatal_errno("Can't close file %s", quote_name(name));
}

// -r FILE gathers the rejects of every file of the run, in order. The name
// is the user's: it is opened as given (a device or a pipe will do), but
// never waited on, and appended to only while it is the file first written.
void save_to_given_file(const char* name) {
  if (!reject_file_started) {
    int fd = open_without_waiting(name, O_WRONLY | O_CREAT | O_TRUNC | settings.binary_open_flag);
    if (fd < 0) fatal_errno("Can't create file %s", quote_name(name));
    struct stat st;
    if (fstat(fd, &st) != 0) fatal_write_error(name);
    rejects_written.emplace_back(st.st_dev, st.st_ino);
    reject_file_started = true;
    append_rejects(fd, name);
    return;
  }
  int fd = open_without_waiting(name, O_WRONLY | O_APPEND | settings.binary_open_flag);
  if (fd < 0) fatal_errno("Can't reopen file %s", quote_name(name));
  struct stat st;
  if (fstat(fd, &st) != 0) fatal_write_error(name);
  if (!written_here(st)) fatal_error("Reject file %s is no longer the file this run wrote", quote_name(name));
  append_rejects(fd, name);
}

// NAME.rej: appended to when this run wrote it (the same file patched twice),
// else replaced by the new rejects. Nothing but a regular file of ours is
// ever opened there.
void save_beside(const char* name) {
  struct stat existing;
  if (lstat(name, &existing) == 0) {
    if (S_ISREG(existing.st_mode) && written_here(existing)) {
      int fd = open_without_waiting(name, O_WRONLY | O_APPEND | O_NOFOLLOW | settings.binary_open_flag);
      struct stat opened;
      if (fd >= 0 && fstat(fd, &opened) == 0 && opened.st_dev == existing.st_dev &&
          opened.st_ino == existing.st_ino) {
        append_rejects(fd, name);
        return;
      }
      if (fd >= 0) close(fd);
    }
  } else if (errno != ENOENT) {
    fatal_write_error(name);
  }
  struct stat status;
  if (stat(temp_reject_file.name, &status) != 0) fatal_write_error(temp_reject_file.name);
  move_into_place(temp_reject_file.name, &temp_reject_file.created, &status, name, created_file_mode(input_stat.st_mode),
                  false);
  if (lstat(name, &status) != 0) fatal_write_error(name);
  rejects_written.emplace_back(status.st_dev, status.st_ino);
}

void check_stream(std::FILE* stream) {
  if (std::ferror(stream)) fatal_stream_error(stream);
}

// Writes stored line i. A line that lacks its final newline gets one, with
// the usual marker after it, so that the next line of the reject stays a
// line of its own and the reject can still be applied as it stands.
void write_reject_line(line_no i, std::FILE* stream) {
  if (!write_hunk_line(i, stream) && hunk_line_length(i) != 0)
    std::fputs("\n\\ No newline at end of file\n", stream);
}

// The "Index:" line and the two side headers opening a file's rejects; on a
// reversed patch the new side comes first.
void write_file_header(std::FILE* stream, const char* old_tag, const char* new_tag) {
  if (const char* index = header_name(INDEX)) std::fprintf(stream, "Index: %s\n", index);
  print_side_header(stream, old_tag, reverse ? 1 : 0);
  print_side_header(stream, new_tag, reverse ? 0 : 1);
}

// One side's range line of the context form: "*** 0", "*** N" or "*** N,M",
// followed by the marker of the patch's style.
void write_context_range(std::FILE* stream, const char* tag, line_no first, line_no last, const char* marker) {
  if (first > last)
    std::fprintf(stream, "%s 0%s\n", tag, marker);
  else if (first == last)
    std::fprintf(stream, "%s %s%s\n", tag, decimal(first).text, marker);
  else
    std::fprintf(stream, "%s %s,%s%s\n", tag, decimal(first).text, decimal(last).text, marker);
}

void abort_hunk_context(std::FILE* stream) {
  const bool new_style = patch_kind > DIFF_ED;
  const char* old_marker = new_style ? " ****" : "";
  const char* new_marker = new_style ? " ----" : " -----";
  // Numbers point into the partly patched output.
  line_no old_first = saturating_add(hunk_old_first(), output_shift);
  line_no old_last = saturating_add(old_first, hunk_old_lines() - 1);
  line_no new_first = saturating_add(hunk_new_first(), output_shift);
  line_no new_last = saturating_add(new_first, hunk_new_lines() - 1);

  if (patch_kind == DIFF_UNIFIED) normalize_hunk_kinds(DIFF_NEW_CONTEXT);
  if (failed_count == 0) write_file_header(stream, "***", "---");
  const char* function = hunk_function();
  std::fprintf(stream, "***************%s\n", function ? function : "");
  check_stream(stream);

  const line_no end = hunk_last_index();
  for (line_no i = 0; i <= end; i++) {
    char kind = pch_char(i);
    switch (kind) {
      case '*':
        write_context_range(stream, "***", old_first, old_last, old_marker);
        break;
      case '=':
        write_context_range(stream, "---", new_first, new_last, new_marker);
        break;
      case ' ':
      case '!':
      case '+':
      case '-':
        std::fprintf(stream, "%c ", kind);
        write_reject_line(i, stream);
        break;
      case '\n':
        write_reject_line(i, stream);
        break;
      default:
        fatal_error("fatal internal error in abort_hunk_context");
    }
    check_stream(stream);
  }
}

void abort_hunk_unified(std::FILE* stream) {
  if (failed_count == 0) write_file_header(stream, "---", "+++");
  std::fputs("@@ -", stream);
  print_unified_range(stream, saturating_add(hunk_old_first(), output_shift), hunk_old_lines());
  std::fputs(" +", stream);
  print_unified_range(stream, saturating_add(hunk_new_first(), output_shift), hunk_new_lines());
  std::fputs(" @@\n", stream);
  check_stream(stream);

  const line_no old_lines = hunk_old_lines();
  line_no new_index = old_lines + 1;
  while (pch_char(new_index) == '=' || pch_char(new_index) == '\n') new_index++;
  if (patch_kind != DIFF_UNIFIED) normalize_hunk_kinds(DIFF_UNIFIED);

  line_no old = 1;
  for (;;) {
    for (; old <= old_lines && pch_char(old) == '-'; old++) {
      std::putc('-', stream);
      write_reject_line(old, stream);
    }
    // The sentinel '^' after the last new line ends this run.
    for (; pch_char(new_index) == '+'; new_index++) {
      std::putc('+', stream);
      write_reject_line(new_index, stream);
    }
    check_stream(stream);
    if (old > old_lines) {
      if (pch_char(new_index) == '^') break;
      report_out_of_sync(old, new_index);
    }
    if (pch_char(old) != pch_char(new_index)) report_out_of_sync(old, new_index);
    std::putc(' ', stream);
    write_reject_line(old, stream);
    check_stream(stream);
    old++;
    new_index++;
  }
}

}  // namespace

void print_side_header(std::FILE* stream, const char* tag, int side) {
  const char* name = header_name(side);
  const char* time_text = header_time_text(side);
  std::fprintf(stream, "%s %s%s\n", tag, name ? name : "/dev/null", time_text ? time_text : "");
}

void print_unified_range(std::FILE* stream, line_no first, line_no count) {
  if (count == 0)
    std::fprintf(stream, "%s,0", decimal(saturating_add(first, -1)).text);
  else if (count == 1)
    std::fputs(decimal(first).text, stream);
  else
    std::fprintf(stream, "%s,%s", decimal(first).text, decimal(count).text);
}

void write_reject_hunk() {
  bool unified = settings.reject_format == DIFF_UNIFIED ||
                 (settings.reject_format == 0 && patch_kind == DIFF_UNIFIED);
  if (unified)
    abort_hunk_unified(reject_stream);
  else
    abort_hunk_context(reject_stream);
}

char* reject_name() {
  const char* given = settings.reject_file_name;
  if (!output_name || (given && std::strcmp(given, "-") == 0)) return nullptr;
  if (given) return copy_string_or_die(given);
  const char* saved_suffix = simple_suffix;
  simple_suffix = ".rej";
  // With -o - the result has no file of its own: the rejects go beside
  // the file that was patched, as they do without -o.
  const char* patched = output_name;
  if (std::strcmp(output_name, "-") == 0 && settings.output_file_name && input_name) patched = input_name;
  char* name = backup_file_name(patched, BACKUP_SIMPLE);
  simple_suffix = saved_suffix;
  // A name shortened to fit ends in '~', which would look like a backup.
  std::size_t length = std::strlen(name);
  if (length != 0 && name[length - 1] == '~') name[length - 1] = '#';
  return name;
}

bool reject_written_in_this_run(const struct stat& st) { return written_here(st); }

void save_rejects() {
  char* name = reject_name();
  if (!name) {
    report("\n");
    return;
  }
  report(" -- saving rejects to file %s\n", quote_name(name));

  if (!settings.dry_run) {
    if (settings.reject_file_name)
      save_to_given_file(name);
    else
      save_beside(name);
  }
  std::free(name);
}
