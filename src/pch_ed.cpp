// Ed scripts: a patch written as editor commands is not parsed into hunks;
// its commands are checked, then fed to the external `ed` working on a copy
// of the file (temp_output_file), which the driver then moves into place.
//
// The script comes from outside, so only the commands classify_ed_line
// accepts (a, c, d, i and s/.//) and the texts of a, c and i reach the
// editor. An editor that rejects an a, c or i command would read the text
// that follows as commands, so every address is checked first against a
// model of the buffer; a script that would fail is refused before `ed` runs.
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "alloc_errors_numbers.hpp"
#include "descriptor_stream.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "patch.hpp"
#include "pch.hpp"
#include "quote_name.hpp"

namespace {

// What the editor's buffer looks like while the script is checked: the
// length of each line (without its newline) and the current line.
struct ed_buffer_model {
  std::vector<std::size_t> lengths;
  line_no current = 0;
};

// The script as it will be sent to the editor.
struct ed_script {
  std::string text;
  ed_buffer_model model;
  line_no failed_line = 0;  // patch line of the first command that would fail
};

// A decimal address; values beyond any buffer are capped (they fail anyway).
line_no read_address(const char*& p) {
  line_no value = 0;
  for (; is_digit(*p); p++) value = value > INT64_MAX / 20 ? INT64_MAX / 2 : value * 10 + (*p - '0');
  return value;
}

void load_model(ed_buffer_model& model, const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (!file) fatal_errno("can't open `%s'", name);
  std::size_t length = 0;
  bool pending = false;
  for (int c; (c = std::getc(file)) != EOF;) {
    if (c == '\n') {
      model.lengths.push_back(length);
      length = 0;
      pending = false;
    } else {
      length++;
      pending = true;
    }
  }
  if (pending) model.lengths.push_back(length);
  if (std::ferror(file) || std::fclose(file) != 0) fatal_read_error();
  model.current = static_cast<line_no>(model.lengths.size());
}

// Carries out one command on the model as the editor would; false when the
// editor would reject it.
bool apply_to_model(ed_buffer_model& model, const char* command, const std::vector<std::size_t>& text) {
  const line_no n = static_cast<line_no>(model.lengths.size());
  const char* p = command;
  line_no first = model.current;
  line_no second = model.current;
  if (is_digit(*p)) {
    first = second = read_address(p);
    if (*p == ',') {
      p++;
      second = read_address(p);
    }
  }
  const char letter = *p;
  const line_no t = static_cast<line_no>(text.size());
  auto& lines = model.lengths;
  if (letter == 'a' || letter == 'i') {
    if (first > n) return false;
    const line_no at = letter == 'a' || first == 0 ? first : first - 1;
    lines.insert(lines.begin() + at, text.begin(), text.end());
    model.current = t ? at + t : first;
    return true;
  }
  if (first < 1 || first > second || second > n) return false;
  if (letter == 's') {
    line_no last = 0;
    for (line_no k = first; k <= second; k++)
      if (lines[k - 1] > 0) {
        lines[k - 1]--;
        last = k;
      }
    if (last == 0) return false;  // "no match"
    model.current = last;
    return true;
  }
  lines.erase(lines.begin() + (first - 1), lines.begin() + second);
  lines.insert(lines.begin() + (first - 1), text.begin(), text.end());
  const line_no remaining = static_cast<line_no>(lines.size());
  model.current = t ? first - 1 + t : first <= remaining ? first : remaining;
  return true;
}

// The command line as sent: blanks before the newline are dropped, since
// `ed` rejects them after a command letter.
void append_command(std::string& out, const char* line, std::size_t length) {
  std::size_t end = length - 1;
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) end--;
  out.append(line, end);
  out.push_back('\n');
}

bool write_to_editor(std::FILE* pipe, const char* bytes, std::size_t length) {
  return !length || std::fwrite(bytes, 1, length, pipe) == length;
}

// Makes the editor's starting copy of the file in temp_output_file.
void prepare_copy() {
  // No file yet: start from an empty one, so a script that appends creates it.
  int fd = create_temp_file(temp_output_file, O_WRONLY | settings.binary_open_flag);
  if (inerrno == 0) {
    if (debugging(4))
      report("Copying file %s to %s\n", quote_name_slot(0, input_name), quote_name_slot(1, temp_output_file.name));
    copy_into_descriptor(input_name, fd, temp_output_file.name);
  }
  if (close(fd) != 0) fatal_write_error(temp_output_file.name);
}

