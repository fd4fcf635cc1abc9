// The lines the user reads while patches are applied: one naming each file
// as it is loaded, one per hunk that did not apply cleanly (every hunk under
// --verbose) and one summary per file with failed hunks, whose end
// save_rejects writes. Scripts read these, so the texts and the conditions
// for printing them are fixed. Lines added since (the input held no patch,
// the patch is read from a terminal) go only to a terminal or under
// --verbose; those of --skip-applied come with the option.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "patch.hpp"
#include "quote_name.hpp"

void report_loaded_file(const char* loaded_name, bool plan_a, const patched_names* git) {
  if (silent()) return;
  if (!git) {
    if (verbose())
      report("Patching file %s using Plan %s...\n", quote_name(loaded_name), plan_a ? "A" : "B");
    else
      report("patching file %s\n", quote_name(loaded_name));
  } else if (git->source) {
    report("patching %s %s (%s from %s)\n", git->what, quote_name_slot(0, git->name), git->how,
           quote_name_slot(1, git->source));
  } else {
    report("patching %s %s\n", git->what, quote_name(git->name));
  }
}

void report_hunk_success(int hunk, line_no fuzz, line_no line) {
  if (silent()) return;
  if (!verbose() && fuzz == 0 && running_offset == 0) return;
  report("Hunk #%d succeeded at %s", hunk, decimal(line).text);
  if (fuzz != 0) report(" with fuzz %s", decimal(fuzz).text);
  // The offset shown is the file's cumulative one, not this hunk's own.
  if (running_offset != 0) report(" (offset %s line%s)", decimal(running_offset).text, running_offset == 1 ? "" : "s");
  report(".\n");
}

void report_hunk_failure(int hunk, line_no line) {
  // Hunks of a skipped patch are only listed under --verbose.
  if (verbose() || (!skip_current_patch && !silent()))
    report("Hunk #%d %s at %s.\n", hunk, skip_current_patch ? "ignored" : "FAILED", decimal(line).text);
}

void report_file_summary(int failed, int hunks) {
  report("%d out of %d hunk%s %s", failed, hunks, hunks == 1 ? "" : "s", skip_current_patch ? "ignored" : "FAILED");
}

bool standard_output_is_terminal() {
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  return terminal;
}

bool terminal_or_verbose() { return !silent() && (verbose() || standard_output_is_terminal()); }

// A line on standard error, after what standard output holds so far.
namespace {
void note_on_standard_error(const char* line) {
  std::fflush(stdout);
  std::fputs(line, stderr);
  std::fflush(stderr);
}
}  // namespace

void note_patch_input_source() {
  const char* name = settings.patch_input_name;
  if ((name && *name && std::strcmp(name, "-") != 0) || silent() || settings.binary || !isatty(STDIN_FILENO))
    return;
  note_on_standard_error("Reading the patch from standard input; end it with Ctrl-D\n");
}

void report_no_patch_found() {
  if (silent() || (!verbose() && !isatty(STDERR_FILENO)))
    return;
  note_on_standard_error("No patch found in input\n");
}

void report_file_already_applied(const char* name) {
  if (!silent())
    report("File %s already applied -- left as it is\n", quote_name(name));
}
