// Tests of version-control retrieval: shell quoting (checked by a real
// shell), the master-file probes and the commands they give, retrieval with
// the real RCS and SCCS tools, ClearCase and Perforce through stand-in
// scripts that record their arguments, the -g question on a terminal, the
// dry-run rule and the debug echo of commands.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "file_services.hpp"
#include "profile.hpp"

namespace {

// A name that cannot be opened gives an empty string and no failure, so a missing file shows up as
// a mismatch in the caller's comparison.
std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The old file is removed first, because tests replace files they made read-only, and because a
// hard link must get a new file instead of having the shared one overwritten. The ASSERT leaves
// only this helper: the calling test goes on after a failure.
void write_file(const std::string& name, const std::string& text, mode_t mode = 0644) {
  unlink(name.c_str());
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // The stream creates the file with whatever the umask allows, so the exact mode is set
  // afterwards, when a mode such as 0444 can no longer get in the way of the writing.
  ASSERT_EQ(chmod(name.c_str(), mode), 0) << name;
}

bool exists(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

// Makes both calls the function is meant for: with no destination it only measures, then it
// writes. The two lengths must agree. For it's the length is 9 (two outer quotes, three plain
// letters, four bytes for the inner quote), so s has 10 bytes and s[9] must still be '#', which
// shows that no terminating null is written.
std::string quoted(const char* text) {
  std::size_t n = quote_for_shell(nullptr, text);
  std::string s(n + 1, '#');  // the byte after must stay untouched
  EXPECT_EQ(quote_for_shell(s.data(), text), n);
  EXPECT_EQ(s[n], '#');
  s.resize(n);
  return s;
}

// The rows with options check where the opening quote goes. In --name=a=b c the first byte to
// quote is the space at index 10; the search from index 2 finds the first '=' at 6, so the quote
// opens at 7 and the second '=' falls inside. Without an '=', as in --ab c, it opens at that first
// byte, index 4. In "- x" that byte is at index 1, too early for an option name, so the whole text
// is quoted.
TEST(QuoteForShell, Table) {
  struct {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"plain-name_1.txt", "plain-name_1.txt"},
      {"a+b,c:d@e]f{g}/h", "a+b,c:d@e]f{g}/h"},
      {"my file.txt", "'my file.txt'"},
      {"it's", "'it'\\''s'"},
      {"'", "''\\'''"},
      {"a=b", "'a=b'"},
      {"-a=b", "-a=b"},  // an option's '=' needs no quotes
      {"--name=a b", "--name='a b'"},
      {"--name=a=b c", "--name='a=b c'"},
      {"--ab c", "--ab' c'"},
      {"--x'y", "--x''\\''y'"},
      {"-fa b", "-f'a b'"},
      {"- x", "'- x'"},
      {"-x y", "-x' y'"},
      {"--", "--"},
      {"~user", "'~user'"},
      {"$HOME", "'$HOME'"},
      {"a*b?c[d", "'a*b?c[d'"},
      {"a\tb", "'a\tb'"},
      {"a\nb", "'a\nb'"},
      {"x\x01y\x7f\xc3\xa9", "x\x01y\x7f\xc3\xa9"},  // other control bytes and 8-bit bytes pass
      {"!\"#%&()*;<>\\^`|", "'!\"#%&()*;<>\\^`|'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted(c.text), c.quoted) << c.text;
}

// Checks the meaning of the quoting, not its exact form: whatever the quotes look like, the shell
// must hand printf the original bytes as one argument.
TEST(QuoteForShell, TheShellReadsBackTheOriginal) {
  for (const char* text : {"my file.txt", "it's", "''", "--name=a b", "-fa b", "--x'y", "a\tb\nc", "$(echo hi)",
                           "`x`", "a\\b", "~", "-", "=", "--=x y", "\xc3\xa9 x"}) {
    // The format comes first, so a text such as -fa b is plain data to printf. An unquoted $(echo
    // hi) would be run and come back as hi.
    std::string command = "printf %s " + quoted(text);
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // A quote left open would make the shell stop with a syntax error, which shows here as a
    // status other than 0.
    EXPECT_EQ(pclose(p), 0) << command;
    EXPECT_EQ(out, text) << command;
  }
}

// Each test runs in a fresh scratch directory with a bin directory first on PATH.
struct VersionControl : ::testing::Test {
  // The scratch directory, which is also the current directory while a test runs, so the tests can
  // use short relative names.
  std::string dir;
  std::string old_path;
  // Allocated by getcwd and freed in TearDown, after the way back has been taken.
  char* old_cwd = nullptr;

  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/file_services_vc.XXXXXX";
    // mkdtemp replaces the X's in the string's own buffer, so templ holds the real name
    // afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
    old_cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(mkdir("bin", 0755), 0);
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (dir + "/bin:" + old_path).c_str(), 1);
    // Detection asks only whether these are set, so one from the user's environment would turn "no
    // system" into Perforce. Clearing them here also keeps a variable set by one test from
    // reaching the next.
    for (const char* v : {"P4PORT", "P4USER", "P4CONFIG"}) unsetenv(v);
    settings = settings_record{};
    // Only a negative value makes get_from_version_control ask, so the tests run without a
    // terminal unless they set -1 themselves.
    settings.get = 1;
    grow_line_buffer(8192);  // answers land here
  }
  // The settings and the environment belong to the whole process, so both are put back for the
  // tests that follow. The directory is left before it is removed.
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_EQ(chdir(old_cwd), 0);
    std::free(old_cwd);
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    settings = settings_record{};
  }

