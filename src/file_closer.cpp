// A small bounded pool of closer threads (see file_closer.hpp).
// - Threads start on demand: one more whenever descriptors wait and fewer
//   than max_threads run. The first descriptor is held back until a second
//   comes, so that a run on one file (most runs of a patch series) starts
//   none and closes it at its end.
// - Every signal is blocked in them: the fatal signals always reach the main
//   thread and its clean-up.
// - The pool holds at most max_queued descriptors, and at most a share of
//   the descriptor limit (none under a tight one, where the program must get
//   by with the few it always needed); beyond that the caller closes the
//   descriptor itself.
#include "file_closer.hpp"

#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <deque>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int max_threads = 4;
constexpr std::size_t max_queued = 64;

struct closer_pool {
  std::mutex lock;
  std::condition_variable work;   // a descriptor was queued
  std::condition_variable idle;   // the queue emptied and no close is running
  std::deque<int> queued;
  int threads = 0;
  int waiting = 0;                // threads waiting for work
  int closing = 0;                // closes under way
  int held = -1;                  // the first descriptor, while no thread runs
};
closer_pool* pool = nullptr;      // made at first use, never destroyed

// How many descriptors the pool may hold at once, from the soft limit.
std::size_t descriptor_budget() {
  static const std::size_t budget = [] {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
      return std::size_t{0};
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 32 + 2 * (max_queued + max_threads + 1))
      return max_queued + max_threads + 1;
    return limit.rlim_cur > 32 ? static_cast<std::size_t>(limit.rlim_cur - 32) / 2 : std::size_t{0};
  }();
  return budget;
}

void run_closer() {
  std::unique_lock<std::mutex> hold(pool->lock);
  for (;;) {
    pool->waiting++;
    pool->work.wait(hold, [] { return !pool->queued.empty(); });
    pool->waiting--;
    int fd = pool->queued.front();
    pool->queued.pop_front();
    pool->closing++;
    hold.unlock();
    close(fd);
    hold.lock();
    pool->closing--;
    if (pool->queued.empty() && pool->closing == 0)
      pool->idle.notify_all();
  }
}

// Starts a closer thread with every signal blocked; false when none could be.
bool start_closer() {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  bool started = true;
  try {
    std::thread(run_closer).detach();
  } catch (...) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

}  // namespace

static bool enqueue(int fd) {
  try {
    pool->queued.push_back(fd);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void close_later(int fd) {
  if (fd < 0)
    return;
  if (!closing_later_possible()) {
    close(fd);
    return;
  }
  if (!pool)
    pool = new (std::nothrow) closer_pool;
  bool queued = false;
  if (pool) {
    std::lock_guard<std::mutex> hold(pool->lock);
    const std::size_t holding = pool->queued.size() + static_cast<std::size_t>(pool->closing) + (pool->held >= 0);
    if (pool->threads == 0 && pool->held < 0) {
      pool->held = fd;
      return;
    }
    if (pool->held >= 0) {
      const int first = pool->held;
      pool->held = -1;
      if (start_closer())
        pool->threads++;
      if (pool->threads == 0 || !enqueue(first))
        close(first);
    }
    if (pool->queued.size() < max_queued && holding < descriptor_budget()) {
      // One more thread while there is more to close than threads waiting.
      if (pool->queued.size() + 1 > static_cast<std::size_t>(pool->waiting) && pool->threads < max_threads &&
          start_closer())
        pool->threads++;
      queued = pool->threads > 0 && enqueue(fd);
    }
  }
  if (!queued) {
    close(fd);
    return;
  }
  // After the lock is let go, so that the thread woken does not wait for it.
  pool->work.notify_one();
}

bool closing_later_possible() { return descriptor_budget() > 0; }

void finish_closing() {
  if (!pool)
    return;
  std::unique_lock<std::mutex> hold(pool->lock);
  if (pool->held >= 0) {
    close(pool->held);
    pool->held = -1;
  }
  pool->idle.wait(hold, [] { return pool->queued.empty() && pool->closing == 0; });
}
