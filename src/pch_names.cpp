// File names from patch header lines: the name after "*** ", "--- ", "+++ "
// or "Index:", with leading directories removed as -p asks, and the
// timestamp diff writes after it, kept as text for reject headers and read
// as a time for -Z/-T. "/dev/null" names no file: the side does not exist.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "parse_date.hpp"
#include "pch.hpp"
#include "profile.hpp"

namespace {

// A header date without a zone is read 25 hours west of UTC, later than in
// any real zone; a result within 51 hours after the epoch is then taken as
// the epoch itself, which diff writes (in its own zone) for absent files.
constexpr long no_zone_offset = -25 * 3600;
constexpr date_time epoch_window = 51 * 3600;

bool is_white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::int64_t read_header_time(const char* date) {
  long zone = settings.set_utc ? 0 : settings.set_time ? zone_local : no_zone_offset;
  const char* end = date;
  date_time t = parse_date_string(&end, start_time, zone);
  if (!settings.set_utc && !settings.set_time && t > 0 && t < epoch_window) t = 0;
  if (*end && !is_white(*end)) t = -1;  // something unexpected after the date
  return t;
}

}  // namespace

char* fetchname(char* header, int strip, char** time_text, std::int64_t* time) {
  char* s = header;
  while (is_white(*s)) ++s;
  if (debugging(0x80)) report("fetchname %s %d\n", s, strip);
  if (!*s) return nullptr;

  // Find where the name ends and the date begins; every run of separators
  // moves the name's start past it while -p asks for more to be removed.
  char* name_start = s;
  int strips_left = strip;
  char* name_end = nullptr;
  char* date = nullptr;
  for (char* p = s + drive_prefix_length(s);;) {
    if (!*p) {
      name_end = p;
      break;
    }
    if (is_separator(*p)) {
      while (is_separator(*p)) ++p;
      if (strip < 0 || --strips_left >= 0) name_start = p;
      continue;
    }
    if (*p == '\t') {
      name_end = date = p;
      break;
    }
    if (is_white(*p)) {
      char* u = p;
      while (is_white(u[1]) && *u != '\t') ++u;
      if (*u == '\t') {
        name_end = p;
        date = u;
        break;
      }
      // A blank belongs to the name when a tab still separates it from the date.
      if (std::strchr(u, '\t')) {
        ++p;
        continue;
      }
      name_end = p;
      if (*u != '\n') date = u;
      break;
    }
    ++p;
  }

  char* date_text = nullptr;
  std::int64_t date_value = -1;
  if (date) {
    if (time_text) {
      std::size_t length = std::strlen(date);
      if (length && date[length - 1] == '\n') {
        --length;
        if (length && date[length - 1] == '\r') --length;
      }
      date_text = copy_prefix_or_die(date, length);
    }
    date_value = read_header_time(date);
  }

  *name_end = '\0';
  if (!*name_start || std::strcmp(s, "/dev/null") == 0 || strips_left > 0) {
    if (std::strcmp(s, "/dev/null") == 0 && time) *time = 0;
    std::free(date_text);
    return nullptr;
  }
  if (time) *time = date_value;
  if (time_text) {
    std::free(*time_text);
    *time_text = date_text;
  }
  return copy_string_or_die(name_start);
}
