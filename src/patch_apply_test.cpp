// Tests of writing hunks to the output: plain and -D output for deletions,
// additions, changes and trailing additions, lines lacking their newline,
// misordered hunks and the out-of-sync fatal error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "input_file.hpp"
#include "patch.hpp"
#include "test_hunk.hpp"

namespace {

// The writer keeps its position in globals (last_frozen_line, output_shift, settings), so SetUp
// resets them for each test, and the output goes to memory instead of a file.
struct apply_fixture : ::testing::Test {
  std::string dir;
  // open_memstream stores the address and length here, and they are current only after a flush or
  // close; anything that reads them flushes first.
  char* buffer = nullptr;
  std::size_t size = 0;
  output_state out;

  void SetUp() override {
    char pattern[] = "/tmp/apply_test.XXXXXX";
    dir = mkdtemp(pattern);
    settings.verbosity_level = VERBOSITY_SILENT;
    settings.ifdef = nullptr;
    settings.debug = 0;
    last_frozen_line = 0;
    output_shift = 0;
    out.output_stream = open_memstream(&buffer, &size);
    // Start of output counts as start of a line; with false here, the first write would put out a
    // stray newline before its text.
    out.after_newline = true;
    out.nothing_written = true;
  }
  void TearDown() override {
    release_input_file();
    // Closing comes before free because the stream may still move or fill the buffer until it is
    // closed; after that the buffer is the caller's to free.
    if (out.output_stream) std::fclose(out.output_stream);
    std::free(buffer);
    std::string file = dir + "/input";
    unlink(file.c_str());
    rmdir(dir.c_str());
    settings.ifdef = nullptr;
  }

  // A failed ASSERT_EQ here leaves only this function, not the calling test.
  void load(const std::string& text) {
    std::string file = dir + "/input";
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    ASSERT_EQ(stat(file.c_str(), &input_stat), 0);
    load_input_file(file.c_str());
  }

