// The --3way trial of a file (see patch_three_way.hpp). While it runs, the
// driver's output stream and reject stream are memory streams and report
// lines are held; each hunk is also applied exactly to the base blob, giving
// "theirs". At the end the trial is either let go as it was (every hunk
// applied, or the base did not take the patch) or its results are replaced
// by the three-way merge of the file with base and theirs.
#include "patch_three_way.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "alloc_errors_numbers.hpp"
#include "descriptor_stream.hpp"
#include "file_services.hpp"
#include "git_objects.hpp"
#include "input_file.hpp"
#include "merge_three_way.hpp"
#include "patch_index.hpp"
#include "patch_report_json.hpp"
#include "pch.hpp"
#include "pch_git.hpp"
#include "quote_name.hpp"

namespace {

struct hunk_record {
  int number = 0;
  std::size_t base_begin = 0, base_end = 0;  // the base lines the hunk replaces (0-based)
  bool placed = false;
  bool conflict = false;
  bool quiet = false;  // the trial reported nothing for it: it applied exactly
  std::size_t report_start = 0;
};

// A memory stream standing in for one of the driver's streams.
struct held_stream {
  std::FILE* stream = nullptr;
  char* buffer = nullptr;
  std::size_t size = 0;
};

struct trial_state {
  bool active = false;
  std::string given_hash;  // the base's hash as the index line gives it
  std::string base;
  std::vector<std::string_view> base_lines;
  std::size_t base_done = 0;  // base lines already carried into theirs
  std::string theirs;
  std::FILE* real_output = nullptr;
  bool after_newline = true, nothing_written = true;  // the real output's, when the trial began
  held_stream output, rejects;
  std::string reports;
  std::vector<hunk_record> hunks;
  bool conflict_seen = false;
  bool already_result = false;  // the file is the blob the patch leads to
};
trial_state trial;

void open_held(held_stream& h) {
  h.stream = open_memstream(&h.buffer, &h.size);
  if (!h.stream) fatal_out_of_memory();
}

// Closes the memory stream; its bytes stay in buffer (size of them).
void close_held(held_stream& h) {
  if (h.stream && std::fclose(h.stream) != 0) fatal_out_of_memory();
  h.stream = nullptr;
}

void free_held(held_stream& h) {
  close_held(h);
  std::free(h.buffer);
  h = held_stream{};
}

void write_all(std::FILE* stream, const char* data, std::size_t size) {
  if (size && std::fwrite(data, 1, size, stream) != size) fatal_stream_error(stream);
}

void end_trial() {
  hold_reports(nullptr);
  free_held(trial.output);
  free_held(trial.rejects);
  trial = trial_state{};
}

// The trial's results go where they would have gone without it.
void let_trial_go(output_state& out) {
  const std::string reports = std::move(trial.reports);
  hold_reports(nullptr);
  if (!reports.empty()) report("%s", reports.c_str());
  close_held(trial.output);
  out.output_stream = trial.real_output;
  write_all(out.output_stream, trial.output.buffer, trial.output.size);
  if (std::ferror(out.output_stream)) fatal_stream_error(out.output_stream);
  close_held(trial.rejects);
  reject_stream = nullptr;
  if (trial.rejects.size) {
    reject_stream = create_temp_stream(temp_reject_file);
    write_all(reject_stream, trial.rejects.buffer, trial.rejects.size);
  }
  if (trial.conflict_seen) failure_seen = true;
  end_trial();
}

std::string loaded_file_text() {
  std::size_t length = 0;
  if (input_line_count == 0) return "";
  if (const char* run = input_line_run(1, input_line_count, &length)) return std::string(run, length);
  std::string whole;  // Plan B: line by line
  for (line_no n = 1; n <= input_line_count; n++) {
    const char* line = input_line(n, 0, &length);
    whole.append(line, length);
  }
  return whole;
}

const char* why_no_base(git_lookup result) {
  switch (result) {
    case git_lookup::missing: return "is not in the repository";
    case git_lookup::ambiguous: return "names several objects in the repository";
    default: return "could not be read from the repository";
  }
}

bool overlaps(const merge_chunk& c, const hunk_record& h) {
  if (c.base_begin == c.base_end) return h.base_begin <= c.base_begin && c.base_begin <= h.base_end;
  return c.base_begin < h.base_end && h.base_begin < c.base_end;
}

// The report lines, and the hunks' outcomes for the JSON report.
void report_merged_hunks(const three_way_result& merged) {
  json_forget_hunks();
  const int current_hunk = hunk_number;
  const line_no current_offset = running_offset;
  for (const hunk_record& h : trial.hunks) {
    bool changed = false, conflicted = false, alike = false;
    std::string where;
    for (const merge_chunk& c : merged.chunks) {
      if (!overlaps(c, h)) continue;
      if (c.kind == chunk_kind::theirs) changed = true;
      if (c.kind == chunk_kind::both_same) alike = true;
      if (c.kind == chunk_kind::conflict) {
        conflicted = true;
        where += std::string(where.empty() ? "" : ", ") + decimal(static_cast<line_no>(c.out_first)).text + "-" +
                 decimal(static_cast<line_no>(c.out_first + c.out_count - 1)).text;
      }
    }
    const hunk_outcome outcome = conflicted         ? hunk_outcome::conflict
                                 : alike && !changed ? hunk_outcome::already_applied
                                                     : hunk_outcome::merged_three_ways;
    // The JSON report gives each hunk at its line in the base.
    hunk_number = h.number;
    running_offset = 0;
    note_hunk_outcome(outcome, static_cast<line_no>(h.base_begin + 1), 0);
    // A hunk the trial applied as it stands, taken so by the merge, is
    // reported as ordinary patching reports it: only under --verbose.
    if (silent() || (!verbose() && h.placed && h.quiet && !h.conflict && outcome == hunk_outcome::merged_three_ways))
      continue;
    if (outcome == hunk_outcome::conflict)
      report("Hunk #%d NOT MERGED at %s (three-way conflict).\n", h.number, where.c_str());
    else if (outcome == hunk_outcome::already_applied)
      report("Hunk #%d already applied, as the base in the repository shows.\n", h.number);
    else
      report("Hunk #%d merged from the base in the repository.\n", h.number);
  }
  hunk_number = current_hunk;
  running_offset = current_offset;
  if (silent()) return;
  if (merged.conflicts == 0)
    report("Merged %s three ways with blob %s from the repository.\n", quote_name(input_name), trial.given_hash.c_str());
  else
    report("Merged %s three ways with blob %s from the repository: %d conflict%s.\n", quote_name(input_name),
           trial.given_hash.c_str(), merged.conflicts, merged.conflicts == 1 ? "" : "s");
}

}  // namespace

