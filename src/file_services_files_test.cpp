// Tests of the file operations in a scratch directory: safe creation with
// missing parents, copying and appending, backups (renamed, copied, empty,
// -B/-Y/-z names, once per run), moving into place with its fallbacks
// (missing parents, a real second file system), and the removal of emptied
// directories.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup_names.hpp"
#include "file_id_set.hpp"
#include "file_services.hpp"

namespace {

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << name;
}

bool exists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

struct stat status_of(const std::string& name) {
  struct stat st{};
  EXPECT_EQ(stat(name.c_str(), &st), 0) << name;
  return st;
}

// Identities stay in file_id_set for the whole run, so no file a test made
// may be deleted before the end: a recycled inode would look "already seen".
// Every scratch directory lives under one root, removed when all tests ran.
struct ScratchRoot : ::testing::Environment {
  static std::string root;
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/file_services.XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root = templ;
    file_id_set_init();
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0); }
};
std::string ScratchRoot::root;
const auto* scratch_root = ::testing::AddGlobalTestEnvironment(new ScratchRoot);

// Each test runs in a fresh scratch directory that is its working directory.
struct FileServices : ::testing::Test {
  std::string dir;
  char* old_cwd = nullptr;
  mode_t old_umask = 0;

  void SetUp() override {
    std::string templ = ScratchRoot::root + "/test.XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
    old_cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    old_umask = umask(022);
    settings = settings_record{};
    simple_suffix = ".orig";
    // A tiny copy buffer makes every copy take many reads.
    static char buffer[7];
    line_buffer = buffer;
    line_buffer_size = sizeof buffer;
  }
  void TearDown() override {
    umask(old_umask);
    ASSERT_EQ(chdir(old_cwd), 0);
    std::free(old_cwd);
    settings = settings_record{};
  }
};

TEST_F(FileServices, CreatedFilesAreNeverExecutableAndAlwaysOwnerWritable) {
  umask(0);
  struct {
    mode_t asked, got;
  } cases[] = {{0755, 0644}, {0, 0600}, {0444, 0644}, {0777, 0666}, {0640, 0640}};
  for (const auto& c : cases) {
    int fd = create_and_open_file("f", O_WRONLY, c.asked, true);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(status_of("f").st_mode & 07777, c.got) << std::oct << c.asked;
    unlink("f");
  }
  // An existing file is truncated.
  write_file("g", "old text\n");
  int fd = create_and_open_file("g", O_WRONLY, 0644, true);
  close(fd);
  EXPECT_EQ(read_file("g"), "");
}

TEST_F(FileServices, CreationMakesMissingParentsUnlessTheyAreKnownToExist) {
  int fd = create_and_open_file("a/b/c/f", O_WRONLY, 0644, false);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(exists("a/b/c/f"));
  EXPECT_EXIT(create_and_open_file("x/y/f", O_WRONLY, 0644, true), ::testing::ExitedWithCode(2),
              "^patch: \\*\\*\\*\\* Can't create file x/y/f : No such file or directory\n$");
  EXPECT_FALSE(exists("x"));
  // Exclusive creation still fails on an existing file.
  EXPECT_EXIT(create_and_open_file("a/b/c/f", O_WRONLY | O_EXCL, 0644, true), ::testing::ExitedWithCode(2),
              "Can't create file a/b/c/f : File exists");
}

