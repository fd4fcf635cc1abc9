// The file being patched: examined, retrieved from version control when
// needed, and loaded in memory (Plan A) or indexed in blocks of lines read
// from the file when needed (Plan B); its lines are read through input_line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

#include "common.hpp"

extern int inerrno;              // status error of the file to patch; 0 exists, -1 not yet known
extern struct stat input_stat;   // its status
extern int input_vc_state;       // -1 not examined, 0 no version control, 1 found
extern line_no input_line_count;
extern bool plan_a_active;

void prepare_input_file(const char* input_name, const char* output_name);
void load_input_file(const char* input_name);
// Line n (1-based); length includes the newline. Out of range: length 0.
const char* input_line(line_no n, int block_buffer, std::size_t* length);
// Lines first..last (within the file) as one run of bytes when the file is held
// in memory; nullptr under Plan B, where lines must be fetched one by one.
const char* input_line_run(line_no first, line_no last, std::size_t* length);
// Lines first..last (within the file) as far as they lie together: all of
// them under Plan A, up to the end of first's block under Plan B. *through is
// the last line given.
const char* input_lines_from(line_no first, line_no last, int block_buffer, line_no* through, std::size_t* length);
// Under Plan A, the file's text and its line starts (line n is
// text[starts[n], starts[n + 1])), for loops that look at many lines; null
// under Plan B.
const std::uint32_t* plan_a_line_starts(const char** text);
void release_input_file();

// Opens source, the file holding name's text (a would-be file under
// --dry-run, a saved original): a name the patch gave is opened only inside
// the tree. -1 and errno when it cannot be.
int open_to_read(const char* source, const char* name);
// Set by the driver: whether the file to patch (input_name) is the one the
// patch named, not the command line or an answer. Until it is set, none is.
void set_named_by_patch_check(bool (*check)());
// Reads up to size bytes, stopping early only at the end of the file.
// Returns the count, or -1 on an error.
ssize_t read_fully(int fd, char* buffer, std::size_t size);

// Memory ran out while Plan A held the input: the driver calls this before it
// starts the same file again, so that the reload takes Plan B and the retry
// cannot repeat. It holds for the next load only.
void abandon_plan_a();

// A large file is mapped instead of read (input_file_map.cpp): size bytes of
// fd from offset (a multiple of the page size), read-only; nullptr when that
// cannot be done. One mapping at a time: the previous one is let go. Until
// unmap_input_text, a fault on the mapping (the file shrank meanwhile) ends
// the program with "file %s changed while it was being read", before
// anything is moved into place.
const char* map_input_text(int fd, std::size_t offset, std::size_t size, const char* name);
void unmap_input_text();

// Says what the "Prereq:" check found; asks or ends the program when the
// revision is missing.
void report_version_check(bool found);

// The "Prereq:" search: the revision must stand between the start of the
// text or white space and white space. Plan A scans the buffer at once ...
bool revision_in_text(const char* text, std::size_t size, const char* revision);
// ... Plan B feeds the bytes one at a time while it reads the file.
struct revision_matcher {
  const char* revision = nullptr;
  std::size_t length = 0;
  std::size_t matched = 0;  // bytes of the revision matched so far
  bool blocked = false;     // inside a word that is not the revision
  bool found = false;
};
void start_revision_matcher(revision_matcher& m, const char* revision);
void feed_revision_matcher(revision_matcher& m, unsigned char byte);
