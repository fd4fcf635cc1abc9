// Tests of merging one hunk with conflict markers: the output text, the
// report line and the conflict flag for clean changes, already-applied text,
// conflicts in both marker styles, hunks without context placed by the
// merger, the position-search trace and refused (misordered) copies.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "input_file.hpp"
#include "merge.hpp"
#include "patch.hpp"
#include "test_hunk.hpp"

namespace {

struct merge_case {
  const char* name;
  const char* input;
  line_no old_first;
  std::vector<std::string> old_side;
  std::vector<std::string> new_side;
  line_no where;  // 0: the merger searches
  int style;      // 0 "merge", 1 "diff3"
  int verbosity;
  const char* output;  // the whole patched file
  const char* report;
  bool conflict;
};

struct merge_result {
  bool merged;
  std::string output;
  std::string report;
  bool conflict;
};

class Merge : public ::testing::Test {
 protected:
  std::string path;

  void SetUp() override {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/merge_test.XXXXXX";
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);
    settings.debug = 0;
    last_frozen_line = 0;
    output_shift = 0;
    running_offset = 0;
  }
  void TearDown() override {
    release_input_file();
    unlink(path.c_str());
    settings.verbosity_level = VERBOSITY_NORMAL;
    settings.merge_style = 0;
    settings.debug = 0;
  }

  void load(const char* text) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
    settings.verbosity_level = VERBOSITY_SILENT;
    inerrno = -1;
    prepare_input_file(path.c_str(), path.c_str());
    load_input_file(path.c_str());
  }

  // Merges the hunk, then copies the rest of the input as the driver does.
  merge_result merge(const merge_case& c, line_no frozen = 0) {
    load(c.input);
    last_frozen_line = frozen;
    output_shift = 0;
    running_offset = 0;
    settings.verbosity_level = c.verbosity;
    settings.merge_style = c.style;
    test_hunk h(c.old_first, c.old_side, c.old_first, c.new_side);
    hunk.p_prefix_context = hunk.p_suffix_context = 1;

    char* buffer = nullptr;
    std::size_t size = 0;
    output_state out;
    out.output_stream = open_memstream(&buffer, &size);
    bool conflict = false;
    testing::internal::CaptureStdout();
    const bool merged = merge_hunk_with_markers(1, out, c.where, conflict);
    std::string report = testing::internal::GetCapturedStdout();
    if (merged)
      copy_input_through(out, input_line_count);
    std::fclose(out.output_stream);
    merge_result r{merged, std::string(buffer, size), report, conflict};
    std::free(buffer);
    return r;
  }
};

