// Tests of the closer threads: every descriptor handed over is closed by the
// time finish_closing returns, however many come at once, and the threads
// block every signal, so that a fatal signal always reaches the main
// thread's handler and its clean-up.
#include "file_closer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(FileCloser, EveryDescriptorIsClosedByTheEnd) {
  for (int count : {1, 3, 500}) {  // 500: more than the queue holds
    SCOPED_TRACE(count);
    std::vector<int> fds;
    for (int i = 0; i < count; i++) {
      int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      fds.push_back(fd);
    }
    for (int fd : fds)
      close_later(fd);
    finish_closing();
    int still_open = 0;
    for (int fd : fds)
      still_open += is_open(fd);
    EXPECT_EQ(still_open, 0);
  }
  close_later(-1);  // nothing to close
  finish_closing();
}

// The blocked-signal mask of each thread but this one, from /proc.
std::vector<std::string> other_threads_blocked() {
  std::vector<std::string> masks;
  const std::string self = std::to_string(gettid());
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks)
    return masks;
  while (dirent* entry = readdir(tasks)) {
    std::string id = entry->d_name;
    if (id == "." || id == ".." || id == self)
      continue;
    std::ifstream status("/proc/self/task/" + id + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0)
        masks.push_back(line.substr(line.find_first_not_of(" \t", 7)));
  }
  closedir(tasks);
  return masks;
}

TEST(FileCloser, ThreadsBlockEverySignal) {
  for (int i = 0; i < 20; i++)
    close_later(open("/dev/null", O_RDONLY | O_CLOEXEC));
  finish_closing();
  std::vector<std::string> masks = other_threads_blocked();
  ASSERT_FALSE(masks.empty());
  for (const std::string& mask : masks) {
    const unsigned long long bits = std::stoull(mask, nullptr, 16);
    for (int sig = 1; sig < 32; sig++) {
      if (sig != SIGKILL && sig != SIGSTOP) {
        EXPECT_TRUE(bits >> (sig - 1) & 1) << "signal " << sig << " in " << mask;
      }
    }
  }
}

}  // namespace
