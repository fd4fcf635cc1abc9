// Date strings from patch headers. The scanner reads the text item by item,
// trying a fixed, ordered list of small patterns at each point and merging
// what each item says into one record of date fields; the time computation
// then fills in what is missing from a default time, applies the zone and
// converts the fields with the C library's broken-down-time conversions.
// Times are 64-bit throughout, so dates after January 2038 are read.
#include "parse_date.hpp"

#include <cstddef>
#include <iterator>
#include <string>

static_assert(sizeof(std::time_t) >= 8, "header dates after 2038 need a 64-bit time_t");

namespace {

// The last conversion of broken-down time for UTC [0] and local time [1]:
// the next conversion starts its search there, usually close by.
struct conversion_cache_entry {
  bool valid = false;
  date_time time = 0;
  std::tm fields{};
};
conversion_cache_entry conversion_cache[2];

// The last text read and what came of it: both headers of a patch, and the
// patches of one run, mostly carry the same date, and the result depends
// only on the text and the defaults.
struct last_reading {
  bool valid = false;
  std::string text;  // from the start of the date to the end of the string
  date_time default_time = 0;
  long default_zone = 0;
  std::size_t length = 0;  // how much of it was read
  date_time result = 0;
} last_read;

constexpr int UNSET = -1;

enum relative_field { REL_SECOND, REL_MINUTE, REL_HOUR, REL_DAY, REL_MONTH, REL_YEAR, REL_FIELDS };

// What one item, or the whole scan, says about the date.
struct date_fields {
  int second = UNSET;
  int minute = UNSET;
  int hour = UNSET;
  int day = UNSET;    // of the month, 1-31
  int month = UNSET;  // 0-11
  int year = UNSET;   // full year number, or its last digits with year_modulus
  int weekday = UNSET;
  int year_day = UNSET;
  std::int64_t relative[REL_FIELDS] = {};
  int year_modulus = UNSET;
  int week = UNSET;
  long zone = zone_undefined;
};

// ---- characters (plain ASCII: the program runs in the "C" locale)

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_digit(c) || is_letter(c); }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

const char* skip_letters(const char* s) {
  while (is_letter(*s)) ++s;
  return s;
}

const char* skip_non_alnum(const char* s) {
  while (*s && !is_alnum(*s)) ++s;
  return s;
}

// ---- word tables

struct word_entry {
  const char* name;  // at most four lower-case letters; "" ends the table
  int value;         // on the last entry: the not-found result
};

constexpr word_entry weekday_words[] = {
    {"sun", 0}, {"mon", 1}, {"tue", 2}, {"wed", 3}, {"thu", 4}, {"fri", 5}, {"sat", 6}, {"", -1}};

constexpr word_entry month_words[] = {{"jan", 0}, {"feb", 1}, {"mar", 2}, {"apr", 3}, {"may", 4},
                                      {"jun", 5}, {"jul", 6}, {"aug", 7}, {"sep", 8}, {"oct", 9},
                                      {"nov", 10}, {"dec", 11}, {"", -1}};

// value = multiplier * 36 + field * 4
constexpr int unit(int multiplier, relative_field field) { return multiplier * 36 + field * 4; }
constexpr word_entry unit_words[] = {
    {"year", unit(1, REL_YEAR)}, {"mont", unit(1, REL_MONTH)}, {"fort", unit(14, REL_DAY)},
    {"week", unit(7, REL_DAY)},  {"day", unit(1, REL_DAY)},    {"hour", unit(1, REL_HOUR)},
    {"min", unit(1, REL_MINUTE)}, {"sec", unit(1, REL_SECOND)}, {"", -1}};

constexpr word_entry ago_words[] = {{"ago", 0}, {"", -1}};
constexpr word_entry dst_words[] = {{"dst", 1}, {"", 0}};

