// Temporary names and output streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"

namespace {

// Checks how make_temp_name picks a directory and builds a name, and that exclusive creation
// spares a file already standing there. The tests steer it through environment variables held by
// scoped_env objects, which put the earlier values back when they go out of scope, so one test's
// settings don't reach the next.
struct scoped_env {
  std::string name;
  std::string old;
  // Tells a variable that was unset from one set to an empty string; old is empty in both cases.
  bool had;
  scoped_env(const char* n, const char* value) : name(n) {
    const char* o = std::getenv(n);
    had = o != nullptr;
    if (o)
      old = o;
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~scoped_env() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

std::string dir_of(const char* name) {
  std::string s = name;
  return s.substr(0, s.rfind('/'));
}

}  // namespace

TEST(TempNames, DirectoryComesFromTmpdirThenTmpThenTemp) {
  struct row {
    const char *tmpdir, *tmp, *temp, *expected;
  } rows[] = {
      {"/d1", "/d2", "/d3", "/d1"},
      {nullptr, "/d2", "/d3", "/d2"},
      {nullptr, nullptr, "/d3", "/d3"},
      {nullptr, nullptr, nullptr, "/tmp"},
      {"", "/d2", nullptr, "/d2"},  // empty counts as unset, not as "/"
  };
  for (const row& r : rows) {
    // A null entry unsets its variable, so a TMPDIR from the caller's environment can't decide the
    // row.
    scoped_env a("TMPDIR", r.tmpdir), b("TMP", r.tmp), c("TEMP", r.temp);
    char* name = make_temp_name('o');
    EXPECT_EQ(dir_of(name), r.expected);
    std::string base = std::string(name).substr(std::string(name).rfind('/') + 1);
    // Eight characters: 'p', the letter passed in and six random ones.
    EXPECT_EQ(base.size(), 8u);
    EXPECT_EQ(base.substr(0, 2), "po");
    std::free(name);
  }
}

TEST(TempNames, NamesAreOnlyChosenNotCreated) {
  char dir[] = "/tmp/tempnamesXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  scoped_env a("TMPDIR", dir);
  char* name = make_temp_name('r');
  struct stat st;
  EXPECT_NE(lstat(name, &st), 0);
  std::free(name);
  rmdir(dir);
}

TEST(TempNames, ANameTakenMeanwhileIsNotOverwritten) {
  char dir[] = "/tmp/tempnamesXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  scoped_env a("TMPDIR", dir);
  settings.program_name = "patch";
  char* name = make_temp_name('o');
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "theirs", 6), 6);
  close(fd);
  std::string expected = std::string("patch: \\*\\*\\*\\* Can't create file ") + name + " : File exists\n";
  // The fatal exit happens in a child process, so the test goes on to check the file's contents.
  EXPECT_EXIT(create_output_stream(name, O_EXCL), ::testing::ExitedWithCode(2), expected);
  // Zero-filled, so the six bytes read end in a null for EXPECT_STREQ.
  char buf[16] = {};
  fd = open(name, O_RDONLY);
  ASSERT_EQ(read(fd, buf, sizeof buf), 6);
  close(fd);
  EXPECT_STREQ(buf, "theirs");
  unlink(name);
  std::free(name);
  rmdir(dir);
}
