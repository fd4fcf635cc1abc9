// Unit tests of the git header reader: quoted names, the split of the
// "diff --git" line, the extended header lines, and the strip counts.
#include <gtest/gtest.h>

#include <string>

#include "pch_git.hpp"

namespace {

// For a row with ok false, name and rest stay null; the test reads them only when ok is true.
struct decode_case {
  const char* text;
  bool ok;
  const char* name;  // decoded
  const char* rest;  // what follows the closing quote
};

// Each escape is written twice over: C++ turns \\303 into a backslash and three digits, which the
// decoder then reads as 3*64 + 0*8 + 3 = 195, one byte. A first digit above 3, as in \400, would
// not fit a byte and is refused, as are fewer than three digits and a zero byte.
const decode_case decode_cases[] = {
    {"\"plain\"", true, "plain", ""},
    {"\"sp ace.txt\"\t2020", true, "sp ace.txt", "\t2020"},
    {"\"a/\\303\\274n\\303\\257.txt\" x", true, "a/\303\274n\303\257.txt", " x"},
    {"\"\\\"\\\\\\a\\b\\f\\n\\r\\t\\v\"", true, "\"\\\a\b\f\n\r\t\v", ""},
    {"\"\\001\\177\\377\"", true, "\001\177\377", ""},
    {"\"\"", true, "", ""},
    {"\"no end", false, nullptr, nullptr},
    {"\"no end\n\"", false, nullptr, nullptr},
    {"\"trailing backslash\\", false, nullptr, nullptr},
    {"\"unknown \\q\"", false, nullptr, nullptr},
    {"\"short octal \\12\"", false, nullptr, nullptr},
    {"\"too big \\400\"", false, nullptr, nullptr},
    {"\"nul \\000\"", false, nullptr, nullptr},
    {"not quoted", false, nullptr, nullptr},
};

TEST(DecodeQuotedName, Table) {
  for (const decode_case& c : decode_cases) {
    // The decoder collects bytes in a string of its own and stores them only at the closing quote,
    // so a failure halfway must leave this value as it was.
    std::string name = "untouched";
    const char* end = nullptr;
    EXPECT_EQ(decode_quoted_name(c.text, name, &end), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(name, c.name) << c.text;
      // end points into c.text itself, so comparing the text from there shows exactly where
      // decoding stopped.
      EXPECT_STREQ(end, c.rest) << c.text;
    } else {
      EXPECT_EQ(name, "untouched") << c.text;
    }
  }
}

struct split_case {
  const char* text;
  const char* old_name;  // null: no split
  const char* new_name;
};

// In "a/x b/y b/x b/y" the first blank leaves "x" against "y b/x b/y", which differ; the second
// leaves "x b/y" on both sides and wins. "a/old b/new" agrees at no blank, so the split falls back
// to the first one.
const split_case split_cases[] = {
    {"a/f.txt b/f.txt\n", "a/f.txt", "b/f.txt"},
    {"a/my file b/my file\n", "a/my file", "b/my file"},
    {"a/x b/y b/x b/y\n", "a/x b/y", "b/x b/y"},
    {"f g f g\n", "f g", "f g"},
    {"a/old b/new\n", "a/old", "b/new"},
    {"\"a/sp ace\" \"b/sp ace\"\n", "a/sp ace", "b/sp ace"},
    {"a/plain \"b/t\\tab\"\n", "a/plain", "b/t\tab"},
    {"\"a/t\\tab\" b/plain\r\n", "a/t\tab", "b/plain"},
    {"single\n", nullptr, nullptr},
    {"\n", nullptr, nullptr},
    // A quoted name that is empty names nothing.
    {"\"\" \"\"\n", nullptr, nullptr},
    {"\"a/f\" \"\"\n", nullptr, nullptr},
    {"\"\" b/f\n", nullptr, nullptr},
    {"a/f \"\"\n", nullptr, nullptr},
};

TEST(SplitGitNames, Table) {
  for (const split_case& c : split_cases) {
    std::string a, b;
    bool ok = split_git_names(c.text, a, b);
    EXPECT_EQ(ok, c.old_name != nullptr) << c.text;
    // EXPECT_EQ does not stop the test, so an unexpected split of a null row still gets here and
    // must not be compared with null.
    if (ok && c.old_name) {
      EXPECT_EQ(a, c.old_name) << c.text;
      EXPECT_EQ(b, c.new_name) << c.text;
    }
  }
}

// Header lines add to whatever the header already holds, so each kind of patch gets a fresh one.
TEST(GitHeaderLines, EachKind) {
  git_header h;
  EXPECT_TRUE(read_git_header_line("old mode 100644\n", h));
  EXPECT_TRUE(read_git_header_line("new mode 100755\n", h));
  EXPECT_EQ(h.old_mode, 0100644u);
  EXPECT_EQ(h.new_mode, 0100755u);
  EXPECT_FALSE(h.new_file || h.deleted_file);

  git_header created;
  // The CR has to go with the newline, since a mode with any character but octal digits is
  // refused.
  EXPECT_TRUE(read_git_header_line("new file mode 120000\r\n", created));
  EXPECT_TRUE(created.new_file);
  EXPECT_EQ(created.new_mode, 0120000u);
  EXPECT_TRUE(is_link_mode(created.new_mode));
  git_header deleted;
  EXPECT_TRUE(read_git_header_line("deleted file mode 100644\n", deleted));
  EXPECT_TRUE(deleted.deleted_file);
  // A deleted file has only an old side, so its mode lands in old_mode.
  EXPECT_EQ(deleted.old_mode, 0100644u);

  git_header moved;
  EXPECT_TRUE(read_git_header_line("similarity index 87%\n", moved));
  EXPECT_TRUE(read_git_header_line("rename from dir/old name.txt\n", moved));
  EXPECT_TRUE(read_git_header_line("rename to \"dir/n\\303\\251w\"\n", moved));
  EXPECT_TRUE(moved.rename);
  EXPECT_FALSE(moved.copy);
  EXPECT_EQ(moved.similarity, 87);
  EXPECT_EQ(moved.rename_from, "dir/old name.txt");
  EXPECT_EQ(moved.rename_to, "dir/n\303\251w");

  git_header copied;
  EXPECT_TRUE(read_git_header_line("dissimilarity index 3%\n", copied));
  EXPECT_TRUE(read_git_header_line("copy from a\n", copied));
  EXPECT_TRUE(read_git_header_line("copy to b\n", copied));
  EXPECT_TRUE(copied.copy);
  EXPECT_EQ(copied.dissimilarity, 3);
  EXPECT_EQ(copied.copy_from + copied.copy_to, "ab");
}

TEST(GitHeaderLines, IndexHashesAsWritten) {
  git_header h;
  // Hashes are kept as text: the capital E and the leading zeros must survive.
  EXPECT_TRUE(read_git_header_line("index 0000000..E69de29 100644\n", h));
  EXPECT_TRUE(h.has_index);
  EXPECT_EQ(h.old_hash, "0000000");
  EXPECT_EQ(h.new_hash, "E69de29");
  EXPECT_EQ(h.index_mode, 0100644u);
  git_header full;
  const std::string hash(40, 'a');
  EXPECT_TRUE(read_git_header_line(("index " + hash + ".." + hash + "\n").c_str(), full));
  EXPECT_EQ(full.old_hash, hash);
  EXPECT_EQ(full.index_mode, 0u);
}

// Near misses: a keyword without its value, a digit 9 in an octal mode, a percentage above 100 or
// without its sign, a hash that is empty or not hexadecimal.
TEST(GitHeaderLines, OthersAreNotHeaderLines) {
  const char* lines[] = {
      "old mode\n",        "old mode 10064x\n",      "new mode 99\n",         "similarity index 101%\n",
      "similarity index 5\n", "index abc\n",         "index ..abc\n",         "index abc..\n",
      "index abg..abc\n",  "index abc..abd mode\n",  "rename from \n",        "--- a/f\n",
      "@@ -1 +1 @@\n",     "diff --git a/f b/f\n",   "Binary files a and b differ\n", "\n",
  };
  for (const char* line : lines) {
    git_header h;
    EXPECT_FALSE(read_git_header_line(line, h)) << line;
  }
}

TEST(SeriesMail, FromAndCommitLines) {
  const std::string hash(40, 'c');
  EXPECT_TRUE(starts_series_mail(("From " + hash + " Mon Sep 17 00:00:00 2001\n").c_str()));
  EXPECT_TRUE(starts_series_mail(("commit " + hash + "\n").c_str()));
  EXPECT_TRUE(starts_series_mail(("commit " + hash + " (HEAD -> main)\n").c_str()));
  // After "From " and the hash a blank must follow; only a "commit " line may end there.
  EXPECT_FALSE(starts_series_mail(("From " + hash + "\n").c_str()));
  // With 39 digits the blank falls on the 40th place and fails the hexadecimal check.
  EXPECT_FALSE(starts_series_mail(("From " + hash.substr(1) + " x\n").c_str()));
  EXPECT_FALSE(starts_series_mail("From: someone <a@b>\n"));
  EXPECT_FALSE(starts_series_mail("commit message\n"));
}

// The strip counts depend on the global settings and the current header, so the test saves the
// setting and puts it back at the end.
TEST(GitNameStrip, PrefixesMeanP1) {
  const int saved = settings.strip;
  settings.strip = -1;
  start_git_header("a/dir/f b/dir/f\n");
  EXPECT_TRUE(current_git_header().is_git);
  EXPECT_EQ(git_name_strip(), 1);
  EXPECT_EQ(git_rename_strip(), 0);
  // Both first components are "dir/", so they are no prefix pair; -1 means no count given and is
  // not lowered further for renames.
  start_git_header("dir/f dir/f\n");  // git diff --no-prefix
  EXPECT_EQ(git_name_strip(), -1);
  EXPECT_EQ(git_rename_strip(), -1);
  settings.strip = 0;
  start_git_header("a/dir/f b/dir/f\n");
  // A strip count that was given wins over the prefixes, and 0 has no component left to take off
  // for renames.
  EXPECT_EQ(git_name_strip(), 0);
  EXPECT_EQ(git_rename_strip(), 0);
  settings.strip = 3;
  // The setting is read at each call, so the header started above now gives 3 - 1 = 2.
  EXPECT_EQ(git_rename_strip(), 2);
  start_git_header(nullptr);
  EXPECT_FALSE(current_git_header().is_git);
  settings.strip = saved;
}

}  // namespace
