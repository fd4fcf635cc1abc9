// The program's voice: informational lines on standard output, fatal errors
// on standard error (which end the run with status 2 after removing the
// temporary files), questions answered on the console device, the decision
// taken when a patch looks reversed, and the handling of termination signals.

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "patch.hpp"
#include "profile.hpp"
#include "quote_name.hpp"

// The shared text buffer (patch lines, answers, copies); the driver allocates it.
char* line_buffer = nullptr;
std::size_t line_buffer_size = 0;
// When the run started; the reference time for header dates.
std::time_t start_time = 0;

namespace {
// -2 not yet opened, -1 no console, else the descriptor answers are read from.
int console_fd = -2;
// Those signals are held back now (a file is being finished): their handler
// only records the first and returns, and it is acted on when they are let
// through again. Holding them costs no system call a file, as a mask would.
volatile std::sig_atomic_t fatal_signals_blocked = false;
// The first signal caught while they were held back, or 0.
volatile std::sig_atomic_t held_signal = 0;
// Nesting of file changes that must not be cut off half way (a backup made,
// its result not yet in place).
int file_change_depth = 0;
// Why a message could first not be written to standard output, or 0.
int standard_output_error = 0;
// While set, report lines collect here instead of being printed.
std::string* held_reports = nullptr;
// The file being patched, named beside a temporary file in write errors.
const char* file_in_hand = nullptr;
// What ends every run that is cut short: the removal of the temporary files,
// which the driver sets (they belong to the modules above this one).
void (*exit_cleanup)() = nullptr;

}  // namespace

void hold_reports(std::string* text) { held_reports = text; }

// A message may wait on a full pipe: while a file is being finished, the
// blocked signals are let through for that time, unless files are half
// changed, so that the run can still be ended.
static void print_flushed(const char* format, va_list args) {
  if (held_reports) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
      const std::size_t at = held_reports->size();
      held_reports->resize(at + static_cast<std::size_t>(length) + 1);
      std::vsnprintf(held_reports->data() + at, static_cast<std::size_t>(length) + 1, format, args);
      held_reports->resize(at + static_cast<std::size_t>(length));
    }
    return;
  }
  const bool let_through = begin_waiting();
  std::vfprintf(stdout, format, args);
  if (std::fflush(stdout) != 0 && standard_output_error == 0) standard_output_error = errno;
  end_waiting(let_through);
}

void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_flushed(format, args);
  va_end(args);
}

// What was held is printed before a question or a fatal error, and holding goes on.
static void print_held_reports() {
  std::string* text = held_reports;
  if (!text || text->empty()) return;
  held_reports = nullptr;
  report("%s", text->c_str());
  text->clear();
  held_reports = text;
}

// Lets the held-back signals through: one caught meanwhile ends the run now.
static void release_fatal_signals() {
  fatal_signals_blocked = false;
  if (const int sig = held_signal) terminate_with_cleanup(sig);
}

static void on_fatal_signal(int sig) {
  if (fatal_signals_blocked) {
    if (!held_signal) held_signal = sig;
    return;
  }
  terminate_with_cleanup(sig);
}

static void print_fatal_prefix(const char* format, va_list args) {
  // The run ends here anyway: a signal while the message waits ends it the same way.
  if (fatal_signals_blocked) release_fatal_signals();
  print_held_reports();
  std::fflush(stdout);
  std::fprintf(stderr, "%s: **** ", settings.program_name);
  std::vfprintf(stderr, format, args);
}

void fatal_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_fatal_prefix(format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  terminate_with_cleanup(0);
}

void fatal_errno(const char* format, ...) {
  int saved_errno = errno;
  va_list args;
  va_start(args, format);
  print_fatal_prefix(format, args);
  va_end(args);
  std::fflush(stderr);
  std::fprintf(stderr, " : %s\n", std::strerror(saved_errno));
  std::fflush(stderr);
  terminate_with_cleanup(0);
}

void check_standard_output() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  errno = standard_output_error ? standard_output_error : errno;
  fatal_write_error(nullptr);
}

void fatal_out_of_memory() { fatal_error("out of memory"); }
void fatal_read_error() { fatal_errno("read error"); }
void set_file_in_hand(const char* name) { file_in_hand = name; }

void fatal_write_error(const char* name) {
  if (!name) fatal_errno("write error on standard output");
  const int error = errno;
  const char* quoted = quote_name_slot(0, name);
  // A temporary file's name alone does not tell which file failed.
  const bool other = file_in_hand && *file_in_hand && std::strcmp(file_in_hand, name) != 0;
  const char* patched = other ? quote_name_slot(1, file_in_hand) : nullptr;
  errno = error;
  if (other) fatal_errno("write error on file %s (while patching %s)", quoted, patched);
  fatal_errno("write error on file %s", quoted);
}