// Appends the edited copy (temp_output_file) to the output stream.
void copy_edited_result(std::FILE* output) {
  std::FILE* edited = std::fopen(temp_output_file.name, settings.binary ? "rb" : "r");
  if (!edited) fatal_errno("can't open `%s'", temp_output_file.name);
  char buffer[8192];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, edited)) != 0;)
    if (std::fwrite(buffer, 1, n, output) != n) fatal_stream_error(output);
  if (std::ferror(edited) || std::fclose(edited) != 0) fatal_read_error();
}

}  // namespace

char classify_ed_line(const char* line) {
  const char* p = line;
  bool pair = false;
  if (is_digit(*p)) {
    while (is_digit(*++p)) {
    }
    if (*p == ',') {
      if (!is_digit(*++p)) return 0;
      while (is_digit(*++p)) {
      }
      pair = true;
    }
  }
  const char letter = *p++;
  switch (letter) {
    case 'a':
    case 'i':
      if (pair) return 0;
      break;
    case 'c':
    case 'd':
      break;
    case 's':
      if (std::strncmp(p, "/.//", 4) != 0) return 0;
      p += 4;
      break;
    default:
      return 0;
  }
  while (*p == ' ' || *p == '\t') p++;
  return *p == '\n' ? letter : 0;
}

void run_ed_script(std::FILE* output_stream) {
  const bool editing = !settings.dry_run && !skip_current_patch;
  ed_script script;
  if (editing) {
    prepare_copy();
    load_model(script.model, temp_output_file.name);
  }

  // Read the script, up to the first line that is not an ed command.
  std::vector<std::size_t> text;
  for (;;) {
    const std::int64_t line_start = patch_tell();
    std::size_t length = next_patch_line();
    if (length == read_out_of_memory) fatal_out_of_memory();
    const char letter = length ? classify_ed_line(line_buffer) : 0;
    if (!letter) {
      p_base = line_start;
      break;
    }
    const line_no command_line = patch_line_number;
    std::string command;
    append_command(command, line_buffer, length);
    script.text += command;
    text.clear();
    if (letter == 'a' || letter == 'c' || letter == 'i') {
      in_ed_text = true;
      while ((length = next_patch_line()) != 0) {
        if (length == read_out_of_memory) fatal_out_of_memory();
        script.text.append(line_buffer, length);
        if (length == 2 && std::strcmp(line_buffer, ".\n") == 0) break;
        text.push_back(line_buffer[length - 1] == '\n' ? length - 1 : length);
      }
      in_ed_text = false;
    }
    if (editing && !script.failed_line && !apply_to_model(script.model, command.c_str(), text))
      script.failed_line = command_line;
  }
  p_base_line = patch_line_number;

  if (!editing) return;
  if (script.failed_line)
    fatal_error("ed script fails at line %s of patch; not running ed", decimal(script.failed_line).text);

  std::size_t quoted_length = quote_for_shell(nullptr, temp_output_file.name);
  std::string command = verbose() ? "ed " : "ed - ";
  std::string quoted(quoted_length, '\0');
  quote_for_shell(quoted.data(), temp_output_file.name);
  command += quoted;

  std::fflush(stdout);
  std::FILE* pipe = popen(command.c_str(), settings.binary_open_flag ? "wb" : "w");
  if (!pipe) fatal_errno("Can't open pipe to %s", quote_name(command.c_str()));
  // An editor that cannot start or dies early closes the pipe: that is its
  // failure to report, not a reason to die of SIGPIPE while writing.
  struct sigaction ignore {}, previous;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  bool written = write_to_editor(pipe, script.text.data(), script.text.size()) &&
                 write_to_editor(pipe, "w\nq\n", 4) && std::fflush(pipe) == 0;
  int status = pclose(pipe);
  sigaction(SIGPIPE, &previous, nullptr);
  if (status != 0) fatal_error("%s FAILED", "ed");
  if (!written) fatal_errno("write error on pipe to %s", "ed");

  if (output_stream) copy_edited_result(output_stream);
}
