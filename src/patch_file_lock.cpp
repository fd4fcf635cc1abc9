// The advisory lock on the file being patched (see patch_file_lock.hpp).
// flock locks the open file, not the name: a run that waited holds the lock
// of the file that was replaced meanwhile, so once it has the lock it
// looks again at what the name leads to, and locks that instead.
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "patch_file_lock.hpp"
#include "pch.hpp"
#include "quote_name.hpp"

namespace {

int locked_fd = -1;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void lock_file_to_patch(const char* name) {
  unlock_file_to_patch();
  for (int attempt = 0; attempt < 100; attempt++) {
    // (A link is followed, within the tree: a text patch reads its target.)
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = file_named_by_patch() ? open_inside_tree(name, flags) : open(name, flags);
    if (fd < 0) return;  // reading it reports what is wrong
    const bool at_once = flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    if (!at_once) {
      if (verbose()) report("Waiting for another run to finish with file %s...\n", quote_name(name));
      while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    struct stat locked, now;
    if (fstat(fd, &locked) != 0) fatal_errno("Can't stat file %s", quote_name(name));
    if (at_once) {
      // (Or a file system without locks: patched unlocked.) Nobody held it,
      // so no run replaced the file between the open and the lock; what
      // else happens the check before the move still sees.
    } else if (stat(name, &now) != 0) {
      absence_or_fatal(errno, name);
    } else if (S_ISREG(now.st_mode) && !same_file(now, locked)) {
      // Replaced while we waited: the new file is the one to read.
      close(fd);
      input_stat = now;
      continue;
    }
    // Nothing is read yet: the file is taken as it is now (as another run
    // left it), and the check before it is replaced compares with this.
    if (S_ISREG(locked.st_mode)) input_stat = locked;
    locked_fd = fd;
    return;
  }
}

void unlock_file_to_patch() {
  if (locked_fd < 0) return;
  close(locked_fd);  // lets the lock go
  locked_fd = -1;
}
