// Binary git patches, the driver's side: a "GIT binary patch" is applied
// whole, checked against the git blob hashes of its "index" line, and
// written through the same output and finishing path as a text patch; a
// patch that only says a file changed ("Binary files A and B differ", or a
// git header with neither hunks nor data) is reported as a failure.
#pragma once

#include "patch.hpp"

// After find_next_patch (found tells whether it found one): reports every
// "Binary files A and B differ" line met before that patch, or before the
// end of the input.
void report_binary_files_lines(bool found);

// When the current patch says its file changed but has no data for it:
// says so, leaves the file alone, moves past the patch and returns true.
bool skip_patch_without_data();

// The current patch carries "GIT binary patch" data.
bool is_binary_patch();

// In place of loading the file and the hunk loop, for a binary patch: reads
// and checks its data, and writes the new content to out, or the patch to
// the reject stream. The file's content is read from load_name (a rename's
// source, or its original kept by the git actions). Sets the driver's hunk
// counters: the data counts as one hunk.
void run_binary_patch(output_state& out, const char* load_name);