  // Holds copies, since detect frees the commands before it returns.
  struct detected {
    std::string system, get, diff;  // "-" for none
  };
  // A status is passed on only if it was asked for and the file is there, as a null status is how
  // the caller says that the file is missing.
  detected detect(const char* name, bool read_only, bool with_status) {
    struct stat st;
    bool have = with_status && stat(name, &st) == 0;
    // Neither null nor a real string, so a command that detection forgets to set to null cannot
    // pass for "none".
    char* get = reinterpret_cast<char*>(1);
    char* diff = reinterpret_cast<char*>(1);
    const char* system = detect_version_control(name, read_only, have ? &st : nullptr, &get, &diff);
    detected d{system ? system : "-", get ? get : "-", diff ? diff : "-"};
    std::free(get);
    std::free(diff);
    return d;
  }

  // A stand-in tool that records its arguments in NAME.log and makes the
  // file named by its last argument writable, as a checkout would.
  void stand_in(const std::string& name) {
    // printf repeats its format for each argument, so the brackets in the log show where one word
    // ends and the next begins. The loop does nothing but leave the last argument in $last.
    write_file("bin/" + name,
               "#!/bin/sh\nprintf '[%s]' \"$@\" > " + name + ".log\nfor last; do :; done\nchmod u+w \"$last\"\n",
               0755);
  }
};

void expect_detected(const VersionControl::detected& d, const char* system, const char* get, const char* diff) {
  EXPECT_EQ(d.system, system);
  EXPECT_EQ(d.get, get);
  EXPECT_EQ(d.diff, diff);
}

// With a status and read_only false the ClearCase and Perforce probes are reached too. Empty RCS
// and SCCS directories, or masters of another file, must not count.
TEST_F(VersionControl, NoMasterNoSystem) {
  write_file("f", "x\n");
  expect_detected(detect("f", false, true), "-", "-", "-");  // commands set to none
  ASSERT_EQ(mkdir("RCS", 0755), 0);
  ASSERT_EQ(mkdir("SCCS", 0755), 0);
  write_file("RCS/g,v", "");
  write_file("s.g", "");
  expect_detected(detect("f", false, true), "-", "-", "-");
}

// The masters are added in the reverse of the order they are probed: f,v is looked for last and
// RCS/f,v first. The lock option -l appears only when the file is wanted for editing.
TEST_F(VersionControl, RcsMastersInTheirOrder) {
  write_file("f,v", "");
  expect_detected(detect("f", false, false), "RCS", "co -l f", "rcsdiff f>/dev/null");
  expect_detected(detect("f", true, false), "RCS", "co f", "rcsdiff f>/dev/null");
  ASSERT_EQ(mkdir("RCS", 0755), 0);
  write_file("RCS/f", "");
  EXPECT_EQ(detect("f", false, false).system, "RCS");
  write_file("RCS/f,v", "");
  EXPECT_EQ(detect("f", false, false).system, "RCS");

  // Names that need care on a command line.
  write_file("RCS/-x,v", "");
  expect_detected(detect("-x", false, false), "RCS", "co -l ./-x", "rcsdiff ./-x>/dev/null");
  write_file("RCS/my file.txt,v", "");
  expect_detected(detect("my file.txt", false, false), "RCS", "co -l 'my file.txt'",
                  "rcsdiff 'my file.txt'>/dev/null");
  ASSERT_EQ(system("mkdir -p 'sub dir/RCS' && touch 'sub dir/RCS/g,v'"), 0);
  expect_detected(detect("sub dir/g", true, false), "RCS", "co 'sub dir/g'", "rcsdiff 'sub dir/g'>/dev/null");
}

