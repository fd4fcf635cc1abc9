// Write streams over descriptors the program has just created itself: the
// temporary results, the rejects and the -o file. fdopen first asks the
// system for the descriptor's flags, which are known here; with the C
// library's cookie streams no such call is made. Such a stream has no
// fileno, so its descriptor is kept with it, and with it the file's name and
// the first failure of a write, so that a write error names both whenever
// it is noticed: at the write, or when the stream is flushed or closed.
#include "descriptor_stream.hpp"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

#include "file_services.hpp"

namespace {

// The streams now open (at most three at a time: the temporary output, the
// rejects, the -o file).
struct open_stream {
  std::FILE* stream;
  int fd;
  const char* name;
  int error;  // of the first failed write, 0 while none failed
};
open_stream open_streams[8];

open_stream* find_stream(std::FILE* stream) {
  for (open_stream& s : open_streams)
    if (s.stream && s.stream == stream) return &s;
  return nullptr;
}

#if defined(__GLIBC__)
open_stream* find_descriptor(int fd) {
  for (open_stream& s : open_streams)
    if (s.stream && s.fd == fd) return &s;
  return nullptr;
}

// The C library takes a count below size as a failure (and marks the
// stream); it must never see a negative count, which it would read as a
// huge one. Whatever part went out before a failure is lost either way: the
// file is incomplete and the run ends.
ssize_t write_all(void* cookie, const char* data, std::size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
  if (write_descriptor(fd, data, size)) return static_cast<ssize_t>(size);
  const int error = errno;
  if (open_stream* s = find_descriptor(fd); s && s->error == 0) s->error = error;
  errno = error;
  return 0;
}

int close_descriptor(void* cookie) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
  if (open_stream* s = find_descriptor(fd)) *s = {nullptr, -1, nullptr, 0};
  return close(fd);
}
#endif

}  // namespace

bool write_descriptor(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    return false;
  }
  return true;
}

std::FILE* open_write_stream(int fd, const char* mode, const char* name) {
  for (open_stream& s : open_streams) {
    if (s.stream) continue;
    std::FILE* stream;
#if defined(__GLIBC__)
    cookie_io_functions_t io{};
    io.write = write_all;
    io.close = close_descriptor;
    stream = fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), mode, io);
#else
    stream = fdopen(fd, mode);
#endif
    if (stream) s = {stream, fd, name, 0};
    return stream;
  }
  // More than the program ever has open at once.
  errno = EMFILE;
  return nullptr;
}

int stream_descriptor(std::FILE* stream) {
  if (const open_stream* s = find_stream(stream)) return s->fd;
  return fileno(stream);
}

void fatal_stream_error(std::FILE* stream) {
  const open_stream* s = find_stream(stream);
  if (s && s->error) errno = s->error;
  if (errno == 0) errno = EIO;
  fatal_write_error(s ? s->name : nullptr);
}

void flush_write_stream(std::FILE* stream) {
  if (std::fflush(stream) != 0 || std::ferror(stream)) fatal_stream_error(stream);
}

void close_write_stream(std::FILE* stream) {
  flush_write_stream(stream);
  const open_stream* s = find_stream(stream);
  const char* name = s ? s->name : nullptr;
  if (std::fclose(stream) != 0) fatal_write_error(name);
}
