// The (device, inode) identities of files put in place during this run, so
// that a file patched twice is backed up once and reject files are appended.
#pragma once

#include <sys/stat.h>

void file_id_set_init();
bool file_id_set_contains(const struct stat& st);
void file_id_set_add(const struct stat& st);
