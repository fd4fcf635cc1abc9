// Tests of reading "Binary files A and B differ" lines: which " and " splits
// the two names when a name holds one, and what is not such a line.
#include "pch_binary.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BinaryFilesLine, SplitsTheTwoNames) {
  struct Case {
    const char* line;
    bool is_one;
    const char* old_name;
    const char* new_name;
  };
  const Case cases[] = {
      {"Binary files a/x.png and b/x.png differ\n", true, "a/x.png", "b/x.png"},
      {"Binary files a/x.png and b/x.png differ\r\n", true, "a/x.png", "b/x.png"},
      {"Binary files /dev/null and b/new.bin differ\n", true, "/dev/null", "b/new.bin"},
      {"Binary files ./icon.bin and ../new/icon.bin differ\n", true, "./icon.bin", "../new/icon.bin"},
      // The split where the names agree but for their first component.
      {"Binary files a/salt and pepper.bin and b/salt and pepper.bin differ\n", true, "a/salt and pepper.bin",
       "b/salt and pepper.bin"},
      {"Binary files x and y and z differ\n", true, "x", "y and z"},
      {"Binary files a/x and b/x differ.\n", false, "", ""},
      {"Binary files differ\n", false, "", ""},
      {"binary files a and b differ\n", false, "", ""},
      {"Files a/x and b/x differ\n", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string old_name, new_name;
    EXPECT_EQ(binary_files_line_names(c.line, old_name, new_name), c.is_one) << c.line;
    if (c.is_one) {
      EXPECT_EQ(old_name, c.old_name) << c.line;
      EXPECT_EQ(new_name, c.new_name) << c.line;
    }
  }
}

}  // namespace
