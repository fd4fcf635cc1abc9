// Mail headers before a patch: subjects as git am shows them, what starts a
// mail and what does not, the encoding warning, and a series turned round.
#include <gtest/gtest.h>

#include <string>

#include "pch_mail.hpp"
#include "pch_test_input.hpp"

namespace {

struct mail_case {
  const char* text;
  bool starts;            // a mail starts here
  const char* subject;    // its subject, or null
};

TEST(MailHeaders, SubjectsAndMailStarts) {
  const mail_case cases[] = {
      // git format-patch: a commit id, folded subject, "[PATCH n/m]" dropped.
      {"From 0123456789abcdef0123456789abcdef01234567 Mon Sep 17 00:00:00 2001\n"
       "From: A <a@example.com>\nSubject: [PATCH 2/3] Shout three, with a subject\n long enough to fold\n\n"
       "body\n---\ndiff --git a/f b/f\n",
       true, "Shout three, with a subject long enough to fold"},
      // An mbox mail, several bracket groups, CR LF line ends.
      {"From someone@example.com Sat Jan  1 00:00:00 2000\r\nSubject: [PATCH v2] [RFC] fix it\r\n\r\n--- f\r\n",
       true, "fix it"},
      // Headers at the very start of the input, no "From " line.
      {"Subject: plain\nDate: today\n\n--- f\n+++ f\n", true, "plain"},
      // A mail without a subject still starts a mail.
      {"From x@example.com Sat Jan  1 00:00:00 2000\nFrom: x\n\n--- f\n", true, ""},
      // No mail: a bare patch, and prose that is no header block.
      {"--- f\n+++ f\n@@ -1 +1 @@\n", false, nullptr},
      {"From the docs, a fix:\n\n--- f\n+++ f\n", false, nullptr},
  };
  for (const mail_case& c : cases) {
    reset_mail_state();
    open_patch_text(c.text);
    p_base = 0;
    scan_mail_headers();
    EXPECT_EQ(mail_just_started(), c.starts) << c.text;
    if (c.subject)
      EXPECT_STREQ(mail_subject(), c.subject) << c.text;
    else
      EXPECT_EQ(mail_subject(), nullptr) << c.text;
    // The reader stands where it stood.
    EXPECT_EQ(patch_tell(), 0) << c.text;
  }
}

TEST(MailHeaders, EncodedBodiesAreToldOnlyWithVerbose) {
  const std::string text = "From: A\nSubject: s\nContent-Transfer-Encoding: BASE64\n\n--- f\n";
  for (int level : {VERBOSITY_NORMAL, VERBOSITY_VERBOSE, VERBOSITY_SILENT}) {
    settings.verbosity_level = level;
    reset_mail_state();
    open_patch_text(text);
    p_base = 0;
    testing::internal::CaptureStdout();
    scan_mail_headers();
    const std::string out = testing::internal::GetCapturedStdout();
    // Standard output is no terminal here: only --verbose shows the warning.
    EXPECT_EQ(out, level == VERBOSITY_VERBOSE
                       ? "warning: the mail is base64 encoded; its patch may not apply as it stands\n"
                       : "");
  }
  settings.verbosity_level = VERBOSITY_NORMAL;
}

std::string rest_of_input() {
  std::string all;
  char* line = nullptr;
  std::size_t size = 0;
  while (patch_getline(&line, &size) > 0) all += line;
  std::free(line);
  return all;
}

TEST(MailHeaders, SeriesTurnedRoundLastMailFirst) {
  const std::string one = "From a@x Sat Jan  1 00:00:00 2000\nSubject: one\n\n--- f\n";
  const std::string two = "From b@x Sat Jan  1 00:00:00 2000\nSubject: two\n\nFrom the docs:\n--- g\n";
  const std::string three = "From c@x Sat Jan  1 00:00:00 2000\nSubject: three\n\n--- h\n";
  open_patch_text("preamble\n" + one + two + three);
  p_base = 0;
  ASSERT_TRUE(reverse_mail_series());
  EXPECT_EQ(p_base, 0);
  EXPECT_EQ(patch_file_size, static_cast<std::int64_t>(9 + one.size() + two.size() + three.size()));
  EXPECT_EQ(rest_of_input(), "preamble\n" + three + two + one);

  // One mail is no series: the input stays as it is, where it was.
  open_patch_text(one);
  p_base = 0;
  EXPECT_FALSE(reverse_mail_series());
  EXPECT_EQ(rest_of_input(), one);
}

}  // namespace
