// --3way: a git text patch's file whose hunks do not all apply is merged as
// a whole three ways, with the blob the patch was made from (found in the
// repository by the index line) as the base and that blob with every hunk
// applied as the other side. The driver runs the hunk loop as a trial: its
// output, rejects and report lines are held until the file's last hunk, then
// kept as they are, or replaced by the merge.
#pragma once

#include "patch.hpp"

// Once the file is loaded and its output stream open: finds the base, and
// when there is one starts the trial.
void begin_three_way(output_state& out, const char* file_name);
bool three_way_active();
// Before the hunk just read is located: applies it to the base exactly. A
// hunk that does not fit the base ends the trial (no base after all), and
// what it held goes where it would have gone.
void three_way_take_hunk(output_state& out);
// After the hunk was placed or not; conflict when the hunk-by-hunk merge
// wrote a conflict block.
void three_way_hunk_done(bool placed, bool conflict);
// After the trial's output is complete. When the file is merged three ways,
// its output is replaced and its rejects dropped; the result may be the
// file as it was (the patch was all in it already).
enum class three_way_end { not_merged, merged_unchanged, merged };
three_way_end finish_three_way(output_state& out);
// Gives up the trial (Plan A ran out of memory): what it held goes where it
// would have gone.
void abandon_three_way(output_state& out);
