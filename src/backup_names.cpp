// Backup file names: the words that choose the backup kind, simple names
// (file + suffix), numbered names (file.~N~, one above the highest already in
// the directory), and the path helpers that take names apart. The file
// operations (file_services_files.cpp) and the version-control probes use
// them; the driver borrows backup_file_name for default reject names.
#include "backup_names.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "alloc_errors_numbers.hpp"
#include "file_services.hpp"
#include "match_argument.hpp"
#include "profile.hpp"

// Appended by simple backups; the driver replaces it at start-up.
const char* simple_suffix = "~";

namespace {

const char* const backup_words[] = {"none", "off", "simple", "never", "existing", "nil", "numbered", "t", nullptr};
const backup_scheme backup_values[] = {BACKUP_NONE,
                                       BACKUP_NONE,
                                       BACKUP_SIMPLE,
                                       BACKUP_SIMPLE,
                                       BACKUP_NUMBERED_EXISTING,
                                       BACKUP_NUMBERED_EXISTING,
                                       BACKUP_NUMBERED,
                                       BACKUP_NUMBERED};

// Names longer than this may still fit; the directory's own limit decides.
constexpr std::size_t short_name_limit = 255;

// Length of the root of a name: a drive prefix with one separator after it,
// one leading separator, or exactly two (which some systems treat apart).
std::size_t root_length(const char* name) {
  std::size_t prefix = drive_prefix_length(name);
  if (prefix != 0) return prefix + (is_separator(name[prefix]) ? 1 : 0);
  if (is_separator(name[0]) && is_separator(name[1]) && !is_separator(name[2])) return 2;
  return is_separator(name[0]) ? 1 : 0;
}

// If entry is a numbered backup of the component (component.~N~ with N not
// starting with 0), returns N's digits and stores their count.
const char* backup_number(const char* entry, const char* component, std::size_t length, std::size_t* digits) {
  if (std::strncmp(entry, component, length) != 0 || entry[length] != '.' || entry[length + 1] != '~') return nullptr;
  const char* number = entry + length + 2;
  if (*number < '1' || *number > '9') return nullptr;
  std::size_t n = 1;
  while (is_digit(number[n])) n++;
  if (number[n] != '~' || number[n + 1] != '\0') return nullptr;
  *digits = n;
  return number;
}

// Writes ".~" + (number + 1) + "~" at out; returns whether a digit was gained.
bool write_next_number(char* out, const char* number, std::size_t digits) {
  *out++ = '.';
  *out++ = '~';
  std::size_t nines = 0;
  while (nines < digits && number[digits - 1 - nines] == '9') nines++;
  bool gained = nines == digits;
  if (gained) {
    *out++ = '1';
    std::memset(out, '0', digits);
  } else {
    std::memcpy(out, number, digits);
    out[digits - 1 - nines]++;
    std::memset(out + digits - nines, '0', nines);
  }
  out += digits;
  *out++ = '~';
  *out = '\0';
  return gained;
}

// Runs query on the directory holding the component that starts at base: the
// name is cut there and a "." put in, so "sub/f" gives "sub/." and "f" gives ".".
template <typename Query>
auto query_directory_of(char* name, std::size_t base, Query query) {
  char saved[2] = {name[base], name[base + 1]};
  name[base] = '.';
  name[base + 1] = '\0';
  auto result = query(name);
  name[base] = saved[0];
  name[base + 1] = saved[1];
  return result;
}

DIR* open_directory_of(char* name, std::size_t base) { return query_directory_of(name, base, opendir); }

// The file system's longest name in the directory of the component at base;
// 0 when there is no limit.
long name_limit_of(char* name, std::size_t base) {
  int error = 0;
  long limit = query_directory_of(name, base, [&](const char* directory) {
    errno = 0;
    long value = pathconf(directory, _PC_NAME_MAX);
    error = errno;
    return value;
  });
  if (limit < 0) return error == 0 ? 0 : static_cast<long>(short_name_limit);
  return limit;
}

// A name whose last component is too long for its directory ends in "~" in
// place of the suffix: file's own last component (shortened if need be) + "~".
char* fit_name_length(char* result, const char* file) {
  std::size_t base = static_cast<std::size_t>(final_component(result) - result);
  std::size_t length = final_component_length(result + base);
  if (length <= short_name_limit) return result;
  long limit = name_limit_of(result, base);
  if (limit == 0 || length <= static_cast<std::size_t>(limit)) return result;
  std::size_t file_length = std::strlen(file);
  std::size_t own = base <= file_length ? final_component_length(file + base) : 0;
  if (own >= static_cast<std::size_t>(limit)) own = static_cast<std::size_t>(limit) - 1;
  result[base + own] = '~';
  result[base + own + 1] = '\0';
  return result;
}

}  // namespace

backup_scheme backup_scheme_from_word(const char* context, const char* word) {
  if (word == nullptr || *word == '\0') return BACKUP_NUMBERED_EXISTING;
  std::ptrdiff_t i = match_argument_or_exit(context, word, backup_words, backup_values, sizeof backup_values[0],
                                            exit_with_bad_word_status);
  return i < 0 ? BACKUP_NUMBERED_EXISTING : backup_values[i];
}

