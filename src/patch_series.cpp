// A mailed series as the driver sees it: the "Applying:" line before each
// mail's files under --verbose, and --stop-on-failure, which ends the run at
// the start of the mail after the first one that failed.
#include <string>

#include "file_services.hpp"
#include "patch.hpp"
#include "pch_mail.hpp"

namespace {
// Subject of the mail applied last.
std::string previous_subject;
}  // namespace

bool series_stops_here() {
  if (settings.stop_on_failure && failure_seen) {
    if (!silent())
      report("Stopping after the mail that failed: %s\n", previous_subject.c_str());
    return true;
  }
  previous_subject = mail_subject() ? mail_subject() : "";
  if (verbose())
    report("Applying: %s\n", previous_subject.c_str());
  return false;
}
