// Tests of the input-file loader: Plan A and Plan B must give the same lines,
// Plan B's block cache must keep two blocks and notice a file that changed
// under it, the "Prereq:" search must find
// the revision only as a whole word, and a Plan A that cannot get its memory
// must fall back to Plan B.
#include "input_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "patch.hpp"
#include "pch.hpp"

namespace {

enum class plan { A, B };

struct InputFileTest : testing::Test {
  std::string dir;

  void SetUp() override {
    char pattern[] = "/tmp/input_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    setenv("TMPDIR", dir.c_str(), 1);  // for the fresh names of later creations
    settings = {};
    settings.verbosity_level = VERBOSITY_SILENT;
    prerequisite_revision = nullptr;
  }
  void TearDown() override {
    release_input_file();
    prerequisite_revision = nullptr;
    unsetenv("TMPDIR");
    std::system(("rm -rf '" + dir + "'").c_str());
  }

  std::string write_file(const std::string& content, const char* leaf = "file") {
    std::string path = dir + "/" + leaf;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Prepares and loads content as the file to patch by the given plan.
  void load(const std::string& content, plan p) {
    std::string path = write_file(content);
    inerrno = -1;
    input_vc_state = -1;
    prepare_input_file(path.c_str(), path.c_str());
    settings.debug = p == plan::B ? 16 : 0;
    load_input_file(path.c_str());
    ASSERT_EQ(plan_a_active, p == plan::A);
  }

  static std::string line(line_no n, int buffer = 0) {
    std::size_t length = 99;
    const char* text = input_line(n, buffer, &length);
    return std::string(text, length);
  }
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Over a mebibyte, so that Plan A maps it: lines of every length from 0 to
// 130 bytes, so that newlines fall at every place of a 64-byte block.
std::string mapped_text(bool final_newline) {
  std::string text;
  for (int n = 0; text.size() < (std::size_t(1) << 20) + 5000; n++)
    text += std::string(static_cast<std::size_t>(n % 131), static_cast<char>('a' + n % 26)) + "\n";
  if (!final_newline)
    text += "tail";
  return text;
}

TEST_F(InputFileTest, BothPlansGiveTheSameLines) {
  std::string long_line(20000, 'x');
  std::string block_line(8191, 'y');  // with its newline exactly one block
  const std::vector<std::string> contents = {
      "",
      "one line\n",
      "no newline",
      "a\nb\nc\n",
      "a\nb\nlast",
      "\n\n\n",
      "short\n" + long_line + "\nshort again\n",
      "short\n" + long_line,
      block_line + "\n" + block_line + "\nz",
      std::string("nul\0byte\n", 9) + "\r\n",
      mapped_text(true),
      mapped_text(false),
      // Longer than a Plan B block, at the start, between others and at the end.
      std::string(100000, 'l') + "\n" + mapped_text(true) + std::string(200000, 'm') + "\n" + mapped_text(false),
      mapped_text(true) + std::string(70000, 'e'),
  };
  for (const auto& content : contents) {
    auto expected = split_lines(content);
    for (plan p : {plan::A, plan::B}) {
      SCOPED_TRACE(testing::Message() << "plan " << (p == plan::A ? "A" : "B") << ", content of size "
                                      << content.size());
      load(content, p);
      ASSERT_EQ(input_line_count, static_cast<line_no>(expected.size()));
      // Backwards, so that Plan B has to reload blocks.
      for (line_no n = input_line_count; n >= 1; n--)
        EXPECT_EQ(line(n), expected[n - 1]) << "line " << n;
      // Forwards in runs of lines that lie together, as the copy takes them.
      std::string joined;
      for (line_no n = 1; n <= input_line_count;) {
        line_no through = 0;
        std::size_t length = 0;
        const char* text = input_lines_from(n, input_line_count, 0, &through, &length);
        ASSERT_GE(through, n);
        joined.append(text, length);
        n = through + 1;
      }
      EXPECT_EQ(joined, content);
      EXPECT_EQ(line(0), "");
      EXPECT_EQ(line(input_line_count + 1), "");
      EXPECT_EQ(line(-5, 1), "");
      release_input_file();
    }
  }
}

TEST_F(InputFileTest, PlanBCacheKeepsTwoBlocks) {
  // Lines of 16 bytes: 4096 lines to a 64 KiB block.
  std::string content;
  for (int i = 0; i < 20000; i++) {
    char text[17];
    std::snprintf(text, sizeof text, "line %10d\n", i + 1);
    content += text;
  }
  load(content, plan::B);
  ASSERT_EQ(input_line_count, 20000);
  auto expect_line = [](const char* text, int n) {
    char want[17];
    std::snprintf(want, sizeof want, "line %10d\n", n);
    EXPECT_EQ(std::string(text, 16), want);
  };
  std::size_t length;
  const char* forward = input_line(9000, 1, &length);   // block of lines 8193..12288
  const char* backward = input_line(100, 0, &length);   // block of lines 1..4096
  expect_line(forward, 9000);
  expect_line(backward, 100);
  // A block already held is used whichever buffer is asked for.
  const char* again = input_line(9001, 0, &length);
  expect_line(again, 9001);
  EXPECT_EQ(again, forward + 16);
  expect_line(backward, 100);
  // A third block replaces only the buffer asked for.
  expect_line(input_line(17000, 0, &length), 17000);
  expect_line(forward, 9000);
  expect_line(input_line(1, 1, &length), 1);
  expect_line(input_line(17000, 0, &length), 17000);
}

// Plan B reads the file itself, and a file that shrinks or changes its
// lines under it ends the run before anything moves.
TEST_F(InputFileTest, PlanBReadsTheFileAndNoticesAChange) {
  const std::string content = mapped_text(true);
  for (int change = 0; change < 2; change++) {
    SCOPED_TRACE(change ? "lines changed" : "shrunk");
    load(content, plan::B);
    EXPECT_EQ(line(5), std::string(4, 'e') + "\n");
    const std::string path = dir + "/file";
    if (change) {
      std::string other = content;
      std::replace(other.begin(), other.end(), '\n', 'x');
      std::ofstream(path, std::ios::binary | std::ios::in) << other;
    } else {
      ASSERT_EQ(truncate(path.c_str(), 70000), 0);
    }
    EXPECT_EQ(line(6), std::string(5, 'f') + "\n");  // still in the buffer read before
    EXPECT_EXIT(line(input_line_count), testing::ExitedWithCode(2), "file .*file.* changed while it was being read");
    release_input_file();
  }
}

TEST_F(InputFileTest, AbandonedPlanATakesPlanBOnceOnly) {
  abandon_plan_a();
  std::string path = write_file("text\n");
  inerrno = -1;
  prepare_input_file(path.c_str(), path.c_str());
  load_input_file(path.c_str());
  EXPECT_FALSE(plan_a_active);
  EXPECT_EQ(line(1), "text\n");
  load("text\n", plan::A);
}

TEST_F(InputFileTest, MissingFileIsEmpty) {
  inerrno = -1;
  std::string path = dir + "/absent";
  prepare_input_file(path.c_str(), path.c_str());
  EXPECT_NE(inerrno, 0);
  EXPECT_EQ(input_stat.st_mode, 0666u);
  EXPECT_EQ(input_stat.st_size, 0);
  load_input_file(path.c_str());
  EXPECT_TRUE(plan_a_active);
  EXPECT_EQ(input_line_count, 0);
}

TEST_F(InputFileTest, DirectoryIsNotARegularFile) {
  inerrno = -1;
  EXPECT_EXIT(prepare_input_file(dir.c_str(), dir.c_str()), testing::ExitedWithCode(2),
              "is not a regular file -- can't patch");
}

struct revision_case {
  const char* text;
  const char* revision;
  bool found;
};
const revision_case revision_cases[] = {
    {"rev 1.2 date\n", "1.2", true},
    {"1.2 at the start\n", "1.2", true},
    {"tab\t1.2\tsep\n", "1.2", true},
    {"1.2\n", "1.2", true},
    {"x1.2 1.2\n", "1.2", true},     // a blocked word, then the real one
    {"1.\n1.2\n", "1.2", true},
    {"rev 1.23 date\n", "1.2", false},
    {"rev 1.2", "1.2", false},       // ends the file: no white space after it
    {"rev x1.2 y\n", "1.2", false},  // inside a word
    {"rev 11.2 y\n", "1.2", false},
    {"1.1.2 \n", "1.2", false},
    {"1.2", "1.2.3", false},
    {"", "1.2", false},
};

TEST(RevisionSearch, BufferAndStreamAgree) {
  for (const auto& c : revision_cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" for " << c.revision);
    EXPECT_EQ(revision_in_text(c.text, std::strlen(c.text), c.revision), c.found);
    revision_matcher m;
    start_revision_matcher(m, c.revision);
    for (const char* p = c.text; *p; p++)
      feed_revision_matcher(m, static_cast<unsigned char>(*p));
    EXPECT_EQ(m.found, c.found);
  }
}

TEST_F(InputFileTest, LoadChecksThePrerequisiteInBothPlans) {
  settings.force = true;
  settings.verbosity_level = VERBOSITY_VERBOSE;
  static char revision[] = "1.2";
  prerequisite_revision = revision;
  for (plan p : {plan::A, plan::B}) {
    for (const auto& c : {revision_cases[0], revision_cases[6], revision_cases[7], revision_cases[8]}) {
      SCOPED_TRACE(testing::Message() << '"' << c.text << "\" by plan " << (p == plan::A ? "A" : "B"));
      testing::internal::CaptureStdout();
      load(c.text, p);
      std::string out = testing::internal::GetCapturedStdout();
      std::string check = c.found ? "Good.  This file appears to be the 1.2 version.\n"
                                  : "Warning: this file doesn't appear to be the 1.2 version -- patching anyway.\n";
      EXPECT_EQ(out.substr(0, check.size()), check);
      release_input_file();
    }
  }
}

TEST_F(InputFileTest, MissingPrerequisiteUnderBatchAborts) {
  settings.batch = true;
  char revision[] = "2.0";
  prerequisite_revision = revision;
  EXPECT_EXIT(load("rev 1.9\n", plan::A), testing::ExitedWithCode(2),
              "This file doesn't appear to be the 2\\.0 version -- aborting\\.");
}

// Address space this process holds, from /proc.
std::size_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_LIMIT_WORKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_LIMIT_WORKS 0
#endif
#endif
#ifndef ADDRESS_LIMIT_WORKS
#define ADDRESS_LIMIT_WORKS 1
#endif

TEST_F(InputFileTest, PlanAOutOfMemoryFallsBackToPlanB) {
  if (!ADDRESS_LIMIT_WORKS)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any useful limit";
  // 24 MB of numbered 48-byte lines, loaded with only 12 MB of address space to spare.
  const int lines = 1 << 19;
  std::string content;
  content.reserve(static_cast<std::size_t>(lines) * 48);
  char text[49];
  for (int i = 1; i <= lines; i++) {
    std::snprintf(text, sizeof text, "%046d\n", i);
    content += text;
  }
  std::string path = write_file(content);
  content.clear();
  content.shrink_to_fit();

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::size_t limit = address_space_in_use() + (12u << 20);
    struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0)
      _exit(10);
    inerrno = -1;
    prepare_input_file(path.c_str(), path.c_str());
    load_input_file(path.c_str());
    if (plan_a_active)
      _exit(11);
    if (input_line_count != lines)
      _exit(12);
    for (int n : {1, 2, lines / 2, lines - 1, lines}) {
      std::snprintf(text, sizeof text, "%046d\n", n);
      if (line(n, n & 1) != text)
        _exit(13);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setrlimit, 11 Plan A used, 12 line count, 13 line text";
}

}  // namespace
