// Closing files off the main path. The descriptor of a file that was read
// is kept open until its result has been renamed over it; its last close
// then frees the old file's blocks (on a file system mounted with discard,
// waiting for the device), which a few closer threads do while the program
// goes on with the next file. What is written, and when, does not change.
#pragma once

// Closes fd soon, on a closer thread (or at once when they are all busy
// with a full queue). fd must have been opened with O_CLOEXEC: ed, RCS and
// SCCS run as children meanwhile.
void close_later(int fd);

// Whether close_later can keep descriptors at all (not under a tight
// descriptor limit): a caller keeps a file open for it only then.
bool closing_later_possible();

// Waits until every descriptor handed over has been closed.
void finish_closing();
