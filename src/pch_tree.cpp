// Names from a patch stay in the working tree (the current directory, after
// -d): a directory on the way that is a symbolic link must lead to a
// directory inside the tree, and so must a link that is the file a text
// patch changes (the patched file then replaces the link). Git patches
// change a link itself and never follow it, so for them only the directories
// count. Names the user gives are not checked.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "file_services.hpp"
#include "pch.hpp"
#include "quote_name.hpp"
#include "profile.hpp"

namespace {

// The tree's real path, found at the first check (after -d).
std::string tree_root;

// What the screening of the current header's names learned of each name
// (its status, or the error), when the name itself is no link: the status
// query made next for the same name would see the same.
struct screened_name {
  std::string name;
  struct stat status;
  int error;
};
std::vector<screened_name> screened;

// Whether path, all links resolved, is the tree or inside it. A link that
// leads nowhere counts as leading out: where it would lead is not known.
bool resolves_inside_tree(const char* path) {
  if (tree_root.empty()) {
    char* root = realpath(".", nullptr);
    tree_root = root ? root : "/";
    std::free(root);
  }
  char* real = realpath(path, nullptr);
  if (!real) return false;
  const std::size_t length = tree_root.size();
  const bool inside = tree_root == "/" || (std::strncmp(real, tree_root.c_str(), length) == 0 &&
                                           (real[length] == '\0' || real[length] == '/'));
  std::free(real);
  return inside;
}

}  // namespace

bool directories_leave_tree(const char* name) {
  std::string prefix;
  for (std::size_t i = 1; name[i]; i++) {
    if (!is_separator(name[i]) || is_separator(name[i - 1])) continue;
    prefix.assign(name, i);
    struct stat st;
    if (lstat(prefix.c_str(), &st) != 0) {
      absence_or_fatal(errno, prefix.c_str());
      return false;  // nothing there yet: what is made is made inside
    }
    if (!(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) return false;
    if (S_ISLNK(st.st_mode) && !resolves_inside_tree(prefix.c_str())) return true;
  }
  return false;
}

bool link_leaves_tree(const char* name, const struct stat& st) {
  return S_ISLNK(st.st_mode) && !resolves_inside_tree(name);
}

bool leaves_tree(const char* name, bool final_link_too) {
  if (directories_leave_tree(name)) return true;
  if (!final_link_too) return false;
  struct stat st;
  if (lstat(name, &st) != 0) {
    screened.push_back({name, {}, absence_or_fatal(errno, name)});
    return false;
  }
  if (!S_ISLNK(st.st_mode)) screened.push_back({name, st, 0});
  return link_leaves_tree(name, st);
}

bool take_screened_status(const char* name, struct stat* status, int* error) {
  for (const screened_name& s : screened)
    if (s.name == name) {
      *status = s.status;
      *error = s.error;
      return true;
    }
  return false;
}

void forget_screened_names() { screened.clear(); }

int open_inside_tree(const char* name, int flags) {
  // The kernel keeps the lookup beneath the tree, so a link swapped in on
  // the way since the name was screened is not followed out of it.
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how));
  if (fd >= 0 || (errno != ENOSYS && errno != EXDEV && errno != EPERM)) return fd;
  // An older system, or an absolute link that still leads inside: open as
  // usual and look at the way once more.
  fd = open(name, flags);
  if (fd >= 0 && leaves_tree(name, true)) {
    close(fd);
    fatal_error("File %s now leads out of the tree through a symbolic link -- leaving it as it is",
                quote_name(name));
  }
  return fd;
}
