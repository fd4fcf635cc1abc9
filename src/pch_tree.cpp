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

const std::string& the_tree_root() {
  if (tree_root.empty()) {
    char* root = realpath(".", nullptr);
    tree_root = root ? root : "/";
    std::free(root);
  }
  return tree_root;
}

bool is_within(const char* real, const std::string& root) {
  const std::size_t length = root.size();
  return root == "/" ||
         (std::strncmp(real, root.c_str(), length) == 0 && (real[length] == '\0' || real[length] == '/'));
}

// Whether path, all links resolved, is root (the tree when empty) or inside
// it. A link that leads nowhere counts as leading out: where it would lead is
// not known.
bool resolves_inside(const char* path, const std::string& root) {
  char* real = realpath(path, nullptr);
  if (!real) return false;
  const bool inside = is_within(real, root.empty() ? the_tree_root() : root);
  std::free(real);
  return inside;
}

bool resolves_inside_tree(const char* path) { return resolves_inside(path, std::string()); }

// The directories of name after its first trusted bytes: whether one of
// them is a link that leads out of root (as for resolves_inside).
bool directories_after_leave(const char* name, std::size_t trusted, const std::string& root) {
  std::string prefix;
  const std::size_t length = std::strlen(name);
  for (std::size_t i = trusted + 1; i < length; i++) {
    if (!is_separator(name[i]) || is_separator(name[i - 1])) continue;
    prefix.assign(name, i);
    struct stat st;
    if (lstat(prefix.c_str(), &st) != 0) {
      absence_or_fatal(errno, prefix.c_str());
      return false;  // nothing there yet: what is made is made inside
    }
    if (!(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) return false;
    if (settings.dry_run && tree_would_be_removed(prefix.c_str())) return false;  // nor any more
    if (S_ISLNK(st.st_mode) && !resolves_inside(prefix.c_str(), root)) return true;
  }
  return false;
}

}  // namespace

bool directories_leave_tree(const char* name) { return directories_after_leave(name, 0, std::string()); }

bool directories_leave_from(const char* name, std::size_t trusted) {
  std::string root;  // the tree
  if (trusted > 0) {
    // The trusted part is the user's: where it leads is the root, unless
    // that is inside the tree anyway.
    const std::string part(name, trusted);
    char* real = realpath(part.c_str(), nullptr);
    if (!real) {
      absence_or_fatal(errno, part.c_str());
      return false;  // nothing under it yet
    }
    if (!is_within(real, the_tree_root())) root = real;
    std::free(real);
  }
  return directories_after_leave(name, trusted, root);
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
