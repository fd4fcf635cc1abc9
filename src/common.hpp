// Types and settings shared by every module: line numbers, diff kinds,
// verbosity, the header slots, and the one `settings` record filled from the
// environment and the command line at start-up (patch_options.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

using line_no = std::int64_t;

// Sums of line numbers that are only shown in messages: a patch may name the
// largest line number there is, and the sum must not overflow.
inline line_no saturating_add(line_no a, line_no b) {
  line_no sum;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

// Kinds of patch. The order matters: kinds above DIFF_ED are the new-style formats.
enum diff_kind : int {
  DIFF_NONE = 0,
  DIFF_CONTEXT = 1,
  DIFF_NORMAL = 2,
  DIFF_ED = 3,
  DIFF_NEW_CONTEXT = 4,
  DIFF_UNIFIED = 5,
};

enum verbosity : int {
  VERBOSITY_NORMAL = 0,
  VERBOSITY_SILENT = 1,
  VERBOSITY_VERBOSE = 2,
};

// Name slots of a patch header; NO_SLOT stands for none.
enum header_slot : int { OLD = 0, NEW = 1, INDEX = 2, NO_SLOT = 3 };

enum backup_scheme : int {
  BACKUP_NONE = 0,
  BACKUP_SIMPLE = 1,
  BACKUP_NUMBERED_EXISTING = 2,
  BACKUP_NUMBERED = 3,
};

// Every option and environment value; read everywhere, written only at start-up.
struct settings_record {
  const char* program_name = "patch";
  int verbosity_level = VERBOSITY_NORMAL;
  bool force = false;
  bool batch = false;
  bool forward = false;
  bool reverse_option = false;
  bool posix = false;
  bool backup_if_mismatch = true;
  bool backup = false;
  const char* backup_prefix = nullptr;
  const char* basename_prefix = nullptr;
  const char* backup_suffix = nullptr;
  const char* version_control = nullptr;
  const char* version_control_source = "$VERSION_CONTROL";
  backup_scheme backup_kind = BACKUP_NONE;
  std::int32_t get = 0;
  bool dry_run = false;
  bool binary = false;
  int binary_open_flag = 0;  // O_BINARY where the system has one; 0 here
  std::int32_t strip = -1;
  line_no fuzz = 2;
  bool ignore_whitespace = false;
  int initial_patch_kind = DIFF_NONE;  // forced by -c, -n, -e, -u
  int reject_format = 0;               // 0, DIFF_NEW_CONTEXT or DIFF_UNIFIED
  bool merge = false;
  int merge_style = 0;                 // 0 "merge", 1 "diff3"
  bool three_way = false;              // -3: merge with the repository's base blob
  const char* ifdef = nullptr;
  bool remove_empty_files = false;
  bool set_time = false;
  bool set_utc = false;
  const char* patch_input_name = nullptr;
  const char* output_file_name = nullptr;
  const char* reject_file_name = nullptr;
  std::int32_t debug = 0;
  bool strip_auto = false;             // -p auto: the strip level is found per patch set
  bool skip_applied = false;           // --skip-applied
  bool atomic = false;                 // --atomic
  bool stop_on_failure = false;        // --stop-on-failure
  const char* report_json = nullptr;   // --report=json FILE ("-" standard output)
};

extern settings_record settings;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool debugging(std::int32_t bits) { return (settings.debug & bits) != 0; }
inline bool silent() { return settings.verbosity_level == VERBOSITY_SILENT; }
inline bool verbose() { return settings.verbosity_level == VERBOSITY_VERBOSE; }
