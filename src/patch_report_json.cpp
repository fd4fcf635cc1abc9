// The machine-readable report of a run (--report=json FILE): the driver
// tells this module what became of every hunk and file as it goes, and at
// the end of the run (or when a fatal error ends it) one JSON document is
// written: per patch its kind and mail subject, per file its names, action,
// backup and reject file, per hunk its outcome, and the exit status.
// The document is built with nlohmann::json, in the order things happened.
#include "patch_report_json.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include "alloc_errors_numbers.hpp"
#include "descriptor_stream.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "patch_explain.hpp"
#include "pch.hpp"
#include "pch_git.hpp"
#include "pch_mail.hpp"
#include "quote_name.hpp"

using json = nlohmann::ordered_json;

namespace {

struct report_state {
  bool active = false;
  bool written = false;
  int descriptor = -1;        // where the document goes (standard output saved aside for "-")
  json document;
  json files = json::array(); // of the patch being read
  json hunks = json::array(); // of the file being patched
  json patch;                 // the current patch (a mail, or the whole input)
  int mail = -1;              // mail_number() when the current patch began
  std::string backup;         // the backup the current file gets, when it gets one
};
report_state state;

const char* kind_word(int kind) {
  if (current_git_header().is_git) return "git";
  switch (kind) {
    case DIFF_CONTEXT: return "context";
    case DIFF_NEW_CONTEXT: return "context";
    case DIFF_NORMAL: return "normal";
    case DIFF_ED: return "ed";
    case DIFF_UNIFIED: return "unified";
    default: return "none";
  }
}

json name_or_null(const char* name) { return name ? json(name) : json(nullptr); }

// Names are bytes; the report keeps those that are not UTF-8 readable by
// replacing what does not decode.
std::string dumped(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

void close_patch() {
  if (state.patch.is_null()) return;
  state.patch["files"] = std::move(state.files);
  state.document["patches"].push_back(std::move(state.patch));
  state.patch = json();
  state.files = json::array();
}

// A file is reported under the patch (mail) it came in.
void open_patch_for_file() {
  if (!state.patch.is_null() && state.mail == mail_number()) return;
  close_patch();
  state.mail = mail_number();
  state.patch = json::object();
  state.patch["kind"] = kind_word(patch_kind);
  state.patch["subject"] = name_or_null(mail_subject());
}

void write_document(int status) {
  if (!state.active || state.written) return;
  state.written = true;
  close_patch();
  state.document["status"] = status;
  const std::string text = dumped(state.document);
  if (!write_descriptor(state.descriptor, text.data(), text.size())) {
    state.active = false;
    fatal_errno("Can't write the report %s", quote_name(settings.report_json));
  }
  if (state.descriptor != STDOUT_FILENO && std::strcmp(settings.report_json, "-") != 0 && close(state.descriptor) != 0)
    fatal_errno("Can't write the report %s", quote_name(settings.report_json));
}

// A fatal error ends the run with status 2: the report still says what was done.
void write_at_exit() { write_document(2); }

json reason_of(const hunk_diagnosis& d) {
  json r = json::object();
  switch (d.kind) {
    case hunk_diagnosis::none: r["kind"] = "no match"; break;
    case hunk_diagnosis::applied: r["kind"] = "already applied"; break;
    case hunk_diagnosis::whitespace: r["kind"] = "white space"; break;
    case hunk_diagnosis::line_ends: r["kind"] = "line ends"; break;
    case hunk_diagnosis::best_place: r["kind"] = "best place"; break;
  }
  if (d.kind == hunk_diagnosis::none) return r;
  r["line"] = saturating_add(d.line, output_shift);
  if (d.kind == hunk_diagnosis::line_ends) r["file_has_cr_lf"] = d.file_has_cr;
  if (d.kind == hunk_diagnosis::best_place) {
    r["agree"] = d.agree;
    r["total"] = d.total;
    r["patch_line"] = d.differing_patch_line;
    r["file_line"] = d.file_has_line ? json(d.differing_file_line) : json(nullptr);
  }
  return r;
}

void add_hunk(const char* outcome, line_no line, line_no fuzz, json reason) {
  // A file begun again (Plan B after Plan A ran out of memory) reports its
  // hunks once.
  while (!state.hunks.empty() && state.hunks.size() >= static_cast<std::size_t>(hunk_number))
    state.hunks.erase(state.hunks.end() - 1);
  json h = json::object();
  h["number"] = hunk_number;
  h["outcome"] = outcome;
  h["line"] = line;
  h["offset"] = std::strcmp(outcome, "failed") == 0 || std::strcmp(outcome, "ignored") == 0 ? 0 : running_offset;
  h["fuzz"] = fuzz;
  if (!reason.is_null()) h["reason"] = std::move(reason);
  state.hunks.push_back(std::move(h));
}

}  // namespace

bool json_report_active() { return state.active; }

void start_json_report() {
  if (!settings.report_json) return;
  if (std::strcmp(settings.report_json, "-") == 0) {
    if (settings.output_file_name && std::strcmp(settings.output_file_name, "-") == 0)
      fatal_error("--report=json - and -o - cannot both use standard output");
    // The document alone goes to standard output; the usual lines go to
    // standard error instead.
    std::fflush(stdout);
    state.descriptor = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (state.descriptor < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
      fatal_errno("Can't set up the report on standard output");
  } else {
    state.descriptor = open(settings.report_json, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (state.descriptor < 0) fatal_errno("Can't create the report %s", quote_name(settings.report_json));
  }
  state.active = true;
  state.document = json::object();
  state.document["format"] = "patch-report";
  state.document["version"] = 1;
  state.document["dry_run"] = settings.dry_run && !settings.atomic;
  state.document["patches"] = json::array();
  std::atexit(write_at_exit);
}

void finish_json_report(int status) { write_document(status); }

void note_hunk_outcome(hunk_outcome outcome, line_no line, line_no fuzz) {
  if (!state.active) return;
  switch (outcome) {
    case hunk_outcome::applied: add_hunk("applied", line, fuzz, json()); break;
    case hunk_outcome::merged: add_hunk("merged", line, fuzz, json()); break;
    case hunk_outcome::merged_three_ways: add_hunk("merged three ways", line, fuzz, json()); break;
    case hunk_outcome::conflict: add_hunk("conflict", line, fuzz, json()); break;
    case hunk_outcome::already_applied: add_hunk("already applied", line, fuzz, json()); break;
    case hunk_outcome::failed: add_hunk("failed", line, 0, json()); break;
    case hunk_outcome::ignored: add_hunk("ignored", line, 0, json()); break;
  }
}

void note_failed_hunk(int hunk, line_no max_fuzz, line_no line) {
  const bool explain = !skip_current_patch && !settings.merge && terminal_or_verbose();
  if (!explain && !state.active) return;
  hunk_diagnosis d;
  if (!skip_current_patch) d = diagnose_hunk(max_fuzz);
  if (explain) explain_failed_hunk(hunk, d);
  if (state.active)
    add_hunk(skip_current_patch ? "ignored" : "failed", line, 0, skip_current_patch ? json() : reason_of(d));
}

void json_note_backup(bool backup) {
  state.backup.clear();
  if (!state.active || !backup || (settings.dry_run && !settings.atomic) || !output_name) return;
  char* name = backup_name_of(output_name, nullptr);
  state.backup = name;
  std::free(name);
}

void json_forget_hunks() { state.hunks = json::array(); }

void json_note_file_without_data(const char* name) {
  if (!state.active) return;
  open_patch_for_file();
  json f = json::object();
  f["old"] = name_or_null(name);
  f["new"] = name_or_null(name);
  f["format"] = current_git_header().is_git ? "git" : "none";
  f["action"] = "skipped";
  f["backup"] = nullptr;
  f["reject"] = nullptr;
  f["hunks"] = json::array();
  state.files.push_back(std::move(f));
}

void json_note_file(bool removed) {
  if (!state.active) return;
  open_patch_for_file();
  const git_header& git = current_git_header();
  const bool from_absent =
      header_absent_state(reverse ? NEW : OLD) == 2 || (git.is_git && (reverse ? git.deleted_file : git.new_file));
  json f = json::object();
  // A patch skipped for want of a file still names what its header names.
  const char* header_old = input_name ? nullptr : header_name(reverse ? NEW : OLD);
  const char* header_new = input_name ? nullptr : header_name(reverse ? OLD : NEW);
  f["old"] = from_absent ? json(nullptr) : name_or_null(input_name ? input_name : header_old);
  f["new"] = removed ? json(nullptr) : name_or_null(output_name ? output_name : input_name ? input_name : header_new);
  f["format"] = kind_word(patch_kind);
  const char* action = "patched";
  if (skip_current_patch)
    action = "skipped";
  else if (file_already_applied())
    action = "already applied";
  else if (hunk_number > 0 && failed_count == hunk_number)
    action = "failed";
  else if (removed)
    action = "deleted";
  else if (from_absent)
    action = "created";
  else if (git.is_git && git.rename)
    action = "renamed";
  else if (git.is_git && git.copy)
    action = "copied";
  else if (git.is_git && hunk_number == 0 && git.old_mode != git.new_mode)
    action = "mode changed";
  f["action"] = action;
  const bool kept = !skip_current_patch && !file_already_applied();
  f["backup"] = kept && !state.backup.empty() ? json(state.backup) : json(nullptr);
  // Like the backup, only a reject file really written is named.
  char* reject = failed_count > 0 && patch_kind != DIFF_ED && !settings.dry_run ? reject_name() : nullptr;
  f["reject"] = name_or_null(reject);
  std::free(reject);
  f["hunks"] = std::move(state.hunks);
  state.hunks = json::array();
  state.files.push_back(std::move(f));
  state.backup.clear();
}
