// Decoding the data of "GIT binary patch" blocks: git's base85 lines, the
// zlib stream they carry, and git's delta format. Pure functions over byte
// strings: the binary-patch reader and applier call them and turn a bad
// status into their own message, naming the patch line.
#pragma once

#include <cstddef>
#include <string>

// Why data could not be decoded; BINARY_OK when it could.
enum binary_status {
  BINARY_OK,
  BINARY_BAD_LENGTH_CHARACTER,   // first byte of a line is not A-Z or a-z
  BINARY_BAD_LINE_LENGTH,        // the line is not as long as its length character says
  BINARY_BAD_CHARACTER,          // a byte outside the base85 alphabet
  BINARY_GROUP_OVERFLOW,         // five characters worth more than 32 bits
  BINARY_INFLATE_ERROR,          // not a complete zlib stream
  BINARY_INFLATED_SIZE,          // inflates to another size than stated
  BINARY_DELTA_HEADER,           // the delta's size fields are cut off or too large
  BINARY_DELTA_SOURCE_SIZE,      // the delta was made from content of another size
  BINARY_DELTA_OPCODE,           // instruction byte 0
  BINARY_DELTA_TRUNCATED,        // an instruction's operands or literal bytes are cut off
  BINARY_DELTA_COPY_RANGE,       // a copy reaches past the end of the source
  BINARY_DELTA_TARGET_OVERFLOW,  // an instruction writes past the stated target size
  BINARY_DELTA_TARGET_SIZE,      // the instructions end before the target size
};

// A short text for a status, for messages.
const char* binary_status_text(binary_status status);

// Decodes one base85 line (its newline removed) and appends its bytes to out.
binary_status decode_base85_line(const char* line, std::size_t length, std::string& out);

// Inflates a zlib stream to exactly size bytes (no trailing data allowed).
binary_status inflate_exact(const std::string& deflated, std::size_t size, std::string& out);

// The sizes a git delta states for its source and its result; false when
// its header is cut off or too large.
bool git_delta_sizes(const std::string& delta, std::size_t& source_size, std::size_t& target_size);

// Applies a git delta to source, giving the target in out.
binary_status apply_git_delta(const char* source, std::size_t source_size, const char* delta, std::size_t delta_size,
                              std::string& out);