// A file in the current directory needs no -G; one elsewhere does. The s.f beside the file is
// found first, then SCCS/s.f takes over because it is probed earlier.
TEST_F(VersionControl, SccsMastersAndRcsFirst) {
  write_file("s.f", "");
  expect_detected(detect("f", false, false), "SCCS", "get -e ./s.f", "get -p ./s.f|diff - f>/dev/null");
  ASSERT_EQ(mkdir("SCCS", 0755), 0);
  write_file("SCCS/s.f", "");
  expect_detected(detect("f", true, false), "SCCS", "get ./SCCS/s.f", "get -p ./SCCS/s.f|diff - f>/dev/null");
  ASSERT_EQ(system("mkdir -p sub/SCCS && touch sub/SCCS/s.-y"), 0);
  expect_detected(detect("sub/-y", false, false), "SCCS", "get -e -Gsub/-y sub/SCCS/s.-y",
                  "get -p sub/SCCS/s.-y|diff - sub/-y>/dev/null");
  // The only master for this name lies under sub, and masters are looked for just in the name's
  // own directory and its RCS or SCCS subdirectory.
  expect_detected(detect("-y", false, false), "-", "-", "-");
  ASSERT_EQ(system("mkdir -p ./-d/SCCS && touch ./-d/SCCS/s.f"), 0);
  // Here the name and its master both begin with the directory -d, so each gets its own "./".
  expect_detected(detect("-d/f", false, false), "SCCS", "get -e -G./-d/f ./-d/SCCS/s.f",
                  "get -p ./-d/SCCS/s.f|diff - ./-d/f>/dev/null");
  ASSERT_EQ(mkdir("RCS", 0755), 0);
  write_file("RCS/f,v", "");
  // SCCS/s.f is still there: RCS is tried first and settles the matter.
  EXPECT_EQ(detect("f", false, false).system, "RCS");
}

// The hard link gives RCS/f the device and inode of f, which is what the comparison looks at.
TEST_F(VersionControl, AMasterThatIsTheWorkingFileDoesNotCount) {
  ASSERT_EQ(mkdir("RCS", 0755), 0);
  write_file("f", "x\n");
  ASSERT_EQ(link("f", "RCS/f"), 0);
  EXPECT_EQ(detect("f", false, false).system, "RCS");  // without a status nothing is compared
  // The probe stops at RCS/f even though it is rejected; the other systems are then tried, and
  // here none matches.
  EXPECT_EQ(detect("f", false, true).system, "-");
  write_file("RCS/f,v", "");  // the first master found decides
  EXPECT_EQ(detect("f", false, true).system, "RCS");
  unlink("RCS/f,v");
  write_file("s.f", "");
  EXPECT_EQ(detect("f", false, true).system, "SCCS");
}

// The read_only argument says how the file is wanted, not what its mode is: f has mode 0444
// throughout, and only asking for it to edit, with a status, gives a system.
TEST_F(VersionControl, ClearCaseAndPerforceOnlyForAFileToEdit) {
  write_file("f", "x\n", 0444);
  ASSERT_EQ(mkdir("f@@", 0755), 0);
  expect_detected(detect("f", false, true), "ClearCase", "cleartool co -unr -nc f", "-");
  EXPECT_EQ(detect("f", true, true).system, "-");
  EXPECT_EQ(detect("f", false, false).system, "-");
  write_file("g", "x\n");
  write_file("g@@", "");  // not a directory
  EXPECT_EQ(detect("g", false, true).system, "-");

  for (const char* variable : {"P4PORT", "P4USER", "P4CONFIG"}) {
    setenv(variable, "", 1);  // set, even empty
    expect_detected(detect("g", false, true), "Perforce", "p4 edit g", "-");
    EXPECT_EQ(detect("g", true, true).system, "-");
    EXPECT_EQ(detect("missing", false, false).system, "-");
    // The f@@ directory is checked before the environment, so ClearCase wins even with a Perforce
    // variable set.
    EXPECT_EQ(detect("f", false, true).system, "ClearCase");
    unsetenv(variable);
  }
}

