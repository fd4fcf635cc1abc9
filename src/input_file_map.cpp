// A large file to patch is mapped read-only instead of being read into new
// memory: no copy, and no freshly zeroed pages to fill (Plan A maps it
// whole, Plan B one piece at a time). A mapped file that shrinks while it is
// in use makes the next access beyond its new end raise SIGBUS; the guard
// installed here turns that into a fatal error that removes the temporary
// files and exits before anything is moved into place. The plain read of
// input_file.cpp stays for small files and for files that cannot be mapped.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "input_file.hpp"
#include "file_services.hpp"
#include "patch.hpp"
#include "quote_name.hpp"

namespace {

struct mapping_state {
  const char* start = nullptr;   // the mapping, or null
  std::size_t length = 0;        // bytes mapped
  const char* end = nullptr;     // the end of its last page
  // The fatal-error line for a file that changed, made when the file is
  // mapped: the signal handler may not format text.
  char* message = nullptr;
  std::size_t message_length = 0;
  bool guard_installed = false;
};
mapping_state mapped;

void on_bus_error(int sig, siginfo_t* info, void*) {
  const char* address = static_cast<const char*>(info->si_addr);
  if (mapped.start && address >= mapped.start && address < mapped.end) {
    ssize_t ignored = write(STDERR_FILENO, mapped.message, mapped.message_length);
    (void)ignored;
    run_exit_cleanup();
    _exit(2);
  }
  // Not the mapped file: the fault takes its default course when the access is retried.
  std::signal(sig, SIG_DFL);
}

void install_guard() {
  if (mapped.guard_installed)
    return;
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGBUS, &action, nullptr);
  mapped.guard_installed = true;
}

}  // namespace

const char* map_input_text(int fd, std::size_t offset, std::size_t size, const char* name) {
  unmap_input_text();
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(offset));
  if (text == MAP_FAILED)
    return nullptr;
  // "patch: **** file 'x' changed while it was being read\n"
  const char* quoted = quote_name(name);
  int length = std::snprintf(nullptr, 0, "%s: **** file %s changed while it was being read\n",
                             settings.program_name, quoted);
  mapped.message = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
  if (!mapped.message) {
    munmap(text, size);
    return nullptr;
  }
  std::snprintf(mapped.message, static_cast<std::size_t>(length) + 1,
                "%s: **** file %s changed while it was being read\n", settings.program_name, quoted);
  mapped.message_length = static_cast<std::size_t>(length);
  install_guard();
  std::size_t page = static_cast<std::size_t>(getpagesize());
  mapped.length = size;
  mapped.end = static_cast<const char*>(text) + (size + page - 1) / page * page;
  mapped.start = static_cast<const char*>(text);
  return mapped.start;
}

void unmap_input_text() {
  if (mapped.start) {
    munmap(const_cast<char*>(mapped.start), mapped.length);
    mapped.start = nullptr;
    mapped.end = nullptr;
    mapped.length = 0;
  }
  std::free(mapped.message);
  mapped.message = nullptr;
}
