// Tests of the allocation helpers, the error line, descriptor writes and the
// decimal formatting of line numbers.
#include "alloc_errors_numbers.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Checks the helpers through their visible results: returned text and bytes, errno, captured
// stderr and exit status. Pipes and a device that refuses writes stand in for real output files.
// The error-line tests share the global program name, so each sets it before printing.
TEST(AllocFormatNumber, Values) {
  struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {10, "10"},
      {-10, "-10"},
      {1234567, "1234567"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    char buf[number_buffer_size];
    const char* text = format_number(buf, c.value);
    EXPECT_STREQ(text, c.text) << c.value;
    // The text ends at the last byte of the buffer.
    EXPECT_EQ(text + std::strlen(text), buf + number_buffer_size - 1);
  }
  // The text points into the temporary's own buffer, so it is valid only within this expression.
  EXPECT_STREQ(decimal(-42).text, "-42");
}

TEST(AllocCopies, StringsAndPrefixes) {
  char* s = copy_string_or_die("hello");
  EXPECT_STREQ(s, "hello");
  std::free(s);
  char* p = copy_prefix_or_die("hello", 3);
  EXPECT_STREQ(p, "hel");
  std::free(p);
  // A prefix longer than the string stops at its NUL.
  p = copy_prefix_or_die("hi", 10);
  EXPECT_STREQ(p, "hi");
  std::free(p);
  // The embedded NUL shows that the copy goes by size and not by string length.
  char bytes[] = {'a', '\0', 'b'};
  char* b = static_cast<char*>(copy_bytes_or_die(bytes, 3));
  EXPECT_EQ(std::memcmp(b, bytes, 3), 0);
  std::free(b);
  // A null block makes realloc act as malloc, so a buffer can start out as null.
  void* r = resize_or_die(nullptr, 16);
  ASSERT_NE(r, nullptr);
  r = resize_or_die(r, 4096);
  ASSERT_NE(r, nullptr);
  std::free(r);
}

TEST(AllocWrites, WriteAll) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(write_all(fds[1], "", 0), 0u);
  EXPECT_EQ(write_all(fds[1], "hello", 5), 5u);
  // The 5 bytes stay readable in the pipe after the write end is closed.
  close(fds[1]);
  char buf[16] = {};
  EXPECT_EQ(read(fds[0], buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "hello");
  close(fds[0]);
}

TEST(AllocWrites, FailureKeepsErrno) {
  // Every write to this device fails with ENOSPC, so write_all stops with a total of 0.
  int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  errno = 0;
  EXPECT_EQ(write_all(fd, "abc", 3), 0u);
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
  // Descriptor -1 is never open, and EBADF is not among the retried errors, so the call returns at
  // once.
  EXPECT_EQ(write_retrying(-1, "a", 1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(AllocErrorMessage, LineWithAndWithoutSystemText) {
  set_error_program_name("./mypatch");
  testing::internal::CaptureStderr();
  // Status 0 makes the call return, so both lines land in one capture.
  print_error_message(0, 0, "bad %s %d", "thing", 3);
  print_error_message(0, ENOENT, "cannot open %s", "x");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, std::string("./mypatch: bad thing 3\n./mypatch: cannot open x: ") + std::strerror(ENOENT) + "\n");
}

TEST(AllocErrorMessageDeathTest, NonZeroStatusEnds) {
  set_error_program_name("patch");
  // The statement runs in a child process, so its exit does not end the test run.
  EXPECT_EXIT(print_error_message(3, 0, "gone"), testing::ExitedWithCode(3), "patch: gone");
}
