// Unit tests of file names and timestamps taken from header lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "file_services.hpp"
#include "parse_date.hpp"
#include "pch.hpp"
#include "profile.hpp"

namespace {

// Drives fetchname with literal header lines and compares the returned name, the time text and the
// time with expected values. Most of the ground is covered by one table walked by a single test;
// the fixture pins the time zone and the reference time so that the expected seconds are the same
// on any machine. Separate tests cover what a table row cannot show: the header being cut in
// place, the release of an old time text, the separator rules of the two profiles, and the debug
// trace. The value here is put into the time beforehand, so a row can tell "never written" from -1
// and 0.
constexpr std::int64_t untouched = 12345;
const char* const no_name = nullptr;
const char* const no_text = nullptr;

// PLAIN leaves both settings off, so a date without a zone is read 25 hours west; the other two
// read it at UTC and at the local zone. The fixture makes the local zone UTC, which is why
// 1970-01-01 01:00:00 gives 3600 under both but 0 under PLAIN.
enum zone_option { PLAIN, SET_UTC, SET_TIME };

struct name_case {
  const char* header;
  int strip;
  zone_option option;
  const char* name;       // or no_name
  // Starts with the tab or blank before the date, since fetchname keeps that separator.
  const char* time_text;  // or no_text
  // -1 when a name was found but no usable date, 0 for /dev/null or a time taken as the epoch,
  // untouched when fetchname gives no name for another reason.
  std::int64_t time;
};

// Worked values: 12:00:00 +0200 is 1254398400 - 7200 = 1254391200, while the same clock time
// without a zone is 1254398400 + 90000 = 1254488400. At the edge of the epoch window, 1970-01-02
// 01:59:59 becomes 93599 + 90000 = 183599, below 51 hours (183600), and turns into 0; one second
// later the sum is 183600 and is kept. With -p3, a/src/main.txt has just two separators to strip,
// so one strip is left over and there is no name.
const name_case cases[] = {
    // -p removes leading components; without it only the last one is kept.
    {"a/src/main.txt\t2009-10-01 12:00:00.000000000 +0200\n", -1, PLAIN, "main.txt",
     "\t2009-10-01 12:00:00.000000000 +0200", 1254391200},
    {"a/src/main.txt\t2009-10-01 12:00:00.000000000 +0200\n", 1, PLAIN, "src/main.txt",
     "\t2009-10-01 12:00:00.000000000 +0200", 1254391200},
    {"a/src/main.txt\t2009-10-01 12:00:00.000000000 +0200\n", 0, PLAIN, "a/src/main.txt",
     "\t2009-10-01 12:00:00.000000000 +0200", 1254391200},
    {"a/src/main.txt\t2009-10-01 12:00:00.000000000 +0200\n", 2, PLAIN, "main.txt",
     "\t2009-10-01 12:00:00.000000000 +0200", 1254391200},
    {"a/src/main.txt\t2009-10-01 12:00:00.000000000 +0200\n", 3, PLAIN, no_name, no_text, untouched},
    {" dir/sub/file.txt\n", -1, PLAIN, "file.txt", no_text, -1},
    {" dir/sub/file.txt\n", 0, PLAIN, "dir/sub/file.txt", no_text, -1},
    {"a//b/c\n", 1, PLAIN, "b/c", no_text, -1},
    {"/abs/path\n", 1, PLAIN, "abs/path", no_text, -1},
    {"a/dir/\n", -1, PLAIN, no_name, no_text, untouched},
    {"a/dir/\n", 0, PLAIN, "a/dir/", no_text, -1},
    {"file\n", 1, PLAIN, no_name, no_text, untouched},
    // "/dev/null" names no file and says the side does not exist.
    {"/dev/null\t1970-01-01 00:00:00.000000000 +0000\n", -1, PLAIN, no_name, no_text, 0},
    {"/dev/null\n", 0, PLAIN, no_name, no_text, 0},
    {"/dev/null\n", 3, PLAIN, no_name, no_text, 0},
    {"/dev/nullx\n", 0, PLAIN, "/dev/nullx", no_text, -1},
    // Blanks belong to the name only when a tab separates it from the date.
    {"my file.txt\t2009-10-01 12:00:00\n", -1, PLAIN, "my file.txt", "\t2009-10-01 12:00:00", 1254488400},
    {"my file.txt 2009-10-01 12:00:00\n", -1, PLAIN, "my", " file.txt 2009-10-01 12:00:00", -1},
    // The tab ends the name: blanks just before it are the name's (git's
    // "+++ b/trail \t" for "trail "); a blank before another kind of white space is not.
    {"f  \t2009-10-01 12:00:00 +0000\n", -1, PLAIN, "f  ", "\t2009-10-01 12:00:00 +0000", 1254398400},
    {"b/trail \t\n", 1, PLAIN, "trail ", "\t", -1},
    {"f \v\t2009-10-01 12:00:00 +0000\n", -1, PLAIN, "f", "\t2009-10-01 12:00:00 +0000", 1254398400},
    {"f 2009-10-01 12:00:00 +0000\n", -1, PLAIN, "f", " 2009-10-01 12:00:00 +0000", 1254398400},
    {"f   2009-10-01 12:00:00 +0000\n", -1, PLAIN, "f", " 2009-10-01 12:00:00 +0000", 1254398400},
    {"a b/c d\tx\n", -1, PLAIN, "c d", "\tx", -1},
    {"my  two \v file\t2009-10-01 12:00:00\n", -1, PLAIN, "my  two \v file", "\t2009-10-01 12:00:00", 1254488400},
    {"a  b/c  d\tx\n", -1, PLAIN, "c  d", "\tx", -1},
    {"  spaced  \n", -1, PLAIN, "spaced", no_text, -1},
    {"f\r\n", -1, PLAIN, "f", no_text, -1},
    {"f", -1, PLAIN, "f", no_text, -1},
    {"", -1, PLAIN, no_name, no_text, untouched},
    {" \t\n", -1, PLAIN, no_name, no_text, untouched},
    // The time text keeps its separator and loses the line end.
    {"f\t2009-10-01\n", -1, SET_UTC, "f", "\t2009-10-01", 1254355200},
    {"f\t2009-10-01 12:00:00 +0000\r\n", -1, PLAIN, "f", "\t2009-10-01 12:00:00 +0000", 1254398400},
    // Anything but white space after the date makes it unusable.
    {"f\t2009-10-01 12:00:00 +0000junk\n", -1, PLAIN, "f", "\t2009-10-01 12:00:00 +0000junk", -1},
    {"f\t2009-10-01 12:00:00 +0000 (local)\n", -1, PLAIN, "f", "\t2009-10-01 12:00:00 +0000 (local)", 1254398400},
    {"f\tnot a date\n", -1, PLAIN, "f", "\tnot a date", -1},
    // Without a zone: read at -25 hours, and the first 51 hours become 0.
    {"f\t1970-01-01 01:00:00\n", -1, PLAIN, "f", "\t1970-01-01 01:00:00", 0},
    {"f\t1969-12-31 16:00:00\n", -1, PLAIN, "f", "\t1969-12-31 16:00:00", 0},
    {"f\t1970-01-02 01:59:59\n", -1, PLAIN, "f", "\t1970-01-02 01:59:59", 0},
    {"f\t1970-01-02 02:00:00\n", -1, PLAIN, "f", "\t1970-01-02 02:00:00", 183600},
    {"f\t1970-01-01 01:00:00\n", -1, SET_UTC, "f", "\t1970-01-01 01:00:00", 3600},
    {"f\t1970-01-01 01:00:00\n", -1, SET_TIME, "f", "\t1970-01-01 01:00:00", 3600},
    {"f\t1970-01-01 01:00:00 +0100\n", -1, PLAIN, "f", "\t1970-01-01 01:00:00 +0100", 0},
    {"f\t2009-10-01 12:00:00\n", -1, SET_UTC, "f", "\t2009-10-01 12:00:00", 1254398400},
    {"f\t2040-10-01 12:00:00 +0000\n", -1, PLAIN, "f", "\t2040-10-01 12:00:00 +0000", 2232705600},
    // A quoted name is decoded, then stripped; the date follows the quote.
    {"\"sp ace.txt\"\t2009-10-01 12:00:00 +0000\n", -1, PLAIN, "sp ace.txt", "\t2009-10-01 12:00:00 +0000", 1254398400},
    {"\"a/dir x/\\303\\274n\\303\\257.txt\"\n", 1, PLAIN, "dir x/\303\274n\303\257.txt", no_text, -1},
    {"\"a/dir x/tab\\there\"\n", -1, PLAIN, "tab\there", no_text, -1},
    {"\"q\\\"uote\\\\d\" 2009-10-01 12:00:00 +0000\n", 0, PLAIN, "q\"uote\\d", " 2009-10-01 12:00:00 +0000", 1254398400},
    {"\"/dev/null\"\t1970-01-01 00:00:00 +0000\n", -1, PLAIN, no_name, no_text, 0},
    {"\"a/f\"\n", 2, PLAIN, no_name, no_text, untouched},
    // Not well formed: taken literally, as before.
    {"\"unterminated name\n", -1, PLAIN, "\"unterminated", " name", -1},
    {"\"bad\\q\"\n", 0, PLAIN, "\"bad\\q\"", no_text, -1},
    {"\"nul\\000\"\n", 0, PLAIN, "\"nul\\000\"", no_text, -1},
    {"\"x\"y\n", -1, PLAIN, "\"x\"y", no_text, -1},
};

class FetchnameTest : public ::testing::Test {
 protected:
  // The zone must be set before a test reads dates, and start_time is the reference handed to the
  // date parser. The settings are saved last, before a test body changes them.
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    start_time = 1254398400;  // 2009-10-01 12:00:00 UTC
    saved = settings;
  }
  void TearDown() override { settings = saved; }
  // A whole copy, so a test may change any setting without passing it on to the next one.
  settings_record saved;
};

