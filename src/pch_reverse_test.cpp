// Tests of swapping the stored hunk's sides and of converting its change
// marks between the context and the unified forms.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "patch.hpp"
#include "pch_test_input.hpp"

namespace {

using entries = std::vector<std::string>;

// ASSERT_EQ returns from the enclosing function on failure, which is why this helper returns void.
// The input is opened first because opening resets the reader's line number and indent.
void parse(const std::string& text, int kind) {
  open_patch_text(text);
  patch_kind = kind;
  ASSERT_EQ(read_hunk(kind, false), 1);
}

// Runs one index past the last stored line, so the result ends with the sentinel's '^'. A blank
// line kept before the separator shows up as a newline character inside the string.
std::string kinds() {
  std::string k;
  for (line_no i = 0; i <= hunk_last_index() + 1; i++) k += pch_char(i);
  return k;
}

TEST(ReverseHunk, UnifiedHunk) {
  parse("@@ -3,2 +3,3 @@\n ctx\n-old\n+new1\n+new2\n", DIFF_UNIFIED);
  ASSERT_TRUE(reverse_hunk());
  // Each entry is the kind followed by the text, so the old header reads "*" plus "*** 3,5 ****".
  // The three lines that were new now fill 3 to 5, and the two old ones 3 to 4.
  EXPECT_EQ(stored_hunk(), (entries{"**** 3,5 ****\n", " ctx\n", "-new1\n", "-new2\n", "=--- 3,4 ----\n", " ctx\n",
                                    "+old\n", "^"}));
  EXPECT_EQ(hunk_old_lines(), 3);
  EXPECT_EQ(hunk_new_lines(), 2);
  EXPECT_EQ(hunk_old_first(), 3);
  EXPECT_EQ(hunk_new_first(), 3);
}

TEST(ReverseHunk, NormalHunkHeaders) {
  parse("5a6,7\n> a\n> b\n", DIFF_NORMAL);
  ASSERT_TRUE(reverse_hunk());
  // An empty side is written with its end one below its start. The old side of 5a6,7 has no lines
  // and would begin at 6, so as the new side its header becomes 6,5.
  EXPECT_EQ(stored_hunk(), (entries{"**** 6,7\n", "-a\n", "-b\n", "=--- 6,5\n", "^"}));
}

struct snapshot {
  entries lines;
  // Compared by address, so two snapshots are equal only if each slot holds the very same buffer,
  // not merely equal text.
  std::vector<const char*> pointers;
  line_no old_first, old_lines, new_first, new_lines, borrowed_first, borrowed_last;
  bool operator==(const snapshot&) const = default;
};

snapshot take_snapshot() {
  snapshot s{stored_hunk(), {}, hunk_old_first(), hunk_old_lines(), hunk_new_first(), hunk_new_lines(),
             hunk.borrowed_first, hunk.borrowed_last};
  // Stops before the sentinel, which has no line of its own.
  for (line_no i = 0; i <= hunk_last_index(); i++) s.pointers.push_back(hunk_line_text(i));
  return s;
}

// Every borrowed entry shares its text with an entry outside the range.
void expect_borrowed_range_aliases() {
  // A negative last index means that no side was borrowed.
  if (hunk.borrowed_last < 0) return;
  // The set orders by address, so the lookup below tests for a shared buffer rather than for equal
  // characters.
  std::set<const char*> owned;
  for (line_no i = 0; i <= hunk_last_index(); i++)
    if (i < hunk.borrowed_first || i > hunk.borrowed_last) owned.insert(hunk_line_text(i));
  for (line_no i = hunk.borrowed_first; i <= hunk.borrowed_last; i++)
    EXPECT_TRUE(owned.count(hunk_line_text(i))) << "borrowed entry " << i;
}

TEST(ReverseHunk, TwiceGivesBackTheHunk) {
  const std::string stars = "***************\n";
  struct round_trip_case {
    int kind;
    std::string patch;
  } cases[] = {
      {DIFF_NORMAL, "2,3c2\n< a\n< b\n---\n> c\n"},
      {DIFF_UNIFIED, "@@ -1,3 +1,3 @@ f\n a\n-b\n+c\n d\n"},
      {DIFF_NEW_CONTEXT, stars + "*** 1,3 ****\n  a\n! b\n  c\n--- 1,3 ----\n  a\n! B\n  c\n"},
      {DIFF_NEW_CONTEXT, stars + "*** 1,3 ****\n  a\n- b\n  c\n--- 1,2 ----\n"},           // new side borrowed
      {DIFF_NEW_CONTEXT, stars + "*** 5,6 ****\n--- 5,7 ----\n  a\n+ b\n  c\n"},           // old side borrowed
      {DIFF_CONTEXT, stars + "*** 1,2 ****\n  a\n- b\n\n--- 1,2 ----\n  a\n+ c\n"},        // blank before ---
      {DIFF_NEW_CONTEXT, stars + "*** 1,3 ****\n  a\n- b\n  c\n\n--- 1,2 ----\n"},         // both
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    parse(c.patch, c.kind);
    snapshot before = take_snapshot();
    ASSERT_TRUE(reverse_hunk());
    EXPECT_EQ(hunk_old_lines(), before.new_lines);
    EXPECT_EQ(hunk_old_first(), before.new_first);
    EXPECT_EQ(pch_char(0), '*');
    // The separator follows the old lines, one place later if a blank line was kept before it.
    // With two old lines it stands at index 3, or at 4 when index 3 holds the blank.
    EXPECT_EQ(pch_char(hunk_old_lines() + 1 + (pch_char(hunk_old_lines() + 1) == '\n')), '=');
    EXPECT_EQ(pch_char(hunk_last_index() + 1), '^');
    expect_borrowed_range_aliases();
    ASSERT_TRUE(reverse_hunk());
    // The second reversal must restore the buffers, positions and borrowed range as well as the
    // text.
    EXPECT_EQ(take_snapshot(), before);
    // Reading on frees this hunk; borrowed texts must not be freed twice.
    EXPECT_EQ(read_hunk(c.kind, false), 0);
  }
}

// The patch leaves out its new side, so "a" and "c" there are borrowed from the old side. After
// the swap they are the old lines at indexes 1 and 2, and the borrowed range has to move with
// them.
TEST(ReverseHunk, BorrowedSideFollowsItsLines) {
  parse("***************\n*** 1,3 ****\n  a\n- b\n  c\n--- 1,2 ----\n", DIFF_NEW_CONTEXT);
  ASSERT_TRUE(reverse_hunk());
  EXPECT_EQ(stored_hunk(), (entries{"**** 1,2 ****\n", " a\n", " c\n", "=--- 1,3 ----\n", " a\n", "+b\n", " c\n", "^"}));
  EXPECT_EQ(hunk.borrowed_first, 1);
  EXPECT_EQ(hunk.borrowed_last, 2);
  expect_borrowed_range_aliases();
  EXPECT_EQ(read_hunk(DIFF_NEW_CONTEXT, false), 0);
}

// The blank entry has a newline as its kind and another as its text. It belongs to neither side,
// so it keeps its place ahead of the separator while the lines around it change sides.
TEST(ReverseHunk, BlankLineStaysBeforeTheSeparator) {
  parse("***************\n*** 1,3 ****\n  a\n- b\n  c\n\n--- 1,2 ----\n", DIFF_NEW_CONTEXT);
  ASSERT_TRUE(reverse_hunk());
  EXPECT_EQ(stored_hunk(),
            (entries{"**** 1,2 ****\n", " a\n", " c\n", "\n\n", "=--- 1,3 ----\n", " a\n", "+b\n", " c\n", "^"}));
  EXPECT_EQ(hunk.borrowed_first, 1);
  EXPECT_EQ(hunk.borrowed_last, 2);
  ASSERT_TRUE(reverse_hunk());
  // Back in the first layout the blank is at 4 and the separator at 5, so the borrowed new lines
  // are at 6 and 7.
  EXPECT_EQ(hunk.borrowed_first, 6);
  EXPECT_EQ(hunk.borrowed_last, 7);
  expect_borrowed_range_aliases();
}

// A run of deletions becomes '!' only where insertions stand at the same point between context
// lines, and then both runs change, even if their lengths differ: two old lines against one new
// line give "!!" and "!".
TEST(NormalizeHunkKinds, ToContextForm) {
  struct normalize_case {
    std::string patch;
    std::string expected;
  } cases[] = {
      {"@@ -1,3 +1,2 @@\n a\n-b\n-c\n+d\n", "* !!= !^"},
      {"@@ -1 +1,2 @@\n a\n+b\n", "* = +^"},               // an insertion stays
      {"@@ -1,2 +1 @@\n a\n-b\n", "* -= ^"},               // so does a deletion
      {"@@ -1,2 +1,2 @@\n-a\n b\n+c\n", "*- = +^"},       // nothing faces these
      {"@@ -1,3 +1,2 @@\n-a\n b\n-c\n+C\n", "*- != !^"},
      {"@@ -1,2 +1,3 @@\n+x\n a\n-b\n+y\n", "* !=+ !^"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    parse(c.patch, DIFF_UNIFIED);
    normalize_hunk_kinds(DIFF_NEW_CONTEXT);
    EXPECT_EQ(kinds(), c.expected);
  }
}

TEST(NormalizeHunkKinds, ToUnifiedForm) {
  parse("***************\n*** 1,3 ****\n  a\n! b\n- c\n--- 1,2 ----\n  a\n! B\n", DIFF_NEW_CONTEXT);
  normalize_hunk_kinds(DIFF_UNIFIED);
  // The '!' lines split by side, to '-' among the old lines and '+' among the new.
  EXPECT_EQ(kinds(), "* --= +^");
  // The blank line kept before the separator is not part of the new side.
  parse("***************\n*** 1,2 ****\n  a\n! b\n\n--- 1,2 ----\n  a\n! c\n", DIFF_CONTEXT);
  normalize_hunk_kinds(DIFF_UNIFIED);
  EXPECT_EQ(kinds(), "* -\n= +^");
  // Works on the hunk already converted, without reading it again: '-' and '+' still face each
  // other across the blank and turn back into '!'.
  normalize_hunk_kinds(DIFF_CONTEXT);
  EXPECT_EQ(kinds(), "* !\n= !^");
}

}  // namespace
