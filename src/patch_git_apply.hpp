// Git-style patches, the driver's side: what a git header does beside the
// hunks (renames, copies, modes, new and deleted files, symbolic links) and
// the names on the report line of each file. The driver (patch_main.cpp) calls these at
// the points named below; with a file named on the command line, or for a
// patch without a "diff --git" line, none of them changes anything.
#pragma once

#include <sys/stat.h>

// The current patch is a git patch whose header decides what is written.
bool git_actions_apply();

// Before a git patch's file is chosen: when it creates name, or renames or
// copies onto it, what stands in the way and a later patch of the same diff
// deletes or moves away is removed now (its original kept for that patch):
// a file on the way, a file at the name, or all that a directory there
// holds. One patch applies as a whole whatever order git lists it in.
void git_make_room(const char* name);
// A symbolic link on the way to name is one that a patch of this diff (the
// current one or a later one) removes or moves away.
bool git_way_freed(const char* name);
// The original of a name removed that way, for its own patch; else null.
const char* git_freed_original(const char* name);
// Its own patch's removal is done already (from the header lines on): the
// name is not looked at again, only its original is read.
bool git_removed_early(const char* name);

// A git patch's backup of a symbolic link at name: a link with the same
// target, made without following it (true when name is such a link).
bool git_backup_of_link(const char* name);

// The name the result is written under: the new side's name.
const char* git_output_name();

// Prepares the file to patch (instead of prepare_input_file) and returns the
// name to load it from: the file itself, its original saved before this run
// changed it, or a temporary file holding a link's target.
const char* git_prepare_input(const char* input_name, const char* output_name);

// For the "patching ..." line of the file just loaded: the names the git
// header gives (see patched_names). False when it does not decide them.
struct patched_names;
bool git_patched_names(patched_names& names);

// Before finishing: true when the result must not be put in place (a new
// file onto a non-empty one, a deleted file that is not empty); the patch
// then counts as failed and nothing is changed.
bool git_refuses_result(bool result_empty);

// -R of a copy whose hunks all applied: instead of being put in place, the
// result is kept, and at the end of the run the copy is removed when the
// result reads as its source then.
bool git_copy_undone();
void git_defer_copy_removal(const char* output_name, bool backup);
void git_finish_run();

// The new side is a symbolic link: the result is its target.
bool git_result_is_link();
// Puts the link in place of output_name (made by the driver's temporary output).
void git_put_link_in_place(const char* output_name, bool backup);

// The permission bits the result gets, from bits (the file's, or a new
// file's): a git header says only "regular" or "executable", so a new file
// is 0666 or 0777 less the umask and an existing one gains or loses its
// executable bits; never set-ID, sticky or other bits from the patch.
mode_t git_result_mode(mode_t bits);
// After the result is in place: the removal of a rename's source.
void git_after_result(const char* output_name, bool backup);

// Under --dry-run, after the result was kept: a rename's source is gone
// for the later patches of the run.
void git_after_dry_run_result(const char* output_name);

// Called before the driver replaces or removes a file: a rename or copy
// source keeps its original for the patches that still read it.
void git_before_change(const char* name);

// Removes the originals kept (called by the clean-up, also from the signal
// handler: only unlinks).
void remove_git_temp_files();
