// libFuzzer target that runs the whole program, built with sanitizers, as a
// child process on a generated file and patch. The binary is named by
// PATCH_FUZZ_BINARY.
//
// Input: one byte choosing the option set, then the file to patch, a NUL
// byte, and the patch (without a NUL there is no file, only a patch). The
// run must end with status 0, 1 or 2 within the time limit, with no
// sanitizer report, no temporary file left in its TMPDIR, the patch file
// untouched, nothing changed under --dry-run or in the input under -o, and,
// when it ends with 2 before putting any file in place, the file unchanged.
//
// The child's coverage is not visible to libFuzzer, so the kinds of message
// it printed (numbers and names blanked) feed libFuzzer's extra counters:
// inputs that make the program say something new are kept.
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "scratch_root.hpp"

namespace {

constexpr std::size_t feature_count = 1 << 16;
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t message_features[feature_count];

constexpr unsigned time_limit_seconds = 20;

// Each set runs in the directory holding the file "f"; the patch is "../patch".
struct option_set {
  std::vector<const char*> words;
  bool dry_run = false;     // nothing may change
  bool output_file = false; // -o: the input stays as it is
  bool patch_on_stdin = false;
};

const std::vector<option_set>& option_sets() {
  static const std::vector<option_set> sets = {
      {{"-i", "../patch", "f"}},
      {{"-p1", "-i", "../patch"}},
      {{"-p0", "--dry-run", "-i", "../patch"}, true},
      {{"-R", "-i", "../patch", "f"}},
      {{"--merge", "-i", "../patch", "f"}},
      {{"-b", "-p1", "-i", "../patch"}},
      {{"-F3", "-l", "-i", "../patch", "f"}},
      {{"--dry-run", "-i", "../patch", "f"}, true},
      {{"--merge=diff3", "-p1", "-i", "../patch"}},
      {{"-D", "SYM", "-i", "../patch", "f"}},
      {{"-f", "-p1", "-E", "-i", "../patch"}},
      {{"-N", "--reject-format=unified", "-i", "../patch", "f"}},
      {{"-o", "../out", "-i", "../patch", "f"}, false, true},
      {{"--posix", "-p1", "-i", "../patch"}},
      {{"f"}, false, false, true},
      {{"-V", "numbered", "-b", "-Z", "-f", "-p1", "-i", "../patch"}},
      {{"-t", "-R", "-p1", "--verbose", "-i", "../patch"}},
      {{"-c", "-i", "../patch", "f"}},
      {{"-u", "--binary", "-i", "../patch", "f"}},
      {{"-x", "20", "-i", "../patch", "f"}},  // Plan B (16), file operations (4)
      {{"-n", "-r", "../rej", "-i", "../patch", "f"}},
      {{"-e", "-i", "../patch", "f"}},
      {{"-s", "--merge", "-F0", "-p1", "-i", "../patch"}},
      {{"--quoting-style=c", "-x", "455", "-p1", "-i", "../patch"}},
      {{"--merge=diff3", "-i", "../patch", "f"}},
      {{"-l", "-D", "SYM", "-i", "../patch", "f"}},
      {{"--merge", "-l", "--verbose", "f", "../patch"}},  // the patch as the second operand
      {{"--merge", "-R", "-i", "../patch", "f"}},
      {{"--merge=diff3", "-F0", "-x", "7", "-i", "../patch", "f"}},  // traces; 4 as for every set
      {{"--verbose", "--skip-applied", "-i", "../patch", "f"}},     // failure reasons, applied hunks
      {{"--atomic", "-b", "-p1", "-i", "../patch"}},
      {{"-p", "auto", "--report=json", "../report.json", "-R", "-i", "../patch"}},
      {{"--stop-on-failure", "--verbose", "--report=json", "-", "-p1", "-i", "../patch"}},
  };
  return sets;
}

std::string root, work, temp, patch_path, out_path, err_path;
std::string binary;

[[noreturn]] void fault(const char* what, int detail, std::size_t set) {
  std::fprintf(stderr, "==fuzz== %s (%d) with option set %zu; program output follows\n", what, detail, set);
  for (const std::string& name : {out_path, err_path}) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) continue;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) std::fwrite(buffer, 1, got, stderr);
    std::fclose(f);
  }
  std::abort();
}

bool read_file(const std::string& name, std::string& content) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  content.clear();
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) content.append(buffer, got);
  std::fclose(f);
  return true;
}

void write_file(const std::string& name, const std::string& content) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size() || std::fclose(f) != 0) std::abort();
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  chmod(path, 0700);
  return remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

// Empties a directory (and creates it when missing).
void clear_directory(const std::string& dir) {
  nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  if (mkdir(dir.c_str(), 0700) != 0) std::abort();
}

// Every file under dir (relative name -> content; directories end in '/').
void list_tree(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>& tree) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      tree[prefix + name + "/"] = "";
      list_tree(path, prefix + name + "/", tree);
    } else {
      std::string content;
      read_file(path, content);
      tree[prefix + name] = content;
    }
  }
  closedir(d);
}

void setup() {
  if (!root.empty()) return;
  const char* given = std::getenv("PATCH_FUZZ_BINARY");
  if (!given || access(given, X_OK) != 0) {
    std::fprintf(stderr, "PATCH_FUZZ_BINARY must name the program built with sanitizers\n");
    std::exit(1);
  }
  binary = given;
  root = scratch_root::make("patch-whole-fuzz");
  work = root + "/work";
  temp = root + "/tmp";
  patch_path = root + "/patch";
  out_path = root + "/stdout";
  err_path = root + "/stderr";
}

