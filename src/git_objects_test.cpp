// The object reader against repositories git makes here: loose objects,
// packs with offset and reference delta chains, prefixes, alternates,
// linked work trees, and stores this reader must refuse without crashing.
#include "git_objects.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <zlib.h>

#include "git_blob_hash.hpp"

namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

constexpr const char* git = "git -c user.name=t -c user.email=t@t -c gc.auto=0 -c core.autocrlf=false";

// Version n of a 200-line file: each version changes a few lines far apart,
// so that git chains the versions as deltas of each other.
std::string version(int n) {
  std::string text;
  for (int line = 0; line < 200; ++line) {
    int touched = 0;
    for (int v = 1; v <= n; ++v)
      if ((line * 7 + v * 13) % 50 == 0) touched = v;
    text += "line " + std::to_string(line) + (touched ? " changed in " + std::to_string(touched) : "") + "\n";
  }
  return text;
}

class GitObjects : public ::testing::Test {
 protected:
  std::string root, old_cwd;
  void SetUp() override {
    char pattern[] = "/tmp/git_objects_test.XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root = pattern;
    char* cwd = getcwd(nullptr, 0);
    old_cwd = cwd;
    std::free(cwd);
    ASSERT_EQ(chdir(root.c_str()), 0);
    unsetenv("GIT_DIR");
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("HOME", root.c_str(), 1);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    run("rm -rf '" + root + "'");
  }
  // A repository "repo" with versions 1..count of f committed one by one.
  void make_history(int count) {
    run(std::string(git) + " init -q repo");
    for (int n = 1; n <= count; ++n) {
      spit("repo/f", version(n));
      run("cd repo && " + std::string(git) + " add f && " + git + " commit -qm v" + std::to_string(n));
    }
  }
  std::string blob_of(int n) { return run("cd repo && " + std::string(git) + " rev-parse HEAD~" + std::to_string(count_ - n) + ":f"); }
  int count_ = 0;
  // Looks the blob up the way a patch would name it.
  git_lookup lookup(const std::string& prefix, std::string& content, const char* file = "repo/f") {
    std::string full;
    return find_git_blob(git_object_directories(file), prefix, content, full);
  }
  int longest_chain() {
    std::string v = run("cd repo && git verify-pack -v .git/objects/pack/*.idx | sed -n 's/^chain length = \\([0-9]*\\):.*/\\1/p' | tail -1");
    return v.empty() ? 0 : std::atoi(v.c_str());
  }
};

TEST_F(GitObjects, EveryVersionReadsBackFromLooseObjectsAndFromPacks) {
  count_ = 30;
  make_history(count_);
  struct stage {
    const char* name;
    const char* command;
  } stages[] = {
      {"loose", "true"},
      {"gc", "git gc -q"},
      {"long chain", "git repack -a -d -q -f --depth=100 --window=100"},
      {"reference deltas", "git -c repack.useDeltaBaseOffset=false repack -a -d -q -f --depth=100 --window=100"},
  };
  for (const stage& s : stages) {
    SCOPED_TRACE(s.name);
    run("cd repo && " + std::string(s.command));
    for (int n = 1; n <= count_; ++n) {
      const std::string hash = blob_of(n);
      for (std::size_t length : {std::size_t{7}, std::size_t{40}}) {
        std::string content;
        ASSERT_EQ(lookup(hash.substr(0, length), content), git_lookup::found) << n;
        EXPECT_EQ(content, version(n));
      }
    }
  }
  EXPECT_GE(longest_chain(), 10);  // the chains the reader walked were long
}

TEST_F(GitObjects, PrefixesThatNameNothingOrTooMuchOrNoBlob) {
  count_ = 1;
  make_history(1);
  // Enough blobs that two share their first four digits.
  std::string all;
  for (int i = 0; i < 400; ++i) all += run("cd repo && echo " + std::to_string(i) + " | git hash-object -w --stdin") + "\n";
  std::string shared;
  for (std::size_t a = 0; a < all.size() && shared.empty(); a += 41)
    for (std::size_t b = a + 41; b < all.size(); b += 41)
      if (all.compare(a, 4, all, b, 4) == 0) {
        shared = all.substr(a, 4);
        break;
      }
  ASSERT_FALSE(shared.empty());
  std::string content;
  for (const char* step : {"true", "git gc -q"}) {
    SCOPED_TRACE(step);
    run("cd repo && " + std::string(step));
    EXPECT_EQ(lookup(shared, content), git_lookup::ambiguous);
    EXPECT_EQ(lookup("0123456789abcdef0123456789abcdef01234567", content), git_lookup::missing);
    EXPECT_EQ(lookup("zzzz", content), git_lookup::missing);
    EXPECT_EQ(lookup(blob_of(1).substr(0, 3), content), git_lookup::missing);  // too short to trust
    const std::string commit = run("cd repo && git rev-parse HEAD");
    EXPECT_EQ(lookup(commit, content), git_lookup::unreadable);
    EXPECT_EQ(lookup(blob_of(1), content), git_lookup::found);
  }
  // No repository above the file within the current directory.
  EXPECT_EQ(lookup(blob_of(1), content, "elsewhere/f"), git_lookup::missing);
}

