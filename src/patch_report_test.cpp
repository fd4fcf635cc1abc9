// Tests of the hunk report and summary lines: which line each verbosity,
// fuzz and offset give, and the texts of failures and summaries.
#include <gtest/gtest.h>

#include <string>

#include "patch.hpp"

namespace {

// Takes a plain function pointer, so a lambda passed in can capture nothing; the values it uses
// must be constants, globals or statics.
std::string captured(void (*call)()) {
  testing::internal::CaptureStdout();
  call();
  return testing::internal::GetCapturedStdout();
}

struct report_case {
  int verbosity;
  line_no fuzz, offset;
  const char* text;
};

TEST(ReportSuccess, VerbosityFuzzOffset) {
  // Only an offset of exactly 1 drops the plural: 1 gives "1 line", while 3 and -1 give "lines".
  // Silent rows stay empty even with fuzz 2 and offset 3.
  const report_case cases[] = {
      {VERBOSITY_NORMAL, 0, 0, ""},
      {VERBOSITY_VERBOSE, 0, 0, "Hunk #4 succeeded at 17.\n"},
      {VERBOSITY_NORMAL, 0, 3, "Hunk #4 succeeded at 17 (offset 3 lines).\n"},
      {VERBOSITY_NORMAL, 2, 1, "Hunk #4 succeeded at 17 with fuzz 2 (offset 1 line).\n"},
      {VERBOSITY_NORMAL, 1, 0, "Hunk #4 succeeded at 17 with fuzz 1.\n"},
      {VERBOSITY_NORMAL, 0, -1, "Hunk #4 succeeded at 17 (offset -1 lines).\n"},
      {VERBOSITY_VERBOSE, 1, -5, "Hunk #4 succeeded at 17 with fuzz 1 (offset -5 lines).\n"},
      {VERBOSITY_SILENT, 2, 3, ""},
      {VERBOSITY_SILENT, 0, 0, ""},
  };
  for (const auto& c : cases) {
    settings.verbosity_level = c.verbosity;
    running_offset = c.offset;
    // Static, so the lambda below can read it without a capture. The assignment is separate
    // because an initializer here would run for the first row only.
    static line_no fuzz;
    fuzz = c.fuzz;
    EXPECT_EQ(captured([] { report_hunk_success(4, fuzz, 17); }), c.text)
        << "verbosity " << c.verbosity << " fuzz " << c.fuzz << " offset " << c.offset;
  }
  // These globals outlive the test, so they are put back for tests that run later in the same
  // process.
  running_offset = 0;
  settings.verbosity_level = VERBOSITY_NORMAL;
}

TEST(ReportFailure, SkippedHunksOnlyWhenVerbose) {
  // Covers each pairing of verbosity and skipping. The word "ignored" needs verbose, since a
  // skipped hunk prints nothing otherwise.
  struct {
    int verbosity;
    bool skipping;
    const char* text;
  } cases[] = {
      {VERBOSITY_NORMAL, false, "Hunk #2 FAILED at 30.\n"},
      {VERBOSITY_VERBOSE, false, "Hunk #2 FAILED at 30.\n"},
      {VERBOSITY_SILENT, false, ""},
      {VERBOSITY_NORMAL, true, ""},
      {VERBOSITY_SILENT, true, ""},
      {VERBOSITY_VERBOSE, true, "Hunk #2 ignored at 30.\n"},
  };
  for (const auto& c : cases) {
    settings.verbosity_level = c.verbosity;
    skip_current_patch = c.skipping;
    EXPECT_EQ(captured([] { report_hunk_failure(2, 30); }), c.text)
        << "verbosity " << c.verbosity << " skipping " << c.skipping;
  }
  skip_current_patch = false;
  settings.verbosity_level = VERBOSITY_NORMAL;
}

// The summary consults no verbosity, so silent mode prints it too.
TEST(ReportSummary, EveryVerbosityNoNewline) {
  for (int verbosity : {VERBOSITY_NORMAL, VERBOSITY_SILENT, VERBOSITY_VERBOSE}) {
    settings.verbosity_level = verbosity;
    // Needed on each pass, as the previous one ended with the flag set.
    skip_current_patch = false;
    EXPECT_EQ(captured([] { report_file_summary(1, 1); }), "1 out of 1 hunk FAILED");
    EXPECT_EQ(captured([] { report_file_summary(1, 3); }), "1 out of 3 hunks FAILED");
    skip_current_patch = true;
    EXPECT_EQ(captured([] { report_file_summary(2, 2); }), "2 out of 2 hunks ignored");
  }
  skip_current_patch = false;
  settings.verbosity_level = VERBOSITY_NORMAL;
}

}  // namespace
