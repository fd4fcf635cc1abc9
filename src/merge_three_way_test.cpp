// The three-way line merge: a table of small merges with their exact
// results, the properties a user relies on when resolving conflicts, and
// clean merges of generated edits compared with what git merge-file makes.
#include "merge_three_way.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// The same three names go to git merge-file through -L, so the marker lines of both merges can be
// compared byte for byte.
const merge_labels labels{"ours", "base", "theirs"};

std::string numbered(std::initializer_list<const char*> words) {
  std::string out;
  for (const char* w : words) out += std::string(w) + "\n";
  return out;
}

// Each row is merged once, and both the whole output text and the conflict count must match
// exactly. In the common ends row both sides insert P and Q around differing middles, so only X
// and Y end up between the markers.
TEST(MergeThreeWay, SmallMerges) {
  struct row {
    const char* name;
    std::string ours, base, theirs;
    bool diff3;
    std::string expected;
    int conflicts;
  } rows[] = {
      {"both sides change apart", "A\nb\nc\nd\ne\n", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n", false, "A\nb\nc\nd\nE\n", 0},
      {"same change taken once", "a\nX\nc\n", "a\nb\nc\n", "a\nX\nc\n", false, "a\nX\nc\n", 0},
      {"conflict", "a\nX\nc\n", "a\nb\nc\n", "a\nY\nc\n", false, "a\n<<<<<<< ours\nX\n=======\nY\n>>>>>>> theirs\nc\n", 1},
      {"diff3 conflict shows the base", "a\nX\nc\n", "a\nb\nc\n", "a\nY\nc\n", true,
       "a\n<<<<<<< ours\nX\n||||||| base\nb\n=======\nY\n>>>>>>> theirs\nc\n", 1},
      {"common ends stand outside the block", "a\nP\nX\nQ\nc\n", "a\nb\nc\n", "a\nP\nY\nQ\nc\n", false,
       "a\nP\n<<<<<<< ours\nX\n=======\nY\n>>>>>>> theirs\nQ\nc\n", 1},
      {"deletion against a change", "a\nc\n", "a\nb\nc\n", "a\nB\nc\n", false,
       "a\n<<<<<<< ours\n=======\nB\n>>>>>>> theirs\nc\n", 1},
      {"adjacent changes conflict", "a\nB\nc\nd\n", "a\nb\nc\nd\n", "a\nb\nC\nd\n", false,
       "a\n<<<<<<< ours\nB\nc\n=======\nb\nC\n>>>>>>> theirs\nd\n", 1},
      {"insertions at both ends", "top\na\nb\n", "a\nb\n", "a\nb\nend\n", false, "top\na\nb\nend\n", 0},
      {"a last line without newline is ended before more", "a\nb", "a\nb", "a\nb\nc\n", false, "a\nb\nc\n", 0},
      {"empty base", "x\n", "", "y\n", false, "<<<<<<< ours\nx\n=======\ny\n>>>>>>> theirs\n", 1},
      {"everything removed by theirs", "a\nb\n", "a\nb\n", "", false, "", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    three_way_result m = merge_three_way(r.ours, r.base, r.theirs, r.diff3, r.diff3 ? labels : labels);
    EXPECT_EQ(m.text, r.expected);
    EXPECT_EQ(m.conflicts, r.conflicts);
  }
}

TEST(MergeThreeWay, ConflictBlocksAreWhereTheChunksSay) {
  const std::string base = numbered({"1", "2", "3", "4", "5", "6", "7"});
  const std::string ours = numbered({"1", "two", "3", "4", "5", "six", "7"});
  const std::string theirs = numbered({"1", "TWO", "3", "4", "5", "6", "7", "8"});
  three_way_result m = merge_three_way(ours, base, theirs, false, labels);
  ASSERT_EQ(m.conflicts, 1);
  // These are views into m.text, so m has to outlive them.
  const std::vector<std::string_view> out = split_lines(m.text);
  int seen = 0;
  for (const merge_chunk& c : m.chunks) {
    if (c.kind != chunk_kind::conflict) continue;
    ++seen;
    // Base positions count from 0 with an exclusive end, so the second line is the range [1, 2).
    EXPECT_EQ(c.base_begin, 1u);
    EXPECT_EQ(c.base_end, 2u);
    EXPECT_EQ(out[c.out_first - 1], "<<<<<<< ours\n");
    EXPECT_EQ(out[c.out_first + c.out_count - 2], ">>>>>>> theirs\n");
  }
  // Without this count the loop would pass even if no chunk were marked as a conflict.
  EXPECT_EQ(seen, 1);
}

// Takes one side of every conflict block of a merge without diff3.
std::string take_side(const std::string& merged, bool first) {
  std::string out;
  int where = 0;  // 0 outside, 1 first side, 2 second side
  for (std::string_view line : split_lines(merged)) {
    // Markers are known by their first seven characters alone, and a separator or end marker
    // counts only in the state that expects it. Text lines must not begin like a marker; the
    // generated ones start with "line", "changed" or "added".
    if (line.substr(0, 7) == "<<<<<<<") where = 1;
    else if (line.substr(0, 7) == "=======" && where == 1) where = 2;
    else if (line.substr(0, 7) == ">>>>>>>" && where == 2) where = 0;
    else if (where == 0 || (where == 1) == first) out.append(line);
  }
  return out;
}

// Edits apply one after another to the same copy, so a later one may hit a line an earlier one
// added or changed. With edits at 0 the lines are just joined and nothing is drawn from rng.
std::string random_edit(const std::vector<std::string>& lines, std::mt19937& rng, int edits) {
  std::vector<std::string> v = lines;
  // The emptiness test keeps the modulo below from dividing by zero once every line has been
  // erased.
  for (int e = 0; e < edits && !v.empty(); ++e) {
    std::size_t at = rng() % v.size();
    switch (rng() % 3) {
      case 0: v[at] = "changed " + std::to_string(rng() % 1000); break;
      case 1: v.erase(v.begin() + static_cast<long>(at)); break;
      default: v.insert(v.begin() + static_cast<long>(at), "added " + std::to_string(rng() % 1000));
    }
  }
  std::string out;
  for (const std::string& l : v) out += l + "\n";
  return out;
}

// Runs git on the three texts and returns the merge it prints; status receives the wait status
// from pclose, or -1 if the command could not be started.
std::string git_merge_file(const std::string& ours, const std::string& base, const std::string& theirs, int& status) {
  char dir[] = "/tmp/merge3_test.XXXXXX";
  if (!mkdtemp(dir)) return "";
  const std::string d = dir;
  // Each stream is a temporary destroyed at the end of its statement, so the file is flushed and
  // closed before git reads it.
  std::ofstream(d + "/o") << ours;
  std::ofstream(d + "/b") << base;
  std::ofstream(d + "/t") << theirs;
  // With -p the merge goes to standard output instead of overwriting the first file. The labels
  // follow the order of the files: ours, base, theirs.
  const std::string command = "git merge-file -p -L ours -L base -L theirs '" + d + "/o' '" + d + "/b' '" + d + "/t' 2>/dev/null";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buffer[4096];
  std::size_t got;
  while (p && (got = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
  status = p ? pclose(p) : -1;
  std::system(("rm -rf '" + d + "'").c_str());
  return out;
}

TEST(MergeThreeWay, GeneratedMergesAgreeWithGitAndKeepBothSides) {
  // A fixed seed gives the same edits on every run, so a failing round can be repeated.
  std::mt19937 rng(25);
  std::vector<std::string> original;
  for (int i = 0; i < 60; ++i) original.push_back("line " + std::to_string(i % 17) + " of " + std::to_string(i));
  int clean = 0, conflicted = 0;
  for (int round = 0; round < 120; ++round) {
    std::string base;
    for (const std::string& l : original) base += l + "\n";
    // Ours edits the first half, theirs the second: a clean merge; every
    // third round both edit all of it.
    const bool overlap = round % 3 == 0;
    std::vector<std::string> first(original.begin(), original.begin() + 30), second(original.begin() + 30, original.end());
    std::string ours, theirs;
    if (overlap) {
      ours = random_edit(original, rng, 4);
      theirs = random_edit(original, rng, 4);
    } else {
      // The half with 0 edits draws no random numbers, so the order in which the two calls are
      // evaluated does not affect the result.
      ours = random_edit(first, rng, 3) + random_edit(second, rng, 0);
      theirs = random_edit(first, rng, 0) + random_edit(second, rng, 3);
    }
    SCOPED_TRACE(round);
    three_way_result m = merge_three_way(ours, base, theirs, false, labels);
    int status = 0;
    EXPECT_EQ(m.text, git_merge_file(ours, base, theirs, status));
    // git merge-file exits with the number of conflicts, and status has been filled by the
    // comparison just above.
    EXPECT_EQ(m.conflicts, WEXITSTATUS(status));
    m.conflicts ? ++conflicted : ++clean;
    // The first sides give ours with theirs' other changes: merged with ours
    // again it changes nothing of ours; the last sides likewise for theirs.
    const std::string first_sides = take_side(m.text, true), last_sides = take_side(m.text, false);
    EXPECT_EQ(merge_three_way(ours, base, first_sides, false, labels).text.find("<<<<<<<"), std::string::npos);
    // Base and third text are equal here, so only the first argument has changes and it must come
    // back unaltered.
    EXPECT_EQ(merge_three_way(first_sides, ours, ours, false, labels).text, first_sides);
    EXPECT_EQ(merge_three_way(last_sides, theirs, theirs, false, labels).text, last_sides);
    // A clean merge has no blocks to choose from, so both selections are the whole text.
    if (m.conflicts == 0) {
      EXPECT_EQ(first_sides, last_sides);
    }
  }
  // Guards against the generator drifting to one kind of merge. Of the 120 rounds 40 overlap and
  // 80 do not, but edits meeting at the middle can still conflict, so the bounds are loose.
  EXPECT_GT(conflicted, 5);
  EXPECT_GT(clean, 50);
}

TEST(MergeThreeWay, MatchLinesIsAMinimalDiff) {
  const std::vector<std::string_view> a = split_lines("a\nb\nc\na\nb\nb\na\n"), b = split_lines("c\nb\na\nb\na\nc\n");
  const std::vector<long> m = match_lines(a, b);
  int kept = 0;
  // Starting at -1 allows a first match at index 0; after that the indices must strictly rise, so
  // matches never cross.
  long last = -1;
  for (std::size_t i = 0; i < m.size(); ++i)
    if (const long j = m[i]; j >= 0) {
      EXPECT_GT(j, last);
      EXPECT_EQ(a[i], b[static_cast<std::size_t>(j)]);
      last = j;
      ++kept;
    }
  EXPECT_EQ(kept, 4);  // the longest common subsequence of Myers' example
}

}  // namespace