// A name taken between choosing it and making it is passed over for a
// fresh one; any other failure ends the attempts at once.
TEST_F(FileServices, MadeBesideUnderAFreshNameWhileNamesAreTaken) {
  std::vector<std::string> tried;
  char* name;
  int result = make_unique_beside("d/f", ".patch", false, &name, [&](const char* candidate) {
    tried.push_back(candidate);
    if (tried.size() == 2 || tried.size() == 3) {
      symlink("planted", candidate);
      errno = EEXIST;
      return -1;
    }
    return symlinkat("target", AT_FDCWD, candidate);
  });
  ASSERT_EQ(result, 0);
  ASSERT_EQ(tried.size(), 4u);  // the first try found d missing
  EXPECT_EQ(tried[3], name);
  for (const std::string& t : tried) EXPECT_EQ(t.substr(0, 8), "d/.patch") << t;
  EXPECT_EQ(std::set<std::string>(tried.begin() + 1, tried.end()).size(), 3u);
  char target[16] = {};
  EXPECT_EQ(readlink(name, target, sizeof target - 1), 6);
  EXPECT_STREQ(target, "target");
  std::free(name);

  tried.clear();
  errno = 0;
  result = make_unique_beside("f", "pg", true, &name, [&](const char* candidate) {
    tried.push_back(candidate);
    errno = EXDEV;
    return -1;
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(tried.size(), 1u);
  std::free(name);

  int fd = create_unique_beside("f", "pd", true, &name);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(std::string(name).substr(0, 4), "./pd");
  std::free(name);
}

TEST_F(FileServices, Copying) {
  std::string text;
  for (int i = 0; i < 100; i++) text += "line " + std::to_string(i) + "\n";
  text += std::string("no newline at end, and a NUL: \0 here", 36);
  write_file("src", text);

  duplicate_file_with_times("src", "copy", status_of("src"), true);
  EXPECT_EQ(read_file("copy"), text);
  EXPECT_EQ(status_of("copy").st_size, static_cast<off_t>(text.size()));

  EXPECT_EXIT(duplicate_file_with_times("missing", "copy2", status_of("src"), true), ::testing::ExitedWithCode(2),
              "Can't reopen file missing : No such file or directory");
}

TEST_F(FileServices, DuplicateWithTimesKeepsTimesAndMode) {
  write_file("src", "text\n");
  ASSERT_EQ(chmod("src", 0751), 0);
  const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, "src", times, 0), 0);
  duplicate_file_with_times("src", "dst", status_of("src"), true);
  struct stat st = status_of("dst");
  EXPECT_EQ(read_file("dst"), "text\n");
  EXPECT_EQ(st.st_mode & 07777, 0751u);  // execute bits come back after the copy
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
}

TEST_F(FileServices, BackupByLinkingReplacesAnOldBackup) {
  settings.backup_kind = BACKUP_SIMPLE;
  write_file("f", "original\n");
  write_file("f.orig", "stale backup\n");
  struct stat st;
  int error = -5;
  make_backup("f", &st, &error, false);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(st.st_ino, status_of("f.orig").st_ino);  // linked, not copied
  EXPECT_EQ(read_file("f"), "original\n");           // and still in place
  EXPECT_EQ(read_file("f.orig"), "original\n");
}

TEST_F(FileServices, BackupKeptInPlaceIsACopyWithTimes) {
  settings.backup_kind = BACKUP_SIMPLE;
  write_file("f", "original\n");
  ASSERT_EQ(chmod("f", 0600), 0);
  const struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "f", times, 0), 0);
  make_backup("f", nullptr, nullptr, true);
  EXPECT_EQ(read_file("f"), "original\n");
  EXPECT_EQ(read_file("f.orig"), "original\n");
  EXPECT_NE(status_of("f").st_ino, status_of("f.orig").st_ino);
  EXPECT_EQ(status_of("f.orig").st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(status_of("f.orig").st_mode & 07777, 0600u);
}

