// The conductor: start-up, then one pass of the patch loop per patch in the
// input. For each patch the file is prepared and loaded, every hunk is read,
// located with growing fuzz (trying it reversed when hunk 1 does not fit),
// applied, merged or rejected, and the result is moved into place with its
// backup, times and permissions before the rejects are saved.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "alloc_errors_numbers.hpp"
#include "descriptor_stream.hpp"
#include "file_id_set.hpp"
#include "file_closer.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "match_argument.hpp"
#include "merge.hpp"
#include "patch.hpp"
#include "patch_atomic.hpp"
#include "patch_binary.hpp"
#include "patch_file_lock.hpp"
#include "patch_explain.hpp"
#include "patch_git_apply.hpp"
#include "patch_index.hpp"
#include "patch_report_json.hpp"
#include "patch_three_way.hpp"
#include "pch.hpp"
#include "pch_git.hpp"
#include "pch_mail.hpp"
#include "pch_strip.hpp"
#include "profile.hpp"
#include "quote_name.hpp"

// Per-patch state, reset after every patch.
char* input_name = nullptr;
bool input_name_given = false;
char* output_name = nullptr;
bool skip_current_patch = false;
bool reverse = false;
int patch_kind = DIFF_NONE;
line_no running_offset = 0;
line_no output_shift = 0;
line_no last_frozen_line = 0;
// Some hunk failed or was ignored, or a merge left a conflict: exit status 1.
bool failure_seen = false;

// Per-file counters read by the reject writer and the reports.
int hunk_number = 0;
int failed_count = 0;
int applied_count = 0;
bool reject_file_started = false;
std::FILE* reject_stream = nullptr;

