// Tests of the reject writers: the exact texts of unified and context
// rejects (both marker styles), insertion-only hunks, one-line ranges, lines
// lacking their newline, and the unified range notation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "patch.hpp"
#include "test_hunk.hpp"

namespace {

struct reject_fixture : ::testing::Test {
  char* buffer = nullptr;
  std::size_t size = 0;

  void SetUp() override {
    reject_stream = open_memstream(&buffer, &size);
    // Not the file's first reject, so no header: the header lines need a
    // parsed patch and are covered end to end.
    failed_count = 1;
    output_shift = 0;
    reverse = false;
    settings.reject_format = 0;
    patch_kind = DIFF_UNIFIED;
  }
  void TearDown() override {
    std::fclose(reject_stream);
    reject_stream = nullptr;
    std::free(buffer);
    settings.reject_format = 0;
  }
  std::string written() {
    std::fflush(reject_stream);
    return std::string(buffer, size);
  }
};

// The unified hunk of 3 old and 4 new lines at line 12.
test_hunk* make_unified_hunk() {
  return new test_hunk(12, {" a\n", "-b\n", " c\n"}, 12, {" a\n", "+B\n", "+B2\n", " c\n"}, " int f()");
}

TEST_F(reject_fixture, UnifiedHunkAsUnified) {
  std::unique_ptr<test_hunk> h(make_unified_hunk());
  write_reject_hunk();
  EXPECT_EQ(written(), "@@ -12,3 +12,4 @@\n a\n-b\n+B\n+B2\n c\n");
}

TEST_F(reject_fixture, UnifiedHunkAsNewStyleContext) {
  settings.reject_format = DIFF_NEW_CONTEXT;
  std::unique_ptr<test_hunk> h(make_unified_hunk());
  write_reject_hunk();
  EXPECT_EQ(written(),
            "*************** int f()\n"
            "*** 12,14 ****\n  a\n! b\n  c\n"
            "--- 12,15 ----\n  a\n! B\n! B2\n  c\n");
}

TEST_F(reject_fixture, OldStyleContextMarkers) {
  for (int kind : {DIFF_CONTEXT, DIFF_NORMAL}) {
    TearDown();
    SetUp();
    patch_kind = kind;
    test_hunk h(3, {"!x\n", "!y\n"}, 3, {"!z\n"});
    write_reject_hunk();
    EXPECT_EQ(written(), "***************\n*** 3,4\n! x\n! y\n--- 3 -----\n! z\n") << kind;
  }
}

TEST_F(reject_fixture, ContextHunkAsUnified) {
  patch_kind = DIFF_NEW_CONTEXT;
  settings.reject_format = DIFF_UNIFIED;
  test_hunk h(7, {" a\n", "!b\n", " c\n", "-gone\n"}, 7, {" a\n", "!B\n", " c\n"});
  write_reject_hunk();
  EXPECT_EQ(written(), "@@ -7,4 +7,3 @@\n a\n-b\n+B\n c\n-gone\n");
}

// Two lines added after line 11: the old side starts at 12 and is empty.
TEST_F(reject_fixture, InsertionOnlyHunk) {
  {
    test_hunk h(12, {}, 12, {"+n1\n", "+n2\n"});
    write_reject_hunk();
    EXPECT_EQ(written(), "@@ -11,0 +12,2 @@\n+n1\n+n2\n");
  }
  TearDown();
  SetUp();
  settings.reject_format = DIFF_NEW_CONTEXT;
  test_hunk h(12, {}, 12, {"+n1\n", "+n2\n"});
  write_reject_hunk();
  EXPECT_EQ(written(), "***************\n*** 0 ****\n--- 12,13 ----\n+ n1\n+ n2\n");
}

TEST_F(reject_fixture, OneLineRangesAndOutputShift) {
  output_shift = 2;
  {
    test_hunk h(5, {"-x\n"}, 5, {"+y\n"});
    write_reject_hunk();
    EXPECT_EQ(written(), "@@ -7 +7 @@\n-x\n+y\n");
  }
  TearDown();
  SetUp();
  output_shift = 2;
  settings.reject_format = DIFF_NEW_CONTEXT;
  test_hunk h(5, {"-x\n"}, 5, {"+y\n"});
  write_reject_hunk();
  EXPECT_EQ(written(), "***************\n*** 7 ****\n! x\n--- 7 ----\n! y\n");
}

// A line without its newline keeps the lines after it apart and the reject
// applicable.
TEST_F(reject_fixture, MissingNewlineGetsMarker) {
  {
    test_hunk h(1, {"-x"}, 1, {"+y"});
    write_reject_hunk();
    EXPECT_EQ(written(),
              "@@ -1 +1 @@\n-x\n\\ No newline at end of file\n+y\n\\ No newline at end of file\n");
  }
  TearDown();
  SetUp();
  patch_kind = DIFF_NEW_CONTEXT;
  test_hunk h(1, {"!x"}, 1, {"!y\n"});
  write_reject_hunk();
  EXPECT_EQ(written(), "***************\n*** 1 ****\n! x\n\\ No newline at end of file\n--- 1 ----\n! y\n");
}

TEST_F(reject_fixture, UnknownKindIsFatal) {
  patch_kind = DIFF_CONTEXT;
  test_hunk h(1, {"?x\n"}, 1, {" x\n"});
  EXPECT_EXIT(write_reject_hunk(), testing::ExitedWithCode(2), "fatal internal error in abort_hunk_context");
}

TEST(UnifiedRange, Notation) {
  struct {
    line_no first, count;
    const char* text;
  } cases[] = {{5, 0, "4,0"}, {1, 0, "0,0"}, {5, 1, "5"}, {5, 3, "5,3"}};
  for (const auto& c : cases) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    print_unified_range(stream, c.first, c.count);
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, size), c.text);
    std::free(buffer);
  }
}

}  // namespace
