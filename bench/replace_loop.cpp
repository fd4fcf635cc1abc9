// The reference for the tree benchmark: the least a program that replaces
// files atomically must do. For each name in LIST (one a line) it reads the
// file, writes its bytes to a new temporary file in TMPDIR (created
// exclusively, a fresh name each time) and renames that over the original.
//   replace_loop LIST TMPDIR
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIST TMPDIR\n", argv[0]);
    return 2;
  }
  std::ifstream list(argv[1]);
  std::vector<char> buffer(1 << 16);
  std::string temp = std::string(argv[2]) + "/replace." + std::to_string(getpid()) + ".";
  unsigned long count = 0;
  for (std::string name; std::getline(list, name);) {
    int in = open(name.c_str(), O_RDONLY);
    if (in < 0) return std::perror(name.c_str()), 2;
    std::size_t size = 0;
    for (ssize_t n; (n = read(in, buffer.data() + size, buffer.size() - size)) != 0; size += n) {
      if (n < 0) return std::perror(name.c_str()), 2;
      if (size + n == buffer.size()) buffer.resize(2 * buffer.size());
    }
    close(in);
    std::string fresh = temp + std::to_string(count++);
    int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0 || write(out, buffer.data(), size) != static_cast<ssize_t>(size) || close(out) != 0 ||
        rename(fresh.c_str(), name.c_str()) != 0)
      return std::perror(fresh.c_str()), 2;
  }
  return 0;
}