TEST_F(VersionControl, RealRcsChecksOut) {
  if (system("command -v co ci rcsdiff >/dev/null") != 0) GTEST_SKIP() << "RCS (co, ci, rcsdiff) is not installed";
  ASSERT_EQ(mkdir("RCS", 0755), 0);
  write_file("f", "hello\n");
  ::testing::internal::CaptureStderr();
  // The description and the log message are given as options so that ci does not stop to ask for
  // them. Without -l or -u it removes the working file, which makes the missing file the next step
  // needs.
  ASSERT_EQ(system("ci -q -t-text -mfirst f"), 0);
  ASSERT_FALSE(exists("f"));

  // Missing: checked out read-only.
  char* get = nullptr;
  char* diff = nullptr;
  const char* system_name = detect_version_control("f", true, nullptr, &get, &diff);
  ASSERT_STREQ(system_name, "RCS");
  struct stat st;
  EXPECT_TRUE(get_from_version_control("f", system_name, false, true, get, &st));
  EXPECT_EQ(read_file("f"), "hello\n");
  // The status comes from the stat made after the checkout, so it describes the new file.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(run_shell_command(diff), 0);
  std::free(get);
  std::free(diff);

  // Read-only: checked out with a lock, so it becomes writable.
  ASSERT_EQ(stat("f", &st), 0);
  system_name = detect_version_control("f", false, &st, &get, &diff);
  ASSERT_STREQ(system_name, "RCS");
  EXPECT_STREQ(get, "co -l f");
  EXPECT_TRUE(get_from_version_control("f", system_name, true, false, get, &st));
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);

  // A working file that no longer matches: the comparison fails.
  write_file("f", "changed\n");
  // The shell's result is a wait status, not the bare exit code, so it is only compared with 0.
  EXPECT_NE(run_shell_command(diff), 0);
  ::testing::internal::GetCapturedStderr();
  std::free(get);
  std::free(diff);
}

TEST_F(VersionControl, RealSccsChecksOut) {
  // The SCCS commands may live off PATH (Debian's cssc keeps them apart).
  std::string tools;
  // There is no break, so the last directory in the list that has admin is used.
  for (const char* d : {"/usr/lib/x86_64-linux-gnu/cssc", "/usr/lib/aarch64-linux-gnu/cssc", "/usr/lib/cssc",
                        "/usr/libexec/cssc"})
    if (access((std::string(d) + "/admin").c_str(), X_OK) == 0) tools = d;
  if (!tools.empty()) setenv("PATH", (tools + ":" + std::getenv("PATH")).c_str(), 1);
  if (system("command -v admin get >/dev/null") != 0) GTEST_SKIP() << "SCCS (admin, get) is not installed";

  ASSERT_EQ(mkdir("SCCS", 0755), 0);
  write_file("f", "hello\n");
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // admin makes the master from f but leaves f in place, so it has to be removed by hand to get a
  // missing file.
  ASSERT_EQ(system("admin -if SCCS/s.f"), 0);
  unlink("f");

  char* get = nullptr;
  char* diff = nullptr;
  const char* system_name = detect_version_control("f", true, nullptr, &get, &diff);
  ASSERT_STREQ(system_name, "SCCS");
  struct stat st;
  EXPECT_TRUE(get_from_version_control("f", system_name, false, true, get, &st));
  EXPECT_EQ(read_file("f"), "hello\n");
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(run_shell_command(diff), 0);
  std::free(get);
  std::free(diff);

  ASSERT_EQ(stat("f", &st), 0);
  system_name = detect_version_control("f", false, &st, &get, &diff);
  EXPECT_STREQ(get, "get -e ./SCCS/s.f");
  EXPECT_TRUE(get_from_version_control("f", system_name, true, false, get, &st));
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_TRUE(exists("SCCS/p.f"));  // the lock

  write_file("f", "changed\n");
  // The status of a pipeline is that of its last command, here diff, which reports the difference.
  EXPECT_NE(run_shell_command(diff), 0);
  std::free(get);
  std::free(diff);

  // get writes into the current directory: a file elsewhere is named, so it
  // arrives in its place and a read-only namesake here stays as it is.
  ASSERT_EQ(system("mkdir -p 'sub dir/SCCS' && echo sub > 'sub dir/g' && cd 'sub dir' && admin -ig SCCS/s.g"), 0);
  unlink("sub dir/g");
  write_file("g", "mine\n", 0444);
  system_name = detect_version_control("sub dir/g", false, nullptr, &get, &diff);
  // The shell joins -G and the quoted name into one word, so get sees a single option in spite of
  // the space.
  EXPECT_STREQ(get, "get -e -G'sub dir/g' 'sub dir/SCCS/s.g'");
  EXPECT_TRUE(get_from_version_control("sub dir/g", system_name, false, false, get, &st));
  EXPECT_EQ(read_file("sub dir/g"), "sub\n");
  EXPECT_EQ(read_file("g"), "mine\n");
  EXPECT_EQ(run_shell_command(diff), 0);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  std::free(get);
  std::free(diff);
}

