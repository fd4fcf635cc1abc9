// Tests of the set of file identities: hard links, devices, duplicates and
// the growth of the table.
#include "file_id_set.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct stat id(dev_t device, ino_t inode) {
  struct stat st {};
  st.st_dev = device;
  st.st_ino = inode;
  return st;
}

}  // namespace

TEST(FileIdSet, HardLinksAreOneFile) {
  file_id_set_init();
  const char* dir = std::getenv("TMPDIR");
  std::string base = std::string(dir && *dir ? dir : "/tmp") + "/file_id_set_test." + std::to_string(getpid());
  std::string a = base + ".a", b = base + ".b", c = base + ".c";
  std::FILE* f = std::fopen(a.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
  f = std::fopen(c.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct stat sa, sb, sc;
  ASSERT_EQ(stat(a.c_str(), &sa), 0);
  ASSERT_EQ(stat(b.c_str(), &sb), 0);
  ASSERT_EQ(stat(c.c_str(), &sc), 0);
  EXPECT_FALSE(file_id_set_contains(sa));
  file_id_set_add(sa);
  EXPECT_TRUE(file_id_set_contains(sa));
  EXPECT_TRUE(file_id_set_contains(sb));
  EXPECT_FALSE(file_id_set_contains(sc));
  file_id_set_add(sb);
  EXPECT_EQ(file_id_set_record_count(), 1u);
  unlink(a.c_str());
  unlink(b.c_str());
  unlink(c.c_str());
}

TEST(FileIdSet, DeviceAndFullInodeCount) {
  file_id_set_init();
  file_id_set_add(id(1, 42));
  EXPECT_TRUE(file_id_set_contains(id(1, 42)));
  EXPECT_FALSE(file_id_set_contains(id(2, 42)));
  // Same low 32 bits and so the same bucket, but another inode.
  ino_t high = static_cast<ino_t>((static_cast<unsigned long long>(1) << 32) + 42);
  EXPECT_FALSE(file_id_set_contains(id(1, high)));
  // Same hash (device + inode) from another pair.
  EXPECT_FALSE(file_id_set_contains(id(0, 43)));
  file_id_set_add(id(2, 42));
  file_id_set_add(id(1, high));
  file_id_set_add(id(0, 43));
  EXPECT_EQ(file_id_set_record_count(), 4u);
  for (auto st : {id(1, 42), id(2, 42), id(1, high), id(0, 43)}) EXPECT_TRUE(file_id_set_contains(st));
}

TEST(FileIdSet, DuplicateAddKeepsOneEntry) {
  file_id_set_init();
  for (int i = 0; i < 5; ++i) file_id_set_add(id(3, 7));
  EXPECT_EQ(file_id_set_record_count(), 1u);
  EXPECT_EQ(file_id_set_bucket_count(), 11u);
}

TEST(FileIdSet, GrowsAtNinthBucketInUse) {
  file_id_set_init();
  EXPECT_EQ(file_id_set_bucket_count(), 11u);
  // Inodes 0..7 fill eight distinct buckets; 11 and 12 share buckets 0 and 1.
  for (ino_t i = 0; i < 8; ++i) file_id_set_add(id(0, i));
  file_id_set_add(id(0, 11));
  file_id_set_add(id(0, 12));
  EXPECT_EQ(file_id_set_bucket_count(), 11u);
  file_id_set_add(id(0, 8));  // the ninth bucket in use
  EXPECT_EQ(file_id_set_bucket_count(), 17u);
  EXPECT_EQ(file_id_set_record_count(), 11u);
  // Everything moved over.
  for (ino_t i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12}) EXPECT_TRUE(file_id_set_contains(id(0, i))) << i;
  EXPECT_FALSE(file_id_set_contains(id(0, 9)));
}

TEST(FileIdSet, GrowthSequence) {
  file_id_set_init();
  // Consecutive inodes never share a bucket here, so every add uses a new one.
  // 17 -> 23 at the 14th (> 13.6), 23 -> 37 at the 19th (> 18.4).
  std::size_t expected[41] = {};
  for (int n = 1; n <= 40; ++n)
    expected[n] = n <= 8 ? 11 : n <= 13 ? 17 : n <= 18 ? 23 : n <= 29 ? 37 : 0;
  for (int n = 1; n <= 40; ++n) {
    file_id_set_add(id(5, static_cast<ino_t>(n)));
    if (expected[n]) {
      EXPECT_EQ(file_id_set_bucket_count(), expected[n]) << n << " identities";
    }
  }
  // 37 * 1.414 * 0.8 = 41.85 -> 41, / 0.8 = 51.25 -> 51, next prime 53.
  EXPECT_EQ(file_id_set_bucket_count(), 53u);
  for (int n = 1; n <= 40; ++n) EXPECT_TRUE(file_id_set_contains(id(5, static_cast<ino_t>(n))));
}