constexpr int local_time_mark = 1;
// Minutes east of UTC, searched in this order.
constexpr word_entry zone_words[] = {
    {"hst", -600}, {"hast", -600}, {"hadt", -540}, {"akst", -540}, {"akdt", -480}, {"pst", -480},
    {"pdt", -420}, {"mst", -420},  {"mdt", -360},  {"cst", -360},  {"cdt", -300},  {"est", -300},
    {"edt", -240}, {"ast", -240},  {"adt", -180},  {"nst", -210},  {"ndt", -150},  {"utc", 0},
    {"uct", 0},    {"cut", 0},     {"ut", 0},      {"z", 0},       {"gmt", 0},     {"bst", 60},
    {"wet", 0},    {"west", 60},   {"cet", 60},    {"cest", 120},  {"met", 60},    {"mest", 120},
    {"mez", 60},   {"mesz", 120},  {"eet", 120},   {"eest", 180},  {"ist", 330},   {"jst", 540},
    {"jdt", 600},  {"kst", 540},   {"kdt", 600},   {"nzst", 720},  {"nzdt", 780},  {"lt", local_time_mark},
    {"", -1}};

// The word at s (up to four letters, full stops after letters ignored, so
// that "P.M." reads as "pm") against a table whose names may be shorter
// than the word: "mon" matches "Monday", "z" any word starting with z.
int match_table_word(const char* s, const word_entry* table) {
  char word[4] = {};
  for (int i = 0; i < 4 && is_letter(*s); ++i) {
    word[i] = to_lower(*s++);
    if (*s == '.') ++s;
  }
  for (; table->name[0]; ++table) {
    bool agrees = true;
    for (int i = 0; i < 4 && table->name[i]; ++i)
      if (table->name[i] != word[i]) {
        agrees = false;
        break;
      }
    if (agrees) return table->value;
  }
  return table->value;
}

// ---- numbers

// Exactly n digits.
const char* read_digits(const char* s, int n, int& value) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (!is_digit(s[i])) return nullptr;
    v = v * 10 + (s[i] - '0');
  }
  value = v;
  return s + n;
}

const char* read_digits_in(const char* s, int n, int low, int high, int& value) {
  int v;
  s = read_digits(s, n, v);
  if (!s || v < low || v > high) return nullptr;
  value = v;
  return s;
}

// One digit, or two when the second byte is a digit.
const char* read_one_or_two(const char* s, int low, int high, int& value) {
  if (!is_digit(s[0])) return nullptr;
  return read_digits_in(s, is_digit(s[1]) ? 2 : 1, low, high, value);
}

// A run of at least min_digits digits whose value fits an int.
const char* read_run(const char* s, int min_digits, int& value) {
  const char* p = s;
  int v = 0;
  for (; is_digit(*p); ++p) {
    int digit = *p - '0';
    if (v > (INT_MAX - digit) / 10) return nullptr;
    v = v * 10 + digit;
  }
  if (p - s < min_digits) return nullptr;
  value = v;
  return p;
}

// Two digits (at most maximum) and an optional decimal fraction after ',' or
// '.', which is returned in units of 1/resolution, rounded to the nearest
// integer, ties to even. The product resolution x 0.ddd... is formed digit by
// digit from the last digit, so a fraction of any length is exact.
const char* scan_two_digit_fraction(const char* s, int maximum, int resolution, int& whole, int& rounded) {
  s = read_digits(s, 2, whole);
  if (!s || whole > maximum) return nullptr;
  rounded = 0;
  if ((*s == ',' || *s == '.') && is_digit(s[1])) {
    const char* first = s + 1;
    const char* end = first;
    while (is_digit(*end)) ++end;
    int carry = 0;
    int first_digit = 0;       // first decimal of the product's fractional part
    bool rest_nonzero = false;  // any later decimal of it not zero
    for (const char* p = end; p-- != first;) {
      int t = (*p - '0') * resolution + carry;
      carry = t / 10;
      if (p == first)
        first_digit = t % 10;
      else if (t % 10 != 0)
        rest_nonzero = true;
    }
    rounded = carry;
    if (first_digit > 5 || (first_digit == 5 && (rest_nonzero || rounded % 2 == 1))) ++rounded;
    s = end;
  }
  return s;
}

