// The JSON report of a run, --report=json FILE (patch_report_json.cpp).
// Hunks are noted through note_hunk_outcome and note_failed_hunk (patch.hpp).
#pragma once

// Opens the report's destination; call once the options are read. With
// "-" the usual lines go to standard error from here on.
void start_json_report();
bool json_report_active();
// The backup the current file is to get (backup: whether it gets one).
void json_note_backup(bool backup);
// The hunks noted so far for the current file are taken back (a three-way
// merge gives their outcomes anew).
void json_forget_hunks();
// The current file is finished (removed: it was deleted).
void json_note_file(bool removed);
// A file the patch names without any data for it ("Binary files A and B
// differ", a git binary header alone) was skipped.
void json_note_file_without_data(const char* name);
// Writes the document with the run's exit status.
void finish_json_report(int status);
