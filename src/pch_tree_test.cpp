// Which names from a patch lead out of the working tree through links: a
// scratch tree with links of every kind on the way and as the name itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "pch.hpp"

namespace {

TEST(leaves_tree, links_on_the_way_and_as_the_name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string top = std::string(tmp && *tmp ? tmp : "/tmp") + "/tree_XXXXXX";
  ASSERT_NE(mkdtemp(top.data()), nullptr);
  // The tree sits one level below the scratch directory, so that ".." leads out of the tree but
  // stays within what the test made.
  const std::string tree = top + "/tree";
  ASSERT_EQ(mkdir(tree.c_str(), 0777), 0);
  // Must come before the first leaves_tree call, which resolves the current directory as the
  // tree's root and keeps it for later calls.
  ASSERT_EQ(chdir(tree.c_str()), 0);
  ASSERT_EQ(mkdir("sub", 0777), 0);
  std::ofstream("sub/f") << "x\n";
  std::ofstream("file") << "x\n";
  // Only the first element names std::pair; the element type is deduced from it and the other
  // braces convert to it.
  for (auto [target, link] : {std::pair{"sub", "in"}, {"..", "out"}, {"in", "chain"}, {"out", "chain_out"},
                              {"nowhere", "dangling"}, {"../x", "f_out"}, {"sub/f", "f_in"}, {".", "self"}})
    ASSERT_EQ(symlink(target, link), 0);
  ASSERT_EQ(symlink((tree + "/sub").c_str(), "absolute_in"), 0);

  // A missing directory or a plain file on the way ends the walk as not leaving, while a dangling
  // link counts as leaving. Without final_link_too "f_out" passes, but "out/f" still leaves
  // through its directory.
  struct row {
    const char* name;
    bool final_link_too;
    bool leaves;
  } rows[] = {
      {"sub/f", true, false},          {"in/f", true, false},        {"chain/f", true, false},
      {"absolute_in/f", true, false},  {"self/sub/f", true, false},  {"missing/dir/f", true, false},
      {"file/f", true, false},         {"sub//f", true, false},      {"f_in", true, false},
      {"out/f", true, true},           {"./out/f", true, true},      {"chain_out/f", true, true},
      {"in/../out/f", true, true},     {"dangling/f", true, true},   {"self/out/f", true, true},
      {"f_out", true, true},           {"f_out", false, false},      {"out/f", false, true},
  };
  for (const row& r : rows) EXPECT_EQ(leaves_tree(r.name, r.final_link_too), r.leaves) << r.name;

  // Steps out of the scratch tree before it is removed, so the process isn't left in a deleted
  // directory.
  ASSERT_EQ(chdir("/"), 0);
  std::system(("rm -rf '" + top + "'").c_str());
}

}  // namespace
