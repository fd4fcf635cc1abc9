// Choosing the file to patch from the names a patch header gives: prefer a
// file that exists, then one that version control can supply, then, for a
// patch that creates a file, the name needing the fewest new directories.
// Also notices patches that would create an existing file or delete a
// missing one, and screens out header names that point outside the tree.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "alloc_errors_numbers.hpp"
#include "backup_names.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "profile.hpp"
#include "quote_name.hpp"

// Counts the separators that end a component, not the components themselves: "a/b/c.c" gives 2. A
// run such as "a//b" counts once, and a leading separator is not counted. With check_directories
// the count stops at the first prefix that is not an existing directory.
int count_path_components(const char* name, bool check_directories) {
  std::size_t start = drive_prefix_length(name);
  int count = 0;
  // Without this return the loop would start beyond the terminator of an empty name.
  if (name[start] == '\0') return 0;
  for (std::size_t i = start + 1; name[i]; i++) {
    if (!is_separator(name[i]) || is_separator(name[i - 1])) continue;
    if (check_directories) {
      struct stat st;
      const std::string prefix(name, i);
      if (tree_stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
    }
    count++;
  }
  return count;
}

// Returns the lowest slot that meets all three minima, or NO_SLOT, also when every named slot is
// ignored. For example, "a/b/x.c" sets the base length minimum to 3; "a/longer.c" then lowers the
// component minimum to 1 but has base length 8, so neither slot qualifies.
int pick_best_name(const bool ignore[3]) {
  int components[3] = {0, 0, 0};
  std::size_t base_length[3] = {0, 0, 0};
  std::size_t length[3] = {0, 0, 0};
  int components_min = INT_MAX;
  std::size_t base_length_min = SIZE_MAX;
  std::size_t length_min = SIZE_MAX;
  // Fewest components first, then the shortest base name, then the shortest
  // name. A later slot that lowers one minimum does not reset the later ones,
  // so it can happen that no slot meets all three.
  for (int i = OLD; i <= INDEX; i++) {
    if (!header_names[i] || ignore[i]) continue;
    components[i] = count_path_components(header_names[i], false);
    base_length[i] = final_component_length(header_names[i]);
    length[i] = std::strlen(header_names[i]);
    if (components[i] > components_min) continue;
    components_min = components[i];
    if (base_length[i] > base_length_min) continue;
    base_length_min = base_length[i];
    if (length[i] > length_min) continue;
    length_min = length[i];
  }
  for (int i = OLD; i <= INDEX; i++)
    if (header_names[i] && !ignore[i] && components[i] == components_min && base_length[i] == base_length_min &&
        length[i] == length_min)
      return i;
  return NO_SLOT;
}

// The result says whether a mismatch was found, not what was decided: it stays true when
// decide_reversal declines and reverse is left alone.
bool check_existence_mismatch(const char* name, bool absent, bool empty) {
  const int r = reverse ? 1 : 0;
  // A file with content needs a state above 1 on the side being patched from; an empty or missing
  // one needs a state above 0 on the other side. With reverse off, a 10-byte file and
  // header_says_absent[0] equal to 2, the test is 1 < 2, so the "create" question is asked.
  const bool looks_reversed = (empty ? 0 : 1) < header_says_absent[r ^ (empty ? 1 : 0)];
  if (looks_reversed) {
    if (decide_reversal("The next patch%s would %s the file %s,\nwhich %s!", reverse ? ", when reversed," : "",
                        absent ? "delete" : empty ? "empty out" : "create", quote_name(name),
                        absent ? "does not exist" : empty ? "is already empty" : "already exists"))
      reverse = !reverse;
  }
  return looks_reversed;
}

// Judges the text alone, without touching the disk. Only a whole ".." component counts: "a/../b"
// is refused, "a..b" is not. Null gives false.
bool is_unsafe_file_name(const char* name) {
  if (!name) return false;
  if (drive_prefix_length(name) != 0 || is_separator(name[0])) return true;
  for (const char* p = name; *p;) {
    const char* end = p;
    while (*end && !is_separator(*end)) end++;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
    p = *end ? end + 1 : end;
  }
  return false;
}

// Takes over name: the caller must go on with the returned pointer, since a refused name has been
// freed. Silent mode drops the notice, not the refusal.
char* screen_header_name(char* name, bool final_link_too) {
  if (!name || !(is_unsafe_file_name(name) || leaves_tree(name, final_link_too))) return name;
  if (!silent()) report("Ignoring unsafe file name %s\n", quote_name(name));
  std::free(name);
  return nullptr;
}

// Leaves its result in input_name, inerrno, input_stat and input_vc_state. Under POSIX rules the
// first name that exists wins; otherwise the names are ranked, and version control, a reversal
// check and file creation follow in turn.
void choose_file_to_patch() {
  char** names = header_names;
  struct stat status[3] = {};
  int status_error[3] = {ENOENT, ENOENT, ENOENT};
  int vc_state[3] = {-1, -1, -1};
  int chosen = NO_SLOT;

  if (!settings.posix && (names[OLD] || names[NEW]) && names[INDEX]) {
    std::free(names[INDEX]);
    names[INDEX] = nullptr;
  }

  // Tracks the latest named slot, so that an equal name next to it reuses its status instead of
  // asking again.
  int last = NO_SLOT;
  for (int i = OLD; i <= INDEX; i++) {
    if (!names[i]) continue;
    if (last != NO_SLOT && std::strcmp(names[last], names[i]) == 0) {
      status_error[i] = status_error[last];
      if (status_error[i] == 0) status[i] = status[last];
    } else if (settings.dry_run || !take_screened_status(names[i], &status[i], &status_error[i])) {
      status_error[i] = tree_stat(names[i], &status[i]) == 0 ? 0 : errno;
    }
    last = i;
    if (settings.posix && status_error[i] == 0) {
      chosen = i;
      break;
    }
  }

  if (!settings.posix) {
    bool missing[3];
    // Slots without a name count as missing too, since their error began as ENOENT.
    for (int i = 0; i < 3; i++) missing[i] = status_error[i] != 0;
    chosen = pick_best_name(missing);

    if (chosen == NO_SLOT && settings.get != 0) {
      int previous = NO_SLOT;
      for (int i = OLD; i <= INDEX && chosen == NO_SLOT; i++) {
        if (!names[i]) continue;
        // A name equal to the previous one would only repeat the same version control query.
        if (previous == NO_SLOT || std::strcmp(names[previous], names[i]) != 0) {
          const bool read_only = settings.output_file_name && std::strcmp(settings.output_file_name, names[i]) != 0;
          char* get_command = nullptr;
          char* diff_command = nullptr;
          const char* system = detect_version_control(names[i], read_only, nullptr, &get_command, &diff_command);
          // Ends as 1 when a system supplied the file and 0 when none was found or the get failed;
          // -1 means it was never asked.
          vc_state[i] = system ? 1 : 0;
          if (system) {
            if (get_from_version_control(names[i], system, false, read_only, get_command, &status[i]))
              status_error[i] = 0;
            else
              vc_state[i] = 0;
            if (status_error[i] == 0) chosen = i;
          }
          std::free(get_command);
          std::free(diff_command);
        }
        previous = i;
      }
    }

    if (last != NO_SLOT) {
      if (chosen != NO_SLOT) {
        // A mismatch moves the choice to the last named slot, even if another slot held the
        // existing file.
        if (check_existence_mismatch(names[last], false, status[chosen].st_size == 0)) chosen = last;
      } else if (check_existence_mismatch(names[last], true, true)) {
        chosen = last;
      }
    }

    if (chosen == NO_SLOT && header_says_absent[reverse ? 1 : 0] != 0) {
      // A new file: take the name that needs the fewest new directories.
      int new_directories[3] = {0, 0, 0};
      int fewest = INT_MAX;
      for (int i = OLD; i <= INDEX; i++) {
        if (!names[i]) continue;
        // The difference is the number of directories to create: "new/dir/f.c" with only "new"
        // present gives 2 - 1 = 1.
        new_directories[i] = count_path_components(names[i], false) - count_path_components(names[i], true);
        if (new_directories[i] < fewest) fewest = new_directories[i];
      }
      bool more_directories[3];
      for (int i = 0; i < 3; i++) more_directories[i] = names[i] && new_directories[i] > fewest;
      chosen = pick_best_name(more_directories);
    }
  }

  if (chosen == NO_SLOT) {
    // No name was settled on, and input_name is left as it was.
    inerrno = -1;
    return;
  }
  // A copy, so input_name does not depend on the header's strings. A nonzero inerrno can go with
  // it, as for a file still to be created.
  input_name = copy_string_or_die(names[chosen]);
  inerrno = status_error[chosen];
  input_stat = status[chosen];
  input_vc_state = vc_state[chosen];
}