// ---- time zones

// Sign, two digits of hours, an optional ':', optional two digits of minutes,
// and seconds only in the form hh:mm:ss; no digit may follow.
const char* scan_numeric_offset(const char* s, long base, long& zone) {
  long sign = *s++ == '-' ? -1 : 1;
  int hours, minutes = 0, seconds = 0;
  s = read_digits_in(s, 2, 0, 23, hours);
  if (!s) return nullptr;
  bool colon = *s == ':';
  if (colon) ++s;
  if (is_digit(s[0]) && is_digit(s[1])) {
    s = read_digits_in(s, 2, 0, 59, minutes);
    if (!s) return nullptr;
    if (colon && s[0] == ':' && is_digit(s[1])) {
      s = read_digits_in(s + 1, 2, 0, 59, seconds);
      if (!s) return nullptr;
    }
  }
  if (is_digit(*s)) return nullptr;
  zone = base + sign * (hours * 3600L + minutes * 60L + seconds);
  return s;
}

const char* scan_time_zone(const char* s, long& zone) {
  if (*s == '+' || *s == '-') return scan_numeric_offset(s, 0, zone);
  int minutes = match_table_word(s, zone_words);
  if (minutes == -1) return nullptr;
  // Skip the word, noting whether it spells "dst" somewhere (as in CETDST).
  bool says_dst = false;
  char last[3] = {};
  const char* after = s;
  while (is_letter(*after)) {
    last[0] = last[1];
    last[1] = last[2];
    last[2] = to_lower(*after++);
    if (last[0] == 'd' && last[1] == 's' && last[2] == 't') says_dst = true;
    if (*after == '.') ++after;
  }
  if (minutes == local_time_mark) {
    zone = zone_local;
    return after;
  }
  long base = minutes * 60L;
  const char* next = after;
  while (*next == ' ' || *next == '\t') ++next;
  if (match_table_word(next, dst_words) == 1) {
    zone = base + 3600;
    next = skip_letters(next);
    return next;
  }
  if (says_dst) {
    zone = base + 3600;
    return next;
  }
  if (*after == '+' || *after == '-') return scan_numeric_offset(after, base, zone);
  zone = base;
  return after;
}

// ---- relative items: "3 days ago", "+2 hours", "fortnight"

bool negate(std::int64_t& v) {
  if (v == INT64_MIN) return false;
  v = -v;
  return true;
}

const char* scan_relative_item(const char* s, date_fields& item) {
  std::int64_t count = 1;
  bool negative = false;
  if ((*s == '+' || *s == '-') && is_digit(s[1])) negative = *s++ == '-';
  if (is_digit(*s)) {
    count = 0;
    for (; is_digit(*s); ++s) {
      int digit = *s - '0';
      if (__builtin_mul_overflow(count, 10, &count) ||
          __builtin_add_overflow(count, negative ? -digit : digit, &count))
        return nullptr;
    }
  }
  s = skip_non_alnum(s);
  int value = match_table_word(s, unit_words);
  if (value < 0) return nullptr;
  std::int64_t amount;
  if (__builtin_mul_overflow(count, value / 36, &amount)) return nullptr;
  item.relative[value % 36 / 4] = amount;
  s = skip_letters(s);
  // "ago" turns the item around; anything else is left for the next item.
  const char* next = skip_non_alnum(s);
  if (match_table_word(next, ago_words) == 0) {
    for (auto& r : item.relative)
      if (!negate(r)) return nullptr;
    s = skip_letters(next);
  }
  return s;
}

// ---- patterns

