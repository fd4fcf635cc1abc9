// Tests of hunk location: the outward search and its limits, the anchored
// cases at the start and end of the file, fuzz, the -l comparison and the
// debug trace. Each search runs on input loaded by Plan A and by Plan B.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "alloc_errors_numbers.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "test_hunk.hpp"

namespace {

struct LocateTest : testing::TestWithParam<bool> {
  std::string dir;

  void SetUp() override {
    char pattern[] = "/tmp/patch_locate_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    setenv("TMPDIR", dir.c_str(), 1);  // for the fresh names of later creations
    settings = {};
    settings.verbosity_level = VERBOSITY_SILENT;
    settings.debug = GetParam() ? 16 : 0;  // true: Plan B
    running_offset = 0;
    last_frozen_line = 0;
  }
  void TearDown() override {
    release_input_file();
    unsetenv("TMPDIR");
    std::system(("rm -rf '" + dir + "'").c_str());
  }

  void load(const std::vector<std::string>& lines) {
    std::string path = dir + "/file";
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines) out << l;
    out.close();
    inerrno = -1;
    input_vc_state = -1;
    prepare_input_file(path.c_str(), path.c_str());
    load_input_file(path.c_str());
    ASSERT_EQ(plan_a_active, !GetParam());
  }
};

// "l1\n" ... "lN\n", with some lines replaced.
std::vector<std::string> numbered(int count, std::vector<std::pair<int, std::string>> changes = {}) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; i++) lines.push_back("l" + std::to_string(i) + "\n");
  for (auto& [n, text] : changes) lines[n - 1] = text;
  return lines;
}

void set_context(line_no prefix, line_no suffix) {
  hunk.p_prefix_context = prefix;
  hunk.p_suffix_context = suffix;
}

TEST_P(LocateTest, PureInsertionIsPlacedWithoutLooking) {
  test_hunk h(7, {}, 7, {"+new\n"});
  set_context(0, 0);
  for (line_no fuzz = 0; fuzz <= 2; fuzz++) {
    running_offset = 3;
    EXPECT_EQ(find_hunk_position(fuzz), 10);
    EXPECT_EQ(running_offset, 3);
  }
}