void begin_three_way(output_state& out, const char* file_name) {
  end_trial();
  if (!settings.three_way || skip_current_patch || settings.ifdef || !out.output_stream || inerrno != 0 ||
      !index_hashes_given())
    return;
  const git_header& h = current_git_header();
  const std::string& given = reverse ? h.new_hash : h.old_hash;
  if (given.find_first_not_of('0') == std::string::npos) return;  // the patch makes the file
  const std::vector<std::string> directories = git_object_directories(file_name);
  if (directories.empty()) {
    if (verbose()) report("No base to merge %s with: no git repository holds it\n", quote_name(file_name));
    return;
  }
  std::string full;
  const git_lookup found = find_git_blob(directories, given, trial.base, full);
  if (found != git_lookup::found) {
    if (verbose())
      report("No base to merge %s with: blob %s %s\n", quote_name(file_name), given.c_str(), why_no_base(found));
    trial.base.clear();
    return;
  }
  trial.active = true;
  // A file that already is the patch's result is merged whatever its hunks
  // do (one without context would fit again anywhere): nothing changes.
  trial.already_result = file_is_index_result();
  trial.given_hash = given;
  trial.base_lines = split_lines(trial.base);
  trial.real_output = out.output_stream;
  trial.after_newline = out.after_newline;
  trial.nothing_written = out.nothing_written;
  open_held(trial.output);
  out.output_stream = trial.output.stream;
  open_held(trial.rejects);
  reject_stream = trial.rejects.stream;
  hold_reports(&trial.reports);
}