TEST_F(GitObjects, RepositoryFoundThroughGitFilesWorktreesAlternatesAndGitDir) {
  count_ = 2;
  make_history(2);
  run("cd repo && git gc -q");
  const std::string hash = blob_of(1);
  std::string content;
  // A clone sharing the objects through alternates, a linked work tree.
  run(std::string(git) + " clone -q --shared repo shared");
  EXPECT_EQ(lookup(hash, content, "shared/f"), git_lookup::found);
  run("cd repo && " + std::string(git) + " worktree add -q ../linked");
  EXPECT_EQ(lookup(hash, content, "linked/f"), git_lookup::found);
  EXPECT_EQ(content, version(1));
  // A submodule-style ".git" file.
  run("mkdir -p sub/deeper && mv shared/.git sub/stored.git && printf 'gitdir: ../stored.git\\n' > sub/deeper/.git");
  EXPECT_EQ(lookup(hash, content, "sub/deeper/f"), git_lookup::found);
  // GIT_DIR wins over the file's place.
  setenv("GIT_DIR", (root + "/repo/.git").c_str(), 1);
  EXPECT_EQ(lookup(hash, content, "elsewhere/f"), git_lookup::found);
  unsetenv("GIT_DIR");
}

TEST_F(GitObjects, DamagedOrForeignStoresAreNoBase) {
  count_ = 12;
  make_history(count_);
  run("cd repo && git repack -a -d -q -f --depth=50 --window=50 && chmod -R u+w .git/objects");
  const std::string newest = blob_of(count_), oldest = blob_of(1);
  const std::string pack = run("ls repo/.git/objects/pack/*.pack"), idx = run("ls repo/.git/objects/pack/*.idx");
  const std::string pack_bytes = slurp(pack), idx_bytes = slurp(idx);
  std::string content;
  // Every byte of the pack's object area flipped in turn, a few at a time:
  // never a crash, and never a blob other than the one asked for.
  for (std::size_t at = 12; at + 20 < pack_bytes.size(); at += 7) {
    std::string damaged = pack_bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
    spit(pack, damaged);
    for (const std::string& h : {newest, oldest}) {
      git_lookup got = lookup(h.substr(0, 7), content);
      if (got == git_lookup::found) {
        EXPECT_EQ(git_blob_hash(content.data(), content.size()), h);
      }
    }
  }
  spit(pack, pack_bytes);
  // Cut-off files, and an index of a version this reader does not know.
  for (std::size_t keep : {std::size_t{0}, std::size_t{11}, pack_bytes.size() / 2}) {
    spit(pack, pack_bytes.substr(0, keep));
    EXPECT_NE(lookup(newest.substr(0, 7), content), git_lookup::found) << keep;
  }
  spit(pack, pack_bytes);
  std::string v3 = idx_bytes;
  v3[7] = 3;
  spit(idx, v3);
  EXPECT_EQ(lookup(newest.substr(0, 7), content), git_lookup::unreadable);
  spit(idx, idx_bytes.substr(0, 1000));
  EXPECT_EQ(lookup(newest.substr(0, 7), content), git_lookup::unreadable);
  spit(idx, idx_bytes);
  EXPECT_EQ(lookup(newest.substr(0, 7), content), git_lookup::found);
  // FIFOs where files should be are never waited on (the alarm ends a hang).
  const std::string fifo_name = "ab" + std::string(38, '0');
  run("mkdir -p repo/.git/objects/ab repo/.git/objects/info && mkfifo repo/.git/objects/info/alternates "
      "repo/.git/objects/ab/" + fifo_name.substr(2));
  alarm(30);
  EXPECT_EQ(lookup(newest.substr(0, 7), content), git_lookup::found);
  EXPECT_EQ(lookup(fifo_name, content), git_lookup::unreadable);
  alarm(0);
}

TEST(GitLooseObject, HeaderSizeAndHashAreChecked) {
  // zlib streams made here stand for loose object files.
  struct row {
    const char* name;
    std::string object;
    git_lookup expected;
  } rows[] = {
      {"blob", std::string("blob 3\0abc", 10), git_lookup::found},
      {"size too large", std::string("blob 4\0abc", 10), git_lookup::unreadable},
      {"size with a leading zero", std::string("blob 03\0abc", 11), git_lookup::unreadable},
      {"not a blob", std::string("tree 3\0abc", 10), git_lookup::unreadable},
      {"no header end", std::string("blob 3abc"), git_lookup::unreadable},
  };
  const std::string hash = git_blob_hash("abc", 3);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    uLongf length = compressBound(r.object.size());
    std::string bytes(length, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(bytes.data()), &length,
                       reinterpret_cast<const Bytef*>(r.object.data()), r.object.size()),
              Z_OK);
    bytes.resize(length);
    std::string content;
    EXPECT_EQ(read_loose_blob(bytes, hash, content), r.expected);
    if (r.expected == git_lookup::found) {
      EXPECT_EQ(content, "abc");
    }
    EXPECT_EQ(read_loose_blob(bytes.substr(0, bytes.size() - 3), hash, content), git_lookup::unreadable);
  }
}

}  // namespace