// Reads one item as the pattern describes it; nullptr when it does not match.
const char* match_pattern(const char* pattern, const char* s, date_fields& f) {
  for (; *pattern && s; ++pattern) {
    int v;
    switch (*pattern) {
      case '_':
        s = skip_non_alnum(s);
        break;
      case '$':
        if (is_digit(*s)) return nullptr;
        break;
      case ';':
        if (is_digit(*s) || *s == ':') return nullptr;
        break;
      case '-':
      case '/':
      case ':':
        if (*s != *pattern) return nullptr;
        ++s;
        break;
      case '=':
        if (*s == '-') ++s;
        break;
      case 'T':
        if (*s != 'T' && *s != 't') return nullptr;
        ++s;
        break;
      case 'w':
        if (*s != 'W' && *s != 'w') return nullptr;
        ++s;
        break;
      case '4':
        s = read_digits(s, 4, f.year);
        break;
      case 'Y':
        s = read_run(s, 4, f.year);
        break;
      case 'y':
        if (is_digit(s[0]) && is_digit(s[1]) && !is_digit(s[2])) {
          s = read_digits(s, 2, f.year);
          f.year_modulus = 100;
        } else {
          s = read_run(s, 4, f.year);
        }
        break;
      case 'R':
        s = read_digits(s, 2, f.year);
        f.year_modulus = 100;
        break;
      case 'r':
        s = read_digits(s, 1, f.year);
        f.year_modulus = 10;
        break;
      case 'M':
        if ((s = read_digits_in(s, 2, 1, 12, v))) f.month = v - 1;
        break;
      case 'n':
        if ((s = read_one_or_two(s, 1, 12, v))) f.month = v - 1;
        break;
      case 'N':
        if ((v = match_table_word(s, month_words)) < 0) return nullptr;
        f.month = v;
        s = skip_letters(s);
        break;
      case 'D':
        s = read_digits_in(s, 2, 1, 31, f.day);
        break;
      case 'E':
        s = read_one_or_two(s, 1, 31, f.day);
        break;
      case 'd':
        if ((s = read_digits_in(s, 3, 1, 366, v))) f.year_day = v - 1;
        break;
      case 'W':
        if (*s != 'W' && *s != 'w') return nullptr;
        s = read_digits_in(s + 1, 2, 0, 53, f.week);
        break;
      case 'X':
        // ISO weekday 1 (Monday) .. 7 (Sunday), kept as 0 = Sunday like the names.
        if ((s = read_digits_in(s, 1, 1, 7, v))) f.weekday = v % 7;
        break;
      case 'x':
        if ((v = match_table_word(s, weekday_words)) < 0) return nullptr;
        f.weekday = v;
        s = skip_letters(s);
        break;
      case 'h':
        s = read_digits_in(s, 2, 0, 23, f.hour);
        break;
      case 'H':
        if ((s = scan_two_digit_fraction(s, 23, 3600, f.hour, v))) {
          f.minute = v / 60;
          f.second = v % 60;
        }
        break;
      case 'm':
        s = read_digits_in(s, 2, 0, 59, f.minute);
        break;
      case 'L':
        s = scan_two_digit_fraction(s, 59, 60, f.minute, f.second);
        break;
      case 's':
        s = scan_two_digit_fraction(s, 60, 1, f.second, v);
        break;
      case 't':
        s = read_one_or_two(s, 1, 12, f.hour);
        break;
      case 'A': {
        char mark = to_lower(*s);
        if (mark != 'a' && mark != 'p') return nullptr;
        if (*++s == '.') ++s;
        if (to_lower(*s) == 'm' && *++s == '.') ++s;
        if (is_alnum(*s) || f.hour == UNSET) return nullptr;
        if (mark == 'a' && f.hour == 12)
          f.hour = 0;
        else if (mark == 'p' && f.hour != 12)
          f.hour += 12;
        break;
      }
      case 'i': {
        // An ordinal as in "3rd Friday"; its value takes no part in the date.
        if (!is_digit(*s)) return nullptr;
        while (is_digit(*s)) ++s;
        s = skip_letters(s);
        break;
      }
      case 'u':
        s = scan_relative_item(s, f);
        break;
      case 'Z':
        s = scan_time_zone(s, f.zone);
        break;
      default:
        return nullptr;
    }
  }
  return s;
}

