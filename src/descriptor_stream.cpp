// Write streams over descriptors the program has just created itself, for
// the files made anew for each file patched. fdopen first asks the system
// for the descriptor's flags, which are known here; with the C library's
// cookie streams no such call is made. Such a stream has no fileno, so its
// descriptor is kept with it.
#include "descriptor_stream.hpp"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace {

// The descriptors of the cookie streams now open (few at a time: the
// temporary output and the rejects), each with its stream.
struct open_stream {
  std::FILE* stream;
  int fd;
};
open_stream open_streams[8];

#if defined(__GLIBC__)
ssize_t write_all(void* cookie, const char* data, std::size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done ? static_cast<ssize_t>(done) : -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int close_descriptor(void* cookie) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
  for (open_stream& s : open_streams)
    if (s.stream && s.fd == fd) s = {nullptr, -1};
  return close(fd);
}
#endif

}  // namespace

std::FILE* open_write_stream(int fd, const char* mode) {
#if defined(__GLIBC__)
  for (open_stream& s : open_streams) {
    if (s.stream) continue;
    cookie_io_functions_t io{};
    io.write = write_all;
    io.close = close_descriptor;
    std::FILE* stream = fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), mode, io);
    if (stream) s = {stream, fd};
    return stream;
  }
#endif
  return fdopen(fd, mode);
}

int stream_descriptor(std::FILE* stream) {
  for (const open_stream& s : open_streams)
    if (s.stream == stream) return s.fd;
  return fileno(stream);
}
