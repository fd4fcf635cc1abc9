// Tests of format detection: small patch texts of each format are opened as
// the patch input and scanned with find_next_patch, with a file named as if
// on the command line so that no question is asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "pch_git.hpp"

namespace {

std::string scratch() {
  // An empty TMPDIR counts as unset. Otherwise the templates built from this would start at the
  // root directory, as in "/detect_target_XXXXXX".
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// The scanner works on global state, so the fixture resets what earlier tests may have changed and
// gives each test a real two-line target. A test normally calls scan, or open_text followed by
// find_next_patch when it needs the steps apart, and then reads the globals the scan has set.
class detect : public ::testing::Test {
 protected:
  // Kept apart from input_name because some tests free that one and set it to null, while TearDown
  // still needs the path to remove the file.
  std::string target;  // the file "named on the command line"
  void SetUp() override {
    settings = settings_record{};
    // The line buffer is allocated once and reused by later tests; line_buffer_size has to stay
    // equal to the allocated size.
    if (!line_buffer) {
      line_buffer = static_cast<char*>(std::malloc(8192));
      line_buffer_size = 8192;
    }
    target = scratch() + "/detect_target_XXXXXX";
    // mkstemp overwrites the XXXXXX in place, so from here on target holds the real path, which is
    // copied into input_name below.
    int fd = mkstemp(target.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "a\nb\n", 4), 4);
    close(fd);
    patch_kind = DIFF_NONE;
    reverse = false;
    // A test that ends with a skipped patch leaves this flag set, and scan does not clear it, so
    // it is cleared here.
    skip_current_patch = false;
    std::free(prerequisite_revision);
    // Cleared after the free so that a later free of the same global does not release the block
    // twice.
    prerequisite_revision = nullptr;
    std::free(input_name);
    // The name must come from the malloc family, because TearDown and some of the tests release it
    // with std::free.
    input_name = strdup(target.c_str());
  }
  void TearDown() override {
    // Removal goes by target, since input_name may be null by now; freeing a null input_name is
    // harmless.
    unlink(target.c_str());
    std::free(input_name);
    input_name = nullptr;
  }

  // Returns void because the ASSERT macros leave the function with a plain return. It leaves
  // patch_kind alone, so a kind set before the call still steers the next scan.
  static void open_text(const std::string& text) {
    std::string name = scratch() + "/detect_patch_XXXXXX";
    int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    // The previous input is closed before the new one is opened, since one test may open several
    // texts in turn.
    close_patch_input();
    open_patch_input(name.c_str());
    // The name can go at once: on POSIX an open file stays readable after unlink, and no patch
    // file is left behind if a check fails later.
    unlink(name.c_str());
    // Not reset_hunk_store: the next trial parse frees the hunk left in the store.
    patch_indent = 0;
    // Line-end and dash-escape findings belong to one patch text. Without these resets a scan
    // could inherit them from the one before, and the tests that expect false or 0 would prove
    // nothing.
    strip_cr_in_patch = false;
    dash_escape_depth = 0;
  }

  // Scans text (as the first patch of a file, with a kind forced by -c, -e,
  // -n or -u); returns what the scan printed.
  static std::string scan(const std::string& text, bool need_header = true, int forced = DIFF_NONE) {
    open_text(text);
    // DIFF_NONE leaves the format to be detected; another value acts like the matching command
    // line option.
    patch_kind = forced;
    // Capturing starts after the input is open, so the returned text holds only what
    // find_next_patch itself printed.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(find_next_patch(need_header));
    return testing::internal::GetCapturedStdout();
  }
};

const char* const context_header = "*** f.txt\t2020-01-01 00:00:00 +0000\n--- f.txt\t2020-01-02 00:00:00 +0000\n";
const char* const unified_header = "--- a/f.txt\t2020-01-01 00:00:00 +0000\n+++ b/f.txt\t2020-01-02 00:00:00 +0000\n";

TEST_F(detect, recognises_each_format_where_its_diff_starts) {
  struct {
    std::string text;
    bool need_header;
    int kind;
    // Counted from 1 in the whole text. In the first row the junk line is 1 and the two header
    // lines are 2 and 3, so the "@@" line gives 4.
    line_no start_line;
  } cases[] = {
      {std::string("junk\n") + unified_header + "@@ -1,2 +1,2 @@\n a\n-b\n+c\n", true, DIFF_UNIFIED, 4},
      {std::string(context_header) + "***************\n*** 1,2 ****\n  a\n! b\n--- 1,2 ----\n  a\n! c\n", true,
       DIFF_NEW_CONTEXT, 3},
      {std::string(context_header) + "***************\n*** 1,2\n  a\n! b\n--- 1,2\n  a\n! c\n", true, DIFF_CONTEXT,
       3},
      {"Index: f.txt\n2c2\n< b\n---\n> c\n", true, DIFF_NORMAL, 2},
      {"2c2\n< b\n---\n> c\n", false, DIFF_NORMAL, 1},
      {"some text\n2a\nnew\n.\n1d\n", false, DIFF_ED, 2},
      {"2d\n1d\n", false, DIFF_ED, 1},  // only deletes: found at the end of input
  };
  for (auto& c : cases) {
    scan(c.text, c.need_header);
    EXPECT_EQ(patch_kind, c.kind) << c.text;
    EXPECT_EQ(p_diff_start_line, c.start_line) << c.text;
    EXPECT_EQ(patch_line_number, c.start_line - 1) << c.text;
    // Zero means the target named in SetUp was found as an existing file.
    EXPECT_EQ(inerrno, 0);
  }
}

TEST_F(detect, takes_names_and_times_from_the_header_lines) {
  scan(std::string("Index: other.txt\n") + unified_header + "@@ -1,2 +1,2 @@\n a\n-b\n+c\n");
  ASSERT_NE(header_name(OLD), nullptr);
  EXPECT_STREQ(header_name(OLD), "f.txt");
  EXPECT_STREQ(header_name(NEW), "f.txt");
  // The Index name has its own slot and does not displace the names from the header lines.
  EXPECT_STREQ(header_name(INDEX), "other.txt");
  EXPECT_EQ(header_name(NO_SLOT), nullptr);
  // The time text keeps the tab that separates it from the name.
  EXPECT_STREQ(header_time_text(OLD), "\t2020-01-01 00:00:00 +0000");
  // 2020-01-01 00:00:00 UTC in seconds since 1970; the new file's header is dated one day, 86400
  // seconds, later.
  EXPECT_EQ(header_time(OLD), 1577836800);
  EXPECT_EQ(header_time(NEW), 1577836800 + 86400);

  // "*** " right after a row of stars is a range line, not a file header.
  scan(std::string(context_header) + "***************\n*** 1,2 ****\n  a\n! b\n--- 1,2 ----\n  a\n! c\n");
  EXPECT_STREQ(header_name(OLD), "f.txt");
}

TEST_F(detect, empty_ranges_and_zero_times_give_absent_states) {
  const std::string epoch = "\t1970-01-01 00:00:00 +0000\n";
  const std::string dated = "\t2020-01-01 00:00:00 +0000\n";
  struct {
    std::string text;
    int old_state, new_state;
  } cases[] = {
      {"--- /dev/null" + epoch + "+++ b/new" + dated + "@@ -0,0 +1,2 @@\n+a\n+b\n", 2, 0},
      {"--- a/new" + dated + "+++ b/new" + dated + "@@ -0,0 +1,2 @@\n+a\n+b\n", 1, 0},
      {"--- a/old" + dated + "+++ /dev/null" + epoch + "@@ -1,2 +0,0 @@\n-a\n-b\n", 0, 2},
      {"--- a/old" + dated + "+++ b/old" + dated + "@@ -10,2 +10,0 @@\n-a\n-b\n", 0, 0},  // "+10,0" is no "+0"
      {"*** old" + dated + "--- /dev/null" + epoch + "***************\n*** 1,2 ****\n- a\n- b\n--- 0 ----\n", 0, 2},
      {"*** /dev/null" + epoch + "--- new" + dated + "***************\n*** 0 ****\n--- 1,2 ----\n+ a\n+ b\n", 2, 0},
  };
  for (auto& c : cases) {
    scan(c.text);
    EXPECT_EQ(header_absent_state(OLD), c.old_state) << c.text;
    EXPECT_EQ(header_absent_state(NEW), c.new_state) << c.text;
  }
}

TEST_F(detect, measures_indentation_and_crlf_line_ends) {
  EXPECT_EQ(scan("  --- a/f.txt\n  +++ b/f.txt\n  @@ -1 +1 @@\n  -a\n  +b\n"), "(Patch is indented 2 spaces.)\n");
  EXPECT_EQ(patch_indent, 2u);
  // A leading X is accepted as indentation too and counts as one column.
  EXPECT_EQ(scan("X--- a/f.txt\nX+++ b/f.txt\nX@@ -1 +1 @@\nX-a\nX+b\n"), "(Patch is indented 1 space.)\n");
  scan(" \t--- a/f.txt\n \t+++ b/f.txt\n \t@@ -1 +1 @@\n \t-a\n \t+b\n");
  // Indentation is measured in columns, not characters: the space takes column 1 and the tab then
  // advances to the stop at 8, so two characters give 8.
  EXPECT_EQ(patch_indent, 8u);

  EXPECT_EQ(scan("--- a/f.txt\r\n+++ b/f.txt\r\n@@ -1 +1 @@\r\n-a\r\n+b\r\n"),
            "(Stripping trailing CRs from patch.)\n");
  EXPECT_TRUE(strip_cr_in_patch);
  // The range line ends in CR, not '*': taken as an old-style context diff.
  scan(std::string(context_header) + "***************\r\n*** 1,2 ****\r\n  a\r\n! b\r\n--- 1,2 ----\r\n  a\r\n! c\r\n");
  EXPECT_EQ(patch_kind, DIFF_CONTEXT);
  EXPECT_TRUE(strip_cr_in_patch);

  // In binary mode the CRs are data, so the same text as above must give neither the message nor
  // the flag.
  settings.binary = true;
  EXPECT_EQ(scan("--- a/f.txt\r\n+++ b/f.txt\r\n@@ -1 +1 @@\r\n-a\r\n+b\r\n"), "");
  EXPECT_FALSE(strip_cr_in_patch);
}

TEST_F(detect, dash_escaped_header_counts_only_with_a_valid_date) {
  scan("- --- a/f.txt\t2020-01-01 00:00:00 +0000\n+++ b/f.txt\t2020-01-02 00:00:00 +0000\n@@ -1 +1 @@\n- -a\n+b\n");
  EXPECT_EQ(dash_escape_depth, 1);
  EXPECT_EQ(header_time(OLD), 1577836800);
  // Without a date the "- ---" line is not taken as an escaped header. The patch is still found,
  // but the old side has no time, shown as -1.
  scan("- --- a/f.txt\n+++ b/f.txt\n@@ -1 +1 @@\n-a\n+b\n");
  EXPECT_EQ(dash_escape_depth, 0);
  EXPECT_EQ(header_time(OLD), -1);
}

TEST_F(detect, prereq_takes_the_first_word) {
  EXPECT_EQ(scan(std::string("Prereq: 1.5 beta\n") + unified_header + "@@ -1 +1 @@\n-a\n+b\n"),
            "Prereq: with multiple words at line 1 of patch\n");
  ASSERT_NE(prerequisite_revision, nullptr);
  EXPECT_STREQ(prerequisite_revision, "1.5");
  // A tab may separate the word as well, and a single word gives no warning. The new value
  // replaces the "1.5" of the first scan.
  EXPECT_EQ(scan(std::string("Prereq:\t2.0\n") + unified_header + "@@ -1 +1 @@\n-a\n+b\n"), "");
  EXPECT_STREQ(prerequisite_revision, "2.0");
}

TEST_F(detect, headerless_patches_need_a_file_or_a_forced_kind) {
  open_text("2c2\n< b\n---\n> c\n");
  // EXPECT_EXIT runs the call in a child process, so the exit with status 2 does not end the test
  // run. The message is matched against the child's stderr.
  EXPECT_EXIT(find_next_patch(true), testing::ExitedWithCode(2), "Only garbage was found in the patch input.");
  // The same text passes although a header is required, because the kind is now forced.
  scan("2c2\n< b\n---\n> c\n", true, DIFF_NORMAL);
  EXPECT_EQ(patch_kind, DIFF_NORMAL);
  patch_kind = DIFF_UNIFIED;  // -u steers the scan away from a context diff
  open_text(std::string(context_header) + "***************\n*** 1 ****\n! b\n--- 1 ----\n! c\n");
  EXPECT_EXIT(find_next_patch(true), testing::ExitedWithCode(2), "Only garbage");
}

TEST_F(detect, verbose_walk_over_two_patches_and_trailing_garbage) {
  settings.verbosity_level = VERBOSITY_VERBOSE;
  const std::string first = std::string(unified_header) + "@@ -1 +1 @@\n-a\n+b\n";
  const std::string second = "garbage\n" + std::string(unified_header) + "@@ -2 +2 @@\n-b\n+c\n";
  open_text(first + second + "trailing\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(find_next_patch(true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Hmm...  Looks like a unified diff to me...\n"
            "The text leading up to this was:\n--------------------------\n"
            "|--- a/f.txt\t2020-01-01 00:00:00 +0000\n|+++ b/f.txt\t2020-01-02 00:00:00 +0000\n"
            "--------------------------\n");

  p_base = static_cast<std::int64_t>(first.size());
  p_base_line = 6;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(find_next_patch(true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Hmm...  The next patch looks like a unified diff to me...\n"
            "The text leading up to this was:\n--------------------------\n"
            "|garbage\n|--- a/f.txt\t2020-01-01 00:00:00 +0000\n|+++ b/f.txt\t2020-01-02 00:00:00 +0000\n"
            "--------------------------\n");
  // Lines count through the whole input: garbage is 6, the header lines are 7 and 8, and the range
  // line is 9.
  EXPECT_EQ(p_diff_start_line, 9);

  p_base = static_cast<std::int64_t>((first + second).size());
  p_base_line = 13;
  testing::internal::CaptureStdout();
  // Only the "trailing" line is left, so the scan reports that there is no further patch.
  EXPECT_FALSE(find_next_patch(true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hmm...  Ignoring the trailing garbage.\ndone\n");
}

TEST_F(detect, no_file_found_lists_the_leading_text_and_skips_under_force) {
  std::free(input_name);
  input_name = nullptr;
  // Under force the missing file leads to a skipped patch instead of a question to the user.
  settings.force = true;
  EXPECT_EQ(scan("Index: nowhere/none.txt\n--- a/none.txt\n+++ b/none.txt\n@@ -1 +1 @@\n-a\n+b\n"),
            "can't find file to patch at input line 4\n"
            "Perhaps you should have used the -p or --strip option?\n"
            "The text leading up to this was:\n--------------------------\n"
            "|Index: nowhere/none.txt\n|--- a/none.txt\n|+++ b/none.txt\n--------------------------\n"
            "No file to patch.  Skipping patch.\n");
  // find_next_patch still returns true, as scan checks, because a patch was found; a caller has to
  // look at this flag before applying it.
  EXPECT_TRUE(skip_current_patch);
  EXPECT_EQ(input_name, nullptr);
}

TEST_F(detect, unsafe_header_names_are_ignored) {
  std::free(input_name);
  input_name = nullptr;
  settings.force = true;
  // With nothing stripped the names reach the check whole, with the leading slash and the "../"
  // still in them.
  settings.strip = 0;
  std::string out = scan("--- /etc/passwd\n+++ ../up/f.txt\n@@ -1 +1 @@\n-a\n+b\n");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the output is left open.
  EXPECT_EQ(out.rfind("Ignoring unsafe file name /etc/passwd\nIgnoring unsafe file name ../up/f.txt\n"
                     "can't find file to patch at input line 3\n",
                     0),
            0u)
      << out;
  EXPECT_EQ(header_name(OLD), nullptr);
  EXPECT_EQ(header_name(NEW), nullptr);
  EXPECT_TRUE(skip_current_patch);
}

}  // namespace

namespace {

// A git patch without hunks ends where the next patch, a binary block or the
// next mail begins; its names come from the rename or copy lines, else from
// the "diff --git" line, with the a/ b/ prefixes read as -p1.
TEST_F(detect, git_headers_without_hunks) {
  // Forty hex digits make the "From " line in the third row look like the start of the next mail.
  // That line, the seventh, is where the empty diff ends, after the mail signature.
  const std::string hash(40, 'e');
  struct {
    std::string text;
    line_no start_line;   // where the (empty) diff starts
    // Null stands for a side without a name: the old one of a created file, the new one of a
    // deleted file.
    const char* old_name;
    const char* new_name;
    int old_absent, new_absent;
    bool binary_patch, binary_differ;
  } cases[] = {
      {"diff --git a/d/old b/e/new\nsimilarity index 100%\nrename from d/old\nrename to e/new\n"
       "diff --git a/x b/x\nold mode 100644\nnew mode 100755\n",
       5, "d/old", "e/new", 0, 0, false, false},
      {"diff --git a/d/f b/d/f\nold mode 100644\nnew mode 100755\n", 4, "d/f", "d/f", 0, 0, false, false},
      {"diff --git a/e b/e\nnew file mode 100644\nindex 0000000..e69de29\n-- \n2.39\n\nFrom " + hash +
           " Mon Sep 17 00:00:00 2001\n",
       7, nullptr, "e", 2, 0, false, false},
      {"diff --git a/g b/g\ndeleted file mode 100644\nindex e69de29..0000000\n", 4, "g", nullptr, 0, 2, false,
       false},
      {"diff --git a/b.bin b/b.bin\nindex 1111111..2222222 100644\nGIT binary patch\nliteral 0\n", 3, "b.bin",
       "b.bin", 0, 0, true, false},
      {"diff --git a/b.bin b/b.bin\nindex 1111111..2222222\nBinary files a/b.bin and b/b.bin differ\n", 3,
       "b.bin", "b.bin", 0, 0, false, true},
  };
  for (auto& c : cases) {
    scan(c.text);
    const git_header& g = current_git_header();
    EXPECT_TRUE(g.is_git) << c.text;
    EXPECT_FALSE(g.has_hunks) << c.text;
    EXPECT_EQ(p_diff_start_line, c.start_line) << c.text;
    EXPECT_STREQ(header_name(OLD) ? header_name(OLD) : "(none)", c.old_name ? c.old_name : "(none)") << c.text;
    EXPECT_STREQ(header_name(NEW) ? header_name(NEW) : "(none)", c.new_name ? c.new_name : "(none)") << c.text;
    EXPECT_EQ(header_absent_state(OLD), c.old_absent) << c.text;
    EXPECT_EQ(header_absent_state(NEW), c.new_absent) << c.text;
    EXPECT_EQ(g.binary_patch, c.binary_patch) << c.text;
    EXPECT_EQ(g.binary_differ, c.binary_differ) << c.text;
    if (c.binary_patch || c.binary_differ) {
      EXPECT_EQ(g.binary_line, c.start_line) << c.text;
    }
  }
  // The header still describes the last row of the table, whose index line has no mode after the
  // hashes, hence the 0 below.
  EXPECT_EQ(current_git_header().old_hash, "1111111");
  EXPECT_EQ(current_git_header().index_mode, 0u);
}

// With hunks the names are those of the ---/+++ lines; -p counts a/ as a
// component and rename lines, without it, lose one fewer.
TEST_F(detect, git_header_names_and_strip) {
  const std::string text =
      "diff --git a/x/old b/x/new\nsimilarity index 90%\nrename from x/old\nrename to x/new\n"
      "index 1111111..2222222 100644\n--- a/x/old\n+++ b/x/new\n@@ -1 +1 @@\n-a\n+b\n";
  scan(text);
  EXPECT_TRUE(current_git_header().has_hunks);
  EXPECT_STREQ(header_name(OLD), "x/old");
  EXPECT_STREQ(header_name(NEW), "x/new");
  EXPECT_EQ(current_git_header().index_mode, 0100644u);
  // Two components go from "a/x/old", the a/ prefix being the first, which leaves "old".
  settings.strip = 2;
  scan(text);
  EXPECT_STREQ(header_name(OLD), "old");
  // Rename lines carry no a/ prefix, so they lose one component fewer than -p says, but never less
  // than none: both 0 and 1 leave "x/old" and "x/new" whole.
  settings.strip = 0;
  scan("diff --git a/x/old b/x/new\nrename from x/old\nrename to x/new\n");
  EXPECT_STREQ(header_name(OLD), "x/old");
  settings.strip = 1;
  scan("diff --git a/x/old b/x/new\nrename from x/old\nrename to x/new\n");
  EXPECT_STREQ(header_name(NEW), "x/new");
  settings.strip = -1;
  scan("diff --git x/old x/new\nrename from x/old\nrename to x/new\n");  // --no-prefix: the classic rule
  EXPECT_STREQ(header_name(NEW), "new");
}

// A plain unified patch after a git one is no git patch.
TEST_F(detect, git_header_does_not_outlive_its_patch) {
  scan(std::string("diff --git a/f b/f\nold mode 100644\nnew mode 100755\n") + unified_header +
       "@@ -1,2 +1,2 @@\n a\n-b\n+c\n");
  // Confirms that the flag was set, so that the false after the next scan shows it being cleared.
  EXPECT_TRUE(current_git_header().is_git);
  scan(std::string(unified_header) + "@@ -1,2 +1,2 @@\n a\n-b\n+c\n");
  EXPECT_FALSE(current_git_header().is_git);
}

}  // namespace
