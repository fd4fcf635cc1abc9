// Test helper for the patch-reader tests: writes a patch text to a private
// temporary file and opens it as the patch input, with the shared line
// buffer and the reader's positions in their start-of-run state.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "file_services.hpp"
#include "pch.hpp"

inline std::string temp_directory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// Opens text as the patch input; the file is removed at once (the stream keeps it).
inline void open_patch_text(const std::string& text) {
  settings.program_name = "patch";
  if (!line_buffer) {
    line_buffer = static_cast<char*>(std::malloc(8192));
    line_buffer_size = 8192;
  }
  std::string name = temp_directory() + "/pch_test_XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  close_patch_input();
  open_patch_input(name.c_str());
  unlink(name.c_str());
  patch_line_number = 0;
  patch_indent = 0;
  dash_escape_depth = 0;
  strip_cr_in_patch = false;
  in_ed_text = false;
}

// The line last read, as a string.
inline std::string current_line(std::size_t length) { return std::string(line_buffer, length); }

// The stored hunk, one string per index from 0 to p_end + 1: the kind
// followed by the text.
inline std::vector<std::string> stored_hunk() {
  std::vector<std::string> entries;
  for (line_no i = 0; i <= hunk_last_index() + 1; i++) {
    std::string entry(1, pch_char(i));
    if (i <= hunk_last_index() && hunk_line_length(i)) entry.append(hunk_line_text(i), hunk_line_length(i));
    entries.push_back(entry);
  }
  return entries;
}