std::uint32_t hash_text(const std::string& s, std::uint32_t h = 2166136261u) {
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// A message line reduced to its kind: the first words, with anything holding
// a digit, a slash or a quote replaced by '*'.
std::string message_kind(const std::string& line) {
  std::string kind;
  std::size_t words = 0;
  for (std::size_t i = 0; i < line.size() && words < 7;) {
    std::size_t end = line.find(' ', i);
    if (end == std::string::npos) end = line.size();
    std::string word = line.substr(i, end - i);
    if (word.find_first_of("0123456789/'\"`\\") != std::string::npos) word = "*";
    kind += word;
    kind += ' ';
    words++;
    i = end + 1;
  }
  return kind;
}

void record_features(std::size_t set, int code, const std::string& messages) {
  std::uint32_t base = hash_text(std::to_string(set) + ":" + std::to_string(code));
  message_features[base % feature_count]++;
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '|') continue;  // echoed patch text
    message_features[hash_text(message_kind(line), base) % feature_count]++;
  }
}

// Runs the program with one option set and judges the outcome.
void run_once(std::size_t set_index, bool have_file, const std::string& file, const std::string& patch) {
  const option_set& set = option_sets()[set_index];
  clear_directory(work);
  clear_directory(temp);
  unlink(out_path.c_str());
  unlink((root + "/out").c_str());
  unlink((root + "/rej").c_str());
  if (have_file) write_file(work + "/f", file);
  write_file(patch_path, patch);
  std::map<std::string, std::string> before;
  list_tree(work, "", before);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("patch"));
  argv.push_back(const_cast<char*>("-x"));
  argv.push_back(const_cast<char*>("4"));  // report every file put in place
  for (const char* w : set.words) argv.push_back(const_cast<char*>(w));
  argv.push_back(nullptr);

  // Everything the child needs is made before the fork: libFuzzer runs a
  // thread, so the child must not allocate.
  const std::string tmpdir = "TMPDIR=" + temp;
  char* envp[] = {const_cast<char*>(tmpdir.c_str()),
                  const_cast<char*>("PATH=/usr/bin:/bin"),
                  const_cast<char*>("PATCH_GET=0"),
                  const_cast<char*>("ASAN_OPTIONS=exitcode=86:detect_leaks=1"),
                  const_cast<char*>("UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1"),
                  nullptr};
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(120);
    setsid();
    int in = open(set.patch_on_stdin ? patch_path.c_str() : "/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(121);
    if (set.patch_on_stdin) {
      // A pipe, so that the program copies its input to a temporary file.
      int pipe_fds[2];
      if (pipe(pipe_fds) != 0) _exit(122);
      pid_t feeder = fork();
      if (feeder == 0) {
        close(pipe_fds[0]);
        char buffer[4096];
        for (ssize_t got; (got = read(in, buffer, sizeof buffer)) > 0;)
          if (write(pipe_fds[1], buffer, static_cast<std::size_t>(got)) < 0) break;
        _exit(0);
      }
      close(pipe_fds[1]);
      dup2(pipe_fds[0], STDIN_FILENO);
    } else {
      dup2(in, STDIN_FILENO);
    }
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; sig++) std::signal(sig, SIG_DFL);
    alarm(time_limit_seconds);
    execve(binary.c_str(), argv.data(), envp);
    _exit(123);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  if (WIFSIGNALED(status)) {
    if (WTERMSIG(status) == SIGALRM) fault("hang: time limit reached", time_limit_seconds, set_index);
    fault("killed by signal", WTERMSIG(status), set_index);
  }
  const int code = WEXITSTATUS(status);
  std::string out, err;
  read_file(out_path, out);
  read_file(err_path, err);
  // The sanitizers end the program with their own statuses (set below in
  // ASAN_OPTIONS and UBSAN_OPTIONS). Their report texts are not looked for:
  // the program echoes patch text, and libFuzzer would learn to put them there.
  if (code == 86 || code == 87) fault("sanitizer report", code, set_index);
  if (code > 2) fault("unexpected exit status", code, set_index);

  std::map<std::string, std::string> left;
  list_tree(temp, "", left);
  if (!left.empty()) fault("temporary file left behind", static_cast<int>(left.size()), set_index);
  std::string patch_after;
  if (!read_file(patch_path, patch_after) || patch_after != patch) fault("the patch file changed", code, set_index);

  std::map<std::string, std::string> after;
  list_tree(work, "", after);
  if (set.dry_run && after != before) fault("--dry-run changed the directory", code, set_index);
  auto f_before = before.find("f");
  auto f_after = after.find("f");
  const bool f_same = (f_before == before.end()) == (f_after == after.end()) &&
                      (f_before == before.end() || f_before->second == f_after->second);
  if (set.output_file && !f_same) fault("-o changed the input file", code, set_index);
  if (code == 2 && !f_same) {
    bool put_in_place = false;
    for (const char* mark : {"Renaming file ", "Copying file ", "Removing file ", "Creating empty file "})
      if (out.find(mark) != std::string::npos || err.find(mark) != std::string::npos) put_in_place = true;
    if (!put_in_place) fault("exit status 2 but the file changed", code, set_index);
  }
  record_features(set_index, code, out + err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  setup();
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = rest.find('\0');
  const bool have_file = split != std::string::npos;
  const std::string file = have_file ? rest.substr(0, split) : std::string();
  const std::string patch = have_file ? rest.substr(split + 1) : rest;
  run_once(data[0] % option_sets().size(), have_file, file, patch);
  return 0;
}
