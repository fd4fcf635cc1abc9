// The per-process work directory of a fuzz target that runs files through
// the program: TMPDIR/NAME-PID, removed when the process exits. libFuzzer's
// fork mode starts many such processes and kills some (timeouts, crashes),
// so each new one also removes the directories of processes that are gone.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace scratch_root {

inline std::string path;
inline pid_t owner = 0;

inline int remove_entry(const char* name, const struct stat*, int, struct FTW*) {
  chmod(name, 0700);
  return remove(name) == 0 || errno == ENOENT ? 0 : -1;
}

inline void remove_tree(const std::string& dir) { nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// Only the process that made it removes it, not a forked child on its way out.
inline void remove_at_exit() {
  if (getpid() == owner) remove_tree(path);
}

// Makes TMPDIR/NAME-PID (NAME without the dash) and returns it.
inline const std::string& make(const char* name) {
  if (!path.empty()) return path;
  const char* base = std::getenv("TMPDIR");
  const std::string parent = base && *base ? base : "/tmp";
  const std::string prefix = std::string(name) + "-";
  if (DIR* d = opendir(parent.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
      char* end = nullptr;
      const long pid = std::strtol(e->d_name + prefix.size(), &end, 10);
      if (pid > 0 && *end == '\0' && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        remove_tree(parent + "/" + e->d_name);
    }
    closedir(d);
  }
  path = parent + "/" + prefix + std::to_string(getpid());
  owner = getpid();
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
  std::atexit(remove_at_exit);
  return path;
}

}  // namespace scratch_root