TEST_F(VersionControl, ClearCaseAndPerforceCommandLines) {
  stand_in("cleartool");
  stand_in("p4");
  write_file("my file", "x\n", 0444);
  ASSERT_EQ(mkdir("my file@@", 0755), 0);
  struct stat st;
  ASSERT_EQ(stat("my file", &st), 0);
  char* get = nullptr;
  // A null diff_command is allowed: the caller then gets no comparison command and has nothing to
  // free.
  const char* system_name = detect_version_control("my file", false, &st, &get, nullptr);
  ASSERT_STREQ(system_name, "ClearCase");
  EXPECT_TRUE(get_from_version_control("my file", system_name, true, false, get, &st));
  std::free(get);
  EXPECT_EQ(read_file("cleartool.log"), "[co][-unr][-nc][my file]");
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);  // the status was refreshed

  write_file("-g", "x\n", 0444);
  ASSERT_EQ(stat("-g", &st), 0);
  setenv("P4USER", "someone", 1);
  // There is no -g@@ directory, so the ClearCase probe fails and the variable decides; its value
  // plays no part.
  system_name = detect_version_control("-g", false, &st, &get, nullptr);
  ASSERT_STREQ(system_name, "Perforce");
  EXPECT_TRUE(get_from_version_control("-g", system_name, true, false, get, &st));
  std::free(get);
  EXPECT_EQ(read_file("p4.log"), "[edit][./-g]");  // not an option to p4
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

// Each statement runs in a child process, since the fatal error ends the process with status 2.
// The pattern is matched against the child's standard error.
TEST_F(VersionControl, FailuresAreFatal) {
  EXPECT_EXIT(get_from_version_control("f", "RCS", false, false, "exit 1", nullptr), ::testing::ExitedWithCode(2),
              "^patch: \\*\\*\\*\\* Can't get file f from RCS\n$");
  // The command succeeded but left no file.
  struct stat st;
  EXPECT_EXIT(get_from_version_control("f", "SCCS", false, true, "true", &st), ::testing::ExitedWithCode(2),
              "^patch: \\*\\*\\*\\* f : No such file or directory\n$");
}

// For an existing file the call succeeds at once, before any command and without touching the
// status. A missing one cannot be patched even on trial, so it is fatal and the message gives the
// command to run by hand.
TEST_F(VersionControl, DryRunRunsNothing) {
  settings.dry_run = true;
  write_file("f", "x\n", 0444);
  struct stat st;
  EXPECT_TRUE(get_from_version_control("f", "RCS", true, false, "touch ran", &st));
  EXPECT_FALSE(exists("ran"));
  EXPECT_EXIT(get_from_version_control("g", "RCS", false, false, "co -l g", &st), ::testing::ExitedWithCode(2),
              "^patch: \\*\\*\\*\\* can't do dry run on nonexistent version-controlled file g; "
              "invoke `co -l g' and try again\n$");
  // The child shares this directory, so a file made by it would be seen here.
  EXPECT_FALSE(exists("ran"));
}

