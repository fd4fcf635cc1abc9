// Tests of choosing the file to patch: component counting, the best-name
// rule with its no-match quirk, the existence-mismatch sentence, the choice
// itself in a scratch directory, and the screening of unsafe header names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "profile.hpp"

namespace {

// Checks how names from patch headers become the file to patch, using real files in a temporary
// directory that is the working directory of each fixture test. The state under test is global: a
// test writes header_names, header_says_absent, reverse or settings, calls one function and reads
// back input_name, inerrno or a header name. SetUp returns those globals to a known start, so a
// test need not undo its changes. Names go into the slots as heap copies because the slots are
// released with std::free.
void set_names(const char* old_name, const char* new_name, const char* index_name) {
  const char* given[3] = {old_name, new_name, index_name};
  for (int i = 0; i < 3; i++) {
    // The old string goes before the new one is copied, so an argument must not point into
    // header_names itself. A null argument leaves its slot empty.
    std::free(header_names[i]);
    header_names[i] = given[i] ? strdup(given[i]) : nullptr;
  }
}

// A scratch directory to work in; removed with everything in it afterwards.
class scratch_directory : public ::testing::Test {
 protected:
  // Where to return to: TearDown leaves the scratch directory through this path before removing
  // it.
  std::string saved;
  std::string dir;
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved = cwd;
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, hence the
    // writable dir.data() below.
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/choose_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Tests switch on posix, batch, force or silence and leave them on, so each one starts from
    // fresh defaults.
    settings = settings_record{};
    // The buffer for input lines and the user's answers is allocated once and then shared by later
    // tests.
    if (!line_buffer) {
      line_buffer = static_cast<char*>(std::malloc(8192));
      line_buffer_size = 8192;
    }
    reverse = false;
    skip_current_patch = false;
    header_says_absent[0] = header_says_absent[1] = 0;
    // A successful choice leaves a heap string here, which would otherwise look like a file
    // already named to the next test.
    std::free(input_name);
    input_name = nullptr;
    set_names(nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // Leave first, so that the process is not standing in the directory that rm removes.
    ASSERT_EQ(chdir(saved.c_str()), 0);
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Relative names land in the scratch directory. A failed assertion here returns from this helper
  // alone; the calling test goes on, marked as failed.
  static void write_file(const char* name, const char* text) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
    close(fd);
  }
};

using choose_file = scratch_directory;

// A run of separators counts once, so "a//b" gives 1. A run at the very start does not count
// ("//a" gives 0), but one at the end does ("a/b/" gives 2).
TEST(count_path_components, counts_separator_runs_after_the_first_character) {
  struct {
    const char* name;
    int count;
  } cases[] = {
      {"", 0}, {"x", 0}, {"a/b", 1}, {"a//b", 1}, {"/abs/name", 1}, {"a/b/c", 2}, {"a/b/", 2}, {"//a", 0},
  };
  for (auto& c : cases) EXPECT_EQ(count_path_components(c.name, false), c.count) << c.name;
  // In this profile a backslash separates too, and a drive with its slash acts as the root:
  // "C:/x/y" counts just the slash after x.
  if (later_profile) {
    EXPECT_EQ(count_path_components("C:/x/y", false), 1);
    EXPECT_EQ(count_path_components("a\\b\\c", false), 2);
  } else {
    EXPECT_EQ(count_path_components("a\\b\\c", false), 0);
  }
}

TEST_F(scratch_directory, count_path_components_with_check_counts_existing_directories) {
  ASSERT_EQ(mkdir("d1", 0755), 0);
  ASSERT_EQ(mkdir("d1/d2", 0755), 0);
  write_file("d1/plain", "x\n");
  // With the check on, counting stops at the first prefix that is no directory: d1 and d1/d2
  // exist, d1/d2/new does not, so 2.
  EXPECT_EQ(count_path_components("d1/d2/new/f", true), 2);
  EXPECT_EQ(count_path_components("d1/nope/x/f", true), 1);
  // d1/d2 exists in the scratch directory, but not below nope, so nothing counts.
  EXPECT_EQ(count_path_components("nope/d1/d2/f", true), 0);
  EXPECT_EQ(count_path_components("d1/plain/f", true), 1);  // a file is no directory
  EXPECT_EQ(count_path_components("d1/d2/new/f", false), 3);
}

TEST_F(scratch_directory, pick_best_name_prefers_fewer_components_then_shorter_names) {
  // Indexed by slot; true takes that slot out of the contest even though it holds a name.
  const bool none[3] = {false, false, false};
  struct {
    const char* old_name;
    const char* new_name;
    const char* index_name;
    int best;
  } cases[] = {
      {"src/x.txt", "src/x.txt", nullptr, OLD},
      {"x.txt.orig", "x.txt", nullptr, NEW},
      {"a/b/x", "y.txt", nullptr, NEW},
      // NEW lowers the component minimum but not the base-name one: no slot qualifies.
      {"a/b/x", "longname.txt", nullptr, NO_SLOT},
      {nullptr, nullptr, "i.txt", INDEX},
      {nullptr, nullptr, nullptr, NO_SLOT},
      {"ab/", "abc", nullptr, NO_SLOT},  // the quirk again: "abc" has fewer components, a longer name
  };
  // Equal names fall to the lower slot, so two copies of src/x.txt give OLD. With no components on
  // either side, x.txt at 5 characters beats x.txt.orig at 10.
  for (auto& c : cases) {
    set_names(c.old_name, c.new_name, c.index_name);
    EXPECT_EQ(pick_best_name(none), c.best) << (c.old_name ? c.old_name : "-") << " "
                                            << (c.new_name ? c.new_name : "-");
  }
  set_names("x.txt.orig", "x.txt", nullptr);
  // NEW won with this same pair in the table above; with it masked, OLD is the sole candidate
  // left.
  const bool skip_new[3] = {false, true, false};
  EXPECT_EQ(pick_best_name(skip_new), OLD);
}

// Two dots are unsafe when they form a whole component. As part of a longer one, as in "a..b/c" or
// "a/.../b", they are ordinary characters.
TEST(unsafe_file_names, absolute_names_and_parent_components_are_unsafe) {
  for (const char* name : {"/etc/passwd", "..", "../x", "a/../b", "a/..", "//x"})
    EXPECT_TRUE(is_unsafe_file_name(name)) << name;
  for (const char* name : {"a/b", "..a", "a..", "a..b/c", ".hidden", "a/.../b", "./x", "x"})
    EXPECT_FALSE(is_unsafe_file_name(name)) << name;
  // The profile flag is itself the expected value: the backslash and the drive prefix have a
  // special meaning just where it is set.
  EXPECT_EQ(is_unsafe_file_name("a\\..\\b"), later_profile);
  EXPECT_EQ(is_unsafe_file_name("C:x"), later_profile);
}

TEST_F(scratch_directory, screening_drops_unsafe_names_with_a_notice_except_under_silence) {
  testing::internal::CaptureStdout();
  // The function takes over the string: a rejected one yields null and is not freed here, while an
  // accepted one comes back as the same pointer and stays the caller's to free.
  EXPECT_EQ(screen_header_name(strdup("../up.txt"), true), nullptr);
  char* safe = strdup("ok.txt");
  EXPECT_EQ(screen_header_name(safe, true), safe);
  std::free(safe);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ignoring unsafe file name ../up.txt\n");

  // Silence removes the notice but not the rejection.
  settings.verbosity_level = VERBOSITY_SILENT;
  testing::internal::CaptureStdout();
  EXPECT_EQ(screen_header_name(strdup("/abs"), true), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(choose_file, same_name_in_both_slots_picks_old) {
  ASSERT_EQ(mkdir("src", 0755), 0);
  write_file("src/x.txt", "x\n");
  set_names("src/x.txt", "src/x.txt", nullptr);
  choose_file_to_patch();
  ASSERT_NE(input_name, nullptr);
  EXPECT_STREQ(input_name, "src/x.txt");
  EXPECT_EQ(inerrno, 0);
  // The size of "x\n", which shows that input_stat was filled from the chosen file.
  EXPECT_EQ(input_stat.st_size, 2);
  EXPECT_EQ(input_vc_state, -1);
}

TEST_F(choose_file, existing_file_beats_missing_one_and_index_is_dropped) {
  write_file("there.txt", "x\n");
  set_names("gone.txt", "there.txt", "index.txt");
  choose_file_to_patch();
  ASSERT_NE(input_name, nullptr);
  EXPECT_STREQ(input_name, "there.txt");
  // Outside posix mode the index name gives way when old or new names are present, and its slot is
  // emptied as well.
  EXPECT_EQ(header_name(INDEX), nullptr);
}

TEST_F(choose_file, nothing_found_leaves_the_name_unset) {
  set_names("gone.txt", "also-gone.txt", nullptr);
  choose_file_to_patch();
  // find_next_patch relies on this null: it is what makes it report the missing file and ask for a
  // name.
  EXPECT_EQ(input_name, nullptr);
  EXPECT_EQ(inerrno, -1);
}

// The names are tried in the order old, new, index, so the index name is reached here because the
// first two do not exist.
TEST_F(choose_file, posix_takes_the_first_existing_name_and_keeps_index) {
  settings.posix = true;
  write_file("index.txt", "x\n");
  set_names("gone.txt", "alsogone.txt", "index.txt");
  choose_file_to_patch();
  ASSERT_NE(input_name, nullptr);
  EXPECT_STREQ(input_name, "index.txt");
}

TEST_F(choose_file, created_file_takes_the_name_needing_fewest_new_directories) {
  ASSERT_EQ(mkdir("have", 0755), 0);
  header_says_absent[OLD] = 2;
  set_names("new/deeper/f.txt", "have/f.txt", nullptr);
  choose_file_to_patch();
  ASSERT_NE(input_name, nullptr);
  EXPECT_STREQ(input_name, "have/f.txt");
  // The chosen file does not exist yet, so its status call failed and left an error number.
  EXPECT_NE(inerrno, 0);
}

TEST_F(choose_file, creating_an_existing_file_asks_about_reversal) {
  // Batch mode assumes the reversal by itself, which keeps the test from waiting for an answer.
  settings.batch = true;
  write_file("new.txt", "text\n");
  header_says_absent[OLD] = 2;
  set_names(nullptr, "new.txt", nullptr);
  testing::internal::CaptureStdout();
  choose_file_to_patch();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "The next patch would create the file new.txt,\nwhich already exists!  Assuming -R.\n");
  EXPECT_TRUE(reverse);
  ASSERT_NE(input_name, nullptr);
  EXPECT_STREQ(input_name, "new.txt");
}

TEST_F(scratch_directory, existence_mismatch_sentences) {
  settings.force = true;  // prints the sentence, keeps the direction
  struct {
    bool reversed;
    int old_state, new_state;
    bool absent, empty;
    bool looks_reversed;
    const char* sentence;
  } cases[] = {
      {false, 0, 2, true, true, true, "The next patch would delete the file f,\nwhich does not exist!"},
      {false, 0, 1, false, true, true, "The next patch would empty out the file f,\nwhich is already empty!"},
      {false, 2, 0, false, false, true, "The next patch would create the file f,\nwhich already exists!"},
      {true, 2, 0, true, true, true, "The next patch, when reversed, would delete the file f,\nwhich does not exist!"},
      {false, 1, 0, false, false, false, ""},  // an empty old range alone is no proof
      {false, 0, 0, true, true, false, ""},
  };
  for (auto& c : cases) {
    // The reverse flag decides which side is the outcome: in the fourth case the old side has
    // state 2, so the reversed patch would delete the file.
    reverse = c.reversed;
    header_says_absent[OLD] = c.old_state;
    header_says_absent[NEW] = c.new_state;
    testing::internal::CaptureStdout();
    EXPECT_EQ(check_existence_mismatch("f", c.absent, c.empty), c.looks_reversed);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.looks_reversed ? std::string(c.sentence) + "  Applying it anyway.\n" : "");
    // Under force the direction must survive a mismatch, unlike in batch mode, where reverse
    // becomes true.
    EXPECT_EQ(reverse, c.reversed);
  }
}

}  // namespace