constexpr const char* patterns[] = {
    "E_N_y$", "x",      "4_M_D_h_m_s$", "R_M_D_h_m_s$", "E_N",    "N_E_y;", "N_E;",   "N",
    "t:m:s_A", "t:m_A", "t_A",          "i_x",          "Y/n/E;", "n/E/y;", "n/E;",   "u",
    "y-M-D$", "4MD$",   "Y-M$",         "RMD$",         "-R=M$",  "-R$",    "--M=D$", "M=DT",
    "--M$",   "---D$",  "DT",           "Y-d$",         "4d$",    "R=d$",   "-d$",    "dT",
    "y-W-X",  "yWX",    "y=W",          "-r-W-X",       "r-W-XT", "-rWX",   "rWXT",   "-W=X",
    "W=XT",   "-W",     "-w-X",         "w-XT",         "---X$",  "XT",     "4$",     "T",
    "h:m:s$", "hms$",   "h:L$",         "hL$",          "H$",     "-m:s$",  "-ms$",   "-L$",
    "--s$",   "Y",      "Z"};
static_assert(std::size(patterns) == 59);

bool clash(int a, int b) { return a != UNSET && b != UNSET && a != b; }

// Adds what item says to the result; false (and the result untouched) when
// the two disagree.
bool merge_item(date_fields& result, const date_fields& item) {
  if (clash(result.second, item.second) || clash(result.minute, item.minute) || clash(result.hour, item.hour) ||
      clash(result.day, item.day) || clash(result.month, item.month) || clash(result.year, item.year) ||
      clash(result.weekday, item.weekday) || clash(result.year_day, item.year_day) ||
      clash(result.year_modulus, item.year_modulus) || clash(result.week, item.week))
    return false;
  if (result.zone != zone_undefined && item.zone != zone_undefined && result.zone != item.zone) return false;
  std::int64_t sums[REL_FIELDS];
  for (int i = 0; i < REL_FIELDS; ++i)
    if (__builtin_add_overflow(result.relative[i], item.relative[i], &sums[i])) return false;
  auto take = [](int& to, int from) {
    if (from != UNSET) to = from;
  };
  take(result.second, item.second);
  take(result.minute, item.minute);
  take(result.hour, item.hour);
  take(result.day, item.day);
  take(result.month, item.month);
  take(result.year, item.year);
  take(result.weekday, item.weekday);
  take(result.year_day, item.year_day);
  take(result.year_modulus, item.year_modulus);
  take(result.week, item.week);
  for (int i = 0; i < REL_FIELDS; ++i) result.relative[i] = sums[i];
  if (item.zone != zone_undefined) result.zone = item.zone;
  return true;
}

bool is_noise(char c) { return c && !is_alnum(c) && c != '+' && c != '-'; }

struct scan_outcome {
  date_fields fields;
  const char* end;
  bool read_anything;
};

scan_outcome scan_date_fields(const char* s) {
  scan_outcome out{{}, s, false};
  while (*s) {
    const char* before_noise = s;
    while (is_noise(*s)) ++s;
    if (!*s) break;
    const char* after_item = nullptr;
    for (const char* pattern : patterns) {
      date_fields item;
      const char* end = match_pattern(pattern, s, item);
      if (end && merge_item(out.fields, item)) {
        after_item = end;
        break;
      }
    }
    if (!after_item) {
      s = before_noise;
      break;
    }
    s = after_item;
    out.read_anything = true;
  }
  out.end = s;
  return out;
}

