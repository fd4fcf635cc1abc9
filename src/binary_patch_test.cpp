// Tests of the binary patch decoder against blocks written by
// `git diff --binary`: base85 lines, inflating to the stated size, git deltas
// forward and back, and each way damaged data is refused.
#include "binary_patch.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "git_blob_hash.hpp"

namespace {

std::string pattern(int count, int multiplier, int offset) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += static_cast<char>((i * i * multiplier + offset * i) % 256);
  return s;
}

// The two files the blocks were made from, and their new contents.
std::string small_old() { return pattern(100, 1, 3); }
std::string small_new() { return pattern(60, 1, 5); }
std::string big_old() {
  std::string s;
  for (int i = 0; i < 4000; ++i)
    s += static_cast<char>((i * 31) % 256);
  return s;
}
std::string big_new() {
  std::string s = big_old();
  std::memcpy(s.data() + 1000, "HELLOWORLD", 10);
  return s + "tail";
}

std::string decode_lines(const std::vector<const char*>& lines) {
  std::string out;
  for (const char* line : lines)
    EXPECT_EQ(decode_base85_line(line, std::strlen(line), out), BINARY_OK) << line;
  return out;
}

std::string inflated(const std::vector<const char*>& lines, std::size_t size) {
  std::string out;
  EXPECT_EQ(inflate_exact(decode_lines(lines), size, out), BINARY_OK);
  return out;
}

const std::vector<const char*> small_forward = {
    "zcmV-C0K@+P1`Ze`GD1{newMJz>Iy7ScAm)eB2t97?j~TI+8SJ-<}P@|5@NInUbYZy",
    "S$|{WTR=y~d0&?V7&PKrS+#1yY"};
const std::vector<const char*> small_reverse = {
    "zcmV-q0Gs~+1PT%yC^kk|Y=WA!(C!W}RC=P!_$F3}yz(k!pxz!}r0Oz!$QEX}3}U(z",
    "zaLz7}^jg9!m<D#}T+&L!K)yb}M9Na!X!eE}tU}s!5Ux(}lse*!IOdi}{IY5!;GSL}",
    "G<f?Mxo-m;R"};
const std::vector<const char*> big_forward = {
    "wcmZ1=zeIk+3uXxqS05k$aQ`457r)$|)u&!^sJo@MEI#yb!vb!WlElm$07P>Tga7~l"};
const std::vector<const char*> big_reverse = {"TcmZ1?zd(Ky%L4Aj3s_hH9)kog"};

TEST(BinaryPatch, LiteralBlocksInflateToTheFiles) {
  EXPECT_EQ(inflated(small_forward, 60), small_new());
  EXPECT_EQ(inflated(small_reverse, 100), small_old());
  // The hashes git wrote on the index line of that patch.
  EXPECT_EQ(git_blob_hash(small_old().data(), 100), "6b2dde356e40d1c3b51ec0973cba71d4645bba31");
  EXPECT_EQ(git_blob_hash(small_new().data(), 60), "612c98eef62382157202827c7698d9296210dbb3");
}

TEST(BinaryPatch, DeltaBlocksApplyBothWays) {
  std::string old_content = big_old(), new_content = big_new(), out;
  EXPECT_EQ(git_blob_hash(old_content.data(), old_content.size()), "62d6ff3b86b08842817b94b117b28fc6ffa776cc");
  EXPECT_EQ(git_blob_hash(new_content.data(), new_content.size()), "e0eec0917326b7cc0636cbab7840d2ab635a448b");
  std::string forward = inflated(big_forward, 40);
  EXPECT_EQ(apply_git_delta(old_content.data(), old_content.size(), forward.data(), forward.size(), out), BINARY_OK);
  EXPECT_EQ(out, new_content);
  std::string reverse = inflated(big_reverse, 12);
  EXPECT_EQ(apply_git_delta(new_content.data(), new_content.size(), reverse.data(), reverse.size(), out), BINARY_OK);
  EXPECT_EQ(out, old_content);
  // The delta made from one file does not apply to a file of another size.
  EXPECT_EQ(apply_git_delta(new_content.data(), new_content.size(), forward.data(), forward.size(), out),
            BINARY_DELTA_SOURCE_SIZE);
}

