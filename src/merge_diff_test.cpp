// Tests of the merger's line comparison: marks written by diff_sequences for
// hunks filled into the hunk store by hand against an input file loaded from
// a temporary file, the -l comparison, and the scoring of merge positions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "input_file.hpp"
#include "merge.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "test_hunk.hpp"

namespace {

// A hunk whose old side is the given lines (all context), stored as the
// patch reader lays it out.
std::vector<std::string> as_context(const std::vector<std::string>& lines) {
  std::vector<std::string> marked;
  for (const auto& line : lines) marked.push_back(" " + line);
  return marked;
}

struct old_side_hunk : test_hunk {
  explicit old_side_hunk(const std::vector<std::string>& old_lines) : test_hunk(1, as_context(old_lines), 1, {}) {}
};

class MergeDiff : public ::testing::Test {
 protected:
  std::string path;

  void SetUp() override {
    settings.verbosity_level = VERBOSITY_SILENT;
    settings.ignore_whitespace = false;
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/merge_diff_test.XXXXXX";
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);
  }
  void TearDown() override {
    release_input_file();
    unlink(path.c_str());
    settings.ignore_whitespace = false;
  }

  void load(const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    inerrno = -1;
    prepare_input_file(path.c_str(), path.c_str());
    load_input_file(path.c_str());
  }

  // Compares old lines (one per character of `old_chars`) with the input
  // (one line per character of `input_chars`) and returns the marks as
  // strings: '-'/'.' per old line, '+'/'.' per input line.
  std::pair<std::string, std::string> compare(const std::string& old_chars, const std::string& input_chars) {
    std::vector<std::string> old_lines;
    for (char c : old_chars) old_lines.push_back(std::string(1, c) + "\n");
    std::string text;
    for (char c : input_chars) text += std::string(1, c) + "\n";
    load(text);
    old_side_hunk h(old_lines);
    return run(static_cast<line_no>(old_chars.size()), 1, static_cast<line_no>(input_chars.size()));
  }

  std::pair<std::string, std::string> run(line_no n_old, line_no first, line_no count) {
    std::string old_marks(static_cast<std::size_t>(n_old + 1), '.');
    std::string input_marks(static_cast<std::size_t>(count), '.');
    diff_sequences(1, n_old + 1, first, first + count, old_marks.data(), input_marks.data(), first);
    return {old_marks.substr(1), input_marks};
  }
};

using marks = std::pair<std::string, std::string>;

TEST_F(MergeDiff, ScriptsForSmallLineSets) {
  struct row {
    const char* old_side;
    const char* input;
    marks expected;
  };
  const row rows[] = {
      {"abcde", "abcde", {".....", "....."}},   // identical: no marks at all
      {"", "abc", {"", "+++"}},                 // empty old side
      {"abc", "", {"---", ""}},                 // empty input window
      {"abxde", "abyde", {"..-..", "..+.."}},   // one differing line in the middle
      {"abcd", "abd", {"..-.", "..."}},         // a line the input lacks
      {"abd", "abcd", {"...", "..+."}},         // a line the hunk does not know
      {"ab", "ba", {"-.", ".+"}},               // two minimal scripts: the sweep order picks this one
  };
  for (const auto& r : rows)
    EXPECT_EQ(compare(r.old_side, r.input), r.expected) << r.old_side << " / " << r.input;
}

// Random sequences over a small alphabet: the unmarked lines of both sides
// must pair up in order, and the script must be as short as the longest
// common subsequence allows.
TEST_F(MergeDiff, ScriptsAreConsistentAndMinimal) {
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    std::string a, b;
    const int na = static_cast<int>(random() % 12), nb = static_cast<int>(random() % 12);
    for (int i = 0; i < na; ++i) a += static_cast<char>('a' + random() % 3);
    for (int i = 0; i < nb; ++i) b += static_cast<char>('a' + random() % 3);

    const auto [old_marks, input_marks] = compare(a, b);
    std::string kept_a, kept_b;
    for (int i = 0; i < na; ++i)
      if (old_marks[i] == '.') kept_a += a[i];
    for (int i = 0; i < nb; ++i)
      if (input_marks[i] == '.') kept_b += b[i];
    EXPECT_EQ(kept_a, kept_b) << a << " / " << b;

    std::vector<std::vector<int>> lcs(na + 1, std::vector<int>(nb + 1, 0));
    for (int i = na - 1; i >= 0; --i)
      for (int j = nb - 1; j >= 0; --j)
        lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    EXPECT_EQ(static_cast<int>(kept_a.size()), lcs[0][0]) << a << " / " << b;
  }
}

TEST_F(MergeDiff, IgnoreWhitespaceMatchesLinesDifferingInBlanks) {
  load("int  x;\ncall (a,\tb);\nend  \n");
  old_side_hunk h({"int x;\n", "call (a, b);\n", "gone\n", "end\n"});
  EXPECT_EQ(run(4, 1, 3), (marks{"----", "+++"}));
  settings.ignore_whitespace = true;
  EXPECT_EQ(run(4, 1, 3), (marks{"..-.", "..."}));
}

