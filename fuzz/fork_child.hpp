// Runs one fuzz input in a forked child. The program ends itself with exit()
// on fatal errors and keeps its state in module-level variables, so each
// input gets a fresh copy of the process; the child's coverage counters are
// copied back so that libFuzzer still sees what the input reached.
//
// The child's exit() calls are caught (the build links with --wrap=exit and
// --wrap=__sanitizer_cov_8bit_counters_init, to learn where the counters are):
// they run a leak check and publish the counters, then leave with _exit so
// that libFuzzer's own exit handling, inherited from the parent, stays quiet.
// A sanitizer report, a leak, a signal or a hang in the child makes the
// parent abort, which libFuzzer records as a crash with the input.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
void __real___sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
int __lsan_do_recoverable_leak_check();
void __sanitizer_set_death_callback(void (*callback)());
void __real_exit(int status) __attribute__((noreturn));
}

namespace fork_child {

// Child statuses that mean a fault; 0, 1 and 2 are the program's own.
constexpr int status_sanitizer = 98;
constexpr int status_leak = 97;

// The coverage counters, as the instrumentation hands them to libFuzzer
// (naming the section's bounds directly would stop it from doing so).
inline std::uint8_t* counters_start = nullptr;
inline std::uint8_t* counters_stop = nullptr;

inline bool in_child = false;
inline bool check_leaks = true;
inline std::uint8_t* shared_counters = nullptr;
inline int report_fd = -1;  // the child's standard error, shown on a fault

inline std::size_t counter_count() {
  return static_cast<std::size_t>(counters_stop - counters_start);
}

[[noreturn]] inline void finish_child(int status) {
  in_child = false;
  if (check_leaks && status >= 0 && status <= 2 && __lsan_do_recoverable_leak_check() != 0) status = status_leak;
  if (shared_counters) std::memcpy(shared_counters, counters_start, counter_count());
  _exit(status);
}

inline void on_sanitizer_death() { _exit(status_sanitizer); }

inline void setup() {
  if (report_fd >= 0) return;
  std::size_t n = counter_count();
  if (n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) shared_counters = static_cast<std::uint8_t*>(p);
  }
  char name[] = "/tmp/fuzz-child-stderr-XXXXXX";
  report_fd = mkstemp(name);
  if (report_fd < 0) std::abort();
  unlink(name);
}

[[noreturn]] inline void fault(const char* what, int detail) {
  std::fprintf(stderr, "==fuzz== child fault: %s (%d); its standard error follows\n", what, detail);
  char buffer[4096];
  lseek(report_fd, 0, SEEK_SET);
  for (ssize_t got; (got = read(report_fd, buffer, sizeof buffer)) > 0;)
    if (write(STDERR_FILENO, buffer, static_cast<std::size_t>(got)) < 0) break;
  std::abort();
}

// Runs body in a child and judges how it ended. Run libFuzzer with
// -rss_limit_mb=0: its memory-watching thread could hold a lock at the fork.
// Runs body in a child and judges how it ended. body returns the status the
// program would have had; an exit() from inside it is caught the same way.
// A leak check costs more than a short run, so the caller may skip it for
// some inputs (chosen by their content, so that a finding reproduces).
// Returns the child's status (0, 1 or 2).
template <typename Body>
int run(Body body, bool leak_check, unsigned time_limit_seconds = 10) {
  check_leaks = leak_check;
  setup();
  std::size_t n = counter_count();
  if (shared_counters) std::memset(shared_counters, 0, n);
  if (ftruncate(report_fd, 0) != 0) std::abort();
  lseek(report_fd, 0, SEEK_SET);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    in_child = true;
    __sanitizer_set_death_callback(on_sanitizer_death);
    // libFuzzer's handlers belong to the parent: a timer or an abort here
    // must end this child plainly.
    for (int sig : {SIGALRM, SIGABRT, SIGINT, SIGTERM, SIGXFSZ, SIGUSR1, SIGUSR2}) std::signal(sig, SIG_DFL);
    setsid();  // no controlling terminal: questions take their defaults
    alarm(time_limit_seconds);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(report_fd, STDERR_FILENO);
    finish_child(body());
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) {
    if (WTERMSIG(status) == SIGALRM) fault("hang: time limit reached", static_cast<int>(time_limit_seconds));
    fault("killed by signal", WTERMSIG(status));
  }
  int code = WEXITSTATUS(status);
  if (code == status_sanitizer) fault("sanitizer report", code);
  if (code == status_leak) fault("memory leak", code);
  if (code > 2) fault("unexpected exit status", code);
  for (std::size_t i = 0; shared_counters && i < n; i++)
    if (shared_counters[i] > counters_start[i]) counters_start[i] = shared_counters[i];
  return code;
}

}  // namespace fork_child

extern "C" void __wrap___sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop) {
  // Every instrumented file passes the bounds of the one linked section.
  if (start != stop && (!fork_child::counters_start || start < fork_child::counters_start)) fork_child::counters_start = start;
  if (start != stop && stop > fork_child::counters_stop) fork_child::counters_stop = stop;
  __real___sanitizer_cov_8bit_counters_init(start, stop);
}

// Defined here, so only one file of a target may include this header.
extern "C" __attribute__((noreturn)) void __wrap_exit(int status) {
  if (fork_child::in_child) fork_child::finish_child(status);
  __real_exit(status);
}