TEST(BinaryPatch, Base85LineRules) {
  struct Case {
    const char* line;
    binary_status status;
    std::string bytes;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"D00000", BINARY_OK, "\0\0\0\0"s},              // four zero bytes
      {"A|NsC0", BINARY_OK, "\xff"},                  // a short last group keeps its first byte
      {"D|NsC0", BINARY_OK, "\xff\xff\xff\xff"},      // the largest group
      {"D|NsC1", BINARY_GROUP_OVERFLOW, ""},          // one more is 2^32
      {"D0000", BINARY_BAD_LINE_LENGTH, ""},
      {"D000000", BINARY_BAD_LINE_LENGTH, ""},
      {"E00000", BINARY_BAD_LINE_LENGTH, ""},         // five bytes need two groups
      {"D0000\"", BINARY_BAD_CHARACTER, ""},
      {"D0000 ", BINARY_BAD_CHARACTER, ""},
      {"100000", BINARY_BAD_LENGTH_CHARACTER, ""},
      {"", BINARY_BAD_LENGTH_CHARACTER, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(decode_base85_line(c.line, std::strlen(c.line), out), c.status) << c.line;
    if (c.status == BINARY_OK) {
      EXPECT_EQ(out, c.bytes) << c.line;
    }
  }
  // The longest line: 'z' for 52 bytes, 65 characters after it.
  std::string line = "z" + std::string(65, '0'), out;
  EXPECT_EQ(decode_base85_line(line.data(), line.size(), out), BINARY_OK);
  EXPECT_EQ(out, std::string(52, '\0'));
}

TEST(BinaryPatch, InflateRefusesWrongSizesAndDamage) {
  std::string data = decode_lines(small_forward), out;
  EXPECT_EQ(inflate_exact(data, 59, out), BINARY_INFLATED_SIZE);
  EXPECT_EQ(inflate_exact(data, 61, out), BINARY_INFLATED_SIZE);
  EXPECT_EQ(inflate_exact(data.substr(0, data.size() - 1), 60, out), BINARY_INFLATE_ERROR);  // cut off
  EXPECT_EQ(inflate_exact(data + "x", 60, out), BINARY_INFLATE_ERROR);                      // trailing bytes
  std::string flipped = data;
  flipped[5] ^= 0x40;
  EXPECT_NE(inflate_exact(flipped, 60, out), BINARY_OK);
  EXPECT_EQ(inflate_exact("", 0, out), BINARY_INFLATE_ERROR);
  // A huge stated size is not allocated up front.
  EXPECT_EQ(inflate_exact(data, static_cast<std::size_t>(1) << 50, out), BINARY_INFLATED_SIZE);
  // git's empty literal: "literal 0" with one line.
  std::string empty;
  ASSERT_EQ(decode_base85_line("HcmV?d00001", 11, empty), BINARY_OK);
  EXPECT_EQ(inflate_exact(empty, 0, out), BINARY_OK);
  EXPECT_EQ(out, "");
}

TEST(BinaryPatch, DeltaInstructionsAndBounds) {
  const std::string source = "0123456789";
  struct Case {
    std::string delta;
    binary_status status;
    std::string result;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"\x0a\x05\x91\x02\x03\x02xy"s, BINARY_OK, "234xy"},     // copy 3 from offset 2, insert 2
      {"\x0a\x0a\x80"s, BINARY_DELTA_COPY_RANGE, ""},          // size 0 is 0x10000, past the source
      {"\x0a\x0a\x90\x0a"s, BINARY_OK, "0123456789"},          // offset 0 when no offset byte
      {"\x0a\x01\x91\x0a\x01"s, BINARY_DELTA_COPY_RANGE, ""},  // from offset 10
      {"\x0a\x02\x91\x09\x02"s, BINARY_DELTA_COPY_RANGE, ""},  // one byte past the end
      {"\x0a\x02\x00"s, BINARY_DELTA_OPCODE, ""},
      {"\x0a\x02\x03xy"s, BINARY_DELTA_TRUNCATED, ""},         // insert 3, only 2 follow
      {"\x0a\x02\x91\x01"s, BINARY_DELTA_TRUNCATED, ""},       // size byte missing
      {"\x0a\x01\x02xy"s, BINARY_DELTA_TARGET_OVERFLOW, ""},
      {"\x0a\x03\x02xy"s, BINARY_DELTA_TARGET_SIZE, ""},
      {"\x0a"s, BINARY_DELTA_HEADER, ""},
      {"\x8a"s, BINARY_DELTA_HEADER, ""},
      {"\x0a\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"s, BINARY_DELTA_HEADER, ""},  // more than 64 bits
      {"\x0b\x00"s, BINARY_DELTA_SOURCE_SIZE, ""},
      {"\x0a\x00"s, BINARY_OK, ""},
      // offset 0x1000000 (byte 3) is far past the source
      {"\x0a\x01\x98\x01\x01"s, BINARY_DELTA_COPY_RANGE, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(apply_git_delta(source.data(), source.size(), c.delta.data(), c.delta.size(), out), c.status)
        << testing::PrintToString(c.delta);
    if (c.status == BINARY_OK) {
      EXPECT_EQ(out, c.result);
    }
  }
  // Size 0 means 0x10000 bytes.
  std::string large(0x10000, 'q'), out;
  std::string delta = "\x80\x80\x04\x80\x80\x04\x80"s;
  EXPECT_EQ(apply_git_delta(large.data(), large.size(), delta.data(), delta.size(), out), BINARY_OK);
  EXPECT_EQ(out, large);
}

}  // namespace
