// Unit tests of header-date parsing: a table of texts with the time and the
// end position each must give, plus the cases that need local time.
#include "parse_date.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr date_time june_15_2009_noon = 1245067200;  // 2009-06-15 12:00:00 UTC
constexpr long minus_25_hours = -90000;
constexpr int whole_text = -1;

struct date_case {
  const char* text;
  long zone;          // default zone
  date_time expected;
  int consumed;       // bytes read, or whole_text
};

const date_case cases[] = {
    // Common header forms.
    {"2009-05-01 12:34:56.123456789 +0200", 0, 1241174096, whole_text},
    {"2009-05-01 12:34:56 +0200", minus_25_hours, 1241174096, whole_text},
    {"2009-05-01 12:34:56 -07:00", 0, 1241206496, whole_text},
    {"\t2009-05-01 12:34:56.000000000 +0200\n", 0, 1241174096, whole_text},
    {"Fri May  1 12:34:56 2009", 0, 1241181296, whole_text},
    {"Fri May  1 12:34:56 2009", minus_25_hours, 1241181296 + 90000, whole_text},
    {"Thu May  1 12:34:56 2009", 0, -1, whole_text},
    {"1 May 2009", 0, 1241136000, whole_text},
    {"01-May-2009", 0, 1241136000, whole_text},
    {"2009/05/01", 0, 1241136000, whole_text},
    {"2009-05-01T12:34:56Z", minus_25_hours, 1241181296, whole_text},
    {"20090501", 0, 1241136000, whole_text},
    // Impossible dates and what no pattern reads.
    {"Feb 31 2009", 0, -1, whole_text},
    {"Feb 31 2009", minus_25_hours, -1, whole_text},
    {"Feb 29 2008", 0, 1204243200, whole_text},
    {"Feb 29 2009", 0, -1, whole_text},
    {"2009-05-01 foo", 0, 1241136000, 10},
    {"last week", 0, -1, 0},
    {"   ", 0, -1, whole_text},
    {"", 0, -1, 0},
    // Fields taken from the default time (2009-06-15 12:00 UTC).
    {"12:00", 0, june_15_2009_noon, whole_text},
    {"12:00", 3600, june_15_2009_noon - 3600, whole_text},
    {"May", 0, 1241136000, whole_text},
    {"Mon", 0, 1245024000, whole_text},  // 2009-06-15 was a Monday
    {"Tue", 0, -1, whole_text},
    // Two-digit years: the century nearest to the default year.
    {"1 May 98", 0, 893980800, whole_text},
    {"1 May 59", 0, 2818972800, whole_text},
    {"1 May 60", 0, -305164800, whole_text},
    // Zones.
    {"2009-05-01 12:00:00 CEST", 0, 1241172000, whole_text},
    {"2009-05-01 12:00:00 CET DST", 0, 1241172000, whole_text},
    {"2009-05-01 12:00:00 CETDST", 0, 1241172000, whole_text},
    {"2009-05-01 12:00:00 MEZ", 0, 1241175600, whole_text},
    {"2009-05-01 12:00:00 z", minus_25_hours, 1241179200, whole_text},
    {"2009-05-01 12:00:00 GMT", minus_25_hours, 1241179200, whole_text},
    {"2009-05-01 12:00:00 PST", 0, 1241208000, whole_text},
    {"2009-05-01 12:00:00 UTC+0130", 0, 1241173800, whole_text},
    {"2009-05-01 12:00:00 +05:30:15", 0, 1241159385, whole_text},
    {"2009-05-01 12:00:00 +2400", 0, 1241179200, 19},
    // The 12-hour clock.
    {"12 PM", 0, june_15_2009_noon, whole_text},
    {"12 AM", 0, june_15_2009_noon - 43200, whole_text},
    {"3:15 p.m.", 0, june_15_2009_noon + 11700, whole_text},
    {"3:15:30am", 0, june_15_2009_noon - 31470, whole_text},
    // Relative items.
    {"3 days ago", 0, 1244764800, whole_text},
    {"3 days ago", 7200, 1244764800 - 7200, whole_text},
    {"2009-05-01 +2 hours", 0, 1241136000 + 7200, whole_text},
    {"2009-05-01 fortnight", 0, 1241136000 + 14 * 86400, whole_text},
    {"2009-05-01 -1 week", 0, 1241136000 - 7 * 86400, whole_text},
    {"2009-05-01 -90 minutes", 0, 1241136000 - 5400, whole_text},
    {"2009-05-01 10 seconds ago", 0, 1241136000 - 10, whole_text},
    {"2009-01-31 +1 month", 0, 1236038400, whole_text},  // March 3
    {"2008-01-31 +1 month", 0, 1204416000, whole_text},  // March 2
    {"2009-03-31 -13 months", 0, 1204243200 + 2 * 86400, whole_text},  // 2008-02-31 is March 2
    {"2009-05-01 +99999999999999999999 seconds", 0, 1241136000, 10},
    // Fractions of hours and minutes, rounded to the nearest second, ties to even.
    {"12.5", 0, june_15_2009_noon + 1800, whole_text},
    {"12.00125", 0, june_15_2009_noon + 4, whole_text},
    {"12.00375", 0, june_15_2009_noon + 14, whole_text},
    {"12:34.025", 0, june_15_2009_noon + 2042, whole_text},
    {"12:34.075", 0, june_15_2009_noon + 2044, whole_text},
    {"12:34.0750000000000000000000001", 0, june_15_2009_noon + 2045, whole_text},
    {"2009-05-01 12:34:56.12345678901234567890 +0200", 0, 1241174096, whole_text},
    // Day of the year and ISO weeks (Friday of week 18 of 2009 is May 1).
    {"2009-121", 0, 1241136000, whole_text},
    {"2009121", 0, 1241136000, whole_text},
    {"2008-366", 0, 1230681600, whole_text},
    {"2009-366", 0, -1, whole_text},
    {"2009-W18-5", 0, 1241136000, whole_text},
    {"2009W185", 0, 1241136000, whole_text},
    {"2009-W01-1", 0, 1230508800, whole_text},  // Monday 2008-12-29
    {"Fri 2009-W18-5", 0, 1241136000, whole_text},
    // After January 2038.
    {"2040-02-29 23:59:59 +0000", minus_25_hours, 2214172799, whole_text},
    {"2106-02-07 06:28:16 UTC", 0, 4294967296, whole_text},
    {"Fri Jan  1 00:00:00 2100", 0, 4102444800, whole_text},
    // Numbers too large for any field.
    {"99999999999-01-01", 0, -1, 0},
};