TEST_P(LocateTest, OutwardSearch) {
  // The hunk's text A B C, expected at line 10.
  const std::vector<std::string> old_side = {" A\n", "-B\n", " C\n"};
  struct search_case {
    const char* what;
    std::vector<std::pair<int, std::string>> placed;  // where A B C are in the file
    line_no found;
  };
  const search_case cases[] = {
      {"where stated", {{10, "A\n"}, {11, "B\n"}, {12, "C\n"}}, 10},
      {"5 later", {{15, "A\n"}, {16, "B\n"}, {17, "C\n"}}, 15},
      {"5 earlier", {{5, "A\n"}, {6, "B\n"}, {7, "C\n"}}, 5},
      {"both: the later wins", {{5, "A\n"}, {6, "B\n"}, {7, "C\n"}, {15, "A\n"}, {16, "B\n"}, {17, "C\n"}}, 15},
      {"4 earlier beats 5 later", {{6, "A\n"}, {7, "B\n"}, {8, "C\n"}, {15, "A\n"}, {16, "B\n"}, {17, "C\n"}}, 6},
      {"at the very start", {{1, "A\n"}, {2, "B\n"}, {3, "C\n"}}, 1},
      {"at the very end", {{38, "A\n"}, {39, "B\n"}, {40, "C\n"}}, 38},
      {"nowhere", {{5, "A\n"}, {6, "X\n"}, {7, "C\n"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(numbered(40, c.placed));
    test_hunk h(8, old_side, 8, {" A\n", " C\n"});
    set_context(1, 1);
    running_offset = 2;
    EXPECT_EQ(find_hunk_position(0), c.found);
    EXPECT_EQ(running_offset, c.found ? c.found - 8 : 2);
    release_input_file();
  }
}

TEST_P(LocateTest, GuessFarOutsideTheFileIsNotWalkedTo) {
  // Stated line numbers and offsets anywhere in the 64-bit range: the search
  // goes straight to the file's lines and no sum overflows (the sanitized
  // build aborts on one), so each call returns at once.
  load(numbered(20, {{5, "A\n"}, {6, "B\n"}, {7, "C\n"}}));
  struct guess_case {
    line_no first, offset, found;
  } cases[] = {
      {INT64_MAX, 0, 5},                 // far after the end
      {INT64_MAX, 40, 5},                // the guess itself would overflow
      {4, 2 - INT64_MAX, 5},             // far before line 1, after a huge offset
      {0, 1 - INT64_MAX, 5},
      {INT64_MAX, 0, 0},                 // as above, but the text is not there
      {4, 2 - INT64_MAX, 0},
  };
  for (const guess_case& c : cases) {
    test_hunk h(c.first, {" A\n", c.found ? "-B\n" : "-Q\n", " C\n"}, c.first, {" A\n", " C\n"});
    set_context(1, 1);
    running_offset = c.offset;
    for (line_no fuzz = 0; fuzz <= 1; fuzz++) {
      EXPECT_EQ(find_hunk_position(fuzz), c.found) << c.first << " " << c.offset;
      EXPECT_EQ(running_offset, c.found ? c.found - c.first : c.offset);
      running_offset = c.offset;
    }
  }
}

TEST_P(LocateTest, BackwardSearchStopsAtFrozenLines) {
  load(numbered(40, {{5, "A\n"}, {6, "B\n"}, {7, "C\n"}}));
  test_hunk h(10, {" A\n", "-B\n", " C\n"}, 10, {" A\n", " C\n"});
  set_context(1, 1);
  // Line 5 is written already, but it is leading context: it may still be shared.
  last_frozen_line = 5;
  EXPECT_EQ(find_hunk_position(0), 5);
  EXPECT_EQ(running_offset, -5);
  running_offset = 0;
  last_frozen_line = 6;
  EXPECT_EQ(find_hunk_position(0), 0);
  EXPECT_EQ(find_hunk_position(1), 0);
  EXPECT_EQ(running_offset, 0);
}

TEST_P(LocateTest, ShortLeadingContextAnchorsToTheStart) {
  // A unified hunk changing line 1: no leading, three trailing context lines.
  test_hunk h(1, {"-l1\n", " l2\n", " l3\n", " l4\n"}, 1, {"+new\n", " l2\n", " l3\n", " l4\n"});
  set_context(0, 3);
  load(numbered(20));
  running_offset = 4;
  EXPECT_EQ(find_hunk_position(0), 1);
  EXPECT_EQ(running_offset, 0);
  // Lines already written beyond the leading context: no place left.
  last_frozen_line = 1;
  EXPECT_EQ(find_hunk_position(0), 0);
  last_frozen_line = 0;
  release_input_file();

  // The same text further down does not count while the hunk is anchored.
  load(numbered(20, {{1, "x\n"}, {2, "y\n"}, {5, "l1\n"}, {6, "l2\n"}, {7, "l3\n"}, {8, "l4\n"}}));
  EXPECT_EQ(find_hunk_position(0), 0);
  EXPECT_EQ(find_hunk_position(1), 0);
  EXPECT_EQ(find_hunk_position(2), 0);
  // A fully fuzzed hunk is searched freely.
  EXPECT_EQ(find_hunk_position(3), 5);
}

TEST_P(LocateTest, ShortLeadingContextAwayFromTheStartIsSearched) {
  test_hunk h(3, {"-l3\n", " l4\n", " l5\n", " l6\n"}, 3, {" l4\n", " l5\n", " l6\n"});
  set_context(0, 3);
  load(numbered(20));
  running_offset = -1;
  EXPECT_EQ(find_hunk_position(0), 3);
  EXPECT_EQ(running_offset, 0);
}

TEST_P(LocateTest, FuzzIgnoresOuterContextOnBothSides) {
  // Three context lines on each side; the outermost ones differ in the file.
  test_hunk h(5, {" c1\n", " c2\n", " c3\n", "-x\n", " c4\n", " c5\n", " c6\n"}, 5,
              {" c1\n", " c2\n", " c3\n", " c4\n", " c5\n", " c6\n"});
  set_context(3, 3);
  load(numbered(20, {{7, "C1\n"}, {8, "c2\n"}, {9, "c3\n"}, {10, "x\n"}, {11, "c4\n"}, {12, "c5\n"}, {13, "C6\n"}}));
  EXPECT_EQ(find_hunk_position(0), 0);
  EXPECT_EQ(running_offset, 0);
  EXPECT_EQ(find_hunk_position(1), 7);
  EXPECT_EQ(running_offset, 2);
}

TEST_P(LocateTest, ShortTrailingContextAnchorsToTheEndUntilFuzzTwo) {
  // Three leading and one trailing context line.
  test_hunk h(5, {" a\n", " b\n", " c\n", "-x\n", " d\n"}, 5, {" a\n", " b\n", " c\n", " d\n"});
  set_context(3, 1);

  load(numbered(20, {{16, "a\n"}, {17, "b\n"}, {18, "c\n"}, {19, "x\n"}, {20, "d\n"}}));
  EXPECT_EQ(find_hunk_position(0), 16);
  EXPECT_EQ(running_offset, 11);
  running_offset = 0;
  release_input_file();

  // In the middle, with its first two lines changed: only fuzz 2 finds it.
  load(numbered(20, {{8, "A\n"}, {9, "B\n"}, {10, "c\n"}, {11, "x\n"}, {12, "d\n"}}));
  EXPECT_EQ(find_hunk_position(0), 0);
  EXPECT_EQ(find_hunk_position(1), 0);
  EXPECT_EQ(find_hunk_position(2), 8);
  EXPECT_EQ(running_offset, 3);
}

TEST_P(LocateTest, MissingNewlineMustMatchExactly) {
  test_hunk h(2, {" l2\n", "-last"}, 2, {" l2\n"});
  set_context(1, 0);
  load({"l1\n", "l2\n", "last\n"});
  EXPECT_EQ(find_hunk_position(0), 0);
  release_input_file();
  load({"l1\n", "l2\n", "last"});
  EXPECT_EQ(find_hunk_position(0), 2);
}

TEST_P(LocateTest, IgnoreWhitespaceUsesSimilarLines) {
  test_hunk h(1, {" int x;\n", "-  return  x;\n"}, 1, {" int x;\n"});
  set_context(1, 0);
  load({"int\tx;  \n", "\treturn x;"});
  EXPECT_EQ(find_hunk_position(0), 0);
  settings.ignore_whitespace = true;
  EXPECT_EQ(find_hunk_position(0), 1);
}

TEST_P(LocateTest, DebugTraceOfTheOutwardSearch) {
  settings.debug |= 1;
  load(numbered(20));
  test_hunk h(5, {" l5\n", "-l6\n", " l7\n"}, 5, {" l5\n", " l7\n"});
  set_context(1, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(find_hunk_position(0), 5);
  hunk.p_old_first = 3;
  EXPECT_EQ(find_hunk_position(0), 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Offset changing from 0 to 0\nOffset changing from 0 to 2\n");
}

INSTANTIATE_TEST_SUITE_P(Plans, LocateTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "PlanB" : "PlanA"; });

TEST(LinesSimilar, BlankRunsMatchBlankRuns) {
  struct similar_case {
    const char* a;
    const char* b;
    bool similar;
  };
  const similar_case cases[] = {
      {"one  two\n", "one two", true},
      {"one  two\n", "one\ttwo  ", true},
      {"one \t two", "one two\n", true},
      {"one two  \n", "one two", true},
      {"one two", "one two \t\n", true},
      {"", " \t\n", true},
      {"\n", "", true},
      {"onetwo", "one two", false},
      {"one two", "onetwo", false},
      {" one", "one", false},
      {"one", " one", false},
      {"one\r\n", "one\n", false},
      {"one", "one two", false},
      {"one two", "one", false},
      {"one two", "one twx", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lines_similar(c.a, std::strlen(c.a), c.b, std::strlen(c.b)), c.similar)
        << '"' << c.a << "\" vs \"" << c.b << '"';
}

}  // namespace
