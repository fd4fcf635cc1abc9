// Tests of seek_or_fail, which moves a read stream's pointer itself when the
// place is still in the stream's buffer: reading on from there must give the
// file's bytes at that place, whether the place was in the buffer or not,
// after the end of the file was met, and after a byte was pushed back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "file_services.hpp"

namespace {

std::string read_some(std::FILE* f, std::size_t count) {
  std::string text;
  for (int c; text.size() < count && (c = std::getc(f)) != EOF;)
    text += static_cast<char>(c);
  return text;
}

TEST(SeekOrFail, ReadingOnGivesTheBytesAtThePlace) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::string content;
  for (int i = 0; i < 5000; i++)
    content += "line " + std::to_string(i) + "\n";
  std::fputs(content.c_str(), f);
  std::rewind(f);

  auto expect_at = [&](std::int64_t place, std::size_t count) {
    seek_or_fail(f, place, SEEK_SET);
    EXPECT_EQ(std::ftell(f), place);
    EXPECT_EQ(read_some(f, count), content.substr(static_cast<std::size_t>(place), count)) << "at " << place;
  };
  read_some(f, 100);
  expect_at(10, 50);      // back, in the buffer
  expect_at(60, 20);      // where it stands
  expect_at(30000, 40);   // far ahead
  expect_at(29990, 40);   // back again, in the new buffer
  expect_at(5, 10);       // far back
  read_some(f, content.size());
  EXPECT_TRUE(std::feof(f));
  expect_at(static_cast<std::int64_t>(content.size()) - 7, 100);  // after the end was met
  EXPECT_TRUE(std::feof(f));
  expect_at(100, 10);
  EXPECT_FALSE(std::feof(f));
  std::ungetc('X', f);    // a pushed-back byte, not the file's
  expect_at(110, 10);
  std::fclose(f);
}

}  // namespace
