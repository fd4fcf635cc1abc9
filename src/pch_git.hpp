// Git-style patches, the reader's side: the "diff --git" line and its
// extended header (modes, new and deleted files, renames, copies, the index
// hashes), and the C-style quoted names that git and diffutils write for
// names with blanks, quotes, control or non-ASCII bytes. Format detection
// (pch_detect.cpp) feeds it the header lines; the driver and the git actions
// (patch_git_apply.cpp) read the result through current_git_header().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "common.hpp"

// The extended header of the current patch, as written (not reversed, not
// stripped). A mode is the octal number of its line; 0 when not given.
struct git_header {
  bool is_git = false;           // the patch began with "diff --git"
  std::string diff_old;          // the two names of the "diff --git" line, decoded
  std::string diff_new;
  std::string diff_text;         // the rest of the "diff --git" line, as written
  std::int64_t header_offset = -1;  // the offset of that line in the patch input
  unsigned old_mode = 0;         // "old mode M"
  unsigned new_mode = 0;         // "new mode M"
  bool new_file = false;         // "new file mode M" (M in new_mode)
  bool deleted_file = false;     // "deleted file mode M" (M in old_mode)
  bool rename = false;           // "rename from" / "rename to" seen
  bool copy = false;             // "copy from" / "copy to" seen
  std::string rename_from;       // decoded, without any prefix
  std::string rename_to;
  std::string copy_from;
  std::string copy_to;
  int similarity = -1;           // "similarity index N%"; -1 when not given
  int dissimilarity = -1;        // "dissimilarity index N%"
  bool has_index = false;        // "index H1..H2 [M]" seen
  std::string old_hash;          // H1 and H2 exactly as written
  std::string new_hash;
  unsigned index_mode = 0;       // the mode after the hashes
  bool has_hunks = false;        // a "--- " line ended the header
  bool binary_patch = false;     // the header ended at a "GIT binary patch" line
  bool binary_differ = false;    // ... at a "Binary files A and B differ" line
  std::int64_t binary_offset = -1;  // offset of that line in the patch input
  line_no binary_line = 0;          // and its line number
};

// The header of the patch find_next_patch found last (is_git false for
// every other patch).
const git_header& current_git_header();

inline constexpr unsigned git_link_mode = 0120000;
inline bool is_link_mode(unsigned mode) { return (mode & 0170000) == git_link_mode; }

// Decodes the C-style quoted string that starts at text (text[0] is '"'):
// \" \\ \a \b \f \n \r \t \v and \ooo (three octal digits, one byte). On
// success stores the bytes in out, points *end past the closing quote and
// returns true; an unterminated string, an unknown escape or a NUL byte
// gives false (the caller then takes the text literally).
bool decode_quoted_name(const char* text, std::string& out, const char** end);

// The two names after "diff --git " (the line without its keyword), each
// quoted or not. Unquoted names with blanks split where the two names are
// equal but for their first component. False when no split is found.
// Splits text at the separator where the two names agree, whole or but for
// their first components (a/x and b/x); false when they agree nowhere.
bool split_where_names_agree(const std::string& text, const char* separator, std::string& old_name,
                             std::string& new_name);
bool split_git_names(const char* text, std::string& old_name, std::string& new_name);

// "From " and a 40-digit commit hash, the line git format-patch starts each
// mail of a series with, or "commit " and the hash, as git log -p and git
// show start each commit: a new diff begins. It ends a git patch without
// hunks.
bool starts_series_mail(const char* line);

// Reads one line of an extended header into h (line ends in its newline, a
// CR before it is allowed). False when the line is not a header line.
bool read_git_header_line(const char* line, git_header& h);
// Takes the text after "diff --git " into h: as written, and split in two.
void read_git_diff_line(const char* text, git_header& h);
// Reads the patch input from offset from to its end for the scans made
// ahead of the patches: each "diff --git" header, its extended lines read,
// goes to on_header with the offset of its first line, and every other line
// to on_line with its offset. The input is left where it was.
void scan_patch_input(std::int64_t from, const std::function<void(const git_header&, std::int64_t)>& on_header,
                      const std::function<void(const char*, std::int64_t)>& on_line);

// ---- used by format detection (pch_detect.cpp)

// Starts a new git header from the text after "diff --git ", or clears the
// header (text null) when a patch without one was found.
void start_git_header(const char* text);
git_header& editable_git_header();
// The strip count for the current patch's ---/+++ and "diff --git" names: a
// git patch whose names carry a prefix pair (a/ and b/, b/ and a/ from a
// reversed diff, git's mnemonic c/ i/ w/ o/, any one component on each
// side) is read as with -p1 when -p is not given.
int git_name_strip();
// Whether the names of h may start with a blank (as git writes a name
// without prefix): its ---/+++ lines keep leading blanks.
bool git_names_start_with_blank(const git_header& h);
// Whether h's names carry such a prefix pair. The rename or copy lines,
// which name the files without one, settle where an unquoted "diff --git"
// line with blanks splits.
bool git_names_have_prefixes(const git_header& h);
// For rename and copy lines, which carry no prefix: one component fewer.
int git_rename_strip();
// The same for any git header h, the current one or one read ahead.
int git_name_strip_of(const git_header& h);
int git_rename_strip_of(const git_header& h);
// A git patch names its file itself: the old side's name (the new side's
// when the file is created), whether or not it exists; never followed when
// it is a symbolic link.
void choose_git_file();
// What the git actions (patch_git_apply.cpp, whose functions of the same
// names these are) know of names that patches of the current diff remove or
// move away, for choosing a git patch's file. The driver sets them; until
// then nothing is freed.
struct git_freed_queries {
  void (*make_room)(const char* name) = [](const char*) {};
  bool (*way_freed)(const char* name) = [](const char*) { return false; };
  bool (*removed_early)(const char* name) = [](const char*) { return false; };
  const char* (*freed_original)(const char* name) = [](const char*) -> const char* { return nullptr; };
};
void set_git_freed_queries(const git_freed_queries& queries);
const git_freed_queries& git_freed();
// lstat, but under --dry-run as the run would find the file (a link that no
// earlier patch of the run touched is seen as a link).
int git_lstat(const char* name, struct stat* status);
