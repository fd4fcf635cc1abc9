// Tests of the git blob hash against object names git itself gives
// (git hash-object): empty, text, bytes with NUL and high bits, and a content
// larger than one 64 KiB block.
#include "git_blob_hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GitBlobHash, MatchesGitObjectNames) {
  struct Case {
    std::string content;
    const char* hash;
  };
  const Case cases[] = {
      {"", "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"},
      {"hello\n", "ce013625030ba8dba906f756967f9e9ca394464a"},
      {std::string("a\0b\377", 4), "f63bd877fcd57b07f0339277c3de5bf7bd442cac"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(git_blob_hash(c.content.data(), c.content.size()), c.hash) << c.content.size() << " bytes";
}

TEST(GitBlobHash, LargeContentHashesWhole) {
  std::string content;
  for (int i = 0; i < 70000; ++i)
    content += static_cast<char>((i * 7) % 251);
  EXPECT_EQ(git_blob_hash(content.data(), content.size()), "57703b7c15e6cd2554c7b8951d902564bdfb8e35");
}

TEST(GitBlobHash, GivenHashNamesBlobByPrefixInEitherCase) {
  const std::string full = "ce013625030ba8dba906f756967f9e9ca394464a";
  struct Case {
    std::string given;
    bool names;
  };
  const Case cases[] = {
      {full, true},          {"ce01362", true},  {"CE01362", true}, {"ce01363", false},
      {"", false},           {full + "0", false}, {"ce01362g", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hash_names_blob(c.given, full), c.names) << c.given;
  EXPECT_TRUE(hash_names_blob("e69de29", empty_blob_hash));
}

}  // namespace
