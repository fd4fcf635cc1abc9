// Runs of this program on one file take turns: an advisory lock on the file
// being patched, held from before it is read until its result has replaced
// it, so that a second run reads the first one's result (or, when the file
// changed otherwise, the finishing check refuses to move it into place).
#pragma once

// Locks the file about to be read and patched in place (input_stat holds its
// status, which is brought up to date when the name led elsewhere by the time
// the lock was had). Waits while another run holds it.
void lock_file_to_patch(const char* name);
// Lets the lock go (after the result is in place, or when nothing was).
void unlock_file_to_patch();
