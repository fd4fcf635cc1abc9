// Tests of the hunk parser: each format's layout in the store, the repairs
// (omitted sides, lost blanks, chopped blank lines), and the fatal messages
// with their line numbers.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "alloc_errors_numbers.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch_test_input.hpp"

namespace {

using entries = std::vector<std::string>;

// Reads the first hunk of text as the given kind. The result and the parsed hunk live in globals,
// so a test can inspect them or call read_hunk again for the next hunk. The settings are assigned
// on each call so that values left by an earlier test do not leak in. The tests see 1 for a hunk,
// 0 when none follows and -1 when memory is short under Plan A.
int parse(const std::string& text, int kind) {
  open_patch_text(text);
  patch_kind = kind;
  settings.verbosity_level = VERBOSITY_NORMAL;
  settings.ignore_whitespace = false;
  settings.debug = 0;
  return read_hunk(kind, false);
}

// The fatal message as a death-test pattern: the text is matched literally.
std::string fatal_pattern(const std::string& message) {
  std::string pattern = "^patch: \\*\\*\\*\\* ";
  for (char c : message) {
    // The stars of a quoted "*** 2 ****" would otherwise act as repetition operators in the
    // regular expression.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  // A message that quotes a patch line already ends in that line's newline, so the pattern then
  // ends in two. The anchors make the match cover the whole of standard error, so extra output
  // fails the test too.
  return pattern + "\n$";
}

struct fatal_case {
  int kind;
  std::string patch;
  // Given without the "patch: **** " prefix. It ends in a newline when it quotes a patch line.
  std::string message;
};

// A fatal error exits with status 2, so each case parses in a child process. The store and
// settings of the test process stay as they were.
void expect_fatal_cases(const std::vector<fatal_case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    EXPECT_EXIT(parse(c.patch, c.kind), testing::ExitedWithCode(2), fatal_pattern(c.message));
  }
}

// ---- normal diffs

TEST(NormalHunk, AppendDeleteAndChange) {
  ASSERT_EQ(parse("5a6,7\n> a\n> b\n", DIFF_NORMAL), 1);
  EXPECT_EQ(stored_hunk(), (entries{"**** 6,5\n", "=--- 6,7\n", "+a\n", "+b\n", "^"}));
  EXPECT_EQ(hunk_old_first(), 6);
  EXPECT_EQ(hunk_old_lines(), 0);
  EXPECT_EQ(hunk_new_first(), 6);
  EXPECT_EQ(hunk_new_lines(), 2);

  ASSERT_EQ(parse("3,4d2\n< x\n< y\n", DIFF_NORMAL), 1);
  // The 2 in "3,4d2" is the line before the deletion point, so the empty new side starts at 2 + 1
  // = 3 and its header reads 3,2.
  EXPECT_EQ(stored_hunk(), (entries{"**** 3,4\n", "-x\n", "-y\n", "=--- 3,2\n", "^"}));
  EXPECT_EQ(hunk_new_first(), 3);
  EXPECT_EQ(hunk_new_lines(), 0);

  // A tab after '<' serves like the blank; markers drop the last newline.
  ASSERT_EQ(parse("2c2\n<\tx\n\\ No newline at end of file\n---\n> y\n\\ No newline at end of file\n", DIFF_NORMAL), 1);
  EXPECT_EQ(stored_hunk(), (entries{"**** 2,2\n", "-x", "=--- 2,2\n", "+y", "^"}));
  EXPECT_EQ(hunk_prefix_context(), 0);
  EXPECT_EQ(hunk_suffix_context(), 0);
}

TEST(NormalHunk, EndOfThePatchPointsAtTheNextLine) {
  ASSERT_EQ(parse("1d0\n< a\nIndex: next\n", DIFF_NORMAL), 1);
  EXPECT_EQ(read_hunk(DIFF_NORMAL, false), 0);
  EXPECT_EQ(p_base, 8);
  EXPECT_EQ(p_base_line, 3);
  // -1 is the value reset_hunk_store gives p_end, so the previous hunk is no longer in the store
  // after a read that finds none.
  EXPECT_EQ(hunk_last_index(), -1);
}

TEST(NormalHunk, FatalMessages) {
  expect_fatal_cases({
      {DIFF_NORMAL, "1c1\n<x\n", "`<' expected at line 2 of patch"},
      {DIFF_NORMAL, "1c1\n< a\n+++\n", "`---' expected at line 3 of patch"},
      {DIFF_NORMAL, "1c1\n< a\n---\n>b\n", "`>' expected at line 4 of patch"},
      {DIFF_NORMAL, "1,2d0\n< a\n", "unexpected end of file in patch at line 2"},
      {DIFF_NORMAL, "1c1\n< a\n", "unexpected end of file in patch at line 2"},
      {DIFF_NORMAL, "1a2,3\n> a\n", "unexpected end of file in patch at line 2"},
      {DIFF_NORMAL, "1c\n< a\n", "missing line number at line 1: 1c\n"},
      // A range running backwards would wreck the layout.
      {DIFF_NORMAL, "5,3d2\n", "malformed patch at line 1: 5,3d2\n"},
  });
}

// ---- line numbers

TEST(LineNumbers, SixtyFourBitsAndNoMore) {
  // The largest signed 64-bit number is accepted as the old line. The new position is one less
  // because an empty side starts one line further on: ...806 + 1 = ...807 still fits.
  ASSERT_EQ(parse("9223372036854775807d9223372036854775806\n< a\n", DIFF_NORMAL), 1);
  EXPECT_EQ(hunk_old_first(), 9223372036854775807);
  EXPECT_EQ(hunk_new_first(), 9223372036854775807);
  expect_fatal_cases({
      {DIFF_NORMAL, "9223372036854775808d0\n",
       "line number 9223372036854775808 is too large at line 1: 9223372036854775808d0\n"},
      {DIFF_UNIFIED, "@@ -1,99999999999999999999 +1 @@\n",
       "line number 99999999999999999999 is too large at line 1: @@ -1,99999999999999999999 +1 @@\n"},
      {DIFF_UNIFIED, "@@ -x +1 @@\n", "missing line number at line 1: @@ -x +1 @@\n"},
      // The range's last line would be past the largest number.
      {DIFF_UNIFIED, "@@ -9223372036854775807,2 +1 @@\n",
       "malformed patch at line 1: @@ -9223372036854775807,2 +1 @@\n"},
  });
}

// ---- unified diffs

TEST(UnifiedHunk, Layout) {
  ASSERT_EQ(parse("@@ -3,2 +3,3 @@ int main()\n ctx\n-old\n+new1\n+new2\n", DIFF_UNIFIED), 1);
  // The interleaved patch lines are split into two sides. The old side takes indexes 0 to 2, the
  // new header is at 3, the new lines are at 4 to 6 and the end mark is at 7. The ranges become
  // first and last line: 3,2 is written 3,4 and 3,3 is written 3,5.
  EXPECT_EQ(stored_hunk(),
            (entries{"**** 3,4 ****\n", " ctx\n", "-old\n", "=--- 3,5 ----\n", " ctx\n", "+new1\n", "+new2\n", "^"}));
  // The blank after the closing "@@" stays part of the function text.
  EXPECT_STREQ(hunk_function(), " int main()");
  EXPECT_EQ(hunk_prefix_context(), 1);
  EXPECT_EQ(hunk_suffix_context(), 0);
  EXPECT_EQ(hunk_start_line(), 2);
  // Context lines are stored twice, as separate texts.
  EXPECT_NE(hunk_line_text(1), hunk_line_text(4));

  ASSERT_EQ(parse("@@ -0,0 +1,2 @@\n+a\n+b\n", DIFF_UNIFIED), 1);
  // A range of 0,0 names the line before the insertion, so the first line becomes 0 + 1 = 1 and
  // the header reads 1,0.
  EXPECT_EQ(hunk_old_first(), 1);
  EXPECT_EQ(hunk_old_lines(), 0);
  EXPECT_EQ(hunk_new_first(), 1);
  EXPECT_EQ(hunk_new_lines(), 2);
  EXPECT_EQ(stored_hunk(), (entries{"**** 1,0 ****\n", "=--- 1,2 ----\n", "+a\n", "+b\n", "^"}));
  EXPECT_EQ(hunk_function(), nullptr);

  // A range without a count means one line.
  ASSERT_EQ(parse("@@ -3 +3 @@\n-a\n+b\n", DIFF_UNIFIED), 1);
  EXPECT_EQ(hunk_old_lines(), 1);
  EXPECT_EQ(hunk_new_lines(), 1);
  EXPECT_EQ(hunk_function(), nullptr);
}

TEST(UnifiedHunk, OddContextLines) {
  // '=' marks context; a tab or an empty line is context that lost its blank.
  ASSERT_EQ(parse("@@ -1,4 +1,4 @@\n=text\n\tfoo\n\n-a\n+b\n", DIFF_UNIFIED), 1);
  // The lost blank is put back in front and the tab stays in the text. A context diff differs:
  // there the tab itself replaces the two leading blanks and is dropped.
  EXPECT_EQ(stored_hunk(), (entries{"**** 1,4 ****\n", " text\n", " \tfoo\n", " \n", "-a\n", "=--- 1,4 ----\n",
                                    " text\n", " \tfoo\n", " \n", "+b\n", "^"}));
  EXPECT_EQ(hunk_prefix_context(), 3);
}

TEST(UnifiedHunk, NoNewlineMarkers) {
  ASSERT_EQ(parse("@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n\\ No newline at end of file\n", DIFF_UNIFIED), 1);
  // A marker applies to the line just before it, so the two sides lose their final newline
  // independently.
  EXPECT_EQ(stored_hunk(), (entries{"**** 1,1 ****\n", "-a", "=--- 1,1 ----\n", "+b", "^"}));
  // A context line ending both sides loses its newline on both.
  ASSERT_EQ(parse("@@ -1,2 +1,2 @@\n-a\n+b\n c\n\\ No newline at end of file\n", DIFF_UNIFIED), 1);
  EXPECT_EQ(stored_hunk(), (entries{"**** 1,2 ****\n", "-a\n", " c", "=--- 1,2 ----\n", "+b\n", " c", "^"}));
  // Ending only the new side: only the new copy loses it.
  ASSERT_EQ(parse("@@ -1,2 +1,2 @@\n-a\n x\n+b\n\\ No newline at end of file\n", DIFF_UNIFIED), 1);
  EXPECT_EQ(stored_hunk(), (entries{"**** 1,2 ****\n", "-a\n", " x\n", "=--- 1,2 ----\n", " x\n", "+b", "^"}));
  // skip_no_newline_marker consumes the marker character by character, without going through
  // read_patch_line, which does the counting. The "@@" line and three hunk lines make 4.
  EXPECT_EQ(patch_line_number, 4);  // the marker lines are not counted
}

TEST(UnifiedHunk, ChoppedBlankLinesAreRestored) {
  ASSERT_EQ(parse("@@ -1,5 +1,5 @@\n-a\n+b\n c\n", DIFF_UNIFIED), 1);
  // Both sides claim 5 lines but the patch supplies 2 for each, so three blank context lines are
  // added to both.
  EXPECT_EQ(stored_hunk(), (entries{"**** 1,5 ****\n", "-a\n", " c\n", " \n", " \n", " \n", "=--- 1,5 ----\n", "+b\n",
                                    " c\n", " \n", " \n", " \n", "^"}));
  // The suffix counts the restored lines as well: " c" and three blanks.
  EXPECT_EQ(hunk_suffix_context(), 4);
  // Here four lines are absent from each side, and that is fatal rather than filled in with
  // blanks.
  expect_fatal_cases({{DIFF_UNIFIED, "@@ -1,5 +1,5 @@\n-a\n+b\n", "unexpected end of file in patch"}});
}

TEST(UnifiedHunk, FatalMessages) {
  // The quoted text is the line in line_buffer, including its newline. The first two cases fail on
  // the header itself, with a second blank between the ranges and with text where the closing "@@"
  // belongs.
  expect_fatal_cases({
      {DIFF_UNIFIED, "@@ -1,3  +1,3 @@\n", "malformed patch at line 1: @@ -1,3  +1,3 @@\n"},
      {DIFF_UNIFIED, "@@ -1,3 +1,3 x\n", "malformed patch at line 1: @@ -1,3 +1,3 x\n"},
      {DIFF_UNIFIED, "@@ -1 +1 @@\n x\n", "malformed patch at line 2:  x\n"},   // nothing changes
      {DIFF_UNIFIED, "@@ -1 +1 @@\n-a\n-b\n", "malformed patch at line 3: -b\n"},  // no room on the old side
      {DIFF_UNIFIED, "@@ -1 +1 @@\n+a\n+b\n", "malformed patch at line 3: +b\n"},
      {DIFF_UNIFIED, "@@ -1 +1 @@\n-a\n x\n", "malformed patch at line 3:  x\n"},
      {DIFF_UNIFIED, "@@ -1 +1 @@\n?a\n", "malformed patch at line 2: ?a\n"},
  });
}

TEST(UnifiedHunk, EndOfThePatch) {
  ASSERT_EQ(parse("@@ -1 +1 @@\n-a\n+b\n--- next\n", DIFF_UNIFIED), 1);
  EXPECT_EQ(read_hunk(DIFF_UNIFIED, false), 0);
  EXPECT_EQ(p_base, 18);
  EXPECT_EQ(p_base_line, 4);
  EXPECT_EQ(read_hunk(DIFF_UNIFIED, false), 0);  // end of input
}

std::string unified_insertion(int lines) {
  std::string text = "@@ -0,0 +1," + std::to_string(lines) + " @@\n";
  for (int i = 0; i < lines; i++) text += "+line " + std::to_string(i) + "\n";
  return text;
}

TEST(UnifiedHunk, StoreGrowsOnlyWhenTheHunkDoesNotFit) {
  // Start over from the initial capacity.
  parse("", DIFF_UNIFIED);
  std::free(hunk.p_line);
  std::free(hunk.p_len);
  std::free(hunk.p_Char);
  // ensure_hunk_arrays allocates only where a pointer is null, so without this it would keep the
  // freed arrays.
  hunk.p_line = nullptr;
  hunk.p_len = nullptr;
  hunk.p_Char = nullptr;
  // The capacity has to be set before ensure_hunk_arrays, which takes the array sizes from it.
  hunk.hunkmax = 125;
  ensure_hunk_arrays();

  // 122 lines just fit: two headers, the lines at indexes 2 to 123 and the end mark at 124 fill
  // all 125 entries. One more line needs 126 entries, so the capacity doubles to 250.
  ASSERT_EQ(parse(unified_insertion(122), DIFF_UNIFIED), 1);
  EXPECT_EQ(hunk.hunkmax, 125);
  EXPECT_EQ(pch_char(124), '^');
  ASSERT_EQ(parse(unified_insertion(123), DIFF_UNIFIED), 1);
  EXPECT_EQ(hunk.hunkmax, 250);
  ASSERT_EQ(parse(unified_insertion(100000), DIFF_UNIFIED), 1);
  // The last index leaves out the end mark: header 0, header 1, then 100000 lines up to 100001.
  EXPECT_EQ(hunk_last_index(), 100001);
  EXPECT_EQ(stored_hunk()[100001], "+line 99999\n");
}

// An address space limit leaves no room for the sanitizers' shadow memory
// (clang names the address sanitizer only through the build's definition).
#if !defined(__SANITIZE_ADDRESS__) && !defined(PATCH_SANITIZE_BUILD)
// Runs in a death-test child with its address space limited.
[[noreturn]] void read_huge_hunk(bool plan_a) {
  // The rest of the patch must be long enough for the claimed lines, or the
  // hunk is refused before any memory is sought.
  std::string text = "@@ -1,20000000 +1 @@\n-a\n" + std::string(11u << 20, '\n');
  // With 8-byte pointers an entry takes 13 bytes: a pointer, a 32-bit length and a type character.
  // The claimed 20000000 lines need about 260 million bytes, well over the limit of 160 MiB, which
  // is about 168 million.
  struct rlimit limit = {160u << 20, 160u << 20};
  setrlimit(RLIMIT_AS, &limit);
  // Decides how grow_hunk_store fails: under Plan A it returns false, otherwise it ends the
  // program with the out of memory message.
  plan_a_active = plan_a;
  int got = parse(text.c_str(), DIFF_UNIFIED);
  // Written to standard error because that is the stream a death test matches.
  std::fprintf(stderr, "%d %s\n", got, decimal(hunk_last_index()).text);
  std::exit(0);
}

TEST(UnifiedHunk, ClaimLongerThanThePatchIsRefusedWithoutMemory) {
  // The end of file message, instead of out of memory, shows that the claim is checked against the
  // input before the store grows.
  EXPECT_EXIT(parse("@@ -1,100000000000 +1 @@\n-a\n", DIFF_UNIFIED), testing::ExitedWithCode(2),
              "^patch: \\*\\*\\*\\* unexpected end of file in patch\n$");
}

TEST(UnifiedHunk, StoreThatCannotGrow) {
  // Under Plan A the child survives. It prints -1 as the result of read_hunk and -1 as the last
  // index, so no partial hunk is left behind.
  EXPECT_EXIT(read_huge_hunk(true), testing::ExitedWithCode(0), "^-1 -1\n$");
  EXPECT_EXIT(read_huge_hunk(false), testing::ExitedWithCode(2), "^patch: \\*\\*\\*\\* out of memory\n$");
}
#endif

// ---- context diffs

TEST(ContextHunk, NewStyleLayout) {
  const char* text =
      "*************** static int f()\n*** 1,3 ****\n  a\n! b\n  c\n--- 1,3 ----\n  a\n! B\n  c\n";
  ASSERT_EQ(parse(text, DIFF_NEW_CONTEXT), 1);
  // The mark and the blank after it shrink to the type character alone, and '!' is kept on both
  // sides.
  EXPECT_EQ(stored_hunk(), (entries{"**** 1,3 ****\n", " a\n", "!b\n", " c\n", "=--- 1,3 ----\n", " a\n", "!B\n",
                                    " c\n", "^"}));
  EXPECT_STREQ(hunk_function(), " static int f()");
  EXPECT_EQ(hunk_start_line(), 2);
  EXPECT_EQ(hunk_prefix_context(), 1);
  EXPECT_EQ(hunk_suffix_context(), 1);
  EXPECT_EQ(read_hunk(DIFF_NEW_CONTEXT, false), 0);
}

TEST(ContextHunk, OmittedNewSideIsBorrowedFromTheOldSide) {
  const char* text =
      "***************\n*** 1,3 ****\n  a\n- b\n  c\n--- 1,2 ----\n"
      "***************\n*** 10,11 ****\n- x\n  y\n--- 9,10 ----\n+ z\n  y\n";
  ASSERT_EQ(parse(text, DIFF_NEW_CONTEXT), 1);
  // With no new lines given, the new side is rebuilt from the old side's context: entries 1 and 3
  // supply entries 5 and 6, and the deleted line is left out.
  EXPECT_EQ(stored_hunk(), (entries{"**** 1,3 ****\n", " a\n", "-b\n", " c\n", "=--- 1,2 ----\n", " a\n", " c\n", "^"}));
  // A borrowed entry shares the pointer of its source instead of holding a copy, unlike unified
  // context. borrowed_first and borrowed_last bound these entries.
  EXPECT_EQ(hunk_line_text(5), hunk_line_text(1));
  EXPECT_EQ(hunk_line_text(6), hunk_line_text(3));
  EXPECT_EQ(hunk.borrowed_first, 5);
  EXPECT_EQ(hunk.borrowed_last, 6);
  EXPECT_EQ(hunk_prefix_context(), 1);
  EXPECT_EQ(hunk_suffix_context(), 1);
  EXPECT_EQ(patch_line_number, 6);
  // The next hunk starts right after the separator.
  ASSERT_EQ(read_hunk(DIFF_NEW_CONTEXT, false), 1);
  EXPECT_EQ(hunk_start_line(), 8);
  EXPECT_EQ(stored_hunk(), (entries{"**** 10,11 ****\n", "-x\n", " y\n", "=--- 9,10 ----\n", "+z\n", " y\n", "^"}));
  // -1 means that nothing is borrowed. The range of the previous hunk must not carry over.
  EXPECT_EQ(hunk.borrowed_last, -1);
  EXPECT_EQ(read_hunk(DIFF_NEW_CONTEXT, false), 0);
}

TEST(ContextHunk, OmittedNewSideAtTheEndOfInput) {
  ASSERT_EQ(parse("***************\n*** 2,3 ****\n- b\n  c\n--- 1 ----\n", DIFF_NEW_CONTEXT), 1);
  // The single number 1 counts as a one-line range here because the old side has a context line to
  // fill it. Without such a line it would mean an empty side.
  EXPECT_EQ(stored_hunk(), (entries{"**** 2,3 ****\n", "-b\n", " c\n", "=--- 1 ----\n", " c\n", "^"}));
  EXPECT_EQ(read_hunk(DIFF_NEW_CONTEXT, false), 0);
}

TEST(ContextHunk, OmittedOldSideIsBorrowedFromTheNewSide) {
  const char* text = "***************\n*** 5,7 ****\n--- 5,9 ----\n  a\n+ b\n  c\n+ d\n  e\n";
  ASSERT_EQ(parse(text, DIFF_NEW_CONTEXT), 1);
  // The old range 5,7 needs three lines and the new side has exactly three context lines, at
  // indexes 5, 7 and 9. They become old entries 1 to 3.
  EXPECT_EQ(stored_hunk(), (entries{"**** 5,7 ****\n", " a\n", " c\n", " e\n", "=--- 5,9 ----\n", " a\n", "+b\n",
                                    " c\n", "+d\n", " e\n", "^"}));
  EXPECT_EQ(hunk.borrowed_first, 1);
  EXPECT_EQ(hunk.borrowed_last, 3);
  EXPECT_EQ(hunk_line_text(2), hunk_line_text(7));
  // The borrowed old side is all context and would give 3. The result is 1 because the first '+'
  // on the new side ends the prefix.
  EXPECT_EQ(hunk_prefix_context(), 1);
  EXPECT_EQ(hunk_suffix_context(), 1);
}

TEST(ContextHunk, OneLineReplacementWithoutContextIsAnInsertion) {
  ASSERT_EQ(parse("***************\n*** 5 ****\n--- 5,6 ----\n+ a\n+ b\n", DIFF_CONTEXT), 1);
  EXPECT_EQ(stored_hunk(), (entries{"**** 5 ****\n", "=--- 5,6 ----\n", "+a\n", "+b\n", "^"}));
  EXPECT_EQ(hunk_old_first(), 6);
  EXPECT_EQ(hunk_old_lines(), 0);
  EXPECT_EQ(hunk.borrowed_last, -1);

  ASSERT_EQ(parse("***************\n*** 0 ****\n--- 1 ----\n+ line\n", DIFF_CONTEXT), 1);
  EXPECT_EQ(stored_hunk(), (entries{"**** 0 ****\n", "=--- 1 ----\n", "+line\n", "^"}));
  EXPECT_EQ(hunk_old_first(), 1);
  EXPECT_EQ(hunk_old_lines(), 0);
  // An insertion like this does not prove the new style, so the kind stays as it was, unlike when
  // context really is borrowed for the old side.
  EXPECT_EQ(patch_kind, DIFF_CONTEXT);

  ASSERT_EQ(parse("***************\n*** 0,0 ****\n--- 1,2 ----\n+ a\n+ b\n", DIFF_NEW_CONTEXT), 1);
  EXPECT_EQ(hunk_old_first(), 1);
  EXPECT_EQ(hunk_old_lines(), 0);
}

// diff -C0: "--- 4 ----" with no new lines is a deletion after line 4.
TEST(ContextHunk, OneLineNewRangeWithoutContextIsADeletion) {
  const char* text = "***************\n*** 5,6 ****\n- e\n- f\n--- 4 ----\n***************\n*** 9 ****\n- i\n--- 7 ----\n";
  ASSERT_EQ(parse(text, DIFF_NEW_CONTEXT), 1);
  EXPECT_EQ(stored_hunk(), (entries{"**** 5,6 ****\n", "-e\n", "-f\n", "=--- 4 ----\n", "^"}));
  EXPECT_EQ(hunk_new_first(), 5);
  EXPECT_EQ(hunk_new_lines(), 0);
  EXPECT_EQ(hunk.borrowed_last, -1);
  ASSERT_EQ(read_hunk(DIFF_NEW_CONTEXT, false), 1);
  EXPECT_EQ(stored_hunk(), (entries{"**** 9 ****\n", "-i\n", "=--- 7 ----\n", "^"}));
  EXPECT_EQ(hunk_new_first(), 8);
  EXPECT_EQ(read_hunk(DIFF_NEW_CONTEXT, false), 0);
}

TEST(ContextHunk, OldStyleThatIsReallyNewStyle) {
  const char* text = "***************\n*** 5,7 ****\n--- 5,8 ----\n  a\n+ b\n  c\n  e\n";
  open_patch_text(text);
  patch_kind = DIFF_CONTEXT;
  // Set by hand because parse would put the verbosity back to normal and silence the notice.
  settings.verbosity_level = VERBOSITY_VERBOSE;
  testing::internal::CaptureStdout();
  ASSERT_EQ(read_hunk(DIFF_CONTEXT, false), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "(Fascinating -- this is really a new-style context diff but without\n"
            "the telltale extra asterisks on the *** line that usually indicate\n"
            "the new style...)\n");
  // An omitted old side that has to be filled from context occurs only in the new style, so the
  // reader changes patch_kind for the rest of the patch.
  EXPECT_EQ(patch_kind, DIFF_NEW_CONTEXT);
  settings.verbosity_level = VERBOSITY_NORMAL;
  // Quietly otherwise.
  testing::internal::CaptureStdout();
  ASSERT_EQ(parse(text, DIFF_CONTEXT), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(patch_kind, DIFF_NEW_CONTEXT);
}

TEST(ContextHunk, LostBlanks) {
  // A tab stands for the two blanks; an empty line is empty context.
  ASSERT_EQ(parse("***************\n*** 1,3 ****\n\tfoo\n\n- b\n--- 1,3 ----\n\tfoo\n\n+ B\n", DIFF_CONTEXT), 1);
  // The tab is dropped together with the blanks it stood for, which leaves "foo" as the text. An
  // empty line becomes a context line holding just a newline.
  EXPECT_EQ(stored_hunk(), (entries{"**** 1,3 ****\n", " foo\n", " \n", "-b\n", "=--- 1,3 ----\n", " foo\n", " \n",
                                    "+B\n", "^"}));
  EXPECT_EQ(hunk_prefix_context(), 2);
  // A blank line right before the separator is kept as it is.
  ASSERT_EQ(parse("***************\n*** 1,2 ****\n  a\n- b\n\n--- 1,2 ----\n  a\n+ c\n", DIFF_CONTEXT), 1);
  // The extra line has a newline as its type character as well as its text. It pushes the new
  // header to index 4 although the old range has 2 lines, so the header's index cannot be computed
  // from the old line count.
  EXPECT_EQ(stored_hunk(), (entries{"**** 1,2 ****\n", " a\n", "-b\n", "\n\n", "=--- 1,2 ----\n", " a\n", "+c\n", "^"}));
  // An empty changed line, with and without -l.
  ASSERT_EQ(parse("***************\n*** 1,2 ****\n-\n  a\n--- 1 ----\n  a\n", DIFF_CONTEXT), 1);
  EXPECT_EQ(stored_hunk()[1], "-\n");
}

TEST(ContextHunk, ChoppedBlankLinesAreRestored) {
  const char* text = "***************\n*** 1,3 ****\n  a\n- b\n  \n--- 1,3 ----\n  a\n+ B\n";
  ASSERT_EQ(parse(text, DIFF_CONTEXT), 1);
  // The new side claims 3 lines and has 2, so one blank context line is added at index 7, after
  // the new header at 4 and the lines at 5 and 6.
  EXPECT_EQ(stored_hunk().at(7), " \n");
  expect_fatal_cases({{DIFF_CONTEXT, "***************\n*** 1,5 ****\n  a\n- b\n  c\n  d\n  e\n--- 1,5 ----\n+ B\n",
                       "unexpected end of file in patch"}});
}

TEST(ContextHunk, NoNewlineMarkers) {
  // The first marker stands between the last old line and the "---" header, so it has to be
  // consumed before the header is looked for.
  ASSERT_EQ(parse("***************\n*** 1 ****\n! a\n\\ No newline at end of file\n--- 1 ----\n! b\n"
                  "\\ No newline at end of file\n",
                  DIFF_NEW_CONTEXT),
            1);
  EXPECT_EQ(stored_hunk(), (entries{"**** 1 ****\n", "!a", "=--- 1 ----\n", "!b", "^"}));
}

TEST(ContextHunk, FatalMessages) {
  const std::string h = "***************\n";
  // Context is compared between the sides, so "  x" opposite "- b" is mangled. An omitted old side
  // must match the new side's context count exactly: with one context line a claim of 3 is too
  // many, and with two a claim of 1 is too few.
  expect_fatal_cases({
      {DIFF_CONTEXT, h + "*** 1,3 ****\n  a\n--- 1,3 ----\n", "Premature `---' at line 4; check line numbers at line 2"},
      {DIFF_CONTEXT, h + "*** 1,1 ****\n  a\n  b\n--- 1,1 ----\n",
       "Overdue `---' at line 5; check line numbers at line 2"},
      {DIFF_CONTEXT, h + "*** 1,2 ****\n  a\n- b\n--- 1,2 ----\n+ c\n--- 3\n",
       "duplicate `---' at line 7; check line numbers at line 5"},
      {DIFF_CONTEXT, h + "*** 1,2 ****\n  a\n" + h, "unexpected end of hunk at line 4"},
      {DIFF_CONTEXT, h + "*** 1,2 ****\n*** 2 ****\n", "unexpected `***' at line 3: *** 2 ****\n"},
      {DIFF_CONTEXT, h + "*** 1,2 ****\n  a\n- b\n--- 1,2 ----\n  a\n  x\n", "context mangled in hunk at line 2"},
      {DIFF_NEW_CONTEXT, h + "*** 1,3 ****\n--- 1,2 ----\n  a\n+ b\n",
       "replacement text or line numbers mangled in hunk at line 2"},
      {DIFF_NEW_CONTEXT, h + "*** 1,1 ****\n--- 1,3 ----\n  a\n+ b\n  c\n",
       "replacement text or line numbers mangled in hunk at line 2"},
      {DIFF_CONTEXT, h + "*** 1,2 ****\n  a\n? b\n", "malformed patch at line 4: ? b\n"},
      {DIFF_CONTEXT, h + "*** 1,2 ****\n  a\n- b\n--- 1,2 ----\n+ c\n? d\n", "malformed patch at line 7: ? d\n"},
      {DIFF_CONTEXT, h + "  a\n", "malformed patch at line 2:   a\n"},
      {DIFF_CONTEXT, h + "*** 1,2 ****\n  a\n- b\n--- 1, ----\n", "malformed patch at line 5: --- 1, ----\n"},
      {DIFF_CONTEXT, h + "*** 3,1 ****\n", "malformed patch at line 2: *** 3,1 ****\n"},
      {DIFF_CONTEXT, h + "*** 1,2 ****\n", "unexpected end of file in patch"},
  });
}

TEST(ContextHunk, UnterminatedHunk) {
  open_patch_text("");
  // Read at run time because an earlier test may have grown the store, and the capacity is not
  // reduced again.
  line_no capacity = hunk.hunkmax;
  std::string text = "***************\n*** 1,1 ****\n";
  // The range claims one line, so the store does not grow for the surplus. The lines run on past
  // the capacity without a "---" header.
  for (line_no i = 0; i < capacity + 10; i++) text += "  x\n";
  // Index k sits on line k + 2; index capacity would be past the arrays.
  std::string message = "unterminated hunk starting at line 2; giving up at line " + std::to_string(capacity + 2) +
                        ":   x\n";
  expect_fatal_cases({{DIFF_CONTEXT, text, message}});
}

TEST(ContextHunk, EndOfThePatch) {
  ASSERT_EQ(parse("***************\n*** 1 ****\n! a\n--- 1 ----\n! b\nIndex: x\n", DIFF_NEW_CONTEXT), 1);
  EXPECT_EQ(read_hunk(DIFF_NEW_CONTEXT, false), 0);
  // The five lines of the hunk take 16 + 11 + 4 + 11 + 4 = 46 bytes.
  EXPECT_EQ(p_base, 46);
  EXPECT_EQ(p_base_line, 6);
}

// ---- debugging output and reversal on request

TEST(ReadHunk, DebugDumpOnStandardError) {
  open_patch_text("1c1\n< a\n---\n> b\n");
  // Set after opening the patch and without parse, which would clear it again. It goes back to 0
  // below so that later tests do not produce the dump.
  settings.debug = 2;
  testing::internal::CaptureStderr();
  ASSERT_EQ(read_hunk(DIFF_NORMAL, false), 1);
  settings.debug = 0;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "0 * 1,1\n1 - |a\n2 = 1,1\n3 + |b\n4 ^\n");
}

TEST(ReadHunk, FillTraceOnStandardOutput) {
  open_patch_text("***************\n*** 1,2 ****\n- a\n  b\n--- 1 ----\n");
  settings.debug = 0x40;
  testing::internal::CaptureStdout();
  ASSERT_EQ(read_hunk(DIFF_NEW_CONTEXT, false), 1);
  settings.debug = 0;
  // The new header is entry 3 and the single borrowed line goes from entry 2 to entry 4. The
  // source index therefore stops at the header, 3, and the destination index one past the last
  // entry, 5.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "fillsrc 3, filldst 5, rb 3, e+1 5\n");
}

TEST(ReadHunk, ReverseFlagSwapsTheSides) {
  open_patch_text("@@ -3,2 +3,3 @@\n ctx\n-old\n+new1\n+new2\n");
  ASSERT_EQ(read_hunk(DIFF_UNIFIED, true), 1);
  // Reversing exchanges the ranges as well as the lines: the three new lines become the old side
  // 3,5 with '+' turned into '-', and the deleted line becomes an addition.
  EXPECT_EQ(stored_hunk(), (entries{"**** 3,5 ****\n", " ctx\n", "-new1\n", "-new2\n", "=--- 3,4 ----\n", " ctx\n",
                                    "+old\n", "^"}));
}

}  // namespace
