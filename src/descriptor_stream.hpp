// Write streams over descriptors just created (descriptor_stream.cpp).
#pragma once

#include <cstdint>
#include <cstdio>

// A write stream on fd (which it closes); null and errno on failure.
std::FILE* open_write_stream(int fd, const char* mode);
// The descriptor under a stream, also for one from open_write_stream.
int stream_descriptor(std::FILE* stream);