bool three_way_active() { return trial.active; }

void three_way_take_hunk(output_state& out) {
  if (!trial.active) return;
  const line_no first = hunk_old_first(), old_lines = hunk_old_lines();
  const std::size_t start = first > 0 ? static_cast<std::size_t>(first - 1) : 0;
  bool fits = first > 0 && start >= trial.base_done && static_cast<std::size_t>(old_lines) <= trial.base_lines.size() &&
              start <= trial.base_lines.size() - static_cast<std::size_t>(old_lines);
  for (line_no i = 1; fits && i <= old_lines; i++)
    fits = trial.base_lines[start + static_cast<std::size_t>(i - 1)] ==
           std::string_view(hunk_line_text(i), hunk_line_length(i));
  if (!fits) {
    if (verbose())
      report("No base to merge %s with: hunk #%d does not fit blob %s\n", quote_name(input_name), hunk_number,
             trial.given_hash.c_str());
    let_trial_go(out);
    return;
  }
  for (std::size_t i = trial.base_done; i < start; i++) trial.theirs.append(trial.base_lines[i]);
  line_no k = old_lines + 1;
  const line_no end = hunk_last_index();
  while (k <= end && (pch_char(k) == '=' || pch_char(k) == '\n')) k++;
  for (; k <= end; k++) trial.theirs.append(hunk_line_text(k), hunk_line_length(k));
  trial.base_done = start + static_cast<std::size_t>(old_lines);
  hunk_record r;
  r.number = hunk_number;
  r.base_begin = start;
  r.base_end = trial.base_done;
  r.report_start = trial.reports.size();
  trial.hunks.push_back(r);
}

void three_way_hunk_done(bool placed, bool conflict) {
  if (!trial.active || trial.hunks.empty()) return;
  hunk_record& r = trial.hunks.back();
  r.placed = placed;
  r.conflict = conflict;
  r.quiet = trial.reports.size() == r.report_start;
  if (conflict) trial.conflict_seen = true;
}

three_way_end finish_three_way(output_state& out) {
  if (!trial.active) return three_way_end::not_merged;
  bool needed = trial.already_result;
  for (const hunk_record& h : trial.hunks)
    if (!h.placed || h.conflict) needed = true;
  if (!needed || skip_current_patch) {
    let_trial_go(out);
    return three_way_end::not_merged;
  }
  for (std::size_t i = trial.base_done; i < trial.base_lines.size(); i++) trial.theirs.append(trial.base_lines[i]);
  const char* name = input_name ? input_name : "";
  merge_labels labels;
  labels.ours = name;
  labels.base = std::string(name) + " in blob " + trial.given_hash;
  labels.theirs = settings.patch_input_name && std::strcmp(settings.patch_input_name, "-") != 0
                      ? settings.patch_input_name
                      : std::string(name) + " with the patch";
  const std::string ours = loaded_file_text();
  const three_way_result merged = merge_three_way(ours, trial.base, trial.theirs, settings.merge_style == 1, labels);

  hold_reports(nullptr);
  out.output_stream = trial.real_output;
  out.after_newline = trial.after_newline;
  out.nothing_written = trial.nothing_written;
  if (!merged.text.empty()) {
    if (!out.after_newline && std::fputc('\n', out.output_stream) == EOF) fatal_stream_error(out.output_stream);
    write_all(out.output_stream, merged.text.data(), merged.text.size());
    out.nothing_written = false;
    out.after_newline = merged.text.back() == '\n';
  }
  if (std::ferror(out.output_stream)) fatal_stream_error(out.output_stream);
  reject_stream = nullptr;
  failed_count = 0;
  report_merged_hunks(merged);
  if (merged.conflicts > 0) failure_seen = true;
  end_trial();
  return merged.text == ours ? three_way_end::merged_unchanged : three_way_end::merged;
}

void abandon_three_way(output_state& out) {
  if (trial.active) let_trial_go(out);
}
