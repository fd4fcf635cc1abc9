// libFuzzer target for the patch reader: format detection, headers, the
// choice of the file to patch and the hunk parser, run over arbitrary bytes
// the way the main loop runs them. Every stored hunk is also reversed twice
// (which must give it back) and written as a reject.
//
// The first two bytes pick the settings; the rest is the patch input. Each
// input runs in a forked child (fork_child.hpp), since bad input ends the
// program with status 2 and the reader's state is module-level.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fork_child.hpp"
#include "scratch_root.hpp"

#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "patch_git_apply.hpp"
#include "pch.hpp"
#include "pch_git.hpp"
#include "quote_name.hpp"

namespace {

struct stored_line {
  char kind;
  std::string text;
  bool operator==(const stored_line&) const = default;
};

struct snapshot {
  std::vector<stored_line> lines;
  line_no old_first, old_lines, new_first, new_lines, borrowed_first, borrowed_last;
  bool operator==(const snapshot&) const = default;
};

snapshot take_snapshot() {
  snapshot s{{}, hunk_old_first(), hunk_old_lines(), hunk_new_first(), hunk_new_lines(), hunk.borrowed_first,
             hunk.borrowed_last};
  for (line_no i = 0; i <= hunk_last_index() + 1; i++) {
    stored_line line{pch_char(i), {}};
    if (i <= hunk_last_index() && hunk_line_length(i)) line.text.assign(hunk_line_text(i), hunk_line_length(i));
    s.lines.push_back(line);
  }
  return s;
}

// Reversing twice must restore the hunk, unless a header text holds the
// other header's marker character (which the swap rewrites).
void check_double_reversal() {
  snapshot before = take_snapshot();
  line_no separator = hunk_old_lines() + 1;
  if (separator < static_cast<line_no>(before.lines.size()) && before.lines[separator].kind == '\n') separator++;
  bool markers_clash = before.lines[0].text.find('-') != std::string::npos ||
                       (separator < static_cast<line_no>(before.lines.size()) &&
                        before.lines[separator].text.find('*') != std::string::npos);
  if (!reverse_hunk() || !reverse_hunk()) return;  // short of memory: nothing to compare
  snapshot after = take_snapshot();
  if (markers_clash && after.lines.size() == before.lines.size()) {
    after.lines[0].text = before.lines[0].text;
    if (separator < static_cast<line_no>(after.lines.size())) after.lines[separator].text = before.lines[separator].text;
  }
  if (!(after == before)) {
    std::fprintf(stderr, "reversing the hunk twice did not give it back\n");
    for (const snapshot* s : {&before, &after}) {
      std::fprintf(stderr, "%s: old %lld,%lld new %lld,%lld borrowed %lld..%lld\n", s == &before ? "before" : "after",
                   static_cast<long long>(s->old_first), static_cast<long long>(s->old_lines),
                   static_cast<long long>(s->new_first), static_cast<long long>(s->new_lines),
                   static_cast<long long>(s->borrowed_first), static_cast<long long>(s->borrowed_last));
      for (const stored_line& line : s->lines)
        std::fprintf(stderr, "  [%c] %.*s%s", line.kind == '\n' ? 'N' : line.kind, static_cast<int>(line.text.size()),
                     line.text.data(), line.text.empty() || line.text.back() != '\n' ? "\n" : "");
    }
    std::abort();
  }
}

std::string input_path;
std::string work_directory;
std::string temp_directory;

void make_directories() {
  if (!input_path.empty()) return;
  const std::string& root = scratch_root::make("patch-reader-fuzz");
  work_directory = root + "/work";
  temp_directory = root + "/tmp";
  input_path = root + "/patch";
  if ((mkdir(work_directory.c_str(), 0700) != 0 && errno != EEXIST) ||
      (mkdir(temp_directory.c_str(), 0700) != 0 && errno != EEXIST))
    std::abort();
}

int read_patches(std::uint8_t first, std::uint8_t second) {
  static const int kinds[8] = {DIFF_NONE, DIFF_NONE, DIFF_NONE, DIFF_CONTEXT, DIFF_NORMAL, DIFF_ED, DIFF_NEW_CONTEXT,
                               DIFF_UNIFIED};
  static const int reject_formats[4] = {0, DIFF_NEW_CONTEXT, DIFF_UNIFIED, 0};
  if (chdir(work_directory.c_str()) != 0) std::abort();
  setenv("TMPDIR", temp_directory.c_str(), 1);

  settings.program_name = "patch";
  settings.initial_patch_kind = kinds[first & 7];
  settings.strip = static_cast<std::int32_t>((first >> 3) & 3) - 1;
  settings.reverse_option = first & 0x20;
  settings.posix = first & 0x40;
  settings.force = first & 0x80;
  settings.batch = true;      // never ask for a file name
  settings.dry_run = true;    // ed scripts are read, not run
  settings.reject_format = reject_formats[second & 3];
  settings.verbosity_level = (second & 4) ? VERBOSITY_VERBOSE : (second & 8) ? VERBOSITY_SILENT : VERBOSITY_NORMAL;
  settings.binary = second & 0x10;
  const bool reverse_each = second & 0x20;
  const bool normalize_each = second & 0x40;
  settings.ignore_whitespace = second & 0x80;

  select_default_style(SHELL_QUOTING_STYLE);
  line_buffer_size = 8192;
  line_buffer = static_cast<char*>(std::malloc(line_buffer_size));
  make_temp_names();
  set_exit_cleanup(remove_temp_files);
  // The reader's questions go to the git actions and the loader's to the
  // reader, as the driver sets them.
  set_git_freed_queries({git_make_room, git_way_freed, git_removed_early, git_freed_original});
  set_named_by_patch_check(file_named_by_patch);
  reject_stream = std::fopen("/dev/null", "w");
  if (!reject_stream) std::abort();

  open_patch_input(input_path.c_str());
  patch_kind = settings.initial_patch_kind;
  reverse = settings.reverse_option;
  while (find_next_patch(input_name == nullptr && !settings.posix)) {
    if (patch_kind == DIFF_ED) {
      run_ed_script(nullptr);
    } else {
      hunk_number = 0;
      while (read_hunk(patch_kind, reverse) > 0) {
        hunk_number++;
        if (reverse_each) check_double_reversal();
        if (normalize_each) normalize_hunk_kinds(settings.reject_format ? settings.reject_format : patch_kind);
        write_reject_hunk();
      }
    }
    // As the driver resets between patches.
    reset_hunk_store();
    std::free(input_name);
    input_name = nullptr;
    patch_kind = DIFF_NONE;
    std::free(prerequisite_revision);
    prerequisite_revision = nullptr;
    skip_current_patch = false;
    reverse = settings.reverse_option;
  }
  remove_temp_files();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  make_directories();
  std::FILE* f = std::fopen(input_path.c_str(), "wb");
  if (!f || std::fwrite(data + 2, 1, size - 2, f) != size - 2 || std::fclose(f) != 0) std::abort();
  std::uint8_t first = data[0], second = data[1];
  // One input in four, picked by content, is checked for leaks.
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  fork_child::run([&] { return read_patches(first, second); }, h % 4 == 0);
  return 0;
}