namespace {

// The rest of the per-file state of the patch being handled.
struct file_progress {
  bool imperfect = false;        // an offset, fuzz, a failure, or unexpected output
  bool reversal_checked = false; // the reverse question may be asked once per file
  struct stat output_status {};  // of the temporary output, taken when it was closed
};
file_progress progress;

enum class patch_end { finished, retry_with_plan_b };

void close_output_stream() {
  if (!outstate.output_stream || settings.output_file_name)
    return;
  std::FILE* stream = outstate.output_stream;
  outstate.output_stream = nullptr;
  flush_write_stream(stream);
  if (fstat(stream_descriptor(stream), &progress.output_status) != 0)
    fatal_write_error(temp_output_file.name);
  close_write_stream(stream);
}

void close_reject_stream() {
  if (!reject_stream)
    return;
  std::FILE* stream = reject_stream;
  reject_stream = nullptr;
  close_write_stream(stream);
}

int old_side() { return reverse ? NEW : OLD; }
int new_side() { return reverse ? OLD : NEW; }

// Puts back the hunk swapped for a reversal trial.
void unswap_hunk() {
  if (!reverse_hunk())
    fatal_error("lost hunk on alloc error!");
}

// Hunk 1 may still be tried reversed (once per file, and never under -f).
bool may_try_reversal() {
  return hunk_number == 1 && !progress.reversal_checked && !settings.force && reverse == settings.reverse_option;
}

// Tries the hunk swapped at this fuzz and asks about the reversal when it
// fits there, or when the index line says the file is already patched.
// Returns where the swapped hunk fits once the patch is taken reversed
// (possibly 0 when only the hashes spoke); otherwise 0 with the hunk as it
// was, and again set when the same fuzz is to be tried once more unswapped.
line_no try_reversal(line_no fuzz, bool known_patched, bool& again) {
  again = false;
  if (!reverse_hunk()) {
    report("Not enough memory to try swapped hunk!  Assuming unswapped.\n");
    return 0;
  }
  line_no where = find_hunk_position(fuzz);
  if (where == 0 && !known_patched && !(fuzz == 0 && file_is_index_result())) {
    unswap_hunk();
    return 0;
  }
  if (decide_reversal("%s patch detected!", reverse ? "Unreversed" : "Reversed (or previously applied)")) {
    reverse = !reverse;
    return where;
  }
  unswap_hunk();
  again = true;
  progress.reversal_checked = true;
  return 0;
}

// The index line says the file is patched already: the reversal question.
// True when the hunk is done with: skipped (where 0) or taken reversed (where
// it fits so).
bool reversed_by_index(line_no& where) {
  progress.imperfect = true;
  bool again;
  where = try_reversal(0, true, again);
  if (skip_current_patch) {
    close_output_stream();
    where = 0;
    return true;
  }
  return where != 0;
}

// Locates the stored hunk with growing fuzz, trying it reversed once per file.
line_no locate_hunk(line_no max_fuzz, line_no& fuzz) {
  fuzz = 0;
  // A first hunk without context fits almost anywhere: the index line of a
  // git patch tells whether the file is already patched, or is not the
  // empty file the patch starts from.
  if (hunk_number == 1 && hunk_prefix_context() == 0 && hunk_suffix_context() == 0 && index_hashes_given()) {
    line_no where = 0;
    if (may_try_reversal() && file_is_index_result() && reversed_by_index(where))
      return where;
    if (reverse == settings.reverse_option && index_wants_empty_file()) {
      progress.imperfect = true;
      return 0;
    }
  }
  line_no where = 0;
  for (;; fuzz++) {
    where = find_hunk_position(fuzz);
    if (fuzz == 0 && where != 0) {
      if (running_offset != 0)
        progress.imperfect = true;
      // Hunk 1 away from its place in a file that already is the index
      // line's result: applied already (its context fits once more).
      if (hunk_number == 1 && where != hunk_old_first() && index_hashes_given() && may_try_reversal() &&
          file_is_index_result()) {
        line_no reversed_where = 0;
        if (reversed_by_index(reversed_where))
          return reversed_where;
        where = find_hunk_position(fuzz);
      }
    } else {
      progress.imperfect = true;
      if (where == 0 && may_try_reversal()) {
        bool again;
        where = try_reversal(fuzz, false, again);
        if (again)
          fuzz--;  // try this fuzz level again, unswapped
      }
    }
    if (skip_current_patch) {
      close_output_stream();
      return 0;
    }
    if (where != 0 || fuzz + 1 > max_fuzz)
      return where;
  }
}

// Returns false when the hunk loop ends because Plan A ran out of memory.
bool run_hunk_loop() {
  for (;;) {
    int got = read_hunk(patch_kind, reverse);
    if (got == 0)
      return true;
    if (got < 0)
      return !plan_a_active;
    line_no max_fuzz = 0;
    if (!settings.merge) {
      line_no context = std::max(hunk_prefix_context(), hunk_suffix_context());
      max_fuzz = std::min(settings.fuzz, context);
    }
    hunk_number++;
    three_way_take_hunk(outstate);
    // With the file's base at hand the patch is merged, not taken reversed.
    if (three_way_active()) progress.reversal_checked = true;
    if (settings.skip_applied && !skip_current_patch && skip_applied_hunk(hunk_number, max_fuzz)) {
      applied_count++;
      const line_no at = saturating_add(running_offset + hunk_old_first(), output_shift);
      note_hunk_outcome(hunk_outcome::already_applied, at, 0);
      three_way_hunk_done(true, false);
      continue;
    }
    line_no where = 0;
    line_no fuzz = 0;
    const line_no guess = std::max<line_no>(1, saturating_add(hunk_old_first(), running_offset));
    if (!skip_current_patch)
      where = locate_hunk(max_fuzz, fuzz);
    line_no line = saturating_add(where ? where : hunk_old_first(), output_shift);

    bool placed = false;
    bool conflict = false;
    if (!skip_current_patch) {
      if (settings.merge) {
        placed = merge_hunk_with_markers(hunk_number, outstate, where, conflict, guess);
        // A conflict in a three-way trial may yet be merged away.
        if (conflict && !three_way_active()) failure_seen = true;
        if (placed)
          note_hunk_outcome(conflict ? hunk_outcome::conflict : where ? hunk_outcome::applied : hunk_outcome::merged,
                            line, fuzz);
      } else if (where == 1 && header_absent_state(old_side()) == 2 && inerrno == 0 && input_stat.st_size != 0) {
        placed = false;  // a patch that creates the file does not fit a non-empty one
      } else if (where != 0 && apply_hunk_to_output(outstate, where)) {
        report_hunk_success(hunk_number, fuzz, line);
        note_hunk_outcome(hunk_outcome::applied, line, fuzz);
        placed = true;
      }
    }
    if (!placed) {
      // The reject file is made at the first reject: most files have none.
      if (!reject_stream) {
        reject_stream = create_temp_stream(temp_reject_file);
      }
      write_reject_hunk();
      failed_count++;
      report_hunk_failure(hunk_number, line);
      note_failed_hunk(hunk_number, max_fuzz, line);
    }
    three_way_hunk_done(placed, conflict);
  }
}

// The time -T or -Z gives the result, or -1 (saying why when refused).
std::int64_t time_to_set() {
  if (!settings.set_utc && !settings.set_time) return -1;
  std::int64_t t = header_time(new_side());
  if (t == -1 || settings.force) return t;
  std::int64_t before = header_time(old_side());
  if (inerrno == 0 && header_absent_state(old_side()) != 2 && before != -1 && before != input_stat.st_mtime) {
    report("Not setting time of file %s (time mismatch)\n", quote_name(output_name));
    return -1;
  }
  if (progress.imperfect || failed_count > 0) {
    report("Not setting time of file %s (contents mismatch)\n", quote_name(output_name));
    return -1;
  }
  return t;
}

void set_times() {
  const std::int64_t t = time_to_set();
  if (t != -1) {
    const struct timespec times[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    if (utimensat(AT_FDCWD, output_name, times, AT_SYMLINK_NOFOLLOW) != 0)
      fatal_errno("Can't set timestamp on file %s", quote_name(output_name));
  }
}

// The permission bits of the result: the file's own, or a new file's; a
// git header may change the executable bits.
mode_t result_mode() {
  return git_result_mode(inerrno == 0 ? input_stat.st_mode & 07777 : created_file_mode(input_stat.st_mode));
}

void finish_file() {
  block_fatal_signals();
  bool removed = false;
  if (skip_current_patch && git_actions_apply())
    failure_seen = true;  // a git patch may have no hunk to count as ignored
  if (!skip_current_patch && !settings.output_file_name) {
    // A file that did not exist has no original to keep from a mismatch;
    // only -b records its absence with an empty backup.
    bool existed = inerrno == 0;
    bool backup = settings.backup ||
                  (settings.backup_if_mismatch && existed && (progress.imperfect || failed_count > 0));
    check_before_finishing(backup);
    json_note_backup(backup);
    // A git patch deletes a file whatever --posix says, and one without
    // hunks changes what its header says.
    const bool git = git_actions_apply();
    const bool refused = git_refuses_result(outstate.nothing_written);
    if (outstate.nothing_written && !refused) {
      if (settings.remove_empty_files || (header_absent_state(new_side()) == 2 && (!settings.posix || git))) {
        if (verbose())
          report("Removing file %s%s\n", quote_name(output_name),
                 settings.dry_run ? " and any empty ancestor directories" : "");
        if (git_removed_early(output_name)) {
          // Gone already, to make room for an earlier patch of the diff.
        } else if (!settings.dry_run) {
          git_before_change(output_name);
          move_into_place(nullptr, nullptr, nullptr, output_name, 0, backup && !git_backup_of_link(output_name));
          remove_empty_parent_directories(output_name);
        } else {
          git_before_change(output_name);
          keep_dry_run_removal(output_name);
          if (settings.atomic)
            atomic_note_file(output_name, backup, -1, false, existed ? input_name : nullptr, &input_stat);
        }
        removed = true;
      }
    } else if (header_absent_state(new_side()) != 0 && !(settings.merge && failure_seen)) {
      progress.imperfect = true;
      if (!silent())
        report("File %s is not empty after patch, as expected\n", quote_name(output_name));
    }
    if (refused) {
      failure_seen = true;  // nothing is changed
    } else if (!removed && git_copy_undone()) {
      git_defer_copy_removal(output_name, backup);
    } else if (!removed && file_already_applied()) {
      report_file_already_applied(output_name);  // left as it is
    } else if (!removed && !settings.dry_run) {
      if (hunk_number > failed_count + applied_count || patch_kind == DIFF_ED || (git && hunk_number == 0)) {
        git_before_change(output_name);
        if (git_result_is_link()) {
          git_put_link_in_place(output_name, backup);
        } else {
          // The owner and group (and the bits) of the file replaced are given
          // to the result before it takes the file's name.
          move_into_place(temp_output_file.name, &temp_output_file.created, &progress.output_status, output_name,
                          result_mode(), backup, inerrno == 0 ? &input_stat : nullptr);
          set_times();
        }
        git_after_result(output_name, backup);
      } else if (existed && (failed_count > 0 || applied_count == 0) &&
                 !(git && std::strcmp(output_name, input_name) != 0)) {
        // (A rename or copy whose hunks all failed leaves its source as it was.)
        if (!git_backup_of_link(output_name)) make_backup(output_name, nullptr, nullptr, true);
      }
    } else if (!removed && (hunk_number > failed_count + applied_count || (git && hunk_number == 0)) &&
               patch_kind != DIFF_ED) {
      // Later patches of this dry run find the file as it would be.
      git_before_change(output_name);
      if (settings.atomic)
        atomic_note_file(output_name, backup, time_to_set(), git_result_is_link(), existed ? input_name : nullptr,
                         &input_stat);
      keep_dry_run_result(output_name, temp_output_file.name, &temp_output_file.created, result_mode());
      git_after_dry_run_result(output_name);
    }
  } else {
    check_before_finishing(false);
  }
  if (patch_kind != DIFF_ED) {
    close_reject_stream();
    if (failed_count > 0) {
      failure_seen = true;
      report_file_summary(failed_count, hunk_number);
      save_rejects();
    }
  }
  json_note_file(removed);
}

// The editor only runs a script forwards, on the file alone: a reversed or
// #ifdef result cannot be made, so the patch is skipped rather than applied
// forwards in silence.
void refuse_ed_script_if_unfit() {
  if (skip_current_patch || (!reverse && !settings.ifdef && !settings.atomic))
    return;
  const char* what = reverse          ? "can't be reversed"
                     : settings.ifdef ? "can't make #ifdef output"
                                      : "can't be held back for --atomic";
  if (input_name)
    report("An ed script %s -- skipping patch to %s\n", what, quote_name(input_name));
  else
    report("An ed script %s -- skipping patch\n", what);
  skip_current_patch = true;
}

void run_ed_patch() {
  refuse_ed_script_if_unfit();
  if (skip_current_patch)
    failure_seen = true;
  outstate.nothing_written = false;
  if (!skip_current_patch)
    note_input_for_output_file();
  run_ed_script(outstate.output_stream);
  if (!settings.dry_run && !settings.output_file_name && !skip_current_patch) {
    if (stat(temp_output_file.name, &progress.output_status) != 0)
      fatal_errno("%s", temp_output_file.name);
    if (progress.output_status.st_size == 0)
      outstate.nothing_written = true;
  }
  hunk_number = 0;
  failed_count = 0;
  finish_file();
}

patch_end process_patch() {
  if (skip_patch_without_data())
    return patch_end::finished;
  output_name = nullptr;
  set_file_in_hand(nullptr);
  const char* load_name = input_name;
  if (!skip_current_patch) {
    const bool git = git_actions_apply();
    output_name = const_cast<char*>(settings.output_file_name ? settings.output_file_name
                                    : git                     ? git_output_name()
                                                              : input_name);
    set_file_in_hand(output_name);
    if (git)
      load_name = git_prepare_input(input_name, output_name);
    else
      prepare_input_file(input_name, output_name);
    // Another run patching the same file waits until this one is through.
    if (!skip_current_patch && !settings.dry_run && !settings.output_file_name && inerrno == 0 &&
        S_ISREG(input_stat.st_mode) && load_name && std::strcmp(load_name, output_name) == 0)
      lock_file_to_patch(load_name);
  }
  progress = file_progress{};
  forget_file_hash();
  hunk_number = 0;
  failed_count = 0;
  applied_count = 0;
  if (patch_kind == DIFF_ED) {
    run_ed_patch();
    return patch_end::finished;
  }
  progress.reversal_checked = settings.merge;
  if (!skip_current_patch && !settings.output_file_name) {
    open_temp_output_state(temp_output_file, outstate);
  }
  if (is_binary_patch()) {
    run_binary_patch(outstate, load_name);
  } else if (!skip_current_patch) {
    load_input_file(load_name);
    patched_names git;
    report_loaded_file(load_name, plan_a_active, git_patched_names(git) ? &git : nullptr);
    note_input_for_output_file();
    if (patch_kind != DIFF_ED) begin_three_way(outstate, load_name);
  }

  if (!is_binary_patch() && !run_hunk_loop()) {
    if (settings.output_file_name)
      fatal_error("out of memory using Plan A");
    abandon_three_way(outstate);
    report("\n\nRan out of memory using Plan A -- trying again...\n\n");
    abandon_plan_a();
    close_output_stream();
    close_reject_stream();
    return patch_end::retry_with_plan_b;
  }

  if (!skip_current_patch) {
    if (debugging(0x100))
      report("il=%s lfl=%s\n", decimal(input_line_count).text, decimal(last_frozen_line).text);
    if (last_frozen_line < input_line_count && !copy_input_through(outstate, input_line_count)) {
      report("Skipping patch.\n");
      skip_current_patch = true;
    }
    // A three-way merge is imperfect as any merge is, unless it found the
    // whole patch already in the file.
    if (const three_way_end end = finish_three_way(outstate); end != three_way_end::not_merged)
      progress.imperfect = end == three_way_end::merged;
    close_output_stream();
  } else {
    abandon_three_way(outstate);
  }
  finish_file();
  return patch_end::finished;
}

// A closed standard output or error would be given to the first file the
// run opens, and messages would be written into it: they go to /dev/null
// instead, as they would have gone nowhere.
void keep_message_descriptors_open() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

void reset_for_next_patch() {
  reset_hunk_store();
  release_input_file();
  last_frozen_line = 0;
  if (input_name && !input_name_given) {
    std::free(input_name);
    input_name = nullptr;
  }
  running_offset = 0;
  output_shift = 0;
  patch_kind = DIFF_NONE;
  std::free(prerequisite_revision);
  prerequisite_revision = nullptr;
  skip_current_patch = false;
  reverse = settings.reverse_option;
}

// Every temporary file of the run: ours, and the originals the git actions
// kept (run from the signal handler too).
void remove_all_temp_files() {
  remove_temp_files();
  remove_git_temp_files();
}

}  // namespace

int patch_main(int argc, char** argv) {
  settings.program_name = argv[0] ? argv[0] : "patch";
  set_error_program_name(settings.program_name);
  set_exit_cleanup(remove_all_temp_files);
  set_backup_refusal(backup_refused);
  set_named_by_patch_check(file_named_by_patch);
  set_git_freed_queries({.make_room = git_make_room,
                         .way_freed = git_way_freed,
                         .removed_early = git_removed_early,
                         .freed_original = git_freed_original});
  // Memory the standard containers cannot get ends the run like any other
  // allocation failure: a message, the temporary files removed, status 2.
  std::set_new_handler([] { fatal_out_of_memory(); });
  keep_message_descriptors_open();
  if (later_profile) {
    settings.binary = true;
    settings.binary_open_flag = 0;
  }
  bad_word_exit_status = 2;
  record_start_time();
  static char stderr_buffer[BUFSIZ];
  std::setvbuf(stderr, stderr_buffer, _IOFBF, sizeof stderr_buffer);
  line_buffer_size = 8192;
  line_buffer = static_cast<char*>(alloc_or_die(line_buffer_size));

  read_environment();
  parse_command_line(argc, argv);
  atomic_setup();
  patch_kind = settings.initial_patch_kind;
  file_id_set_init();
  // Before any temporary file is made: a signal from now on removes them.
  setup_signal_handling(false);
  if (settings.output_file_name && settings.dry_run && std::strcmp(settings.output_file_name, "-") != 0) {
    // A dry run changes no file: the results go to a temporary one.
    open_temp_output_state(temp_output_file, outstate);
  } else if (settings.output_file_name) {
    open_output_file(settings.output_file_name, outstate);
  } else {
    open_output_state(nullptr, 0, outstate);
  }
  bool apply_empty_patch = false;
  if (input_name_given && settings.output_file_name) {
    inerrno = -1;
    apply_empty_patch = true;
  }
  start_json_report();
  note_patch_input_source();
  open_patch_input(settings.patch_input_name);
  if (settings.reverse_option && reverse_mail_series() && verbose())
    report("Taking the mails of the series last first\n");

  bool any_patch = false;
  for (;;) {
    scan_mail_headers();
    if (mail_just_started() && series_stops_here())
      break;
    if (settings.strip_auto && (!any_patch || mail_just_started()))
      choose_strip_level_for_patch_set();
    bool found = find_next_patch(input_name == nullptr && !settings.posix);
    if (found)
      warn_of_closer_match();
    report_binary_files_lines(found);
    any_patch = any_patch || found;
    if (!found && !apply_empty_patch)
      break;
    apply_empty_patch = false;
    const patch_end end = process_patch();
    unlock_file_to_patch();
    if (end == patch_end::finished)
      setup_signal_handling(true);
    reset_for_next_patch();
  }

  if (!any_patch)
    report_no_patch_found();
  block_fatal_signals();
  git_finish_run();
  setup_signal_handling(true);
  if (outstate.output_stream)
    close_output_file(outstate);
  check_standard_output();
  const int status = atomic_commit(failure_seen);
  remove_all_temp_files();
  finish_json_report(status);
  // The replaced files' last closes, on their threads, end before the run does.
  finish_closing();
  return status;
}