const merge_case cases[] = {
    {"clean change, quiet", "a\nb\nc\nd\n", 1, {" a\n", "-b\n", " c\n"}, {" a\n", "+B\n", " c\n"}, 1, 0,
     VERBOSITY_NORMAL, "a\nB\nc\nd\n", "", false},
    {"clean change, verbose", "a\nb\nc\nd\n", 1, {" a\n", "-b\n", " c\n"}, {" a\n", "+B\n", " c\n"}, 1, 0,
     VERBOSITY_VERBOSE, "a\nB\nc\nd\n", "Hunk #1 merged at 2.\n", false},
    {"clean removal reports one line", "a\nb\nc\nd\n", 1, {" a\n", "-b\n", "-c\n", " d\n"}, {" a\n", " d\n"}, 1,
     0, VERBOSITY_VERBOSE, "a\nd\n", "Hunk #1 merged at 2.\n", false},
    {"already applied", "a\nB\nc\n", 1, {" a\n", "-b\n", " c\n"}, {" a\n", "+B\n", " c\n"}, 1, 0,
     VERBOSITY_NORMAL, "a\nB\nc\n", "Hunk #1 already applied at 2.\n", false},
    {"foreign input lines between matched ones stay", "a\nnew\nb\nc\n", 1, {" a\n", " b\n", "-c\n"},
     {" a\n", " b\n", "+C\n"}, 0, 0, VERBOSITY_VERBOSE, "a\nnew\nb\nC\n", "Hunk #1 merged at 4.\n", false},
    {"conflict, merge style: common lines stand outside", "a\nb\nZ\nd\n", 1, {" a\n", "-b\n", "-c\n", " d\n"},
     {" a\n", "+b\n", "+C\n", " d\n"}, 1, 0, VERBOSITY_NORMAL,
     "a\nb\n<<<<<<<\nZ\n=======\nC\n>>>>>>>\nd\n", "Hunk #1 NOT MERGED at 3-7.\n", true},
    {"conflict, diff3 style: the whole region and the old text", "a\nb\nZ\nd\n", 1,
     {" a\n", "-b\n", "-c\n", " d\n"}, {" a\n", "+b\n", "+C\n", " d\n"}, 1, 1, VERBOSITY_NORMAL,
     "a\n<<<<<<<\nb\nZ\n|||||||\nb\nc\n=======\nb\nC\n>>>>>>>\nd\n", "Hunk #1 NOT MERGED at 2-11.\n", true},
    {"conflict, merge style: common trailing line", "a\nZ\nc\nd\n", 1, {" a\n", "-b\n", "-c\n", " d\n"},
     {" a\n", "+B\n", "+c\n", " d\n"}, 1, 0, VERBOSITY_NORMAL, "a\n<<<<<<<\nZ\n=======\nB\n>>>>>>>\nc\nd\n",
     "Hunk #1 NOT MERGED at 2-6.\n", true},
    {"conflict on a last line without newline", "a\nz", 1, {" a\n", "-y\n"}, {" a\n", "+Y\n"}, 1, 0,
     VERBOSITY_NORMAL, "a\n<<<<<<<\nz\n=======\nY\n>>>>>>>\n", "Hunk #1 NOT MERGED at 2-6.\n", true},
    {"missing context next to a change conflicts", "a\nb\nd\ne\n", 1, {" a\n", "-b\n", " c\n", " d\n"},
     {" a\n", "+B\n", " c\n", " d\n"}, 1, 0, VERBOSITY_NORMAL, "a\n<<<<<<<\nb\n=======\nB\nc\n>>>>>>>\nd\ne\n",
     "Hunk #1 NOT MERGED at 2-7.\n", true},
    {"missing context away from changes is dropped", "a\nb\nc\ne\nf\n", 1,
     {" a\n", "-b\n", " c\n", " d\n", " e\n"}, {" a\n", "+B\n", " c\n", " d\n", " e\n"}, 1, 0,
     VERBOSITY_VERBOSE, "a\nB\nc\ne\nf\n",
     "Hunk #1 merged at 2.\n", false},
    {"outcome words repeat after a different one", "1\n2\n3\n4\n5\nsix\n7\n8\n9\n", 1,
     {" 1\n", "-2\n", " 3\n", "-4\n", " 5\n", "-6\n", " 7\n", "-8\n", " 9\n"},
     {" 1\n", "+2x\n", " 3\n", "+4x\n", " 5\n", "+6x\n", " 7\n", "+8x\n", " 9\n"}, 1, 0, VERBOSITY_VERBOSE,
     "1\n2x\n3\n4x\n5\n<<<<<<<\nsix\n=======\n6x\n>>>>>>>\n7\n8x\n9\n",
     "Hunk #1 merged at 2,4, NOT MERGED at 6-10, merged at 12.\n", true},
    {"no context: an insertion merges at the stated line", "a\nb\n", 2, {}, {"+new\n"}, 0, 0, VERBOSITY_NORMAL,
     "a\nnew\nb\n", "Hunk #1 merged at 2.\n", false},
    {"no context: a change whose old line is gone", "a\nc\n", 2, {"-b\n"}, {"+B\n"}, 0, 0, VERBOSITY_NORMAL,
     "a\n<<<<<<<\n=======\nB\n>>>>>>>\nc\n", "Hunk #1 NOT MERGED at 2-5.\n", true},
    // Text already there past the end of the old side's lines, or differing
    // from the old side by more than the search's ceiling allows.
    {"added lines already at the end, merger placed", "a\nb\nc\nd\ne\nx\ny\n", 3, {" c\n", " d\n", " e\n"},
     {" c\n", " d\n", " e\n", "+x\n", "+y\n"}, 0, 0, VERBOSITY_NORMAL, "a\nb\nc\nd\ne\nx\ny\n",
     "Hunk #1 already applied at 6-7.\n", false},
    {"changed last line and an addition already there", "a\nb\nc\nd\nE\nx\n", 3, {" c\n", " d\n", "-e\n"},
     {" c\n", " d\n", "+E\n", "+x\n"}, 0, 0, VERBOSITY_NORMAL, "a\nb\nc\nd\nE\nx\n",
     "Hunk #1 already applied at 5-6.\n", false},
    {"only part of the added lines there: added in full", "c\nd\nx\n", 1, {" c\n", " d\n"},
     {" c\n", " d\n", "+x\n", "+y\n"}, 0, 0, VERBOSITY_NORMAL, "c\nd\nx\ny\nx\n", "Hunk #1 merged at 3-4.\n",
     false},
    {"three changed lines already there", "a\nB\nC\nD\ne\n", 1, {" a\n", "-b\n", "-c\n", "-d\n", " e\n"},
     {" a\n", "+B\n", "+C\n", "+D\n", " e\n"}, 0, 0, VERBOSITY_NORMAL, "a\nB\nC\nD\ne\n",
     "Hunk #1 already applied at 2-4.\n", false},
    {"no place within the ceiling: the lines at the guess conflict", "a\nX\nY\nZ\ne\n", 1,
     {" a\n", "-b\n", "-c\n", "-d\n", " e\n"}, {" a\n", "+B\n", "+C\n", "+D\n", " e\n"}, 0, 0, VERBOSITY_NORMAL,
     "a\n<<<<<<<\nX\nY\nZ\n=======\nB\nC\nD\n>>>>>>>\ne\n", "Hunk #1 NOT MERGED at 2-10.\n", true},
    {"silent still reports conflicts", "a\nz\n", 1, {" a\n", "-y\n"}, {" a\n", "+Y\n"}, 1, 0, VERBOSITY_SILENT,
     "a\n<<<<<<<\nz\n=======\nY\n>>>>>>>\n", "Hunk #1 NOT MERGED at 2-6.\n", true},
};