// ---- calendar arithmetic

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int month_length(int month, std::int64_t year) {
  static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return lengths[month] + (month == 1 && is_leap_year(year));
}

int days_before_month(int month, std::int64_t year) {
  static constexpr int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return before[month] + (month > 1 && is_leap_year(year));
}

// A full year whose tm_year fits an int.
bool year_fits(std::int64_t year) { return year - 1900 >= INT_MIN && year - 1900 <= INT_MAX; }

// Days from 1970-01-01 to a date (month 0-11) of a year that fits; whole
// 400-year cycles of 146097 days first.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  year -= month < 2;
  std::int64_t era = floor_div(year, 400);
  std::int64_t year_of_era = year - era * 400;
  std::int64_t day_of_year = (153 * ((month + 10) % 12) + 2) / 5 + day - 1;  // counted from March
  std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The inverse, for any day count whose year fits.
bool civil_from_days(std::int64_t days, std::int64_t& year, int& month, int& day) {
  if (days > (INT64_C(1) << 50) || days < -(INT64_C(1) << 50)) return false;
  days += 719468;
  std::int64_t era = floor_div(days, 146097);
  std::int64_t day_of_era = days - era * 146097;
  std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int shifted_month = static_cast<int>((5 * day_of_year + 2) / 153);
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = shifted_month < 10 ? shifted_month + 2 : shifted_month - 10;
  year = year_of_era + era * 400 + (month < 2);
  return year_fits(year);
}

// ---- conversions

bool broken_down_time(date_time t, bool local, std::tm& out) {
  std::time_t value = t;
  if (local) return localtime_r(&value, &out) != nullptr;
  return gmtime_r(&value, &out) != nullptr || localtime_r(&value, &out) != nullptr;
}

// Moves a valid broken-down time by some seconds; a leap second stays 60 and
// a known weekday follows the days. False when the year leaves the int range.
bool shift_broken_down(std::tm& tm, std::int64_t seconds) {
  int leap = tm.tm_sec == 60;
  std::int64_t total;
  if (__builtin_add_overflow(static_cast<std::int64_t>(tm.tm_sec - leap), seconds, &total)) return false;
  std::int64_t carry = floor_div(total, 60);
  tm.tm_sec = static_cast<int>(floor_mod(total, 60)) + leap;
  std::int64_t minutes = tm.tm_min + carry;
  carry = floor_div(minutes, 60);
  tm.tm_min = static_cast<int>(floor_mod(minutes, 60));
  std::int64_t hours = tm.tm_hour + carry;
  carry = floor_div(hours, 24);
  tm.tm_hour = static_cast<int>(floor_mod(hours, 24));
  if (carry != 0) {
    std::int64_t year;
    int month, day;
    if (!civil_from_days(days_from_civil(tm.tm_year + INT64_C(1900), tm.tm_mon, tm.tm_mday) + carry, year, month,
                         day))
      return false;
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = month;
    tm.tm_mday = day;
    if (tm.tm_wday >= 0) tm.tm_wday = static_cast<int>(floor_mod(tm.tm_wday + carry, 7));
  }
  return true;
}

std::int64_t leap_years_through(std::int64_t year) {
  return floor_div(year, 4) - floor_div(year, 100) + floor_div(year, 400);
}

// Seconds from b to a, from the year, day of year and time of day.
std::int64_t broken_down_difference(const std::tm& a, const std::tm& b) {
  std::int64_t year_a = a.tm_year + INT64_C(1900), year_b = b.tm_year + INT64_C(1900);
  std::int64_t days = (year_a - year_b) * 365 + leap_years_through(year_a - 1) - leap_years_through(year_b - 1) +
                      (a.tm_yday - b.tm_yday);
  return ((days * 24 + (a.tm_hour - b.tm_hour)) * 60 + (a.tm_min - b.tm_min)) * 60 + (a.tm_sec - b.tm_sec);
}