TEST_F(MergeDiff, LinesBeyondTheInputNeverMatch) {
  load("a\n");
  old_side_hunk h({"a\n", ""});  // an empty stored line against a missing one
  EXPECT_EQ(run(2, 1, 2), (marks{".-", ".+"}));
}

// The sweep vectors follow the size of the compared window, so a hunk that
// sits far down a (here: imaginary) huge file costs no more than anywhere else.
TEST_F(MergeDiff, WindowFarDownTheInputNeedsLittleMemory) {
  load("a\nb\n");
  old_side_hunk h({"a\n", "b\n"});
  EXPECT_EQ(run(2, 1'000'000'000'000'000, 2), (marks{"--", "++"}));
}

TEST_F(MergeDiff, BoundedEditCountScoresCandidatePositions) {
  load("a\nX\nc\nd\n");
  old_side_hunk h({"a\n", "b\n", "c\n"});
  struct row {
    line_no yoff, min, max;
    line_no cost, reach;
  };
  const row rows[] = {
      {1, 0, 4, 2, 4},   // b replaced by X: two edits, the match ends before d
      {1, 0, 1, 2, -1},  // over the ceiling
      {1, 5, 4, 5, -1},  // cannot span 5 lines from line 1
      {2, 0, 4, 3, 4},   // one line later: skip X on the input side and b, a on the hunk side
  };
  for (const auto& r : rows) {
    const edit_bound b = bounded_edit_count(1, 4, r.yoff, input_line_count + 1, r.min, r.max);
    EXPECT_EQ(b.cost, r.cost) << r.yoff << " " << r.min << " " << r.max;
    EXPECT_EQ(b.reach, r.reach) << r.yoff << " " << r.min << " " << r.max;
  }
  load("x\na\nb\nc\ny\n");
  const edit_bound exact = bounded_edit_count(1, 4, 2, input_line_count + 1, 0, 4);
  EXPECT_EQ(exact.cost, 0);
  EXPECT_EQ(exact.reach, 5);
}

// Boxes too large for the exact search: lines found once on each side split
// them, so a few changes in thousands of distinct lines get exactly their
// marks; a large box of repeated lines only gets a bounded search, whose
// script must still pair the unmarked lines up in order.
class MergeDiffLarge : public MergeDiff {
 protected:
  std::pair<std::string, std::string> compare_lines(const std::vector<std::string>& old_lines,
                                                    const std::vector<std::string>& input_lines) {
    std::string text;
    for (const auto& line : input_lines) text += line;
    load(text);
    old_side_hunk h(old_lines);
    auto result = run(static_cast<line_no>(old_lines.size()), 1, static_cast<line_no>(input_lines.size()));
    std::vector<std::string> kept_old, kept_input;
    for (std::size_t i = 0; i < old_lines.size(); ++i)
      if (result.first[i] == '.') kept_old.push_back(old_lines[i]);
    for (std::size_t i = 0; i < input_lines.size(); ++i)
      if (result.second[i] == '.') kept_input.push_back(input_lines[i]);
    EXPECT_EQ(kept_old, kept_input);
    return result;
  }
};

TEST_F(MergeDiffLarge, DistinctLinesGetExactlyTheirChanges) {
  std::vector<std::string> old_lines, input_lines;
  for (int i = 0; i < 5000; ++i) old_lines.push_back(i % 4 ? "line " + std::to_string(i) + "\n" : "\n");
  input_lines = old_lines;
  input_lines[2501] = "changed\n";
  input_lines.insert(input_lines.begin() + 4001, 10, "}\n");
  const auto [old_marks, input_marks] = compare_lines(old_lines, input_lines);
  EXPECT_EQ(std::count(old_marks.begin(), old_marks.end(), '-'), 1);
  EXPECT_EQ(old_marks[2501], '-');
  EXPECT_EQ(std::count(input_marks.begin(), input_marks.end(), '+'), 11);
  EXPECT_EQ(input_marks[2501], '+');
}

TEST_F(MergeDiffLarge, RepeatedLinesGetAConsistentScript) {
  std::mt19937 random(24);
  std::vector<std::string> old_lines, input_lines;
  for (int i = 0; i < 6000; ++i) old_lines.push_back(std::string(1, static_cast<char>('a' + random() % 4)) + "\n");
  for (int i = 0; i < 6000; ++i) input_lines.push_back(std::string(1, static_cast<char>('a' + random() % 4)) + "\n");
  compare_lines(old_lines, input_lines);
}

TEST_F(MergeDiffLarge, AnchoredOffsetFollowsTheUniqueLines) {
  std::vector<std::string> old_lines;
  std::string text;
  for (int i = 0; i < 700; ++i) text += "before " + std::to_string(i) + "\n";
  for (int i = 0; i < 2000; ++i) {
    old_lines.push_back(i % 3 ? "line " + std::to_string(i) + "\n" : "\n");
    text += i == 1000 ? "changed\n" : old_lines.back();
  }
  load(text);
  old_side_hunk h(old_lines);
  line_no offset = 0;
  ASSERT_TRUE(anchored_offset(1, 2001, 1, input_line_count + 1, offset));
  EXPECT_EQ(offset, 700);
  load("nothing\nin common\n");
  EXPECT_FALSE(anchored_offset(1, 2001, 1, input_line_count + 1, offset));
}

}  // namespace
