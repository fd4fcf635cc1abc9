// Mail headers around the patches of a mailed series (git format-patch, an
// mbox): the subject of the mail each patch belongs to, a warning when the
// mail's body is encoded, and the series turned round for -R. The driver
// calls the scan before each patch is looked for; nothing here changes what
// the patch reader finds.
#include "pch_mail.hpp"

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_services.hpp"
#include "patch.hpp"
#include "pch.hpp"

namespace {

// The mail the patches now being read belong to.
struct mail_state {
  int number = 0;              // mails seen so far; 0 before the first
  std::string subject;         // its subject, without "[PATCH n/m]"
  bool fresh = false;          // the last scan started this mail
  std::int64_t scanned_to = -1; // the scan stopped here: it is not repeated
};
mail_state mail;

bool starts_with_nocase(const char* s, const char* prefix) { return strncasecmp(s, prefix, std::strlen(prefix)) == 0; }

// A header line "Name: value" (the name without blanks).
bool is_header_line(const char* s) {
  const char* t = s;
  while (*t && *t != ':' && *t != ' ' && *t != '\t' && *t != '\n') t++;
  return t != s && *t == ':';
}

// Lines where a patch may start: the mail's headers are always before them.
bool starts_diff(const char* s) {
  return std::strncmp(s, "diff ", 5) == 0 || std::strncmp(s, "--- ", 4) == 0 || std::strncmp(s, "*** ", 4) == 0 ||
         std::strncmp(s, "Index:", 6) == 0 || std::strncmp(s, "@@ -", 4) == 0;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  return s.substr(i);
}

// "[PATCH v2 3/7] fix it" is shown as "fix it", as git am shows it.
std::string plain_subject(std::string s) {
  s = trimmed(s);
  while (!s.empty() && s[0] == '[') {
    std::size_t close = s.find(']');
    if (close == std::string::npos) break;
    s = trimmed(s.substr(close + 1));
  }
  return s;
}

// The lines of the patch input from where it stands.
struct line_reader {
  char* line = nullptr;
  std::size_t size = 0;
  std::int64_t length = 0;
  ~line_reader() { std::free(line); }
  bool next() {
    length = patch_getline(&line, &size);
    return length > 0;
  }
};

}  // namespace

bool is_mail_start(const char* line, const char* next) {
  return std::strncmp(line, "From ", 5) == 0 && next && is_header_line(next);
}

void scan_mail_headers() {
  mail.fresh = false;
  if (p_base == mail.scanned_to) return;  // the same patch is looked for again
  mail.scanned_to = p_base;
  const std::int64_t here = patch_tell();
  patch_seek(p_base);
  line_reader r;
  // Headers are read at the start of the input and after a mail's first line,
  // up to the blank line that ends them.
  bool in_headers = p_base == 0;
  bool header_read = false;
  bool from_line = false;       // a "From " line opened the headers being read
  bool from_line_seen = false;  // ... and header lines followed it
  bool in_subject = false;
  std::string subject;
  bool subject_seen = false;
  const char* encoding = nullptr;
  while (r.next()) {
    const char* s = r.line;
    if (std::strncmp(s, "From ", 5) == 0 && (!in_headers || !header_read)) {
      // A mail's first line only when header lines follow it.
      in_headers = true;
      header_read = false;
      from_line = true;
      continue;
    }
    if (!in_headers) {
      if (starts_diff(s)) break;
      continue;
    }
    if (in_subject && (s[0] == ' ' || s[0] == '\t')) {
      subject += " " + trimmed(s);  // a folded header line goes on
      continue;
    }
    in_subject = false;
    if (s[0] == '\n' || (s[0] == '\r' && s[1] == '\n')) {
      in_headers = false;
      continue;
    }
    if (!is_header_line(s)) {
      // No header block after all (a "From " line in a message body).
      in_headers = false;
      if (starts_diff(s)) break;
      continue;
    }
    header_read = true;
    if (from_line) from_line_seen = true;
    if (starts_with_nocase(s, "Subject:")) {
      subject = trimmed(s + 8);
      subject_seen = in_subject = true;
    } else if (starts_with_nocase(s, "Content-Transfer-Encoding:")) {
      std::string value = trimmed(s + 26);
      if (strcasecmp(value.c_str(), "quoted-printable") == 0)
        encoding = "quoted-printable";
      else if (strcasecmp(value.c_str(), "base64") == 0)
        encoding = "base64";
    }
  }
  patch_seek(here);
  if (subject_seen || from_line_seen) {
    mail.number++;
    mail.subject = plain_subject(subject);
    mail.fresh = true;
  }
  if (encoding && terminal_or_verbose())
    report("warning: the mail is %s encoded; its patch may not apply as it stands\n", encoding);
}

void reset_mail_state() { mail = mail_state{}; }

const char* mail_subject() { return mail.number > 0 ? mail.subject.c_str() : nullptr; }

int mail_number() { return mail.number; }

bool mail_just_started() { return mail.fresh; }

bool reverse_mail_series() {
  const std::int64_t start = p_base;
  patch_seek(start);
  // The input is read into memory once: a series is small next to its tree.
  std::string text;
  std::vector<std::size_t> mail_starts;
  {
    line_reader r;
    std::string previous;
    std::size_t previous_at = 0;
    bool have_previous = false;
    while (r.next()) {
      const std::size_t at = text.size();
      text.append(r.line, static_cast<std::size_t>(r.length));
      if (have_previous && is_mail_start(previous.c_str(), r.line)) mail_starts.push_back(previous_at);
      previous.assign(r.line, static_cast<std::size_t>(r.length));
      previous_at = at;
      have_previous = true;
    }
  }
  if (mail_starts.size() < 2) {
    patch_seek(start);
    return false;
  }
  // What comes before the first mail stays first; the mails follow last first.
  std::FILE* turned = std::tmpfile();
  if (!turned) fatal_errno("Can't create a temporary file for the reversed series");
  auto put = [&](std::size_t from, std::size_t to) {
    if (to > from && std::fwrite(text.data() + from, 1, to - from, turned) != to - from)
      fatal_errno("write error on the temporary file for the reversed series");
  };
  put(0, mail_starts.front());
  for (std::size_t i = mail_starts.size(); i-- > 0;)
    put(mail_starts[i], i + 1 < mail_starts.size() ? mail_starts[i + 1] : text.size());
  if (std::fflush(turned) != 0) fatal_errno("write error on the temporary file for the reversed series");
  // The copy has no name (tmpfile unlinked it): nothing is left behind.
  const int fd = fcntl(fileno(turned), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) fatal_errno("Can't create a temporary file for the reversed series");
  std::fclose(turned);
  replace_patch_input(fd, static_cast<std::int64_t>(text.size()));
  return true;
}