TEST_F(FetchnameTest, TableOfHeaders) {
  for (const name_case& c : cases) {
    // Both flags are assigned for each row, so a row's option cannot carry over into the rows
    // after it.
    settings.set_utc = c.option == SET_UTC;
    settings.set_time = c.option == SET_TIME;
    // fetchname writes a terminator into its argument, so it gets a writable copy and the table's
    // literal stays whole for the failure message.
    std::string header = c.header;
    char* time_text = nullptr;
    std::int64_t time = untouched;
    char* name = fetchname(header.data(), c.strip, &time_text, &time);
    std::string where = std::string("header \"") + c.header + "\" -p" + std::to_string(c.strip);
    if (c.name) {
      // A fatal check, because the comparison after it needs a name to look at.
      ASSERT_NE(name, nullptr) << where;
      EXPECT_STREQ(name, c.name) << where;
    } else {
      // The name is streamed only when the check fails, and then it is not null.
      EXPECT_EQ(name, nullptr) << where << " gave " << name;
    }
    if (c.time_text)
      EXPECT_STREQ(time_text ? time_text : "(none)", c.time_text) << where;
    else
      EXPECT_EQ(time_text, nullptr) << where;
    EXPECT_EQ(time, c.time) << where;
    std::free(name);
    std::free(time_text);
  }
}

