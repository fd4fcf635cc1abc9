// Version-control retrieval: a file that is missing or read-only may be kept
// by RCS, SCCS, ClearCase or Perforce. The systems are recognised by the
// master files (or environment variables) they leave behind; the commands
// that check a file out or compare it with its master are built here with
// every name quoted for the shell, and run through the shell. Only a
// command's exit status is used.
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "alloc_errors_numbers.hpp"
#include "backup_names.hpp"
#include "file_services.hpp"
#include "quote_name.hpp"

namespace {

bool needs_quoting(unsigned char c, bool option_like) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  switch (c) {
    case '+': case ',': case '-': case '.': case '/': case ':': case '@': case ']': case '_': case '{': case '}':
      return false;
    case '=':
      return !option_like;  // --name=value keeps its '=' outside the quotes
    case '\t': case '\n':
      return true;
    default:
      // Other control bytes and everything from DEL up pass as they are.
      return !((c >= 0x01 && c < 0x20) || c >= 0x7f);
  }
}

// The text quoted for the shell.
std::string shell_quoted(const char* text) {
  std::string quoted(quote_for_shell(nullptr, text), '\0');
  quote_for_shell(quoted.data(), text);
  return quoted;
}

bool exists(const std::string& name, struct stat* st) { return stat(name.c_str(), st) == 0; }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::size_t quote_for_shell(char* destination, const char* text) {
  bool option_like = text[0] == '-';
  std::size_t first = 0;  // the first byte that needs quoting
  while (text[first] && !needs_quoting(static_cast<unsigned char>(text[first]), option_like)) first++;
  std::size_t length = std::strlen(text);
  if (first == length) {
    if (destination) std::memcpy(destination, text, length);
    return length;
  }

  // Where the opening quote goes: options keep their name outside, so that
  // "--name=a b" becomes --name='a b' and "-fa b" becomes -f'a b'.
  std::size_t open = 0;
  if (option_like && first >= 2) {
    if (text[1] == '-') {
      open = first;
      const char* equals = static_cast<const char*>(std::memchr(text + 2, '=', first - 2));
      if (equals) open = static_cast<std::size_t>(equals - text) + 1;
    } else {
      open = 2;
    }
  }

  std::size_t n = 0;
  auto put = [&](char c) {
    if (destination) destination[n] = c;
    n++;
  };
  for (std::size_t i = 0; i < open; i++) put(text[i]);
  put('\'');
  for (std::size_t i = open; i < length; i++) {
    if (text[i] == '\'') {
      put('\'');
      put('\\');
      put('\'');
      put('\'');
    } else {
      put(text[i]);
    }
  }
  put('\'');
  return n;
}

const char* detect_version_control(const char* name, bool read_only, const struct stat* status,
                                   char** get_command, char** diff_command) {
  if (get_command) *get_command = nullptr;
  if (diff_command) *diff_command = nullptr;

  char* directory_text = directory_part(name);
  char* base_text = final_component_copy(name);
  const std::string directory = directory_text;
  const std::string base = base_text;
  std::free(directory_text);
  std::free(base_text);
  // "./" keeps a name beginning with '-' from being read as an option, by
  // every tool.
  const std::string name_word = std::string(name[0] == '-' ? "./" : "") + shell_quoted(name);

  const char* system = nullptr;
  std::string get, diff;  // no diff command: empty
  struct stat master;

  for (const std::string& rcs : {directory + "/RCS/" + base + ",v", directory + "/RCS/" + base,
                                 directory + "/" + base + ",v"}) {
    if (!exists(rcs, &master)) continue;
    // A master that is the working file itself is no master.
    if (!(status && same_file(master, *status))) {
      system = "RCS";
      get = (read_only ? "co " : "co -l ") + name_word;
      diff = "rcsdiff " + name_word + ">/dev/null";
    }
    break;
  }

  if (!system) {
    for (const std::string& sccs : {directory + "/SCCS/s." + base, directory + "/s." + base}) {
      if (!exists(sccs, &master)) continue;
      // The master starts with the name's directory, which may look like an option too.
      std::string quoted_master = std::string(sccs[0] == '-' ? "./" : "") + shell_quoted(sccs.c_str());
      system = "SCCS";
      get = read_only ? "get " : "get -e ";
      // get writes the file into the current directory; one that lives
      // elsewhere must be named, or it lands beside us (over a read-only
      // file of the same name) and the one we want never appears.
      if (directory_part_length(name) != 0) get += "-G" + name_word + " ";
      get += quoted_master;
      diff = "get -p " + quoted_master + "|diff - " + name_word + ">/dev/null";
      break;
    }
  }

  // Checking out to edit only makes sense for a file that is there.
  if (!system && status && !read_only) {
    if (exists(directory + "/" + base + "@@", &master) && S_ISDIR(master.st_mode)) {
      system = "ClearCase";
      get = "cleartool co -unr -nc " + name_word;
    } else if (std::getenv("P4PORT") || std::getenv("P4USER") || std::getenv("P4CONFIG")) {
      system = "Perforce";
      get = "p4 edit " + name_word;
    }
  }

  if (system) {
    if (get_command) *get_command = copy_string_or_die(get.c_str());
    if (diff_command && !diff.empty()) *diff_command = copy_string_or_die(diff.c_str());
  }
  return system;
}

bool get_from_version_control(const char* name, const char* system, bool exists, bool read_only,
                              const char* get_command, struct stat* status) {
  const char* lock = read_only ? "" : " with lock";
  if (settings.get < 0) {
    ask_user("Get file %s from %s%s? [y] ", quote_name(name), system, lock);
    if (line_buffer[0] == 'n') return false;
  }
  if (settings.dry_run) {
    if (exists) return true;
    fatal_error("can't do dry run on nonexistent version-controlled file %s; invoke `%s' and try again",
                quote_name(name), get_command);
  }
  if (verbose()) report("Getting file %s from %s%s...\n", quote_name(name), system, lock);
  if (run_shell_command(get_command) != 0) fatal_error("Can't get file %s from %s", quote_name(name), system);
  struct stat refreshed;
  if (stat(name, status ? status : &refreshed) != 0) fatal_errno("%s", quote_name(name));
  return true;
}

int run_shell_command(const char* command) {
  if (debugging(8)) report("+ %s\n", command);
  std::fflush(stdout);
  return std::system(command);
}
