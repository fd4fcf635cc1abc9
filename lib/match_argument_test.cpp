// Tests of word matching (exact words, abbreviations, synonyms, ambiguity)
// and of the texts reporting a bad word.
#include "match_argument.hpp"

#include <gtest/gtest.h>

#include <string>

#include "alloc_errors_numbers.hpp"
#include "quote_name.hpp"

namespace {

// The backup kinds, with their synonyms sharing a value.
const char* const backup_words[] = {"none", "off", "simple", "never", "existing", "nil", "numbered", "t", nullptr};
// Synonyms stand next to each other because list_valid_arguments compares each word only with the
// one that opened the current line; separated synonyms would be printed on two lines.
const int backup_values[] = {0, 0, 1, 1, 2, 2, 3, 3};

// Returns the index into the word list, not the style's value; the element size is the stride at
// which same_value compares entries.
std::ptrdiff_t match_style(const char* word) {
  return match_argument(word, quoting_style_words, quoting_style_values, sizeof quoting_style_values[0]);
}

std::ptrdiff_t match_backup(const char* word) {
  return match_argument(word, backup_words, backup_values, sizeof backup_values[0]);
}

// Each entry is preceded by its newline and the last newline is written after the loop, so the
// text ends with exactly one.
const char* const backup_list =
    "Valid arguments are:\n"
    "  - `none', `off'\n"
    "  - `simple', `never'\n"
    "  - `existing', `nil'\n"
    "  - `numbered', `t'\n";

}  // namespace

// Each word is tried against both lists, and the expected numbers are indexes, -1 or -2. For "n",
// "none" (value 0) becomes the candidate, then "never" (value 1) differs from it, giving -2. The
// empty word is a prefix of every entry and equals none, so it is ambiguous in both lists.
TEST(MatchArgument, Matching) {
  struct {
    const char* word;
    std::ptrdiff_t style, backup;
  } cases[] = {
      {"c", 3, -1},          // exact match beats c-maybe and clocale
      {"cl", 7, -1},
      {"c-", 4, -1},
      {"s", -2, 2},          // shell / shell-always; simple alone among backups
      {"shell", 1, -1},      // exact, although shell-always extends it
      {"shell-", 2, -1},
      {"nu", -1, 6},
      {"n", -1, -2},         // none, never, nil, numbered differ
      {"nev", -1, 3},
      {"e", 5, 4},           // escape; existing
      {"t", -1, 7},
      {"literally", -1, -1}, // longer than any word
      {"x", -1, -1},
      {"", -2, -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_style(c.word), c.style) << c.word;
    EXPECT_EQ(match_backup(c.word), c.backup) << c.word;
  }
}

TEST(MatchArgument, Synonyms) {
  const char* const words[] = {"off", "offline", "offset", nullptr};
  const int same[] = {5, 9, 9};
  // Abbreviations of synonyms alone are not ambiguous; the first one wins.
  EXPECT_EQ(match_argument("offl", words, same, sizeof same[0]), 1);
  EXPECT_EQ(match_argument("offs", words, same, sizeof same[0]), 2);
  // The exact match returns at index 0 before the longer words, whose value 9 differs from its 5,
  // are looked at.
  EXPECT_EQ(match_argument("off", words, same, sizeof same[0]), 0);
  const char* const two[] = {"offline", "offset", nullptr};
  // The list lacks "off", so same + 1 skips the 5 to keep values parallel to words: both entries
  // then compare as 9.
  EXPECT_EQ(match_argument("of", two, same + 1, sizeof same[0]), 0);
  EXPECT_EQ(match_argument("", two, same + 1, sizeof same[0]), 0);
  // Without values every pair of candidates is ambiguous.
  EXPECT_EQ(match_argument("of", two, nullptr, 0), -2);
  const char* const empty[] = {nullptr};
  // The terminator comes first, so no entry is compared and the null values are not read.
  EXPECT_EQ(match_argument("a", empty, nullptr, 0), -1);
}

TEST(MatchArgument, ReportTexts) {
  // The name is global state that starts each reported line, so it is set before anything is
  // captured.
  set_error_program_name("patch");
  testing::internal::CaptureStderr();
  report_bad_argument("quoting style", "foo", -1);
  report_bad_argument("backup type", "n", -2);
  // The apostrophe is also the closing quote of this style, so it comes out with a backslash
  // before it.
  report_bad_argument("quoting style", "it's", -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "patch: invalid argument `foo' for `quoting style'\n"
            "patch: ambiguous argument `n' for `backup type'\n"
            "patch: invalid argument `it\\'s' for `quoting style'\n");
}

TEST(MatchArgument, ListTexts) {
  testing::internal::CaptureStderr();
  list_valid_arguments(backup_words, backup_values, sizeof backup_values[0]);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), backup_list);
  testing::internal::CaptureStderr();
  list_valid_arguments(quoting_style_words, quoting_style_values, sizeof quoting_style_values[0]);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Valid arguments are:\n  - `literal'\n  - `shell'\n  - `shell-always'\n  - `c'\n"
            "  - `c-maybe'\n  - `escape'\n  - `locale'\n  - `clocale'\n");
}

TEST(MatchArgument, OrExitReturnsMatch) {
  set_error_program_name("patch");
  // "ex" fits only "existing", so the index returns before any report; a failed match would end
  // the test program through this exit action.
  EXPECT_EQ(match_argument_or_exit("backup type", "ex", backup_words, backup_values, sizeof backup_values[0],
                                   exit_with_bad_word_status),
            4);
  // An exit action that returns leaves -1 after the report.
  testing::internal::CaptureStderr();
  // A lambda without captures converts to the plain function pointer the parameter takes.
  EXPECT_EQ(match_argument_or_exit("backup type", "zz", backup_words, backup_values, sizeof backup_values[0],
                                   [] {}),
            -1);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, std::string("patch: invalid argument `zz' for `backup type'\n") + backup_list);
}

TEST(MatchArgumentDeathTest, OrExitEndsWithStatus) {
  set_error_program_name("./patch");
  EXPECT_EQ(bad_word_exit_status, 1);
  // The statement runs in a child process, so its exit leaves this test running. The expected text
  // is a regular expression, hence the escaped full stop.
  EXPECT_EXIT(match_argument_or_exit("backup type", "n", backup_words, backup_values, sizeof backup_values[0],
                                     exit_with_bad_word_status),
              testing::ExitedWithCode(1), "\\./patch: ambiguous argument `n' for `backup type'\nValid arguments are:\n");
  // Set in the parent, the status is seen by the child started next.
  bad_word_exit_status = 2;
  EXPECT_EXIT(match_argument_or_exit("backup type", "q", backup_words, backup_values, sizeof backup_values[0],
                                     exit_with_bad_word_status),
              testing::ExitedWithCode(2), "invalid argument `q'");
  // The status is a global, so it is put back for tests that run later in the same process,
  // including a repeat of this one, which expects 1 at its start.
  bad_word_exit_status = 1;
}