char* backup_file_name(const char* file, backup_scheme type) {
  std::size_t file_length = std::strlen(file);
  std::size_t suffix_length = std::strlen(simple_suffix);
  // Room for the suffix or for ".~1~" and the "." entry used to list the directory.
  std::size_t extra = suffix_length + 1 > 9 ? suffix_length + 1 : 9;
  if (file_length > SIZE_MAX - 1 - extra) fatal_out_of_memory();
  std::size_t size = file_length + 1 + extra;
  char* result = static_cast<char*>(alloc_or_die(size));
  std::memcpy(result, file, file_length + 1);

  if (type == BACKUP_SIMPLE) {
    std::memcpy(result + file_length, simple_suffix, suffix_length + 1);
    return fit_name_length(result, file);
  }

  // Numbered (BACKUP_NONE counts as numbered: the driver may ask for a backup
  // copy of a file whose hunks all failed while backups are off).
  std::size_t base = static_cast<std::size_t>(final_component(result) - result);
  std::size_t length = final_component_length(result + base);
  DIR* dir = open_directory_of(result, base);
  std::memcpy(result + base + length, ".~1~", 5);

  bool found = false;
  bool gained_digit = false;
  if (dir != nullptr) {
    std::string best;  // digits of the highest number seen so far
    while (const dirent* entry = readdir(dir)) {
      if (std::strlen(entry->d_name) < length + 4) continue;
      std::size_t digits;
      const char* number = backup_number(entry->d_name, result + base, length, &digits);
      if (number == nullptr) continue;
      bool higher = !found || digits > best.size() ||
                    (digits == best.size() && std::memcmp(number, best.data(), digits) > 0);
      if (!higher) continue;
      // component ".~" number+1 "~" NUL, the number possibly one digit longer
      std::size_t needed;
      if (__builtin_add_overflow(base + length + 5, digits, &needed)) fatal_out_of_memory();
      if (needed > size) {
        std::size_t new_size;
        if (__builtin_mul_overflow(needed, std::size_t{2}, &new_size)) fatal_out_of_memory();
        result = static_cast<char*>(resize_or_die(result, new_size));
        size = new_size;
      }
      best.assign(number, digits);
      gained_digit = write_next_number(result + base + length, number, digits);
      found = true;
    }
    closedir(dir);
  }

  if (found && !gained_digit) return result;
  if (!found && type == BACKUP_NUMBERED_EXISTING)
    std::memcpy(result + base + length, simple_suffix, suffix_length + 1);
  return fit_name_length(result, file);
}

const char* final_component(const char* name) {
  const char* base = name + drive_prefix_length(name);
  while (is_separator(*base)) base++;
  bool after_separator = false;
  for (const char* p = base; *p; p++) {
    if (is_separator(*p)) {
      after_separator = true;
    } else if (after_separator) {
      base = p;
      after_separator = false;
    }
  }
  return base;
}

std::size_t final_component_length(const char* component) {
  std::size_t length = std::strlen(component);
  while (length > 1 && is_separator(component[length - 1])) length--;
  if (length == 1 && is_separator(component[0]) && is_separator(component[1]) && component[2] == '\0') return 2;
  std::size_t prefix = drive_prefix_length(component);
  if (prefix != 0 && length == prefix && is_separator(component[prefix])) return prefix + 1;
  return length;
}

char* final_component_copy(const char* name) {
  const char* base = final_component(name);
  if (*base == '\0') return copy_prefix_or_die(name, final_component_length(name));  // the root itself
  std::size_t length = final_component_length(base);
  if (is_separator(base[length])) length++;
  // "a/C:x" must not turn into a name on drive C.
  const char* lead = drive_prefix_length(base) != 0 ? "./" : "";
  std::size_t lead_length = std::strlen(lead);
  char* copy = static_cast<char*>(alloc_or_die(lead_length + length + 1));
  std::memcpy(copy, lead, lead_length);
  std::memcpy(copy + lead_length, base, length);
  copy[lead_length + length] = '\0';
  return copy;
}

std::size_t directory_part_length(const char* name) {
  std::size_t root = root_length(name);
  std::size_t length = static_cast<std::size_t>(final_component(name) - name);
  while (length > root && is_separator(name[length - 1])) length--;
  return length;
}

char* directory_part(const char* name) {
  std::size_t length = directory_part_length(name);
  std::size_t prefix = drive_prefix_length(name);
  bool add_dot = length == 0 || (prefix != 0 && length == prefix && !is_separator(name[prefix]));
  char* dir = static_cast<char*>(alloc_or_die(length + (add_dot ? 2 : 1)));
  std::memcpy(dir, name, length);
  if (add_dot) dir[length++] = '.';
  dir[length] = '\0';
  return dir;
}

std::string plain_name(const char* name) {
  std::string plain;
  const char* p = name;
  if (is_separator(*p)) plain += '/';
  while (*p) {
    while (is_separator(*p)) p++;
    const char* start = p;
    while (*p && !is_separator(*p)) p++;
    std::size_t length = static_cast<std::size_t>(p - start);
    if (length == 0 || (length == 1 && *start == '.')) continue;
    if (!plain.empty() && plain.back() != '/') plain += '/';
    plain.append(start, length);
  }
  return plain.empty() ? "." : plain;
}
