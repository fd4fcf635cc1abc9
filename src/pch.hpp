// The patch reader: the patch input and its line reading, the hunk store,
// format detection and headers, the hunk parser, ed scripts, file names from
// headers, the choice of the file to patch, and hunk reversal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "common.hpp"

// ---- patch input and hunk store (pch_input.cpp)

extern std::int64_t patch_file_size;
extern std::int64_t p_base;          // where the scan for the next patch starts
extern line_no p_base_line;          // line number of the line at p_base
extern line_no patch_line_number;    // number of the patch line last read
extern unsigned patch_indent;
extern int dash_escape_depth;
extern bool strip_cr_in_patch;
extern bool in_ed_text;

// The hunk store's fields, shared by the reader files of this module
// (pch_input.cpp owns them; pch_hunk.cpp and pch_reverse.cpp fill them).
struct hunk_store {
  char** p_line = nullptr;
  std::uint32_t* p_len = nullptr;
  char* p_Char = nullptr;
  line_no hunkmax = 125;
  line_no p_end = -1;
  line_no p_expected_end = 0;
  line_no p_old_first = 0;
  line_no p_ptrn_lines = 0;
  line_no p_new_first = 0;
  line_no p_new_lines = 0;
  line_no p_prefix_context = 0;
  line_no p_suffix_context = 0;
  line_no p_hunk_start = 0;
  char* hunk_function_text = nullptr;
  line_no borrowed_first = -1;
  line_no borrowed_last = -1;
};
extern hunk_store hunk;

inline constexpr std::size_t read_out_of_memory = static_cast<std::size_t>(-1);

void open_patch_input(const char* name);
// Reading the patch input: one descriptor read in large pieces into a buffer
// of the reader's own, so that going back to a line read shortly before (as
// every scan does) costs nothing. A read error is fatal.
std::int64_t patch_tell();
void patch_seek(std::int64_t offset);
int patch_getc();  // EOF at the end
// The next line with its newline (without one at the end), in *line grown as
// getline grows it; its length, or -1 at the end.
std::int64_t patch_getline(char** line, std::size_t* capacity);
// Up to count bytes; fewer only at the end.
std::size_t patch_read(char* buffer, std::size_t count);
void close_patch_input();
// Makes fd, a file of size bytes, the patch input from its start (the one
// before is closed).
void replace_patch_input(int fd, std::int64_t size);
// A patch input is open (there is something to scan).
bool patch_input_is_open();
std::size_t read_patch_line(unsigned indent_limit, int escape_depth, bool strip_cr, bool keep_comments);
std::size_t next_patch_line();
bool skip_no_newline_marker();
[[noreturn]] void report_malformed();
void reset_hunk_store();
// Lets go of the lines of the hunk in the store.
void free_hunk_lines();
void ensure_hunk_arrays();
bool grow_hunk_store();
bool write_hunk_line(line_no i, std::FILE* stream);
char pch_char(line_no i);

line_no hunk_old_first();
line_no hunk_old_lines();
line_no hunk_new_first();
line_no hunk_new_lines();
line_no hunk_last_index();
line_no hunk_prefix_context();
line_no hunk_suffix_context();
const char* hunk_line_text(line_no i);
std::size_t hunk_line_length(line_no i);
line_no hunk_start_line();
const char* hunk_function();

// ---- format detection and headers (pch_detect.cpp)

extern std::int64_t p_diff_start;
extern line_no p_diff_start_line;
extern char* prerequisite_revision;
extern char* header_names[3];        // OLD, NEW, INDEX; pch_choose.cpp drops INDEX
extern int header_says_absent[2];

bool find_next_patch(bool need_header);
const char* header_name(int slot);
const char* header_time_text(int side);
std::int64_t header_time(int side);
int header_absent_state(int side);

// ---- hunk parser (pch_hunk.cpp)

// 1 a hunk is stored, 0 end of this patch, -1 out of memory under Plan A.
int read_hunk(int kind, bool reverse);
// Overflow-checked line number at *text; advances *text past its digits.
line_no parse_line_number(const char** text);

// ---- ed scripts (pch_ed.cpp)

// 'a', 'c', 'd', 'i', 's' or 0.
char classify_ed_line(const char* line);
void run_ed_script(std::FILE* output_stream);

// ---- file names from headers (pch_names.cpp)

// header is modified in place. time_text and time may be null. Blanks
// before the tab that ends a name are the name's; blanks at its start too
// with keep_leading_blanks (a git patch whose own names start with one).
char* fetchname(char* header, int strip, char** time_text, std::int64_t* time, bool keep_leading_blanks = false);
// A name already separated from its line (decoded), with leading directories
// removed as -p asks; null when nothing is left or it is "/dev/null".
char* strip_name_components(const char* name, int strip);

// ---- choosing the file to patch (pch_choose.cpp)

void choose_file_to_patch();
bool check_existence_mismatch(const char* name, bool absent, bool empty);
int count_path_components(const char* name, bool check_directories);
int pick_best_name(const bool ignore[3]);
// A name that is absolute or climbs with ".." would reach outside the
// directory the patch is applied in.
bool is_unsafe_file_name(const char* name);
// Whether a name from a patch leads out of the working tree through a
// symbolic link: a directory on its way, or (with final_link_too) the name
// itself (pch_tree.cpp).
bool leaves_tree(const char* name, bool final_link_too);
// Its two halves: the directories on the way, and the name itself as a link
// (st from lstat of the name).
bool directories_leave_tree(const char* name);
// The same for the directories of name after its first trusted bytes (a
// prefix the user gave): they must stay where the trusted part leads, or in
// the tree when it leads inside.
bool directories_leave_from(const char* name, std::size_t trusted);
bool link_leaves_tree(const char* name, const struct stat& st);
// The status (or error) that screening a name with its final link found
// since the header's names were last forgotten, when the name is no link.
bool take_screened_status(const char* name, struct stat* status, int* error);
void forget_screened_names();
// Opens a name the patch gave without following a link out of the tree on
// the way (ends the run when one was swapped in); -1 and errno on failure.
int open_inside_tree(const char* name, int flags);
// The file to patch was named by the patch, not by the user (the command
// line or an answer): its name must stay in the tree.
bool file_named_by_patch();
// For names taken from headers: returns name, or frees it and returns null
// (with a notice) when it is unsafe, or leaves the tree through a link;
// final_link_too as for leaves_tree.
char* screen_header_name(char* name, bool final_link_too);

// ---- reversing and normalising the stored hunk (pch_reverse.cpp)

bool reverse_hunk();
void normalize_hunk_kinds(int format);