// The tab after dir/f is overwritten with a terminator, which is why header itself reads as the
// bare name afterwards. The time argument is null here, which fetchname accepts by skipping the
// store.
TEST_F(FetchnameTest, NameIsCutInPlaceAndOldTimeTextReplaced) {
  char header[] = "dir/f\t2009-10-01 12:00:00 +0000\n";
  // Must come from malloc: fetchname frees the old text before it stores the new one, and the
  // caller owns the replacement.
  char* time_text = static_cast<char*>(std::malloc(4));
  std::strcpy(time_text, "old");
  char* name = fetchname(header, 0, &time_text, nullptr);
  EXPECT_STREQ(name, "dir/f");
  EXPECT_STREQ(header, "dir/f");
  EXPECT_STREQ(time_text, "\t2009-10-01 12:00:00 +0000");
  std::free(name);
  std::free(time_text);
}

// Where a backslash is no separator, the first header is a single component and comes back whole.
// The second then has nothing for -p1 to remove, so the result is null; where it is one, the scan
// starts after the drive prefix and -p1 takes off the first backslash with all before it.
TEST_F(FetchnameTest, BackslashSeparatesOnlyInTheLaterBuild) {
  char header[] = "a\\b\\c.txt\n";
  char* name = fetchname(header, -1, nullptr, nullptr);
  EXPECT_STREQ(name, later_profile ? "c.txt" : "a\\b\\c.txt");
  std::free(name);
  char drive[] = "C:\\dir\\f.txt\n";
  name = fetchname(drive, 1, nullptr, nullptr);
  EXPECT_STREQ(name, later_profile ? "dir\\f.txt" : nullptr);
  std::free(name);
}

// The trace is printed after leading blanks are skipped but before the name is cut, so the
// header's own line end appears in the output between the name and the strip level.
TEST_F(FetchnameTest, DebugTrace) {
  settings.debug = 0x80;
  char header[] = "  a/b\n";
  testing::internal::CaptureStdout();
  char* name = fetchname(header, -1, nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "fetchname a/b\n -1\n");
  EXPECT_STREQ(name, "b");
  std::free(name);
}

}  // namespace