TEST_F(VersionControl, VerboseAndDebugEcho) {
  settings.verbosity_level = VERBOSITY_VERBOSE;
  settings.debug = 8;
  ::testing::internal::CaptureStdout();
  struct stat st;
  EXPECT_TRUE(get_from_version_control("f", "RCS", false, false, "echo checked out; touch f", &st));
  EXPECT_TRUE(get_from_version_control("f", "SCCS", true, true, "echo again", &st));
  // This order depends on run_shell_command flushing standard output before the shell starts;
  // otherwise the buffered lines would come after the command's own output.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Getting file f from RCS with lock...\n"
            "+ echo checked out; touch f\n"
            "checked out\n"
            "Getting file f from SCCS...\n"
            "+ echo again\n"
            "again\n");

  settings.debug = 0;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_shell_command("exit 0"), 0);
  EXPECT_NE(run_shell_command("exit 3"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Runs body in a child whose controlling terminal (and standard output) is a
// new pseudo-terminal into which answers were typed; gives back the child's
// exit status and what it wrote there.
std::pair<int, std::string> with_terminal(const char* answers, const std::function<int()>& body) {
  // O_NOCTTY keeps the new terminal from becoming the test process's own. Access must be granted
  // and the terminal unlocked before its other end can be opened.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  std::string slave_name = ptsname(master);
  // Kept open so that the answers queue before the child opens its end.
  int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  struct termios t;
  tcgetattr(slave, &t);
  // With echo on, the typed answers would come back mixed with the child's output. With output
  // processing on, each newline would arrive as a carriage return and a newline.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(slave, TCSANOW, &t);
  // Text still in the buffer would be copied by fork and written a second time by the child's
  // flush.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    // Only a session leader without a controlling terminal gains one by opening it, so this must
    // come before the open.
    setsid();
    int fd = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
    dup2(fd, 1);
    int status = body();
    std::fflush(stdout);
    // Skips the exit handlers the child inherited from the test process; that also skips the
    // flushing of streams, hence the flush just before.
    _exit(status);
  }
  EXPECT_EQ(write(master, answers, std::strlen(answers)), static_cast<ssize_t>(std::strlen(answers)));
  int status = 0;
  // The output is read only after the child has ended, so it must fit in the terminal's buffer, or
  // the child would block while writing and this wait would not return.
  waitpid(pid, &status, 0);
  // The slave end is still open in this process, so a blocking read would wait for more once the
  // output is used up. Now it fails instead, which ends the loop.
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(slave);
  close(master);
  // A child killed by a signal gives 128 plus its number, for example 143 for SIGTERM (15), which
  // cannot be mistaken for the 10 or 20 the callers return.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out};
}

TEST_F(VersionControl, TheGetQuestion) {
  settings.get = -1;
  // 10 stands for true and 20 for false, so neither can be confused with the 0 or 1 of an ordinary
  // exit.
  auto fetch = [] {
    struct stat st;
    return get_from_version_control("my file", "RCS", false, false, "touch 'my file'", &st) ? 10 : 20;
  };
  auto [status, out] = with_terminal("n\n", fetch);
  if constexpr (later_profile) {
    // Answers come from /dev/con, which Linux lacks: the default is taken.
    EXPECT_EQ(status, 10);
    EXPECT_EQ(out, "Get file my file from RCS with lock? [y] \n");
    EXPECT_TRUE(exists("my file"));
    return;
  }
  EXPECT_EQ(status, 20);
  // The line ends after the question because the typed newline is not echoed.
  EXPECT_EQ(out, "Get file my file from RCS with lock? [y] ");
  EXPECT_FALSE(exists("my file"));  // nothing ran

  std::tie(status, out) = with_terminal("\n", fetch);  // the default is yes
  EXPECT_EQ(status, 10);
  EXPECT_TRUE(exists("my file"));

  // Removed so that the file's presence at the end proves that the next command ran too. Only the
  // first letter of an answer is looked at, so "yes" counts like an empty line: neither starts
  // with n.
  unlink("my file");
  std::tie(status, out) = with_terminal("yes\n", [] {
    struct stat st;
    return get_from_version_control("my file", "SCCS", false, true, "touch 'my file'", &st) ? 10 : 20;
  });
  EXPECT_EQ(status, 10);
  EXPECT_EQ(out, "Get file my file from SCCS? [y] ");
  EXPECT_TRUE(exists("my file"));
}

}  // namespace
