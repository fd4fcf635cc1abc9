// The references for the tree benchmark: the least a program that replaces
// files must do. For each name in LIST (one a line) it reads the file and
//   replace_loop LIST TMPDIR    writes its bytes to a new temporary file in
//                               TMPDIR (created exclusively, a fresh name each
//                               time) and renames that over the original
//   replace_loop --in-place LIST  writes them back over the file itself and
//                               truncates it there (what a program that
//                               rewrites files in place does, unsafely)
//   replace_loop --closers LIST TMPDIR  replaces as the first form, but keeps
//                               each file open across its rename and leaves
//                               the last close (which frees the old file's
//                               blocks) to four threads
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Reads the whole of fd into buffer, growing it; the size read.
std::size_t read_all(int fd, std::vector<char>& buffer) {
  std::size_t size = 0;
  for (ssize_t n; (n = read(fd, buffer.data() + size, buffer.size() - size)) != 0; size += n) {
    if (n < 0) return static_cast<std::size_t>(-1);
    if (size + n == buffer.size()) buffer.resize(2 * buffer.size());
  }
  return size;
}

// Four threads closing what is queued; finish() waits for them.
struct closers {
  std::mutex lock;
  std::condition_variable work, done;
  std::deque<int> queued;
  int busy = 0;
  closers() {
    for (int i = 0; i < 4; i++)
      std::thread([this] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
          work.wait(hold, [this] { return !queued.empty(); });
          int fd = queued.front();
          queued.pop_front();
          busy++;
          hold.unlock();
          close(fd);
          hold.lock();
          busy--;
          done.notify_all();
        }
      }).detach();
  }
  void add(int fd) {
    std::lock_guard<std::mutex> hold(lock);
    queued.push_back(fd);
    work.notify_one();
  }
  void finish() {
    std::unique_lock<std::mutex> hold(lock);
    done.wait(hold, [this] { return queued.empty() && busy == 0; });
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool in_place = argc == 3 && std::strcmp(argv[1], "--in-place") == 0;
  closers* pool = nullptr;
  if (argc == 4 && std::strcmp(argv[1], "--closers") == 0) {
    pool = new closers;
    argv++;
    argc--;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIST TMPDIR | --in-place LIST | --closers LIST TMPDIR\n", argv[0]);
    return 2;
  }
  std::ifstream list(in_place ? argv[2] : argv[1]);
  std::vector<char> buffer(1 << 16);
  std::string temp = std::string(argv[2]) + "/replace." + std::to_string(getpid()) + ".";
  unsigned long count = 0;
  for (std::string name; std::getline(list, name);) {
    int in = open(name.c_str(), in_place ? O_RDWR : O_RDONLY);
    if (in < 0) return std::perror(name.c_str()), 2;
    std::size_t size = read_all(in, buffer);
    if (size == static_cast<std::size_t>(-1)) return std::perror(name.c_str()), 2;
    if (in_place) {
      if (pwrite(in, buffer.data(), size, 0) != static_cast<ssize_t>(size) ||
          ftruncate(in, static_cast<off_t>(size)) != 0 || close(in) != 0)
        return std::perror(name.c_str()), 2;
      continue;
    }
    if (!pool)
      close(in);
    std::string fresh = temp + std::to_string(count++);
    int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0 || write(out, buffer.data(), size) != static_cast<ssize_t>(size) || close(out) != 0 ||
        rename(fresh.c_str(), name.c_str()) != 0)
      return std::perror(fresh.c_str()), 2;
    if (pool)
      pool->add(in);
  }
  if (pool)
    pool->finish();
  return 0;
}
