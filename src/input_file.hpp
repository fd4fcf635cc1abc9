// The file being patched: examined, retrieved from version control when
// needed, and loaded in memory (Plan A) or into a temporary file of
// fixed-size records (Plan B); its lines are read through input_line.
#pragma once

#include <sys/stat.h>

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
void release_input_file();
