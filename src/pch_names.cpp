// File names from patch header lines: the name after "*** ", "--- ", "+++ "
// or "Index:", with leading directories removed as -p asks, and the
// timestamp diff writes after it, kept as text for reject headers and read
// as a time for -Z/-T. "/dev/null" names no file: the side does not exist.
// A name that starts with a double quote is a C-style quoted string, the way
// git and diffutils write names with blanks or unusual bytes.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "parse_date.hpp"
#include "pch.hpp"
#include "pch_git.hpp"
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

// Where the date starts after a name that ended at p (on a white-space
// character or the end of the text); null when there is none.
char* date_after(char* p) {
  if (!*p) return nullptr;
  char* u = p;
  while (is_white(u[1]) && *u != '\t') ++u;
  return *u == '\n' ? nullptr : u;
}

// Copies the time text at date (without the line end) and reads the time.
void read_date(const char* date, char** date_text, std::int64_t* date_value, bool want_text) {
  if (!date) return;
  if (want_text) {
    std::size_t length = std::strlen(date);
    if (length && date[length - 1] == '\n') {
      --length;
      if (length && date[length - 1] == '\r') --length;
    }
    *date_text = copy_prefix_or_die(date, length);
  }
  *date_value = read_header_time(date);
}

// A quoted name: decoded, then stripped; its date follows the closing quote.
// False when the text is not a well-formed quoted name.
bool fetch_quoted_name(char* s, int strip, char** time_text, std::int64_t* time, char** result) {
  std::string decoded;
  const char* end = nullptr;
  if (!decode_quoted_name(s, decoded, &end) || (*end && !is_white(*end))) return false;
  char* after = s + (end - s);
  char* date_text = nullptr;
  std::int64_t date_value = -1;
  read_date(date_after(after), &date_text, &date_value, time_text != nullptr);
  *after = '\0';
  *result = strip_name_components(decoded.c_str(), strip);
  if (decoded == "/dev/null" && time) *time = 0;
  if (!*result) {
    std::free(date_text);
    return true;
  }
  if (time) *time = date_value;
  if (time_text) {
    std::free(*time_text);
    *time_text = date_text;
  }
  return true;
}

}  // namespace

char* strip_name_components(const char* name, int strip) {
  if (!*name || std::strcmp(name, "/dev/null") == 0) return nullptr;
  const char* name_start = name;
  int strips_left = strip;
  for (const char* p = name + drive_prefix_length(name); *p;) {
    if (is_separator(*p)) {
      while (is_separator(*p)) ++p;
      if (strip < 0 || --strips_left >= 0) name_start = p;
      continue;
    }
    ++p;
  }
  if (!*name_start || strips_left > 0) return nullptr;
  return copy_string_or_die(name_start);
}

char* fetchname(char* header, int strip, char** time_text, std::int64_t* time, bool keep_leading_blanks) {
  char* s = header;
  while (is_white(*s) && !(keep_leading_blanks && *s == ' ')) ++s;
  if (debugging(0x80)) report("fetchname %s %d\n", s, strip);
  if (!*s) return nullptr;
  char* quoted = nullptr;
  if (*s == '"' && fetch_quoted_name(s, strip, time_text, time, &quoted)) return quoted;

  // Find where the name ends and the date begins; every run of separators
  // moves the name's start past it while -p asks for more to be removed.
  char* name_start = s;
  int strips_left = strip;
  char* name_end = nullptr;
  char* date = nullptr;
  char* next_tab = s;  // the next tab past the blanks seen (s until looked for); null: none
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
        // The tab ends the name: blanks before it are part of it (git
        // writes "+++ b/trail \t" for a file named "trail ").
        name_end = std::strspn(p, " ") == static_cast<std::size_t>(u - p) ? u : p;
        date = u;
        break;
      }
      // A blank belongs to the name when a tab still separates it from the
      // date. The tab found is kept for the blanks after it (none lies
      // between), and the whole run of blanks is passed over at once: each
      // of them would come to the same answer.
      if (next_tab && next_tab < u) next_tab = std::strchr(u, '\t');
      if (next_tab) {
        p = u + 1;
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
  read_date(date, &date_text, &date_value, time_text != nullptr);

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
