// The driver and hunk application: start-up, options, the main loop over
// patches and hunks, the output stream and temporary files, hunk location,
// writing hunks to the output, reject files and the report lines.
#pragma once

#include <cstdio>
#include <sys/stat.h>

#include "common.hpp"

// ---- per-run and per-patch state of the driver (patch_main.cpp)

extern char* input_name;          // the file to patch, or null
extern bool input_name_given;     // ORIGFILE came from the command line
extern char* output_name;         // where the result goes, or null while skipping
extern bool skip_current_patch;
extern bool reverse;              // the current patch is applied with its sides swapped
extern int patch_kind;
extern line_no running_offset;
extern line_no output_shift;
extern line_no last_frozen_line;
extern bool failure_seen;

// Per-file counters the reject writer and reports read.
extern int hunk_number;
extern int failed_count;
extern int applied_count;         // hunks found already applied (--skip-applied)
// Every hunk of the current file was found applied already: it is left alone.
inline bool file_already_applied() { return applied_count > 0 && applied_count == hunk_number; }
extern bool reject_file_started;
extern std::FILE* reject_stream;

int patch_main(int argc, char** argv);

// ---- options (patch_options.cpp)

void read_environment();
void parse_command_line(int argc, char** argv);
std::int32_t parse_number_option(const char* text, bool allow_negative, const char* what);
[[noreturn]] void print_usage(std::FILE* stream, int status);
void print_version();

// ---- output and temporary files (patch_output.cpp)

struct temp_file {
  char* name = nullptr;
  bool created = false;  // the file may exist under name and is ours to remove
  char letter = 0;       // 'o', 'i', 'r' or 'p', for a fresh name
  bool used = false;     // name has been created once; the next creation takes a new one
};
extern temp_file temp_output_file;
extern temp_file temp_reject_file;
extern temp_file temp_patch_file;

struct output_state {
  std::FILE* output_stream = nullptr;
  bool after_newline = true;
  bool nothing_written = true;
};
extern output_state outstate;

char* make_temp_name(char letter);
void make_temp_names();
void open_output_state(const char* name, int extra_flags, output_state& out);
std::FILE* create_output_stream(const char* name, int extra_flags);
// Creates the temporary file exclusively, readable by its owner only (a
// result gets its mode when it is moved into place), and marks it created.
// Each creation after the first takes a fresh name, so a name freed by a
// rename is never opened again.
int create_temp_file(temp_file& t, int flags);
// The output stream on a newly created temporary file.
std::FILE* create_temp_stream(temp_file& t);
void open_temp_output_state(temp_file& t, output_state& out);
// The -o file. An existing regular one is written through a temporary file
// and replaced (when it was also a file to patch) or rewritten only by
// close_output_file at the end of the run.
void open_output_file(const char* name, output_state& out);
// Called once the file to patch has been examined: notes whether it is the -o file.
void note_input_for_output_file();
void close_output_file(output_state& out);
// Removes the temporary files of this module and the dry run's (only
// unlinks: the signal handler runs it too); the git actions keep their own.
void remove_temp_files();

// ---- hunk location (patch_locate.cpp)

line_no find_hunk_position(line_no fuzz);
bool match_at(line_no base, line_no offset, line_no prefix_fuzz, line_no suffix_fuzz);
bool lines_similar(const char* a, std::size_t a_length, const char* b, std::size_t b_length);

// ---- applying hunks (patch_apply.cpp)

bool copy_input_through(output_state& out, line_no line);
bool apply_hunk_to_output(output_state& out, line_no where);
[[noreturn]] void report_out_of_sync(line_no old_index, line_no new_index);

// ---- reject files (patch_reject.cpp)

void write_reject_hunk();
void print_side_header(std::FILE* stream, const char* tag, int side);
void print_unified_range(std::FILE* stream, line_no first, line_no count);
void save_rejects();
// Where save_rejects puts the current file's rejects (a new string), or null
// when they are discarded.
char* reject_name();
bool reject_written_in_this_run(const struct stat& st);

// ---- checks before a file is finished (patch_finish_checks.cpp)

// Ends the run, before anything of the current file changes, when its
// backup (when backup is true or every hunk failed) or its rejects would go
// to the file itself or to a file this run has put in place, or when the
// file was changed by someone else since it was read.
void check_before_finishing(bool backup);
// Whether the backup of file may not go to backup (called by make_backup,
// which then makes none, with a message and exit status 1): its directories
// leave the tree through a link, or a later patch of the input changes
// the file there.
bool backup_refused(const char* file, const char* backup);

// ---- report lines (patch_report.cpp)

// What a git header says is patched, for the line naming the file: "file"
// or "symbolic link", its name, and for a rename or copy from another name,
// that name and "renamed" or "copied" (else nullptr).
struct patched_names {
  const char* what;
  const char* name;
  const char* source;
  const char* how;
};
// "patching file NAME", or with git (when its header decides) the line of
// the names it gives.
void report_loaded_file(const char* loaded_name, bool plan_a, const patched_names* git);
void report_hunk_success(int hunk, line_no fuzz, line_no line);
void report_hunk_failure(int hunk, line_no line);
void report_file_summary(int failed, int hunks);

// What became of a hunk, for the machine-readable report.
// (merged_three_ways: the file was merged three ways (-3) after all.)
enum class hunk_outcome { applied, merged, merged_three_ways, conflict, already_applied, failed, ignored };
void note_hunk_outcome(hunk_outcome outcome, line_no line, line_no fuzz);
// A hunk was rejected (or ignored): says why on a terminal or with
// --verbose, and keeps the reason for the report.
void note_failed_hunk(int hunk, line_no max_fuzz, line_no line);

// Lines only a terminal or --verbose sees (never under -s).
bool standard_output_is_terminal();
bool terminal_or_verbose();
// Says, when the patch is to be read from a terminal, how to end it.
void note_patch_input_source();
// --skip-applied found every hunk of the file in place.
void report_file_already_applied(const char* name);
// The input held no patch at all.
void report_no_patch_found();

// ---- mailed series (patch_series.cpp)

// Called where a mail starts: says "Applying: SUBJECT" under --verbose, or
// returns true when --stop-on-failure ends the run since the mail before failed.
bool series_stops_here();