TEST_F(Merge, Cases) {
  for (const auto& c : cases) {
    const merge_result r = merge(c);
    EXPECT_TRUE(r.merged) << c.name;
    EXPECT_EQ(r.output, c.output) << c.name;
    EXPECT_EQ(r.report, c.report) << c.name;
    EXPECT_EQ(r.conflict, c.conflict) << c.name;
    EXPECT_EQ(last_frozen_line, input_line_count) << c.name;
  }
}

// The shift of earlier changes moves the numbers reported for later ones.
TEST_F(Merge, LaterReportsFollowTheOutputShift) {
  const merge_case c{"", "a\nb\nc\nd\ne\nf\n", 1, {" a\n", "-b\n", " c\n", " d\n", "-e\n", " f\n"},
                     {" a\n", "+B1\n", "+B2\n", "+B3\n", " c\n", " d\n", "+E\n", " f\n"}, 1, 0,
                     VERBOSITY_VERBOSE, "a\nB1\nB2\nB3\nc\nd\nE\nf\n", "", false};
  const merge_result r = merge(c);
  EXPECT_EQ(r.output, c.output);
  EXPECT_EQ(r.report, "Hunk #1 merged at 2-4,7.\n");
  EXPECT_EQ(output_shift, 2);
}

// The merger looks for a hunk that hunk location could not place; with
// debug bit 1 the search traces its limits and result on one line.
TEST_F(Merge, PositionSearchTrace) {
  settings.debug = 1;
  const merge_case c{"", "x\ny\nz\na\nb\nc\n", 1, {" a\n", "-b\n", " c\n"}, {" a\n", "+B\n", " c\n"}, 0, 0,
                     VERBOSITY_NORMAL, "", "", false};
  const merge_result r = merge(c);
  EXPECT_EQ(r.output, "x\ny\nz\na\nB\nc\n");
  EXPECT_EQ(r.report, "locating merge: min=1 max=4 where=1 matched=6 changes=3\nHunk #1 merged at 5.\n");
}