bool same_fields(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// The time value whose broken-down form (UTC or local) is tm, found by
// successive guesses from the previous result; tm gets the weekday.
bool time_from_broken_down(std::tm& tm, bool local, date_time& result) {
  if (tm.tm_mon < 0 || tm.tm_mon > 11) return false;
  tm.tm_yday = days_before_month(tm.tm_mon, tm.tm_year + INT64_C(1900)) + tm.tm_mday - 1;
  conversion_cache_entry& cache = conversion_cache[local];
  date_time guess = 0;
  std::tm fields;
  if (cache.valid) {
    guess = cache.time;
    fields = cache.fields;
  } else if (!broken_down_time(guess, local, fields)) {
    return false;
  }
  int tries = 0;
  for (; tries < 8; ++tries) {
    std::int64_t d = broken_down_difference(tm, fields);
    if (d == 0) break;
    if (__builtin_add_overflow(guess, d, &guess) || !broken_down_time(guess, local, fields)) return false;
  }
  if (tries == 8) return false;
  if (!same_fields(tm, fields)) {
    std::int64_t nudge = tm.tm_year != fields.tm_year ? tm.tm_year - fields.tm_year : tm.tm_mon - fields.tm_mon;
    if (__builtin_add_overflow(guess, nudge, &guess) || !broken_down_time(guess, local, fields) ||
        !same_fields(tm, fields))
      return false;
  }
  cache.valid = true;
  cache.time = guess;
  cache.fields = fields;
  tm.tm_wday = fields.tm_wday;
  result = guess;
  return true;
}

// The date of a day of the year, or of an ISO week and weekday, when no
// month or day was given.
bool date_from_year_day_or_week(const date_fields& f, std::int64_t& year, int& month, int& day) {
  std::int64_t days;
  if (f.year_day != UNSET) {
    if (f.year_day >= 365 + is_leap_year(year)) return false;
    days = days_from_civil(year, 0, 1) + f.year_day;
  } else {
    // Week 1 is the week (Monday to Sunday) holding January 4.
    std::int64_t january_4 = days_from_civil(year, 0, 4);
    std::int64_t monday_of_week_1 = january_4 - floor_mod(january_4 + 3, 7);  // 1970-01-01 was a Thursday
    int day_of_week = f.weekday == UNSET ? 0 : static_cast<int>(floor_mod(f.weekday - 1, 7));
    days = monday_of_week_1 + 7 * (f.week - 1) + day_of_week;
  }
  return civil_from_days(days, year, month, day);
}

date_time parse_uncached(const char** text, date_time default_time, long default_zone) {
  scan_outcome scan = scan_date_fields(*text);
  *text = scan.end;
  if (!scan.read_anything) return -1;
  const date_fields& f = scan.fields;

  long zone = f.zone != zone_undefined ? f.zone : default_zone;
  bool local = zone == zone_local;

  // The default time as seen in the zone, for the fields the text left out.
  std::tm now{};
  if (f.year_modulus != UNSET || f.year == UNSET) {
    if (!broken_down_time(default_time, local, now)) return -1;
    if (!local && !shift_broken_down(now, zone)) return -1;
  }
  std::int64_t year = f.year;
  int month = f.month, day = f.day;
  if (f.year_modulus != UNSET) {
    // The year with these last digits nearest to the default year.
    std::int64_t m = f.year_modulus, partial = f.year;
    std::int64_t now_year = now.tm_year + INT64_C(1900), r = floor_mod(now_year, m);
    year = partial + (now_year - r);
    if (2 * (partial - r) > m)
      year -= m;
    else if (2 * (partial - r) < -m)
      year += m;
  } else if (f.year == UNSET) {
    year = now.tm_year + INT64_C(1900);
    if (month == UNSET && f.year_day == UNSET && f.week == UNSET) {
      month = now.tm_mon;
      if (day == UNSET) day = now.tm_mday;
    }
  }
  if (!year_fits(year)) return -1;
  if (month == UNSET && day == UNSET && (f.year_day != UNSET || f.week != UNSET) &&
      !date_from_year_day_or_week(f, year, month, day))
    return -1;
  if (month == UNSET) month = 0;
  if (day == UNSET) day = 1;
  if (day > month_length(month, year)) return -1;

  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = f.hour != UNSET ? f.hour : 0;
  tm.tm_min = f.minute != UNSET ? f.minute : 0;
  tm.tm_sec = f.second != UNSET ? f.second : 0;
  tm.tm_wday = f.weekday;
  if (!local && !shift_broken_down(tm, -static_cast<std::int64_t>(zone))) return -1;
  int weekday_given = tm.tm_wday;
  date_time t;
  if (!time_from_broken_down(tm, local, t)) return -1;
  if (weekday_given != UNSET && weekday_given != tm.tm_wday) return -1;

  const std::int64_t* rel = f.relative;
  if (rel[REL_MINUTE] || rel[REL_HOUR] || rel[REL_DAY] || rel[REL_MONTH] || rel[REL_YEAR]) {
    // Add to the fields, borrowing and carrying with floor division; the day
    // count runs from the start of the resulting month (Jan 31 + 1 month is
    // March 3, or March 2 in a leap year).
    std::int64_t minutes, hours, days, months, years, carry;
    if (__builtin_add_overflow(static_cast<std::int64_t>(tm.tm_min), rel[REL_MINUTE], &minutes)) return -1;
    carry = floor_div(minutes, 60);
    minutes = floor_mod(minutes, 60);
    if (__builtin_add_overflow(static_cast<std::int64_t>(tm.tm_hour), rel[REL_HOUR], &hours) ||
        __builtin_add_overflow(hours, carry, &hours))
      return -1;
    carry = floor_div(hours, 24);
    hours = floor_mod(hours, 24);
    if (__builtin_add_overflow(static_cast<std::int64_t>(tm.tm_mday - 1), rel[REL_DAY], &days) ||
        __builtin_add_overflow(days, carry, &days))
      return -1;
    if (__builtin_add_overflow(static_cast<std::int64_t>(tm.tm_mon), rel[REL_MONTH], &months)) return -1;
    carry = floor_div(months, 12);
    months = floor_mod(months, 12);
    if (__builtin_add_overflow(tm.tm_year + INT64_C(1900), rel[REL_YEAR], &years) ||
        __builtin_add_overflow(years, carry, &years) || !year_fits(years))
      return -1;
    std::int64_t count;
    if (__builtin_add_overflow(days_from_civil(years, static_cast<int>(months), 1), days, &count)) return -1;
    std::int64_t new_year;
    int new_month, new_day;
    if (!civil_from_days(count, new_year, new_month, new_day)) return -1;
    std::tm moved{};
    moved.tm_year = static_cast<int>(new_year - 1900);
    moved.tm_mon = new_month;
    moved.tm_mday = new_day;
    moved.tm_hour = static_cast<int>(hours);
    moved.tm_min = static_cast<int>(minutes);
    moved.tm_sec = tm.tm_sec;
    if (!time_from_broken_down(moved, local, t)) return -1;
  }
  if (__builtin_add_overflow(t, rel[REL_SECOND], &t)) return -1;
  return t;
}

}  // namespace

date_time parse_date_string(const char** text, date_time default_time, long default_zone) {
  last_reading& last = last_read;
  if (last.valid && last.default_time == default_time && last.default_zone == default_zone &&
      last.text == *text) {
    *text += last.length;
    return last.result;
  }
  const char* start = *text;
  const date_time result = parse_uncached(text, default_time, default_zone);
  last.valid = true;
  last.text = start;
  last.default_time = default_time;
  last.default_zone = default_zone;
  last.length = static_cast<std::size_t>(*text - start);
  last.result = result;
  return result;
}
