// The (device, inode) identities of files put in place during this run, so
// that a file patched twice is backed up once and reject files are appended.
#pragma once

#include <cstddef>
#include <sys/stat.h>

void file_id_set_init();
bool file_id_set_contains(const struct stat& st);
void file_id_set_add(const struct stat& st);

// For tests: the table's current number of buckets and of identities.
std::size_t file_id_set_bucket_count();
std::size_t file_id_set_record_count();
