// --atomic: results moved into place only when every file applied cleanly
// (patch_atomic.cpp).
#pragma once

#include <cstdint>
#include <sys/stat.h>

// Once the options are read: the run becomes a dry run whose results are
// kept for the end. (--atomic with --dry-run only tells.)
void atomic_setup();
// A patch of the run finished name: its result is kept (or its removal),
// with its backup, the time -T or -Z gives it (-1 none), whether it is a
// symbolic link, and the file it was made from (null when none) with the
// status it was read with.
void atomic_note_file(const char* name, bool backup, std::int64_t time, bool link, const char* read_name,
                      const struct stat* read_status);
// At the end of the run: moves every kept result into place unless failed,
// and returns the exit status (1 when failed).
int atomic_commit(bool failed);
