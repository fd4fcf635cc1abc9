// Backup file names (simple suffix or numbered .~N~), the words that choose
// the backup kind, and the path helpers that take names apart.
#pragma once

#include <cstddef>
#include <string>

#include "common.hpp"

extern const char* simple_suffix;

backup_scheme backup_scheme_from_word(const char* context, const char* word);
char* backup_file_name(const char* file, backup_scheme type);

const char* final_component(const char* name);
std::size_t final_component_length(const char* component);
char* final_component_copy(const char* name);
std::size_t directory_part_length(const char* name);
char* directory_part(const char* name);
// One spelling of a name: "." and empty components dropped, each run of
// separators one "/" ("./f", "sub//f" and, later, "sub\f" read as "f" and
// "sub/f"); a name left empty is ".".
std::string plain_name(const char* name);