TEST_F(Merge, CopyBehindTheCopiedLinesFails) {
  const merge_case c{"", "a\nb\nc\nd\n", 1, {" a\n", "-b\n", " c\n"}, {" a\n", "+B\n", " c\n"}, 1, 0,
                     VERBOSITY_NORMAL, "", "", false};
  const merge_result r = merge(c, 3);
  EXPECT_FALSE(r.merged);
  EXPECT_EQ(r.report, "misordered hunks! output would be garbled\n");
}

// Hunk location may place leading context on lines written for the hunk
// before; a change there would rewrite them and is refused.
TEST_F(Merge, LeadingContextMayShareCopiedLines) {
  const merge_case c{"", "a\nb\nc\nd\n", 1, {" a\n", "-b\n", " c\n"}, {" a\n", "+B\n", " c\n"}, 1, 0,
                     VERBOSITY_NORMAL, "", "", false};
  merge_result r = merge(c, 1);
  EXPECT_TRUE(r.merged);
  EXPECT_EQ(r.output, "B\nc\nd\n");
  r = merge(c, 2);
  EXPECT_FALSE(r.merged);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.report, "misordered hunks! output would be garbled\n");
}

// A '-' line on the new side (kept by the context reader) is no hunk the
// walk can pair: the same fatal error as in ordinary patching.
TEST_F(Merge, MangledSidesAreFatal) {
  load("a\nb\nc\n");
  test_hunk h(1, {" a\n", "-b\n", " c\n"}, 1, {"-\n", " a\n", " c\n"});
  output_state out;
  bool conflict = false;
  EXPECT_EXIT(merge_hunk_with_markers(1, out, 0, conflict), testing::ExitedWithCode(2),
              "Out-of-sync patch, lines 11,15 -- mangled text or line numbers, maybe\\?");
}

// Debug bit 2 dumps the alignment marks with the lines they stand for.
TEST_F(Merge, AlignmentDump) {
  settings.debug = 2;
  const merge_case c{"", "a\nz\n", 1, {" a\n", "-b\n"}, {" a\n", "+B\n"}, 1, 0, VERBOSITY_NORMAL, "", "", false};
  testing::internal::CaptureStderr();
  merge(c);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n0 * 1,2\n1   |a\n2 - |b\n3 = 1,2\n4   |a\n5 + |z\n6 ^\n");
}

// A hunk store without its end sentinel is a bug elsewhere: the merger stops
// the program, with its message, instead of walking past the hunk.
TEST_F(Merge, BrokenHunkEndsTheProgram) {
  load("a\nb\n");
  test_hunk h(1, {" a\n", "-b\n"}, 1, {" a\n", "+B\n"});
  hunk.p_Char[hunk.p_end + 1] = ' ';
  output_state out;
  bool conflict = false;
  // Standard error is fully buffered in the program: the message must still
  // come out before the abort.
  static char buffer[BUFSIZ];
  EXPECT_DEATH((std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer), merge_hunk_with_markers(1, out, 1, conflict)),
               "src/merge.*Assertion `pch_char \\(firstnew \\+ 1\\) == '\\^'' failed");
}

}  // namespace