  // The whole output once the rest of the input is copied.
  std::string finish() {
    // Copies from last_frozen_line + 1 to the end, so lines that hunks have deleted stay out.
    // EXPECT is used because ASSERT cannot return from a function that yields a string.
    EXPECT_TRUE(copy_input_through(out, input_line_count));
    std::fflush(out.output_stream);
    return std::string(buffer, size);
  }
};

// In old_side and new_side the first character of a string is the line's kind and the rest its
// text; without a final \n the line lacks its newline. where is the input line on which the first
// old line stands, or before which a hunk with no old lines inserts.
struct apply_case {
  const char* what;
  const char* input;
  line_no where;
  std::vector<std::string> old_side, new_side;
  const char* ifdef;
  const char* expected;
};

TEST_F(apply_fixture, Cases) {
  const apply_case cases[] = {
      {"unified change", "a\nb\nc\n", 1, {" a\n", "-b\n", " c\n"}, {" a\n", "+B\n", " c\n"}, nullptr, "a\nB\nc\n"},
      {"context change", "a\nb\nc\n", 1, {" a\n", "!b\n", " c\n"}, {" a\n", "!B\n", "!B2\n", " c\n"}, nullptr,
       "a\nB\nB2\nc\n"},
      {"-D deletion", "a\nb\nc\n", 1, {" a\n", "-b\n", " c\n"}, {" a\n", " c\n"}, "X",
       "a\n#ifndef X\nb\n#endif\nc\n"},
      {"-D addition", "a\nc\n", 1, {" a\n", " c\n"}, {" a\n", "+b\n", " c\n"}, "X", "a\n#ifdef X\nb\n#endif\nc\n"},
      {"-D changed block", "a\nb\nc\n", 1, {" a\n", "!b\n", " c\n"}, {" a\n", "!B\n", " c\n"}, "X",
       "a\n#ifndef X\nb\n#else\nB\n#endif\nc\n"},
      {"-D deletion then addition share one conditional", "a\nb1\nb2\nc\n", 1, {" a\n", "-b1\n", "-b2\n", " c\n"},
       {" a\n", "+B\n", " c\n"}, "X", "a\n#ifndef X\nb1\nb2\n#else\nB\n#endif\nc\n"},
      {"-D trailing addition", "a\nb\n", 1, {" a\n", " b\n"}, {" a\n", " b\n", "+c\n", "+d\n"}, "X",
       "a\nb\n#ifdef X\nc\nd\n#endif\n"},
      {"-D deletion then trailing addition", "a\nb\n", 1, {" a\n", "-b\n"}, {" a\n", "+c\n"}, "X",
       "a\n#ifndef X\nb\n#else\nc\n#endif\n"},
      {"two changes, context between stays outside", "a\nb\nc\nd\n", 1, {"-a\n", " b\n", " c\n", "-d\n"},
       {" b\n", " c\n"}, "X", "#ifndef X\na\n#endif\nb\nc\n#ifndef X\nd\n#endif\n"},
      {"addition to a last line lacking its newline", "a\nb", 1, {" a\n", " b"}, {" a\n", " b\n", "+c\n"},
       nullptr, "a\nb\nc\n"},
      {"-D directive after a last line lacking its newline", "a\nb", 1, {" a\n", " b"},
       {" a\n", " b\n", "+c\n"}, "X", "a\nb\n#ifdef X\nc\n#endif\n"},
      {"new last line without newline, then more input", "a\nb\nc\n", 1, {"-a\n"}, {"+A"}, nullptr, "A\nb\nc\n"},
      {"deleting the last line that lacks its newline", "a\nb", 1, {" a\n", "-b"}, {" a\n"}, nullptr, "a\n"},
      {"change of a last line lacking its newline", "a\nb", 2, {"-b"}, {"+B"}, nullptr, "a\nB"},
      {"insertion-only hunk inserts before its line", "a\nb\n", 2, {}, {"+new\n"}, nullptr, "a\nnew\nb\n"},
      {"insertion-only hunk past the end appends", "a\nb\n", 3, {}, {"+new\n"}, nullptr, "a\nb\nnew\n"},
      {"fuzzy context keeps the file's own text", "a\nb\nc\n", 1, {" x\n", "-b\n", " y\n"}, {" x\n", "+B\n", " y\n"},
       nullptr, "a\nB\nc\n"},
      // -l matched these lines loosely: the old branch holds the file's text.
      {"-D deletion of a loosely matched line", "a\nb\tx\nc\n", 1, {" a\n", "-b  x  \n", " c\n"},
       {" a\n", " c\n"}, "X", "a\n#ifndef X\nb\tx\n#endif\nc\n"},
      {"-D change of a loosely matched line", "a\nb\tx\nc\n", 1, {" a\n", "!b  x  \n", " c\n"},
       {" a\n", "!B\n", " c\n"}, "X", "a\n#ifndef X\nb\tx\n#else\nB\n#endif\nc\n"},
      {"hunk at an offset", "0\n1\na\nb\nc\n", 3, {" a\n", "-b\n", " c\n"}, {" a\n", "+B\n", " c\n"}, nullptr,
       "0\n1\na\nB\nc\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework runs SetUp only once for the whole test, so each case drops the previous
    // stream, directory and input before starting afresh. Calling SetUp alone would leak them.
    TearDown();
    SetUp();
    load(c.input);
    // Has to follow SetUp, which sets it back to null.
    settings.ifdef = c.ifdef;
    test_hunk h(c.where, c.old_side, c.where, c.new_side);
    ASSERT_TRUE(apply_hunk_to_output(out, c.where));
    // Context lines count on both sides and cancel out: the context change has 4 new and 3 old
    // lines, a shift of 1. The casts come before the subtraction because 2 - 3 in size_t would
    // wrap round.
    EXPECT_EQ(output_shift, static_cast<line_no>(c.new_side.size()) - static_cast<line_no>(c.old_side.size()));
    EXPECT_EQ(finish(), c.expected);
    EXPECT_FALSE(out.nothing_written);
  }
}

TEST_F(apply_fixture, TwoHunksKeepOrderAndShift) {
  load("1\n2\n3\n4\n5\n6\n");
  {
    test_hunk h(2, {"-2\n"}, 2, {"+two\n", "+2b\n"});
    ASSERT_TRUE(apply_hunk_to_output(out, 2));
  }
  EXPECT_EQ(output_shift, 1);
  EXPECT_EQ(last_frozen_line, 2);
  {
    test_hunk h(5, {"-5\n"}, 6, {"+five\n"});
    ASSERT_TRUE(apply_hunk_to_output(out, 5));
  }
  EXPECT_EQ(finish(), "1\ntwo\n2b\n3\n4\nfive\n6\n");
}

// The first hunk leaves last_frozen_line at 4. The second asks for a copy through 2 + 1 - 2 = 1,
// which is already behind, so it is refused before a byte is written.
TEST_F(apply_fixture, MisorderedHunkIsRefusedAndWritesNothing) {
  load("1\n2\n3\n4\n5\n");
  {
    test_hunk h(4, {"-4\n"}, 4, {"+four\n"});
    ASSERT_TRUE(apply_hunk_to_output(out, 4));
  }
  // Without this flush size could lag behind what was written, and the later comparison would mean
  // nothing.
  std::fflush(out.output_stream);
  std::size_t before = size;
  {
    test_hunk h(2, {"-2\n"}, 2, {"+two\n"});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(apply_hunk_to_output(out, 2));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "misordered hunks! output would be garbled\n");
  }
  std::fflush(out.output_stream);
  EXPECT_EQ(size, before);
  EXPECT_EQ(output_shift, 0);
  EXPECT_EQ(finish(), "1\n2\n3\nfour\n5\n");
}

TEST_F(apply_fixture, CopyTracksNewlineState) {
  load("a\nb");
  EXPECT_TRUE(copy_input_through(out, 0));
  EXPECT_TRUE(out.nothing_written);
  EXPECT_TRUE(out.after_newline);
  EXPECT_TRUE(copy_input_through(out, 2));
  // The last byte written is the b of the unterminated line, so whatever came next would first
  // have to end that line.
  EXPECT_FALSE(out.after_newline);
  EXPECT_FALSE(out.nothing_written);
  EXPECT_EQ(last_frozen_line, 2);
}

// A plain deletion only advances last_frozen_line, and finish then finds no line left to copy, so
// nothing clears nothing_written.
TEST_F(apply_fixture, EmptyResultLeavesNothingWritten) {
  load("a\n");
  test_hunk h(1, {"-a\n"}, 0, {});
  ASSERT_TRUE(apply_hunk_to_output(out, 1));
  EXPECT_EQ(finish(), "");
  EXPECT_TRUE(out.nothing_written);
}

TEST_F(apply_fixture, OutOfSyncIsFatalWithPatchLines) {
  load("a\nb\n");
  test_hunk h(1, {"-a\n", " b\n"}, 1, {"!A\n", " b\n"});
  // Needed for the oldchar line, which is printed only when debugging; SetUp clears it again for
  // the next test.
  settings.debug = 1;
  // The debug line goes to standard output; fold it into standard error.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        apply_hunk_to_output(out, 1);
      },
      testing::ExitedWithCode(2),
      "oldchar = ' ', newchar = '!'\n.*: \\*\\*\\*\\* Out-of-sync patch, lines 12,14 -- mangled text or line "
      "numbers, maybe\\?\n");
}

}  // namespace
