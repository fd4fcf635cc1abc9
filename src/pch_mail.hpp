// Mail headers of a mailed patch series (pch_mail.cpp).
#pragma once

// Reads the text before the next patch for the headers of a mail starting
// there; warns (on a terminal or with --verbose) when its body is
// quoted-printable or base64. Call before find_next_patch.
void scan_mail_headers();
// Forgets the mails seen, for a new patch input.
void reset_mail_state();
// The subject of the mail the current patch came in, null outside mails.
const char* mail_subject();
// Mails seen so far (0 when the input is no mail).
int mail_number();
// The last scan found the start of a mail.
bool mail_just_started();
// When the rest of the patch input is a series of two or more mails, makes
// the patch input a copy of it with the mails in reverse order and returns
// true; otherwise leaves it as it is.
bool reverse_mail_series();
// The first line of a mail: "From " (git format-patch puts a commit id after
// it, an mbox an address) with a header line next.
bool is_mail_start(const char* line, const char* next);