TEST(ParseDate, TableOfCases) {
  for (const date_case& c : cases) {
    const char* position = c.text;
    date_time got = parse_date_string(&position, june_15_2009_noon, c.zone);
    EXPECT_EQ(got, c.expected) << '"' << c.text << "\" zone " << c.zone;
    std::size_t consumed = c.consumed == whole_text ? std::strlen(c.text) : static_cast<std::size_t>(c.consumed);
    EXPECT_EQ(static_cast<std::size_t>(position - c.text), consumed) << '"' << c.text << '"';
  }
}

// Each case read twice in a row, as the headers of one patch are: the second
// reading must match the first, and a change of default time or zone must
// not bring back the result of the same text under the old defaults.
TEST(ParseDate, SameTextReadAgain) {
  for (const date_case& c : cases) {
    for (int round = 0; round < 2; round++) {
      const char* position = c.text;
      EXPECT_EQ(parse_date_string(&position, june_15_2009_noon, c.zone), c.expected) << c.text << " round " << round;
      std::size_t consumed = c.consumed == whole_text ? std::strlen(c.text) : static_cast<std::size_t>(c.consumed);
      EXPECT_EQ(static_cast<std::size_t>(position - c.text), consumed) << c.text << " round " << round;
    }
  }
  const char* text = "Jun 16 12:00:00";
  EXPECT_EQ(parse_date_string(&text, june_15_2009_noon, 0), 1245153600);  // 2009-06-16
  text = "Jun 16 12:00:00";
  EXPECT_EQ(parse_date_string(&text, june_15_2009_noon + 366 * 86400, 0), 1245153600 + 365 * 86400);
  text = "Jun 16 12:00:00";
  EXPECT_EQ(parse_date_string(&text, june_15_2009_noon, 3600), 1245153600 - 3600);
}

TEST(ParseDate, TwoDigitYearFollowsTheDefaultYear) {
  constexpr date_time june_15_2049 = 2507371200;
  const char* text = "1 May 99";
  EXPECT_EQ(parse_date_string(&text, june_15_2049, 0), 4081276800);  // 2099-05-01
}

TEST(ParseDate, LocalTime) {
  // Central European time with its summer rule, spelled out so that no zone
  // database is needed.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  struct {
    const char* text;
    long zone;
    date_time expected;
  } local_cases[] = {
      {"2009-05-01 12:34:56", zone_local, 1241174096},  // summer: +0200
      {"2009-12-01 12:34:56", zone_local, 1259667296},  // winter: +0100
      {"2009-05-01 12:34:56 LT", 0, 1241174096},
      {"2009-05-01 12:34:56 +0000", zone_local, 1241181296},
      {"12:00", zone_local, june_15_2009_noon - 7200},
      {"2009-03-28 12:00 +1 day", zone_local, 1238320800},  // across the change to summer time
      {"2040-07-01 00:00:00", zone_local, 2224706400},
  };
  for (const auto& c : local_cases) {
    const char* position = c.text;
    EXPECT_EQ(parse_date_string(&position, june_15_2009_noon, c.zone), c.expected) << c.text;
    EXPECT_EQ(*position, '\0') << c.text;
  }
}

}  // namespace
