// Tests of backup naming: the kind words, simple and numbered names with the
// directory scan and its carries, the name-length rule, and the path helpers
// in both build profiles.
#include "backup_names.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "profile.hpp"

namespace {

// Takes over a heap string returned by the code under test: copies it, then releases it with free,
// so s must not be used afterwards and must not be null.
std::string take(char* s) {
  std::string r = s;
  std::free(s);
  return r;
}

// A fresh directory per test, removed afterwards.
struct BackupNames : ::testing::Test {
  std::string dir;
  // Initialised when the fixture object is built, before a test body can change the global;
  // googletest builds a new fixture for each test, and TearDown puts the value back so no suffix
  // leaks into the next one.
  const char* saved_suffix = simple_suffix;

  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/backup_names.XXXXXX";
    // mkdtemp writes the generated name over the X's in the buffer, so dir can only be set after
    // the call.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
  }
  void TearDown() override {
    simple_suffix = saved_suffix;
    // The quotes keep a temporary path with spaces in it one shell word.
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Only the entry's presence matters to the directory scan, so the file stays empty. A
  // subdirectory in name must already exist.
  void touch(const std::string& name) {
    int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
  // Asks for a backup name by full path, so the scan reads the fixture's directory, and returns
  // the result relative to it; expectations then don't depend on the temporary path.
  std::string name(const std::string& file, backup_scheme type) {
    std::string path = dir + "/" + file;
    std::string result = take(backup_file_name(path.c_str(), type));
    // Every name stays in the file's directory; compare what follows it.
    EXPECT_EQ(result.compare(0, dir.size() + 1, dir + "/"), 0) << result;
    return result.substr(dir.size() + 1);
  }
};

TEST_F(BackupNames, WordsChooseTheKind) {
  EXPECT_EQ(backup_scheme_from_word("ctx", nullptr), BACKUP_NUMBERED_EXISTING);
  EXPECT_EQ(backup_scheme_from_word("ctx", ""), BACKUP_NUMBERED_EXISTING);
  // Abbreviations count when they point to one kind: "nev" can only be never, "nu" only numbered,
  // "e" only existing.
  struct {
    const char* word;
    backup_scheme type;
  } cases[] = {
      {"none", BACKUP_NONE},     {"off", BACKUP_NONE},
      {"simple", BACKUP_SIMPLE}, {"never", BACKUP_SIMPLE},
      {"nev", BACKUP_SIMPLE},    {"existing", BACKUP_NUMBERED_EXISTING},
      {"e", BACKUP_NUMBERED_EXISTING}, {"nil", BACKUP_NUMBERED_EXISTING},
      {"numbered", BACKUP_NUMBERED},   {"nu", BACKUP_NUMBERED},
      {"t", BACKUP_NUMBERED},
  };
  for (const auto& c : cases) EXPECT_EQ(backup_scheme_from_word("ctx", c.word), c.type) << c.word;
}

TEST_F(BackupNames, BadWordEndsTheProgramWithTheValidList) {
  // A lone "n" begins none, never, nil and numbered, which stand for different kinds, so it is
  // refused. EXPECT_EXIT runs the call in a child process, since it ends the program, and matches
  // the pattern against its stderr.
  EXPECT_EXIT(backup_scheme_from_word("--version-control or -V option", "n"), ::testing::ExitedWithCode(1),
              "ambiguous argument.*n.*--version-control or -V option.*\n"
              "Valid arguments are:\n  - `none', `off'\n  - `simple', `never'\n"
              "  - `existing', `nil'\n  - `numbered', `t'\n");
  EXPECT_EXIT(backup_scheme_from_word("$VERSION_CONTROL", "bogus"), ::testing::ExitedWithCode(1),
              "invalid argument.*bogus.*VERSION_CONTROL");
}

TEST_F(BackupNames, SimpleNamesAppendTheSuffix) {
  EXPECT_EQ(name("f", BACKUP_SIMPLE), "f~");  // the built-in suffix
  // The suffix is read on each call, so the change takes effect at once.
  simple_suffix = ".orig";
  EXPECT_EQ(name("f", BACKUP_SIMPLE), "f.orig");
  touch("f.~3~");  // simple names ignore numbered backups
  EXPECT_EQ(name("f", BACKUP_SIMPLE), "f.orig");
}

TEST_F(BackupNames, NumberedNamesGoOneAboveTheHighest) {
  simple_suffix = ".orig";
  // No numbered backup yet: "existing" falls back to the simple name.
  EXPECT_EQ(name("f", BACKUP_NUMBERED_EXISTING), "f.orig");
  EXPECT_EQ(name("f", BACKUP_NUMBERED), "f.~1~");
  // BACKUP_NONE takes the numbered path and, unlike "existing", doesn't fall back to the suffix.
  EXPECT_EQ(name("f", BACKUP_NONE), "f.~1~");

  touch("f.~1~");
  touch("f.~9~");
  // The scan takes 9 as the highest; being all nines, it gains a digit and becomes 10. With a
  // numbered backup present, "existing" no longer falls back.
  EXPECT_EQ(name("f", BACKUP_NUMBERED_EXISTING), "f.~10~");
  EXPECT_EQ(name("f", BACKUP_NUMBERED), "f.~10~");
  EXPECT_EQ(name("f", BACKUP_NONE), "f.~10~");

  touch("f.~99~");
  EXPECT_EQ(name("f", BACKUP_NUMBERED), "f.~100~");
  touch("f.~100~");
  touch("f.~19~");  // more digits win over a higher first digit
  EXPECT_EQ(name("f", BACKUP_NUMBERED), "f.~101~");
  // A carry that stops inside the number: the two trailing nines turn to zeros and the 0 before
  // them becomes 1, so 1099 gives 1100 with no digit gained.
  touch("f.~1099~");
  EXPECT_EQ(name("f", BACKUP_NUMBERED), "f.~1100~");
  touch("f.~99999999999999999999999~");  // far beyond any integer type
  EXPECT_EQ(name("f", BACKUP_NUMBERED), "f.~100000000000000000000000~");
}

TEST_F(BackupNames, EntriesThatAreNotNumberedBackupsAreIgnored) {
  simple_suffix = ".orig";
  // Each entry breaks one part of the pattern: a leading zero (0, 01), a missing closing tilde,
  // text after it, no digits, a letter among the digits, or another component in front (g, ff,
  // f~).
  for (const char* e : {"f.~0~", "f.~01~", "f.~1", "f.~1~x", "g.~5~", "f.~~", "f.~1a~", "ff.~7~", "f~.~4~", "f.~",
                        "f"})
    touch(e);
  EXPECT_EQ(name("f", BACKUP_NUMBERED), "f.~1~");
  EXPECT_EQ(name("f", BACKUP_NUMBERED_EXISTING), "f.orig");
  // The component is compared whole: "f.c" doesn't see backups of "f".
  touch("f.c.~2~");
  EXPECT_EQ(name("f.c", BACKUP_NUMBERED), "f.c.~3~");
  EXPECT_EQ(name("f", BACKUP_NUMBERED), "f.~1~");
}

TEST_F(BackupNames, TheFilesOwnDirectoryIsScanned) {
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  touch("sub/f.~4~");
  touch("f.~8~");
  // The 8 in the parent directory must not count here, nor the 4 in sub for the next line.
  EXPECT_EQ(name("sub/f", BACKUP_NUMBERED), "sub/f.~5~");
  EXPECT_EQ(name("f", BACKUP_NUMBERED), "f.~9~");

  // A name without a directory part scans the working directory.
  char* old = getcwd(nullptr, 0);
  // The working directory belongs to the whole process, so it is restored before the result is
  // checked.
  ASSERT_EQ(chdir((dir + "/sub").c_str()), 0);
  std::string here = take(backup_file_name("f", BACKUP_NUMBERED));
  ASSERT_EQ(chdir(old), 0);
  std::free(old);
  EXPECT_EQ(here, "f.~5~");

  // A directory that can't be listed holds no backups.
  EXPECT_EQ(take(backup_file_name((dir + "/missing/f").c_str(), BACKUP_NUMBERED)), dir + "/missing/f.~1~");
}

TEST_F(BackupNames, NamesTooLongForTheDirectoryEndInTilde) {
  long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
  // The lengths below are built around a limit of 255 bytes and prove nothing under another one.
  if (limit != 255) GTEST_SKIP() << "this file system's name limit is " << limit << ", not 255";
  simple_suffix = ".orig";
  std::string f250(250, 'a'), f252(252, 'b'), f255(255, 'c');
  EXPECT_EQ(name(f250, BACKUP_SIMPLE), f250 + ".orig");  // exactly 255 fits
  // 252 + 5 bytes is 257, so "~" takes the place of the whole suffix.
  EXPECT_EQ(name(f252, BACKUP_SIMPLE), f252 + "~");
  // The component already fills the limit, so it is cut to 254 bytes to leave room for the "~".
  EXPECT_EQ(name(f255, BACKUP_SIMPLE), f255.substr(0, 254) + "~");
  EXPECT_EQ(name(f252, BACKUP_NUMBERED_EXISTING), f252 + "~");
  // ".~1~" is one byte shorter than ".orig", but 252 + 4 is still 256.
  EXPECT_EQ(name(f252, BACKUP_NUMBERED), f252 + "~");

  // A carry that makes the name one byte too long is caught too.
  touch(f250 + ".~99~");
  // 250 + 5 bytes just fits for 99, but its successor ".~100~" needs 256.
  EXPECT_EQ(name(f250, BACKUP_NUMBERED), f250 + "~");
  std::string f249(249, 'd');
  touch(f249 + ".~98~");  // same number of digits: 255 bytes, kept
  // 249 + 5 bytes is 254. As no digit was gained, the name is as long as the entry already in the
  // directory and is returned without a length check.
  EXPECT_EQ(name(f249, BACKUP_NUMBERED), f249 + ".~99~");
}

// One name with the results expected from all the helpers. A trailing separator is part of final
// but not of length: "a/b//" has final "b//" and length 1.
struct path_case {
  const char* name;
  const char* final;     // final_component
  std::size_t length;    // final_component_length of the final component
  const char* copy;      // final_component_copy
  const char* directory; // directory_part
};

void check_paths(const path_case& c) {
  SCOPED_TRACE(c.name);
  const char* base = final_component(c.name);
  EXPECT_STREQ(base, c.final);
  EXPECT_EQ(final_component_length(base), c.length);
  EXPECT_EQ(take(final_component_copy(c.name)), c.copy);
  std::string dir = take(directory_part(c.name));
  EXPECT_EQ(dir, c.directory);
  std::size_t dir_length = directory_part_length(c.name);
  // directory_part may add a "." that directory_part_length doesn't count, as for "f" (length 0,
  // directory "."), so only the counted bytes are compared with the name.
  EXPECT_EQ(dir.compare(0, dir_length, std::string(c.name, dir_length)), 0);
}

TEST(PathHelpers, SlashSeparatedNames) {
  // Exactly two leading separators form a root of their own, while three collapse to one. A name
  // that is only a root has an empty final component, and its copy is the root itself.
  const path_case cases[] = {
      {"f", "f", 1, "f", "."},
      {"a/b", "b", 1, "b", "a"},
      {"a/b/c.txt", "c.txt", 5, "c.txt", "a/b"},
      {"a//b", "b", 1, "b", "a"},
      {"a/b/", "b/", 1, "b/", "a"},
      {"a/b//", "b//", 1, "b/", "a"},
      {"/f", "f", 1, "f", "/"},
      {"/a/f", "f", 1, "f", "/a"},
      {"//f", "f", 1, "f", "//"},
      {"///f", "f", 1, "f", "/"},
      {"/", "", 0, "/", "/"},
      {"//", "", 0, "//", "//"},
      {"///", "", 0, "/", "/"},
      {"./f", "f", 1, "f", "."},
      {"../x/f", "f", 1, "f", "../x"},
  };
  for (const auto& c : cases) check_paths(c);
  // Separators only: one counts 1, exactly two count 2.
  EXPECT_EQ(final_component_length("/"), 1u);
  EXPECT_EQ(final_component_length("//"), 2u);
  EXPECT_EQ(final_component_length("///"), 1u);
  EXPECT_EQ(final_component_length("abc///"), 3u);
}

TEST(PathHelpers, BackslashesAndDrivePrefixes) {
  // This isn't a template, so both branches must compile in either profile; only one runs.
  if constexpr (later_profile) {
    // "C:f" gives "C:." because the bare prefix needs a "." to name a directory, and "C:x" is
    // copied as "./C:x" so that it isn't read as a drive.
    const path_case cases[] = {
        {"a\\b", "b", 1, "b", "a"},
        {"a\\b/c", "c", 1, "c", "a\\b"},
        {"C:f", "f", 1, "f", "C:."},
        {"C:\\f", "f", 1, "f", "C:\\"},
        {"C:/a/f", "f", 1, "f", "C:/a"},
        {"C:/", "", 0, "C:/", "C:/"},
        {"a/C:x", "C:x", 3, "./C:x", "a"},
        {"1:f", "1:f", 3, "1:f", "."},  // only a letter makes a drive
    };
    for (const auto& c : cases) check_paths(c);
    EXPECT_EQ(final_component_length("C:\\"), 3u);
    EXPECT_EQ(final_component_length("C:"), 2u);
  } else {
    // Here a backslash and a colon are ordinary characters of a component.
    const path_case cases[] = {
        {"a\\b", "a\\b", 3, "a\\b", "."},
        {"C:f", "C:f", 3, "C:f", "."},
        {"C:/a/f", "f", 1, "f", "C:/a"},
        {"a/C:x", "C:x", 3, "C:x", "a"},
    };
    for (const auto& c : cases) check_paths(c);
  }
}

// The spelling under which two names are compared as the same file.
TEST(PathHelpers, PlainNames) {
  // Two leading slashes become one here, unlike in directory_part, and ".." is kept rather than
  // resolved.
  const std::pair<const char*, const char*> cases[] = {
      {"f", "f"},         {"./f", "f"},   {"sub//f", "sub/f"}, {"sub/./f/", "sub/f"}, {"/a//b", "/a/b"},
      {"//f", "/f"},      {"/", "/"},     {"/./", "/"},        {"", "."},             {".", "."},
      {"./.", "."},       {"..//f", "../f"},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(plain_name(name), plain) << name;
  // Without backslash separators, ".\c" is a single component and its dot stays.
  EXPECT_EQ(plain_name("a\\b/.\\c"), later_profile ? "a/b/c" : "a\\b/.\\c");
}

}  // namespace
