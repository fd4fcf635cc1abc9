// Decoding of binary patch data (see binary_patch.hpp). Every length in the
// data is checked before it is used: the data comes from the patch, which
// may be damaged or hostile.
#include "binary_patch.hpp"

#include <zlib.h>

#include <climits>
#include <cstdint>

namespace {

// git's base85 alphabet; value_of maps a byte to its digit + 1 (0: not a digit).
constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+-;<=>?@^_`{|}~";

// Bytes outside the alphabet keep the 0 they are initialised with; storing digit + 1 keeps the
// character '0', whose digit is 0, apart from them.
struct digit_table {
  unsigned char value_of[256] = {};
  constexpr digit_table() {
    // Stops at the 85 digits, so the NUL that ends the alphabet string is not entered as a digit.
    for (int i = 0; i < 85; ++i)
      value_of[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i + 1);
  }
};
constexpr digit_table digits;

// Reads a delta size field: 7 bits a byte, least significant first.
bool read_delta_size(const unsigned char*& p, const unsigned char* end, std::size_t& size) {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    // The shift test caps a field at ten bytes (shifts 0 to 63); a further pass would shift a
    // 64-bit value by 70, which is undefined.
    if (p == end || shift > 63)
      return false;
    unsigned char byte = *p++;
    std::uint64_t bits = byte & 0x7f;
    // Refuses bits that would fall off the top: at shift 63 only bit 0 fits, so bits = 2 gives 2
    // >> 1 = 1 and fails. Shift 0 is left out because a shift by 64 is undefined.
    if (shift > 0 && (bits >> (64 - shift)) != 0)
      return false;
    value |= bits << shift;
    if (!(byte & 0x80))
      break;
  }
  // Can only be true where size_t is narrower than 64 bits.
  if (value > SIZE_MAX)
    return false;
  size = static_cast<std::size_t>(value);
  return true;
}

}  // namespace

const char* binary_status_text(binary_status status) {
  switch (status) {
    case BINARY_OK: return "no error";
    case BINARY_BAD_LENGTH_CHARACTER: return "bad line length character";
    case BINARY_BAD_LINE_LENGTH: return "line length does not match its length character";
    case BINARY_BAD_CHARACTER: return "bad base85 character";
    case BINARY_GROUP_OVERFLOW: return "base85 group out of range";
    case BINARY_INFLATE_ERROR: return "data does not inflate";
    case BINARY_INFLATED_SIZE: return "inflated data has the wrong size";
    case BINARY_DELTA_HEADER: return "bad delta header";
    case BINARY_DELTA_SOURCE_SIZE: return "delta was made from a file of another size";
    case BINARY_DELTA_OPCODE: return "bad delta instruction";
    case BINARY_DELTA_TRUNCATED: return "delta instruction cut off";
    case BINARY_DELTA_COPY_RANGE: return "delta copies past the end of the file";
    case BINARY_DELTA_TARGET_OVERFLOW: return "delta writes past its stated size";
    case BINARY_DELTA_TARGET_SIZE: return "delta result is shorter than its stated size";
  }
  return "unknown error";
}

// Does not clear out, so successive lines can be gathered in one string. When a later group fails,
// the bytes of the line's earlier groups have already been appended.
binary_status decode_base85_line(const char* line, std::size_t length, std::string& out) {
  if (length == 0)
    return BINARY_BAD_LENGTH_CHARACTER;
  char c = line[0];
  std::size_t bytes;
  if (c >= 'A' && c <= 'Z')
    bytes = static_cast<std::size_t>(c - 'A') + 1;
  else if (c >= 'a' && c <= 'z')
    bytes = static_cast<std::size_t>(c - 'a') + 27;
  else
    return BINARY_BAD_LENGTH_CHARACTER;
  // Groups are always five characters, even for a partial last one: 'E' means 5 bytes, (5 + 3) / 4
  // * 5 = 10 characters, length 11. The decoding loop relies on this and reads without an end
  // check.
  if (length != 1 + (bytes + 3) / 4 * 5)
    return BINARY_BAD_LINE_LENGTH;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(line) + 1;
  for (std::size_t left = bytes; left > 0;) {
    std::uint64_t group = 0;
    for (int i = 0; i < 5; ++i) {
      unsigned digit = digits.value_of[*p++];
      if (digit == 0)
        return BINARY_BAD_CHARACTER;
      group = group * 85 + (digit - 1);
    }
    // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold, hence the 64-bit group.
    if (group > 0xffffffffu)
      return BINARY_GROUP_OVERFLOW;
    // Big-endian; the last group of a line may carry fewer than four bytes.
    for (int shift = 24; shift >= 0 && left > 0; shift -= 8, --left)
      out += static_cast<char>((group >> shift) & 0xff);
  }
  return BINARY_OK;
}

// After a failure out may hold partial or zero-filled data, so its content counts only with
// BINARY_OK.
binary_status inflate_exact(const std::string& deflated, std::size_t size, std::string& out) {
  out.clear();
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK)
    return BINARY_INFLATE_ERROR;
  // The stated size comes from the patch: grow towards it as data arrives
  // rather than trusting it for one allocation.
  std::size_t capacity = size < 65536 ? size : 65536;
  out.resize(capacity);
  const unsigned char* input = reinterpret_cast<const unsigned char*>(deflated.data());
  std::size_t input_left = deflated.size();
  std::size_t produced = 0;
  char spare;  // room for one byte too many, to tell a longer stream
  int result = Z_OK;
  while (result == Z_OK) {
    if (produced == capacity && capacity < size) {
      // Doubles without passing size or overflowing: for size 200000 the capacity goes 65536,
      // 131072, 200000.
      capacity = size - capacity < capacity ? size : capacity * 2;
      out.resize(capacity);
    }
    // The pointers are set anew on each pass because resize may have moved the buffer, and uInt
    // may be too narrow for the full lengths, which are then fed in pieces.
    stream.next_in = const_cast<unsigned char*>(input);
    stream.avail_in = static_cast<uInt>(input_left < UINT_MAX ? input_left : UINT_MAX);
    // After the growth step above, a full buffer means all size bytes are there. inflate may still
    // need a call to reach the end of the stream, and the spare byte gives it room.
    bool into_spare = produced == capacity;
    std::size_t room = into_spare ? 1 : capacity - produced;
    stream.next_out = into_spare ? reinterpret_cast<unsigned char*>(&spare)
                                 : reinterpret_cast<unsigned char*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(room < UINT_MAX ? room : UINT_MAX);
    uInt in_before = stream.avail_in, out_before = stream.avail_out;
    result = inflate(&stream, Z_NO_FLUSH);
    input += in_before - stream.avail_in;
    input_left -= in_before - stream.avail_in;
    std::size_t written = out_before - stream.avail_out;
    if (into_spare && written > 0) {
      inflateEnd(&stream);
      return BINARY_INFLATED_SIZE;
    }
    produced += written;
    // zlib does not treat Z_BUF_ERROR as fatal, so the loop goes on if the call moved any data. On
    // the break, result keeps the error and the check after the loop reports it.
    if (result == Z_BUF_ERROR) {
      if (written == 0 && in_before == stream.avail_in)
        break;  // no progress with all input given: the stream is cut off
      result = Z_OK;
    }
  }
  inflateEnd(&stream);
  // Input left over after Z_STREAM_END is trailing data and is refused before the size is
  // compared.
  if (result != Z_STREAM_END || input_left != 0)
    return BINARY_INFLATE_ERROR;
  if (produced != size)
    return BINARY_INFLATED_SIZE;
  out.resize(produced);
  return BINARY_OK;
}

bool git_delta_sizes(const std::string& delta, std::size_t& source_size, std::size_t& target_size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(delta.data());
  const unsigned char* end = p + delta.size();
  // The source size comes first and the first call moves p on to the target size. source_size may
  // already be set when the result is false.
  return read_delta_size(p, end, source_size) && read_delta_size(p, end, target_size);
}

// Neither source nor delta may point into out, which is cleared before they are read.
binary_status apply_git_delta(const char* source, std::size_t source_size, const char* delta, std::size_t delta_size,
                              std::string& out) {
  out.clear();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(delta);
  const unsigned char* end = p + delta_size;
  std::size_t stated_source, target_size;
  if (!read_delta_size(p, end, stated_source) || !read_delta_size(p, end, target_size))
    return BINARY_DELTA_HEADER;
  if (stated_source != source_size)
    return BINARY_DELTA_SOURCE_SIZE;
  // A hint only: the stated size is not trusted for one allocation.
  out.reserve(target_size < source_size + delta_size ? target_size : source_size + delta_size);
  // Each instruction is checked against the room left before it appends, so out.size() never
  // exceeds target_size and the subtractions below cannot wrap.
  while (p < end) {
    unsigned char op = *p++;
    if (op & 0x80) {
      // Copy: offset bytes for bits 0-3, size bytes for bits 4-6, little-endian.
      std::size_t offset = 0, size = 0;
      // Operand bytes whose bit is clear are not in the data and count as 0: 91 02 03 (hex) copies
      // 3 bytes from offset 2, while 90 0a copies 10 from offset 0.
      for (int i = 0; i < 4; ++i)
        if (op & (1u << i)) {
          if (p == end)
            return BINARY_DELTA_TRUNCATED;
          offset |= static_cast<std::size_t>(*p++) << (8 * i);
        }
      for (int i = 0; i < 3; ++i)
        if (op & (0x10u << i)) {
          if (p == end)
            return BINARY_DELTA_TRUNCATED;
          size |= static_cast<std::size_t>(*p++) << (8 * i);
        }
      if (size == 0)
        size = 0x10000;
      // Testing offset first keeps the subtraction from wrapping, and no sum is formed that could
      // overflow. With a 10-byte source, offset 9 and size 2 fail since 2 > 1.
      if (offset > source_size || size > source_size - offset)
        return BINARY_DELTA_COPY_RANGE;
      if (size > target_size - out.size())
        return BINARY_DELTA_TARGET_OVERFLOW;
      out.append(source + offset, size);
    } else if (op != 0) {
      // With the top bit clear, the instruction byte is itself the count, 1 to 127, of literal
      // bytes that follow.
      std::size_t size = op;
      if (size > static_cast<std::size_t>(end - p))
        return BINARY_DELTA_TRUNCATED;
      if (size > target_size - out.size())
        return BINARY_DELTA_TARGET_OVERFLOW;
      out.append(reinterpret_cast<const char*>(p), size);
      p += size;
    } else {
      return BINARY_DELTA_OPCODE;
    }
  }
  // Too much output was refused in the loop, so a difference here means too little, such as a
  // stated 3 with only 2 bytes inserted.
  if (out.size() != target_size)
    return BINARY_DELTA_TARGET_SIZE;
  return BINARY_OK;
}
