// Write streams over descriptors the program has created itself, each
// knowing the file it writes for messages (descriptor_stream.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A write stream on fd (which it closes) writing the file name (null:
// standard output); the name must outlive the stream. Null and errno on
// failure.
std::FILE* open_write_stream(int fd, const char* mode, const char* name);
// Writes all of data to fd, going on after short writes and interruptions;
// false with errno set when a write fails (ENOSPC when one writes nothing).
bool write_descriptor(int fd, const char* data, std::size_t size);
// The descriptor under a stream, also for one from open_write_stream.
int stream_descriptor(std::FILE* stream);
// Ends the run with "write error" naming the stream's file and the first
// failure seen on it.
[[noreturn]] void fatal_stream_error(std::FILE* stream);
// Writes out what the stream holds; a failure now or earlier ends the run.
void flush_write_stream(std::FILE* stream);
// The same, then closes the stream and its descriptor.
void close_write_stream(std::FILE* stream);