TEST_F(FileServices, NewFileGetsAnEmptyBackup) {
  settings.backup_kind = BACKUP_SIMPLE;
  settings.debug = 4;
  struct stat st;
  int error = 0;
  ::testing::internal::CaptureStdout();
  make_backup("new", &st, &error, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Creating empty file new.orig\n");
  EXPECT_EQ(error, ENOENT);
  EXPECT_TRUE(exists("new.orig"));
  EXPECT_EQ(status_of("new.orig").st_size, 0);
  EXPECT_EQ(status_of("new.orig").st_mode & 07777, 0644u);  // 0666 under the umask
  // A non-empty file in its way is replaced by the empty one.
  settings.debug = 0;
  write_file("new.orig", "something\n");
  make_backup("new", nullptr, nullptr, false);
  EXPECT_EQ(read_file("new.orig"), "");
}

TEST_F(FileServices, BackupNamesFromPrefixesAndSuffix) {
  settings.backup_kind = BACKUP_NUMBERED;
  ASSERT_EQ(mkdir("sub", 0755), 0);
  write_file("f.~1~", "numbered\n");
  struct {
    const char* prefix;
    const char* basename_prefix;
    const char* suffix;
    const char* file;
    const char* backup;
  } cases[] = {
      {nullptr, nullptr, ".bak", "f", "f.bak"},  // -z wins over -V numbered
      {nullptr, nullptr, ".bak", "sub/f", "sub/f.bak"},
      {"old-", nullptr, nullptr, "f", "old-f"},
      {"bk/", nullptr, nullptr, "f", "bk/f"},  // bk doesn't exist yet
      {"bk2/", nullptr, nullptr, "sub/f", "bk2/sub/f"},
      {"pre-", nullptr, nullptr, "sub/f", "pre-sub/f"},  // pre-sub doesn't exist
      {nullptr, "was-", nullptr, "sub/f", "sub/was-f"},
      {nullptr, "attic/", nullptr, "sub/f", "sub/attic/f"},
      {"bk3/", "b-", "~", "sub/f", "bk3/sub/b-f~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backup);
    settings.backup_prefix = c.prefix;
    settings.basename_prefix = c.basename_prefix;
    settings.backup_suffix = c.suffix;
    write_file(c.file, c.backup);
    make_backup(c.file, nullptr, nullptr, false);
    EXPECT_EQ(read_file(c.file), c.backup);
    EXPECT_EQ(read_file(c.backup), c.backup);
    // The copying path makes the same directories.
    unlink(c.file);
    write_file(c.file, "again");
    ASSERT_EQ(system(("rm -rf bk bk2 bk3 pre-sub sub/attic; rm -f '" + std::string(c.backup) + "'").c_str()), 0);
    make_backup(c.file, nullptr, nullptr, true);
    EXPECT_EQ(read_file(c.backup), "again");
    unlink(c.file);
  }
  EXPECT_EQ(read_file("f.~1~"), "numbered\n");
}

TEST_F(FileServices, ABackupPrefixThatCannotBeMadeIsFatal) {
  write_file("blocker", "");
  write_file("f", "x");
  settings.backup_prefix = "blocker/";
  EXPECT_EXIT(make_backup("f", nullptr, nullptr, false), ::testing::ExitedWithCode(2),
              "^patch: \\*\\*\\*\\* Can't create file blocker/f : Not a directory\n$");
}

TEST_F(FileServices, NumberedBackupsCountUp) {
  settings.backup_kind = BACKUP_NUMBERED;
  for (int i = 1; i <= 3; i++) {
    unlink("f");  // replaced, as a result renamed over it would
    write_file("f", "version " + std::to_string(i));
    make_backup("f", nullptr, nullptr, false);
  }
  EXPECT_EQ(read_file("f.~1~"), "version 1");
  EXPECT_EQ(read_file("f.~3~"), "version 3");
}

TEST_F(FileServices, AFilePatchedTwiceIsBackedUpOnce) {
  settings.backup_kind = BACKUP_SIMPLE;
  settings.debug = 4;
  write_file("f", "before\n");
  std::string out;
  for (const char* text : {"first patch\n", "second patch\n"}) {
    write_file("tmp", text);
    struct stat st = status_of("tmp");
    bool created = true;
    ::testing::internal::CaptureStdout();
    move_into_place("tmp", &created, &st, "f", 0644, true);
    out += ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(created);
    EXPECT_TRUE(file_id_set_contains(status_of("f")));
  }
  EXPECT_EQ(read_file("f"), "second patch\n");
  EXPECT_EQ(read_file("f.orig"), "before\n");
  EXPECT_EQ(out,
            "Linking file f to f.orig\n"
            "Renaming file tmp to f\n"
            "File f already seen\n"
            "Renaming file tmp to f\n");
}

TEST_F(FileServices, MoveIntoPlaceAndTheSourceFlag) {
  // Without a backup step the renamed source is gone: the flag is cleared.
  write_file("tmp", "one\n");
  bool created = true;
  move_into_place("tmp", &created, nullptr, "f", 0644, false);
  EXPECT_FALSE(created);
  EXPECT_FALSE(exists("tmp"));
  EXPECT_EQ(read_file("f"), "one\n");

  // An existing destination is replaced.
  write_file("tmp", "two\n");
  move_into_place("tmp", nullptr, nullptr, "f", 0644, false);
  EXPECT_EQ(read_file("f"), "two\n");

  // A destination with several links keeps the flag set, even with a backup.
  settings.backup_kind = BACKUP_SIMPLE;
  ASSERT_EQ(link("f", "f-link"), 0);
  write_file("tmp", "three\n");
  created = true;
  move_into_place("tmp", &created, nullptr, "f", 0644, true);
  EXPECT_TRUE(created);
  EXPECT_EQ(read_file("f"), "three\n");
  EXPECT_EQ(read_file("f-link"), "two\n");
  EXPECT_EQ(read_file("f.orig"), "two\n");

  // A missing destination found by the backup step clears it.
  write_file("tmp", "four\n");
  created = true;
  move_into_place("tmp", &created, nullptr, "g", 0644, true);
  EXPECT_FALSE(created);
  EXPECT_EQ(read_file("g.orig"), "");
}

TEST_F(FileServices, MoveIntoPlaceMakesMissingDirectories) {
  write_file("tmp", "deep\n");
  move_into_place("tmp", nullptr, nullptr, "x/y/z/f", 0644, false);
  EXPECT_EQ(read_file("x/y/z/f"), "deep\n");
  // The same with a backup, which records the absence in x2/f.orig: the
  // backup step already made the directory.
  settings.backup_kind = BACKUP_SIMPLE;
  write_file("tmp", "deep\n");
  move_into_place("tmp", nullptr, nullptr, "x2/f", 0644, true);
  EXPECT_EQ(read_file("x2/f"), "deep\n");
  EXPECT_TRUE(exists("x2/f.orig"));
}

TEST_F(FileServices, MoveIntoPlaceFailures) {
  ASSERT_EQ(mkdir("d", 0755), 0);
  write_file("d/inside", "");
  write_file("tmp", "x\n");
  EXPECT_EXIT(move_into_place("tmp", nullptr, nullptr, "d", 0644, false), ::testing::ExitedWithCode(2),
              "^patch: \\*\\*\\*\\* Can't rename file tmp to d : Is a directory\n$");
  EXPECT_EXIT(move_into_place("gone", nullptr, nullptr, "f", 0644, false), ::testing::ExitedWithCode(2),
              "Can't set permissions on file f : No such file or directory");
  EXPECT_EXIT(move_into_place(nullptr, nullptr, nullptr, "d", 0644, false), ::testing::ExitedWithCode(2),
              "Can't remove file d : Is a directory");
}

TEST_F(FileServices, RemovingWithoutASource) {
  settings.debug = 4;
  write_file("f", "x\n");
  ::testing::internal::CaptureStdout();
  move_into_place(nullptr, nullptr, nullptr, "f", 0644, false);
  move_into_place(nullptr, nullptr, nullptr, "f", 0644, false);  // already gone: fine
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Removing file f\nRemoving file f\n");
  EXPECT_FALSE(exists("f"));

  // With a backup, the file is linked to the backup and then removed.
  settings.debug = 0;
  settings.backup_kind = BACKUP_NUMBERED;
  write_file("g", "old\n");
  move_into_place(nullptr, nullptr, nullptr, "g", 0644, true);
  EXPECT_FALSE(exists("g"));
  EXPECT_EQ(read_file("g.~1~"), "old\n");
}

TEST_F(FileServices, ParentDirectoriesAreMadeButNotTheLastComponent) {
  char name1[] = "p/q//r/file";
  create_parent_directories(name1);
  EXPECT_STREQ(name1, "p/q//r/file");  // given back intact
  EXPECT_TRUE(exists("p/q/r"));
  EXPECT_FALSE(exists("p/q/r/file"));

  char name2[] = "s/t/";  // trailing separators: t is the last component
  create_parent_directories(name2);
  EXPECT_TRUE(exists("s"));
  EXPECT_FALSE(exists("s/t"));

  char name3[] = "./u/../v/w";
  create_parent_directories(name3);
  EXPECT_TRUE(exists("u"));
  EXPECT_TRUE(exists("v"));
  EXPECT_FALSE(exists("v/w"));

  std::string absolute = dir + "/abs/dir/f";
  create_parent_directories(absolute.data());
  EXPECT_TRUE(exists("abs/dir"));
}

TEST_F(FileServices, EmptiedDirectoriesAreRemovedDeepestFirst) {
  settings.verbosity_level = VERBOSITY_VERBOSE;
  ASSERT_EQ(system("mkdir -p a/b && touch a/b/notes.txt"), 0);
  move_into_place(nullptr, nullptr, nullptr, "a/b/notes.txt", 0644, false);
  char name[] = "a/b/notes.txt";
  ::testing::internal::CaptureStdout();
  remove_empty_parent_directories(name);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Removed empty directory a/b\nRemoved empty directory a\n");
  EXPECT_STREQ(name, "a/b/notes.txt");
  EXPECT_FALSE(exists("a"));

  // A directory still in use stops nothing, but stays.
  ASSERT_EQ(system("mkdir -p c/d/e && touch c/keep"), 0);
  char name2[] = "c//d/e/f";
  ::testing::internal::CaptureStdout();
  remove_empty_parent_directories(name2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Removed empty directory c//d/e\nRemoved empty directory c//d\n");
  EXPECT_TRUE(exists("c/keep"));

  // "." at the start stops the walk; ".." components are passed over.
  settings.verbosity_level = VERBOSITY_NORMAL;
  ASSERT_EQ(system("mkdir -p g/h inner"), 0);
  char name3[] = "./g/h/f";
  remove_empty_parent_directories(name3);
  EXPECT_FALSE(exists("g"));
  char name4[] = "inner/../k/f";
  ASSERT_EQ(mkdir("k", 0755), 0);
  remove_empty_parent_directories(name4);
  EXPECT_FALSE(exists("k"));
}

// A second file system for the cross-device paths: a tmpfs mounted for the
// test, else /dev/shm when it is a file system of its own.
struct CrossDevice : FileServices {
  std::string other;
  bool mounted = false;

  void SetUp() override {
    FileServices::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(mkdir("mnt", 0755), 0);
    if (mount("none", (dir + "/mnt").c_str(), "tmpfs", 0, "size=1m") == 0) {
      mounted = true;
      other = dir + "/mnt";
      return;
    }
    int mount_error = errno;
    struct stat shm;
    if (stat("/dev/shm", &shm) == 0 && shm.st_dev != status_of(dir).st_dev) {
      char templ[] = "/dev/shm/file_services.XXXXXX";
      ASSERT_NE(mkdtemp(templ), nullptr);
      other = templ;
      return;
    }
    GTEST_SKIP() << "no second file system: mounting a tmpfs failed (" << std::strerror(mount_error)
                 << ") and /dev/shm is on the same file system";
  }
  void TearDown() override {
    if (mounted) {
      EXPECT_EQ(umount(other.c_str()), 0);
    } else if (!other.empty()) {
      // Nothing on /dev/shm is in file_id_set; it can go now.
      ASSERT_EQ(system(("rm -rf '" + other + "'").c_str()), 0);
    }
    FileServices::TearDown();
  }
};

TEST_F(CrossDevice, MoveCopiesAcrossFileSystems) {
  ASSERT_NE(status_of(other).st_dev, status_of(dir).st_dev);
  settings.debug = 4;
  std::string source = other + "/tmp";
  write_file(source, "patched\n");
  write_file("f", "old\n");
  ASSERT_EQ(link("f", "f-link"), 0);
  bool created = true;
  ::testing::internal::CaptureStdout();
  move_into_place(source.c_str(), &created, nullptr, "f", 0640, false);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Renaming file " + source + " to f\nCopying file " + source + " to f\n");
  EXPECT_EQ(read_file("f"), "patched\n");
  EXPECT_EQ(read_file("f-link"), "old\n");  // the old file was removed, not overwritten
  EXPECT_EQ(status_of("f").st_mode & 07777, 0640u);
  EXPECT_TRUE(file_id_set_contains(status_of("f")));
  // The source stays for the clean-up to remove.
  EXPECT_TRUE(created);
  EXPECT_TRUE(exists(source));

  // Into a directory that doesn't exist yet.
  settings.debug = 0;
  move_into_place(source.c_str(), &created, nullptr, "new/dir/f", 0644, false);
  EXPECT_EQ(read_file("new/dir/f"), "patched\n");
}

TEST_F(CrossDevice, MoveWithBackupAcrossFileSystems) {
  settings.backup_kind = BACKUP_SIMPLE;
  std::string source = other + "/tmp";
  write_file(source, "patched\n");
  write_file("f", "old\n");
  bool created = true;
  move_into_place(source.c_str(), &created, nullptr, "f", 0644, true);
  EXPECT_EQ(read_file("f"), "patched\n");
  EXPECT_EQ(read_file("f.orig"), "old\n");

  // Patched again in the same run: no new backup, and the copy replaces the
  // file instead of writing through its other link.
  ASSERT_EQ(link("f", "f-link"), 0);
  write_file(source, "patched again\n");
  move_into_place(source.c_str(), &created, nullptr, "f", 0644, true);
  EXPECT_EQ(read_file("f"), "patched again\n");
  EXPECT_EQ(read_file("f-link"), "patched\n");
  EXPECT_EQ(read_file("f.orig"), "old\n");
}

TEST_F(CrossDevice, BackupOnAnotherFileSystemIsCopiedWithTimesAndMode) {
  std::string prefix = other + "/";
  settings.backup_prefix = prefix.c_str();
  settings.debug = 4;
  write_file("f", "original\n");
  ASSERT_EQ(chmod("f", 0750), 0);
  const struct timespec times[2] = {{1000000000, 0}, {1100000000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, "f", times, 0), 0);
  ::testing::internal::CaptureStdout();
  make_backup("f", nullptr, nullptr, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Linking file f to " + prefix + "f\nCopying file f to " + prefix + "f\n");
  EXPECT_EQ(read_file("f"), "original\n");
  std::string backup = prefix + "f";
  EXPECT_EQ(read_file(backup), "original\n");
  EXPECT_EQ(status_of(backup).st_mode & 07777, 0750u);
  EXPECT_EQ(status_of(backup).st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(status_of(backup).st_mtim.tv_nsec, 5);

  // With directories to make on the other side first.
  std::string nested = dir + "/sub/g";
  ASSERT_EQ(mkdir("sub", 0755), 0);
  write_file(nested, "nested\n");
  ::testing::internal::CaptureStdout();
  make_backup(nested.c_str(), nullptr, nullptr, false);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_file(prefix + nested), "nested\n");
  EXPECT_TRUE(exists(nested));
}

}  // namespace
