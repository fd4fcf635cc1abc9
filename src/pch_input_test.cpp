// Tests of the patch input (opening, line reading and its transformations)
// and of the hunk store's growth and line writing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input_file.hpp"
#include "patch.hpp"
#include "pch_test_input.hpp"

namespace {

// Reads one line and hands back its text after the transformations. The count read_patch_line
// returns is the length of that transformed text, which is what current_line needs.
std::string read_one(unsigned indent, int escapes, bool strip_cr, bool keep_comments) {
  std::size_t n = read_patch_line(indent, escapes, strip_cr, keep_comments);
  return current_line(n);
}

struct transform_case {
  unsigned indent;
  int escapes;
  bool strip_cr;
  // These are std::string so that a case can hold a NUL byte. Such a case passes the length
  // explicitly, because construction from a bare literal would stop at the NUL.
  std::string input;
  std::string expected;
};

TEST(ReadPatchLine, Transformations) {
  const transform_case cases[] = {
      {4, 0, false, "\tabc\n", "abc\n"},          // a tab overshoots the limit and goes whole
      {4, 0, false, "  x\n", "x\n"},               // only the blanks there are
      {4, 0, false, "      x\n", "  x\n"},         // no more than the limit
      {1, 0, false, "X+foo\n", "+foo\n"},          // 'X' counts as indentation
      {2, 0, false, " \tx\n", "x\n"},              // the tab moves to column 8
      {0, 0, false, "  x\n", "  x\n"},
      {0, 1, false, "- --- a/f\n", "--- a/f\n"},
      {0, 1, false, "- - x\n", "- x\n"},
      {0, 2, false, "- - x\n", "x\n"},
      {0, 1, false, "-x\n", "-x\n"},
      {0, 1, false, "--- a\n", "--- a\n"},
      {0, 0, false, "- x\n", "- x\n"},
      {2, 1, false, "  - +y\n", "+y\n"},           // indentation first, then the escape
      {0, 0, true, "abc\r\n", "abc\n"},
      {0, 0, true, "\r\n", "\n"},
      {0, 0, true, "a\rb\n", "a\rb\n"},            // only a CR before the newline goes
      {0, 0, false, "abc\r\n", "abc\r\n"},
      {0, 0, false, std::string("a\0b\n", 4), std::string("a\0b\n", 4)},  // NUL bytes are data
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Each case starts from a fresh input, which is why the line count below is 1 every time.
    open_patch_text(c.input);
    std::size_t n = read_patch_line(c.indent, c.escapes, c.strip_cr, false);
    EXPECT_EQ(current_line(n), c.expected);
    // The terminator sits right after the counted text. In the NUL case n is 4, so index 4 is
    // checked and not the data byte at index 1.
    EXPECT_EQ(line_buffer[n], '\0');
    EXPECT_EQ(patch_line_number, 1);
  }
}

TEST(ReadPatchLine, CommentsAreSkippedAndCounted) {
  open_patch_text("# one\n#two\nline\n#kept\n");
  EXPECT_EQ(read_one(0, 0, false, false), "line\n");
  // Skipped comment lines still count: two comments and the line itself make 3, so reported
  // numbers match the patch as the user sees it.
  EXPECT_EQ(patch_line_number, 3);
  EXPECT_EQ(read_one(0, 0, false, true), "#kept\n");
  EXPECT_EQ(patch_line_number, 4);
  // The end of input gives length 0 and leaves the line count alone.
  EXPECT_EQ(read_patch_line(0, 0, false, false), 0u);
  EXPECT_EQ(patch_line_number, 4);
}

TEST(ReadPatchLine, NextPatchLineUsesThePatchSettings) {
  open_patch_text("  - # not a comment\r\n");
  patch_indent = 2;
  dash_escape_depth = 1;
  strip_cr_in_patch = true;
  // Once the indentation and the escape are gone the text starts with '#'. Inside ed text such a
  // line is content, so it must come back and not be skipped.
  in_ed_text = true;
  std::size_t n = next_patch_line();
  EXPECT_EQ(current_line(n), "# not a comment\n");
}

TEST(ReadPatchLine, LongLineDoublesTheBuffer) {
  std::string line(20000, 'a');
  line += '\n';
  open_patch_text(line + "next\n");
  // The buffer is swapped for one of known size, so the growth can be predicted: 20001 bytes do
  // not fit in 8192 or 16384, which leaves 32768. Pointer and recorded size have to change
  // together.
  std::free(line_buffer);
  line_buffer = static_cast<char*>(std::malloc(8192));
  line_buffer_size = 8192;
  EXPECT_EQ(read_patch_line(0, 0, false, false), 20001u);
  EXPECT_EQ(line_buffer_size, 32768u);
  EXPECT_EQ(current_line(20001), line);
  EXPECT_EQ(read_one(0, 0, false, false), "next\n");
}

// The input is read in pieces much smaller than this text: lines, getline,
// reads and seeks must give the text's own bytes wherever pieces end, going
// back into kept bytes or before them, and ahead past what was read.
TEST(PatchInput, PiecesGiveTheBytesAtEveryPlace) {
  std::string text;
  for (int i = 0; text.size() < 900000; i++) text += "line " + std::to_string(i) + "\n";
  // Offset where the 700001-byte line begins. Short lines lie before it; after it come "after\n"
  // and an ending without a newline.
  const std::size_t long_at = text.size();
  text += std::string(700000, 'x') + "\n" + "after\n" + "no newline";
  open_patch_text(text);

  std::size_t offset = 0;
  while (offset < long_at) {
    std::size_t n = read_patch_line(0, 0, false, false);
    // An assertion that stops the test, because offset is the sum of the lengths read: after one
    // wrong length every later comparison would be off, and a length of 0 would loop forever.
    ASSERT_EQ(current_line(n), text.substr(offset, text.find('\n', offset) + 1 - offset)) << "at " << offset;
    offset += n;
    // The position told is that of the next unread byte, not of how far the input was read ahead.
    EXPECT_EQ(patch_tell(), static_cast<std::int64_t>(offset));
  }
  EXPECT_EQ(read_patch_line(0, 0, false, false), 700001u);

  // As with POSIX getline, a null pointer and a zero capacity let the callee allocate. The buffer
  // is reused across calls and freed once at the end.
  char* line = nullptr;
  std::size_t capacity = 0;
  auto getline_at = [&](std::int64_t place) {
    patch_seek(place);
    std::int64_t n = patch_getline(&line, &capacity);
    return n < 0 ? std::string("<end>") : std::string(line, static_cast<std::size_t>(n));
  };
  // The expected line is worked out from the text alone: from the place through the next newline,
  // or to the end if there is none. For example, text.size() - 4 gives "line", the tail of "no
  // newline".
  auto line_at = [&](std::size_t place) {
    std::size_t end = text.find('\n', place);
    return text.substr(place, end == std::string::npos ? std::string::npos : end + 1 - place);
  };
  // The places are deliberately out of order, so the seeks jump both ways over short and long
  // distances. Some fall inside a line: long_at + 3 must give the remaining 699997 'x' and the
  // newline.
  for (std::size_t place : {std::size_t{10}, long_at + 700001, long_at - 3, std::size_t{600000}, long_at + 3,
                            text.size() - 4, std::size_t{0}})
    EXPECT_EQ(getline_at(static_cast<std::int64_t>(place)), line_at(place)) << "at " << place;
  EXPECT_EQ(getline_at(static_cast<std::int64_t>(text.size())), "<end>");
  std::free(line);

  // Ten bytes more than the text holds, so the read has to return a short count at the end.
  std::string all(text.size() + 10, '\0');
  patch_seek(0);
  ASSERT_EQ(patch_read(all.data(), all.size()), text.size());
  EXPECT_EQ(all.substr(0, text.size()), text);
  EXPECT_EQ(patch_getc(), EOF);
  // Seeking back must work even after EOF was returned. This place is the newline just before the
  // long line.
  patch_seek(static_cast<std::int64_t>(long_at) - 1);
  EXPECT_EQ(patch_getc(), '\n');
  EXPECT_EQ(patch_getc(), 'x');
}

TEST(ReadPatchLine, PartialLastLineIsDroppedWithAMessage) {
  // An ordinary partial line, an escape with nothing after it, and half an escape. With one escape
  // level each of them counts as a line that was begun.
  const char* endings[] = {"abc", "- ", "-"};
  for (const char* ending : endings) {
    SCOPED_TRACE(ending);
    open_patch_text(std::string("one\n") + ending);
    EXPECT_EQ(read_one(0, 1, false, false), "one\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_patch_line(0, 1, false, false), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "patch unexpectedly ends in middle of line\n");
    // The dropped piece is not counted, so the number stays at the last complete line.
    EXPECT_EQ(patch_line_number, 1);
    // Later reads see a plain end of input.
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_patch_line(0, 1, false, false), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST(ReadPatchLine, IndentationAloneAtTheEndIsAPlainEnd) {
  open_patch_text("one\n  ");
  // The limit of 4 exceeds the two blanks at the end, so they are all taken as indentation. No
  // line has begun then, and no message is due.
  EXPECT_EQ(read_one(4, 0, false, false), "one\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_patch_line(4, 0, false, false), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SkipNoNewlineMarker, ConsumesOnlyAMarkerLine) {
  open_patch_text("a\n\\ No newline at end of file\nb\n\\ marker at the end");
  EXPECT_EQ(read_one(0, 0, false, false), "a\n");
  EXPECT_TRUE(skip_no_newline_marker());
  // The next line is "b", so the call declines and must leave it unread for the read that follows.
  EXPECT_FALSE(skip_no_newline_marker());
  EXPECT_EQ(read_one(0, 0, false, false), "b\n");
  EXPECT_EQ(patch_line_number, 2);
  // A marker that lacks its own newline is still consumed. The call after it meets the end of
  // input and returns false.
  EXPECT_TRUE(skip_no_newline_marker());
  EXPECT_FALSE(skip_no_newline_marker());
  EXPECT_EQ(read_patch_line(0, 0, false, false), 0u);
}

TEST(SkipNoNewlineMarker, IndentedPatchHasIndentedMarkers) {
  open_patch_text("  a\n  \\ No newline at end of file\n  +b\n");
  patch_indent = 2;
  EXPECT_EQ(current_line(next_patch_line()), "a\n");
  EXPECT_TRUE(skip_no_newline_marker());
  EXPECT_FALSE(skip_no_newline_marker());  // leaves an ordinary line whole
  EXPECT_EQ(current_line(next_patch_line()), "+b\n");
}

TEST(ReportMalformed, NamesTheLineAndItsText) {
  open_patch_text("x\ny\n");
  // Only the side effects matter here: two reads bring the count to 2 and leave "y\n" in the line
  // buffer for the message.
  read_one(0, 0, false, false);
  read_one(0, 0, false, false);
  // The quoted line brings its own newline, hence two at the end of the message. The call exits,
  // so it runs in a child process.
  EXPECT_EXIT(report_malformed(), testing::ExitedWithCode(2), "^patch: \\*\\*\\*\\* malformed patch at line 2: y\n\n$");
}

TEST(OpenPatchInput, MissingFileIsFatal) {
  // Set by hand because open_patch_text, which the other tests rely on for this, is not called
  // here.
  settings.program_name = "patch";
  std::string name = temp_directory() + "/no-such-patch";
  EXPECT_EXIT(open_patch_input(name.c_str()), testing::ExitedWithCode(2),
              "^patch: \\*\\*\\*\\* Can't open patch file .*no-such-patch : No such file or directory\n$");
}

std::string write_temp(const std::string& text) {
  std::string name = temp_directory() + "/pch_stdin_XXXXXX";
  // mkstemp replaces the X's in place, so name ends up holding the real path. Should it fail, the
  // write to descriptor -1 fails too and aborts. The caller unlinks the file.
  int fd = mkstemp(name.data());
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  return name;
}

// Runs in a death-test child: standard input is replaced there only.
[[noreturn]] void read_stdin_file_from_its_position(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY);
  dup2(fd, STDIN_FILENO);
  lseek(STDIN_FILENO, 4, SEEK_SET);
  open_patch_input(nullptr);
  std::size_t n = read_patch_line(0, 0, false, false);
  // Positions are absolute in the file: reading starts at 4, past "one\n", and stands at 8 after
  // "two\n". The size is that of the whole file, 12, not of what was left.
  bool ok = p_base == 4 && p_base_line == 1 && patch_file_size == 12 && patch_tell() == 8 &&
            std::string(line_buffer, n) == "two\n";
  // The verdict goes through standard error, which EXPECT_EXIT matches; a failed expectation
  // inside the child would not reach the parent.
  std::fprintf(stderr, ok ? "in place\n" : "wrong\n");
  std::exit(0);
}

TEST(OpenPatchInput, RegularStandardInputIsReadInPlaceFromItsPosition) {
  open_patch_text("");  // buffers and program name
  std::string name = write_temp("one\ntwo\nend\n");
  EXPECT_EXIT(read_stdin_file_from_its_position(name), testing::ExitedWithCode(0), "^in place\n$");
  unlink(name.c_str());
}

[[noreturn]] void read_stdin_pipe(const std::string& copy_name) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const std::string text = "line one\nline two\n";
  if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  // Without closing the write end the copy would wait forever, since a pipe reports its end only
  // when no writer is left.
  close(fds[1]);
  dup2(fds[0], STDIN_FILENO);
  temp_patch_file.name = const_cast<char*>(copy_name.c_str());
  temp_patch_file.created = false;
  line_buffer_size = 5;  // the copy goes through line_buffer in blocks of its size
  open_patch_input("-");
  struct stat st;
  // The 18 bytes do not divide by 5, so the copy must also handle a short last block.
  bool ok = p_base == 0 && patch_file_size == 18 && temp_patch_file.created &&
            stat(copy_name.c_str(), &st) == 0 && st.st_size == 18;
  std::size_t n = read_patch_line(0, 0, false, false);
  ok = ok && std::string(line_buffer, n) == "line one\n";
  n = read_patch_line(0, 0, false, false);
  ok = ok && std::string(line_buffer, n) == "line two\n";
  // Seekable like any patch file.
  patch_seek(5);
  n = read_patch_line(0, 0, false, false);
  ok = ok && std::string(line_buffer, n) == "one\n";
  unlink(copy_name.c_str());
  std::fprintf(stderr, ok ? "copied\n" : "wrong\n");
  std::exit(0);
}

TEST(OpenPatchInput, PipeIsCopiedToTheTemporaryPatchFile) {
  open_patch_text("");
  std::string copy = temp_directory() + "/pch_copy_test";
  // A file left by an earlier run would make the open fail, since an existing name is refused.
  unlink(copy.c_str());
  EXPECT_EXIT(read_stdin_pipe(copy), testing::ExitedWithCode(0), "^copied\n$");
}

TEST(OpenPatchInput, ExistingTemporaryNameIsNotOverwritten) {
  open_patch_text("");
  std::string copy = write_temp("someone else's\n");
  auto run = [&] {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    // Nothing is written, so the pipe is empty; the refusal must come from creating the file,
    // whatever the patch holds.
    close(fds[1]);
    dup2(fds[0], STDIN_FILENO);
    temp_patch_file.name = const_cast<char*>(copy.c_str());
    temp_patch_file.created = false;
    open_patch_input(nullptr);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(2), "^patch: \\*\\*\\*\\* Can't create file .*: File exists\n$");
  struct stat st;
  EXPECT_EQ(stat(copy.c_str(), &st), 0);
  // Still the 15 bytes of "someone else's\n": the file was neither truncated nor removed.
  EXPECT_EQ(st.st_size, 15);
  unlink(copy.c_str());
}

TEST(HunkStore, GrowsByDoublingAndKeepsItsContents) {
  open_patch_text("");
  line_no before = hunk.hunkmax;
  EXPECT_GE(before, 125);
  for (line_no i = 0; i < before; i++) {
    // Each entry gets a recognizable value, so a lost or shifted one shows: entry 30 holds 'e' and
    // length 30.
    hunk.p_Char[i] = static_cast<char>('a' + i % 26);
    hunk.p_len[i] = static_cast<std::uint32_t>(i);
    hunk.p_line[i] = nullptr;
  }
  ASSERT_TRUE(grow_hunk_store());
  EXPECT_EQ(hunk.hunkmax, before * 2);
  for (line_no i = 0; i < before; i++) {
    ASSERT_EQ(hunk.p_Char[i], static_cast<char>('a' + i % 26));
    ASSERT_EQ(hunk.p_len[i], static_cast<std::uint32_t>(i));
  }
}

TEST(HunkStore, ResetEmptiesTheCountersAndFreesTheLines) {
  ensure_hunk_arrays();
  // No line is marked as borrowed, so the reset has to free all ten.
  hunk.borrowed_first = hunk.borrowed_last = -1;
  for (line_no i = 0; i <= 9; i++) hunk.p_line[i] = static_cast<char*>(std::malloc(4));  // the leak checker sees them go
  hunk.p_old_first = hunk.p_new_first = hunk.p_ptrn_lines = hunk.p_new_lines = hunk.p_expected_end = 7;
  // p_end is the index of the last line, not a count: 9 means ten lines, and -1 means none.
  hunk.p_end = 9;
  patch_indent = 3;
  strip_cr_in_patch = true;
  reset_hunk_store();
  EXPECT_EQ(hunk.p_old_first + hunk.p_new_first + hunk.p_ptrn_lines + hunk.p_new_lines + hunk.p_expected_end, 0);
  EXPECT_EQ(hunk.p_end, -1);
  for (line_no i = 0; i <= 9; i++) EXPECT_EQ(hunk.p_line[i], nullptr);
  EXPECT_EQ(patch_indent, 0u);
  EXPECT_FALSE(strip_cr_in_patch);
}

TEST(HunkStore, WriteHunkLineTellsWhetherTheLineEnded) {
  open_patch_text("");
  char a[] = "text\n";
  char b[] = "last";
  hunk.p_line[0] = a;
  hunk.p_len[0] = 5;
  hunk.p_line[1] = b;
  hunk.p_len[1] = 4;
  hunk.p_line[2] = nullptr;
  hunk.p_len[2] = 0;
  std::FILE* out = std::tmpfile();
  EXPECT_TRUE(write_hunk_line(0, out));
  EXPECT_FALSE(write_hunk_line(1, out));
  // A null line of length 0 writes nothing and counts as not ended.
  EXPECT_FALSE(write_hunk_line(2, out));
  std::rewind(out);
  char got[32] = {};
  // 5 + 4 bytes: no newline is added after "last".
  EXPECT_EQ(std::fread(got, 1, sizeof got, out), 9u);
  EXPECT_STREQ(got, "text\nlast");
  std::fclose(out);
  // The lines are local arrays, so the store must let go of them before a later reset tries to
  // free them.
  for (int i = 0; i < 3; i++) hunk.p_line[i] = nullptr;
  hunk.p_end = -1;
}

}  // namespace
