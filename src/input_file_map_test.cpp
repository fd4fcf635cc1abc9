// Tests of the mapped file to patch: a file that shrinks while it is mapped
// must end the run with a fatal error and no temporary file left, instead of
// a crash or a half-read result.
#include "input_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "file_services.hpp"
#include "patch.hpp"
#include "pch.hpp"

namespace {

TEST(InputFileMapTest, FileShrinkingWhileMappedIsFatal) {
  char pattern[] = "/tmp/input_file_map_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::string path = dir + "/big file";
  std::string temp = dir + "/po.tmp";
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 100000; i++)
      out << "line " << i << " of a file big enough to be mapped\n";
  }
  settings = {};
  settings.program_name = "patch";
  settings.verbosity_level = VERBOSITY_SILENT;
  prerequisite_revision = nullptr;

  auto shrink_while_mapped = [&] {
    // A result in progress, which the fatal error must remove.
    temp_output_file.name = temp.data();
    std::ofstream(temp) << "partial result\n";
    temp_output_file.created = true;
    set_exit_cleanup(remove_temp_files);  // as the driver does
    inerrno = -1;
    prepare_input_file(path.c_str(), path.c_str());
    load_input_file(path.c_str());
    if (!plan_a_active || input_line_count != 100000)
      std::exit(3);
    if (truncate(path.c_str(), 0) != 0)
      std::exit(4);
    std::size_t length;
    const char* text = input_line(99999, 0, &length);
    volatile char first = text[0];
    (void)first;
    std::exit(5);  // not reached: the read faults
  };
  EXPECT_EXIT(shrink_while_mapped(), testing::ExitedWithCode(2),
              "^patch: \\*\\*\\*\\* file .*/big file changed while it was being read\n$");
  EXPECT_NE(access(temp.c_str(), F_OK), 0) << "the temporary output was left behind";
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