void set_exit_cleanup(void (*cleanup)()) { exit_cleanup = cleanup; }

void run_exit_cleanup() {
  if (exit_cleanup) exit_cleanup();
}

void terminate_with_cleanup(int sig) {
  run_exit_cleanup();
  if (sig != 0)
    reraise_signal(sig);
  std::exit(2);
}

void reraise_signal(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(2);
}

void setup_signal_handling(bool restore) {
  if (restore) {
    release_fatal_signals();
    return;
  }
  std::signal(SIGCHLD, SIG_DFL);
  // Every signal that ends a process by default and may be caught (SIGPROF
  // is left to profilers): none may leave a temporary file behind.
  static const int signals[] = {SIGHUP,  SIGPIPE, SIGTERM, SIGXCPU, SIGXFSZ,  SIGINT,
                                SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM};
  for (int sig : signals) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // A signal held back returns to the call it came in: that call goes on,
    // as it would have with the signal blocked.
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

void block_fatal_signals() { fatal_signals_blocked = true; }

bool hold_fatal_signals() {
  if (fatal_signals_blocked) return false;
  fatal_signals_blocked = true;
  return true;
}

void release_held_signals(bool held) {
  if (held) release_fatal_signals();
}

void begin_file_change() { file_change_depth++; }

bool begin_waiting() {
  const bool let_through = fatal_signals_blocked && file_change_depth == 0;
  if (let_through) release_fatal_signals();
  return let_through;
}

void end_waiting(bool let_through) {
  if (let_through) fatal_signals_blocked = true;
}
void end_file_change() { file_change_depth--; }

void record_start_time() { start_time = std::time(nullptr); }

void grow_line_buffer(std::size_t size) {
  if (size <= line_buffer_size)
    return;
  char* bigger = static_cast<char*>(std::realloc(line_buffer, size));
  if (!bigger)
    fatal_out_of_memory();
  line_buffer = bigger;
  line_buffer_size = size;
}

void ask_user(const char* format, ...) {
  print_held_reports();
  va_list args;
  va_start(args, format);
  print_flushed(format, args);
  va_end(args);

  if (console_fd == -2) {
    if (settings.posix || isatty(STDOUT_FILENO))
      console_fd = open(console_device, O_RDONLY | O_CLOEXEC);
    else
      console_fd = -1;
  }
  if (console_fd == -1) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
    line_buffer[0] = '\n';
    line_buffer[1] = '\0';
    return;
  }

  std::size_t length = 0;
  for (;;) {
    std::size_t wanted = line_buffer_size - 1 - length;
    ssize_t got = read(console_fd, line_buffer + length, wanted);
    if (got > 0 && static_cast<std::size_t>(got) == wanted && line_buffer[line_buffer_size - 2] != '\n') {
      // The line does not fit: keep what was read and read on into a bigger buffer.
      std::size_t old_size = line_buffer_size;
      grow_line_buffer(old_size * 2);
      length = old_size - 1;
      continue;
    }
    if (got == 0) {
      std::fputs("EOF\n", stdout);
      std::fflush(stdout);
    } else if (got < 0) {
      int e = errno;
      std::fflush(stdout);
      std::fprintf(stderr, "tty read: %s\n", std::strerror(e));
      std::fflush(stderr);
      close(console_fd);
      console_fd = -1;
    } else {
      length += static_cast<std::size_t>(got);
    }
    break;
  }
  line_buffer[length] = '\0';
}

bool decide_reversal(const char* format, ...) {
  if (!settings.forward && settings.force && silent())
    return false;
  va_list args;
  va_start(args, format);
  print_flushed(format, args);
  va_end(args);

  if (settings.forward) {
    report("  Skipping patch.\n");
    skip_current_patch = true;
    return false;
  }
  if (settings.force) {
    if (!silent())
      report("  Applying it anyway.\n");
    return false;
  }
  if (settings.batch) {
    report(reverse ? "  Ignoring -R.\n" : "  Assuming -R.\n");
    return true;
  }
  ask_user(reverse ? "  Ignore -R? [n] " : "  Assume -R? [n] ");
  if (line_buffer[0] == 'y')
    return true;
  ask_user("Apply anyway? [n] ");
  if (line_buffer[0] == 'y')
    return false;
  if (!silent())
    report("Skipping patch.\n");
  skip_current_patch = true;
  return false;
}
