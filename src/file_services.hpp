// File services: the program's voice (messages, questions, fatal errors,
// signals), the file operations that put results in place safely, and the
// retrieval of files from version-control systems.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "alloc_errors_numbers.hpp"  // fatal_out_of_memory, which lib/ leaves to us
#include "common.hpp"

// ---- messages, questions, fatal errors and signals (file_services_messages.cpp)

// The shared text buffer: patch lines, answers to questions, copy buffer.
extern char* line_buffer;
extern std::size_t line_buffer_size;
extern std::time_t start_time;

[[gnu::format(printf, 1, 2)]] void report(const char* format, ...);
// While text is set, report lines are kept in it instead of being printed
// (a trial that may be taken back); a question or a fatal error prints what
// was kept first. Null prints again.
void hold_reports(std::string* text);
[[noreturn, gnu::format(printf, 1, 2)]] void fatal_error(const char* format, ...);
[[noreturn, gnu::format(printf, 1, 2)]] void fatal_errno(const char* format, ...);
[[noreturn]] void fatal_read_error();
// "write error" with the file's name (null: standard output) and errno,
// and the file being patched where that is another (a temporary file).
[[noreturn]] void fatal_write_error(const char* name);
// The file now being patched (null: none); the name must outlive its use.
void set_file_in_hand(const char* name);
// At the end of the run: messages that could not all be written to
// standard output end it with a write error.
void check_standard_output();
// The clean-up a fatal error or signal runs before the program ends (the
// driver sets remove_temp_files; also safe from a signal handler).
void set_exit_cleanup(void (*cleanup)());
void run_exit_cleanup();
[[noreturn]] void terminate_with_cleanup(int sig);
// The answer lands in line_buffer, NUL-terminated, newline included when read.
[[gnu::format(printf, 1, 2)]] void ask_user(const char* format, ...);
[[gnu::format(printf, 1, 2)]] bool decide_reversal(const char* format, ...);
void setup_signal_handling(bool restore);
void block_fatal_signals();
// Around a file made and recorded for the clean-up: a signal in between
// would leave it behind. hold returns whether it held them (they may be
// held already), for release_held_signals, which then acts on one caught.
bool hold_fatal_signals();
void release_held_signals(bool held);
// Around a change to files that must not be cut off half way: messages
// printed meanwhile keep the blocked signals blocked.
void begin_file_change();
void end_file_change();
// Around a call that may wait (a write to a pipe): the signals blocked while a
// file is finished are let through meanwhile, unless files are half changed.
// begin_waiting returns whether it did, for end_waiting.
bool begin_waiting();
void end_waiting(bool let_through);
void record_start_time();
[[noreturn]] void reraise_signal(int sig);
// Makes line_buffer at least size bytes (ends the program when memory is short).
void grow_line_buffer(std::size_t size);

// ---- copying, moving, creating and removing files (file_services_files.cpp)

// Writes six letters for a fresh name at x (no system call after the first).
void random_letters(char* x);
// Set by the driver: true when no backup may be made under that name (the
// check says why). Until it is set, none is refused.
void set_backup_refusal(bool (*refused)(const char* file, const char* backup));
bool backup_is_refused(const char* file, const char* backup);

int create_and_open_file(const char* name, int flags, mode_t mode, bool parent_exists);
// A new empty file in the directory of near, made exclusively (mode 0600)
// under a fresh name that starts with prefix; missing directories are made
// unless parent_exists. *name gets the name (free it); -1 and errno when
// the file cannot be made.
int create_unique_beside(const char* near, const char* prefix, bool parent_exists, char** name);
// The same for anything else made exclusively (a link, say): make is
// called with fresh names while it fails with EEXIST. Returns what make
// returned last, with errno.
int make_unique_beside(const char* near, const char* prefix, bool parent_exists, char** name,
                       const std::function<int(const char*)>& make);
// The file source, copied to fd, which writes the file name (for messages).
void copy_into_descriptor(const char* source, int fd, const char* name);
// The rest of in, copied to fd (the file name); in is closed.
void copy_descriptor(int in, int fd, const char* name);
void duplicate_file_with_times(const char* source, const char* destination, const struct stat& source_status,
                               bool parent_exists);
// Gives the copy open at fd the times, permission bits, and where we may
// the owner and group of its source (name is the copy's, for the message).
void set_copy_times_and_mode(int fd, const struct stat& source_status, const char* name);
// The name make_backup gives the backup of name (a new string); sets
// *may_need_directories when -B or -Y may point into missing directories.
char* backup_name_of(const char* name, bool* may_need_directories);
// The backup of name: a second link made beside the backup name (a copy
// where no link can be made there, or when keep_in_place: the file stays as
// it is), renamed over it. name itself never moves.
void make_backup(const char* name, struct stat* status, int* status_error, bool keep_in_place);
// Renames source (a file of ours, 0600 so far) over destination, with its
// backup first. Just before the rename the source gets the permission bits
// mode and, when replaced is given, that file's owner and group where we
// may; a set-ID bit whose owner or group could not be kept is dropped.
// source may be null (remove the destination); source_exists may be null.
void move_into_place(const char* source, bool* source_exists, const struct stat* source_status,
                     const char* destination, mode_t mode, bool backup, const struct stat* replaced = nullptr);
// For an error of a failed status query of name: ENOENT and ENOTDIR (the
// file is not there) are returned; any other error ends the run, naming
// the file, before anything is changed.
int absence_or_fatal(int error, const char* name);
// The permission bits of a file this run creates, modelled on like: never
// executable or set-ID, always readable and writable by its owner, less the
// umask.
mode_t created_file_mode(mode_t like);
void create_parent_directories(char* name);
// Removes a cross-device copy left half made (called by the clean-up).
void remove_partial_copy();
void remove_empty_parent_directories(char* name);
// Adds dir/entry for each entry of the directory dir but . and ..; false
// (errno set) when it cannot be opened.
bool list_directory(const std::string& dir, std::vector<std::string>& entries);

// ---- the tree as a dry run sees it (file_services_dry_run.cpp)

// stat, and the name to read a file's contents from, as the run would find
// them: under --dry-run, files earlier patches would have created, changed
// or removed look as they would.
int tree_stat(const char* name, struct stat* status);
const char* tree_contents(const char* name);
// Under --dry-run: the run would have removed name (or made a file of a
// directory on its way).
bool tree_would_be_removed(const char* name);
// Adds the names of the would-be files beneath the directory dir.
void list_would_be_files_beneath(const char* dir, std::vector<std::string>& names);
// Under --dry-run, in place of moving a result into place or removing a
// file: the result (a temporary file) is taken over, its flag cleared.
void keep_dry_run_result(const char* name, const char* result, bool* result_exists, mode_t mode);
void keep_dry_run_removal(const char* name);
void remove_dry_run_files();
// Every file the run would have changed, in the order first kept: its name,
// the temporary file holding its text (null when it would be removed) and
// the permission bits it would get.
struct would_be_entry {
  const char* name;
  const char* contents;
  mode_t mode;
};
std::vector<would_be_entry> would_be_entries();

// ---- version-control retrieval (file_services_vc.cpp)

// Returns "RCS", "SCCS", "ClearCase", "Perforce" or nullptr. The commands are
// new strings the caller frees (the diff command may stay null).
const char* detect_version_control(const char* name, bool read_only, const struct stat* status,
                                   char** get_command, char** diff_command);
bool get_from_version_control(const char* name, const char* system, bool exists, bool read_only,
                              const char* get_command, struct stat* status);
int run_shell_command(const char* command);
std::size_t quote_for_shell(char* destination, const char* text);
