// Tests of the recogniser of ed command lines: what counts as a script line
// decides both where an ed script ends and what may reach the editor.
#include <gtest/gtest.h>

#include "pch.hpp"

namespace {

TEST(classify_ed_line, accepts_only_plain_a_c_d_i_and_s_commands) {
  struct {
    const char* line;
    char letter;
  } cases[] = {
      {"5a\n", 'a'},        {"3,7c\n", 'c'},   {"12d\n", 'd'},     {"4s/.//\n", 's'}, {"a\n", 'a'},
      {"7d \t\n", 'd'},     {"i\n", 'i'},      {"0a\n", 'a'},      {"s/.// \n", 's'}, {"3,5d\n", 'd'},
      {"3,5a\n", 0},        {"3,5i\n", 0},     {"3,\n", 0},        {"3,d\n", 0},      {"4s/x//\n", 0},
      {"5d\r\n", 0},        {"5dx\n", 0},      {"5d", 0},          {"\n", 0},         {"", 0},
      {"!rm -rf x\n", 0},   {"r /etc/passwd\n", 0}, {"w out\n", 0}, {"e other\n", 0}, {"1,$d\n", 0},
      {".\n", 0},           {"$a\n", 0},       {"5 a\n", 0},       {" 5a\n", 0},      {"5q\n", 0},
      {"s/.//g\n", 0},      {"3c2\n", 0},      {"3d2\n", 0},       {"5,6c\tx\n", 0},
  };
  for (auto& c : cases) EXPECT_EQ(classify_ed_line(c.line), c.letter) << '"' << c.line << '"';
}

}  // namespace
