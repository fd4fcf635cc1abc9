// Tests of name quoting: every style on a table of names, the buffer
// contract of quote_into_buffer, the slot table and errno preservation.
#include "quote_name.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sizes the buffer from a first call with a null buffer and size 0, which writes nothing and still
// returns the full length; the second call must return that same length. Text goes through
// c_str(), so a NUL inside it would end the name early.
std::string quoted(quoting_style style, const std::string& text) {
  std::size_t n = quote_into_buffer(nullptr, 0, text.c_str(), style, false);
  // The filler byte is not NUL, so the check of out[n] proves that the terminator was really
  // written.
  std::string out(n + 1, '\x7f');
  EXPECT_EQ(quote_into_buffer(out.data(), out.size(), text.c_str(), style, false), n);
  EXPECT_EQ(out[n], '\0');
  out.resize(n);
  return out;
}

// One row of the style table: result is what text becomes in that style, without the terminating
// NUL.
struct quote_case {
  quoting_style style;
  const char* text;
  const char* result;
};

// The rows with bytes such as \xe9 expect the single-byte "C" locale, where such a byte is
// unprintable and the escaping styles write it in octal: 0xe9 becomes \351. A literal such as
// "a\x01" "b" is split because the b would otherwise be read as another hex digit.
const quote_case cases[] = {
    // The documented examples.
    {SHELL_QUOTING_STYLE, "docs/read-me.txt", "docs/read-me.txt"},
    {SHELL_QUOTING_STYLE, "my file", "'my file'"},
    {SHELL_QUOTING_STYLE, "it's", "'it'\\''s'"},
    {SHELL_QUOTING_STYLE, "", "''"},
    {SHELL_ALWAYS_QUOTING_STYLE, "foo", "'foo'"},
    {C_QUOTING_STYLE, "a\"b", "\"a\\\"b\""},
    {C_QUOTING_STYLE, "a\tb", "\"a\\tb\""},
    {C_MAYBE_QUOTING_STYLE, "my file", "my file"},
    {ESCAPE_QUOTING_STYLE, "a\nb", "a\\nb"},
    {LOCALE_QUOTING_STYLE, "it's", "`it\\'s'"},
    {CLOCALE_QUOTING_STYLE, "foo", "\"foo\""},
    {LITERAL_QUOTING_STYLE, "my file\t'\"\\\x01\xe9", "my file\t'\"\\\x01\xe9"},

    // shell: what forces the quotes, and what does not.
    {SHELL_QUOTING_STYLE, "a\"b", "'a\"b'"},
    {SHELL_QUOTING_STYLE, "*.c", "'*.c'"},
    {SHELL_QUOTING_STYLE, "a?", "'a?'"},
    {SHELL_QUOTING_STYLE, "a\tb", "'a\tb'"},
    {SHELL_QUOTING_STYLE, "a\nb", "'a\nb'"},
    {SHELL_QUOTING_STYLE, "a\\b", "'a\\b'"},
    {SHELL_QUOTING_STYLE, "$HOME;x|y", "'$HOME;x|y'"},
    {SHELL_QUOTING_STYLE, "#x", "'#x'"},
    {SHELL_QUOTING_STYLE, "x#", "x#"},
    {SHELL_QUOTING_STYLE, "~x", "'~x'"},
    {SHELL_QUOTING_STYLE, "x~", "x~"},
    {SHELL_QUOTING_STYLE, "{", "'{'"},
    {SHELL_QUOTING_STYLE, "}", "'}'"},
    {SHELL_QUOTING_STYLE, "a{b}", "a{b}"},
    {SHELL_QUOTING_STYLE, "{}", "{}"},
    {SHELL_QUOTING_STYLE, "a\x01" "b", "a\x01" "b"},
    {SHELL_QUOTING_STYLE, "caf\xe9", "caf\xe9"},
    {SHELL_QUOTING_STYLE, "bell\a", "bell\a"},
    {SHELL_QUOTING_STYLE, "user@host:%+,-._]", "user@host:%+,-._]"},
    // shell-always
    {SHELL_ALWAYS_QUOTING_STYLE, "", "''"},
    {SHELL_ALWAYS_QUOTING_STYLE, "it's", "'it'\\''s'"},
    {SHELL_ALWAYS_QUOTING_STYLE, "a\\b\tc", "'a\\b\tc'"},
    // c
    {C_QUOTING_STYLE, "", "\"\""},
    {C_QUOTING_STYLE, "plain", "\"plain\""},
    {C_QUOTING_STYLE, "a\\b", "\"a\\\\b\""},
    {C_QUOTING_STYLE, "it's", "\"it's\""},
    {C_QUOTING_STYLE, "\a\b\f\v\r\n", "\"\\a\\b\\f\\v\\r\\n\""},
    {C_QUOTING_STYLE, "\x01", "\"\\001\""},
    {C_QUOTING_STYLE, "\xe9", "\"\\351\""},
    {C_QUOTING_STYLE, "\x7f\xff", "\"\\177\\377\""},
    {C_QUOTING_STYLE, "#~{ ", "\"#~{ \""},
    // c-maybe: quotes and escapes only when needed.
    {C_MAYBE_QUOTING_STYLE, "it's", "it's"},
    {C_MAYBE_QUOTING_STYLE, "a\\b", "a\\b"},
    {C_MAYBE_QUOTING_STYLE, "a\"b", "\"a\\\"b\""},
    {C_MAYBE_QUOTING_STYLE, "a\x01", "\"a\\001\""},
    {C_MAYBE_QUOTING_STYLE, "a\\b\tc", "\"a\\\\b\\tc\""},
    {C_MAYBE_QUOTING_STYLE, "", ""},
    // escape
    {ESCAPE_QUOTING_STYLE, "my file", "my file"},
    {ESCAPE_QUOTING_STYLE, "a\\b", "a\\\\b"},
    {ESCAPE_QUOTING_STYLE, "a\"b'c", "a\"b'c"},
    {ESCAPE_QUOTING_STYLE, "\x02\xe9", "\\002\\351"},
    // locale
    {LOCALE_QUOTING_STYLE, "foo", "`foo'"},
    {LOCALE_QUOTING_STYLE, "", "`'"},
    {LOCALE_QUOTING_STYLE, "a\"b", "`a\"b'"},
    {LOCALE_QUOTING_STYLE, "a\tb\\", "`a\\tb\\\\'"},
    {LOCALE_QUOTING_STYLE, "\xe9", "`\\351'"},
    // clocale
    {CLOCALE_QUOTING_STYLE, "a\"b", "\"a\\\"b\""},
    {CLOCALE_QUOTING_STYLE, "it's", "\"it's\""},
    {CLOCALE_QUOTING_STYLE, "x\ny", "\"x\\ny\""},
};

}  // namespace

TEST(QuoteName, StyleTable) {
  for (const auto& c : cases) {
    // The style doubles as an index into the word list, which works because the enumerators run
    // from 0 in the order of the words.
    EXPECT_EQ(quoted(c.style, c.text), c.result)
        << "style " << quoting_style_words[c.style] << ", text \"" << c.text << "\"";
  }
}

TEST(QuoteName, WordList) {
  const char* expected[] = {"literal", "shell", "shell-always", "c", "c-maybe", "escape", "locale", "clocale"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(quoting_style_words[i], expected[i]);
    EXPECT_EQ(quoting_style_values[i], static_cast<quoting_style>(i));
  }
  // Index 8 is the end marker of the words. The array of values has no such entry, so it must not
  // be read there.
  EXPECT_EQ(quoting_style_words[8], nullptr);
}

TEST(QuoteName, ShortBufferGetsFullLengthAndNoOverrun) {
  char buf[8];
  // The '#' filler makes a byte written past the given size visible.
  std::memset(buf, '#', sizeof buf);
  // 'my file' needs 9 bytes; only 4 may be written.
  EXPECT_EQ(quote_into_buffer(buf, 4, "my file", SHELL_QUOTING_STYLE, false), 9u);
  // The string is built with an explicit length because a result cut short has no NUL. Positions 0
  // to 3 receive the quote, m, y and the space; the other five bytes are counted but not stored.
  EXPECT_EQ(std::string(buf, 8), "'my ####");
  // Exactly the length: no room for the NUL, none written.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(quote_into_buffer(buf, 3, "abc", LITERAL_QUOTING_STYLE, false), 3u);
  EXPECT_EQ(std::string(buf, 4), "abc#");
}

// With elide set, the quotes are left out until a character needs them; then the text is quoted
// again from its start with elide cleared. "foo" stays bare, while the space in "a b" brings the
// quotes back.
TEST(QuoteName, ElideFromCaller) {
  char buf[32];
  quote_into_buffer(buf, sizeof buf, "foo", SHELL_ALWAYS_QUOTING_STYLE, true);
  EXPECT_STREQ(buf, "foo");
  quote_into_buffer(buf, sizeof buf, "a b", SHELL_ALWAYS_QUOTING_STYLE, true);
  EXPECT_STREQ(buf, "'a b'");
  // The apostrophe is the closing quote of this style, so it forces the quotes and is itself
  // escaped.
  quote_into_buffer(buf, sizeof buf, "it's", LOCALE_QUOTING_STYLE, true);
  EXPECT_STREQ(buf, "`it\\'s'");
}

// The default style is state shared by the whole process, so the test puts the literal style back
// at its end.
TEST(QuoteName, DefaultStyle) {
  select_default_style(SHELL_QUOTING_STYLE);
  EXPECT_STREQ(quote_name("my file"), "'my file'");
  EXPECT_STREQ(quote_name_slot(1, "a b"), "'a b'");
  select_default_style(C_QUOTING_STYLE);
  EXPECT_STREQ(quote_name("x"), "\"x\"");
  // An explicit style ignores the default.
  EXPECT_STREQ(quote_with_style(0, LOCALE_QUOTING_STYLE, "foo"), "`foo'");
  select_default_style(LITERAL_QUOTING_STYLE);
}

TEST(QuoteName, StartsLiteral) {
  // In the "threadsafe" style the child runs the test program anew, so styles selected by earlier
  // tests in this process do not reach it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, before the driver picks a style.
  EXPECT_EXIT(std::exit(std::strcmp(quote_name("my file"), "my file") == 0 ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(QuoteName, SlotsKeepSeparateResults) {
  select_default_style(SHELL_QUOTING_STYLE);
  const char* first = quote_name_slot(0, "one file");
  const char* second = quote_name_slot(1, "two");
  EXPECT_STREQ(first, "'one file'");
  EXPECT_STREQ(second, "two");
  const char* third = quote_name_slot(0, "three");
  // EXPECT_EQ on char pointers compares addresses, not texts. The new result fits the old buffer,
  // so first now reads "three" as well.
  EXPECT_EQ(third, first);  // slot 0 reused
  EXPECT_STREQ(first, "three");
  EXPECT_STREQ(second, "two");
  // A far slot grows the table; the others keep their texts.
  const char* far = quote_name_slot(40, "far away");
  // Growing to 41 entries moves the table but not the text buffers it points to, so pointers
  // handed out earlier stay valid.
  EXPECT_STREQ(far, "'far away'");
  EXPECT_STREQ(quote_name_slot(1, "two"), "two");
  EXPECT_STREQ(third, "three");
  EXPECT_EQ(quote_name_slot(0, "again"), first);
  select_default_style(LITERAL_QUOTING_STYLE);
}

// Runs in a fresh process because slot 0 must still be on its 256-byte static buffer. 255
// characters and the NUL just fit; 300 make it allocate 301 bytes, and later short names stay in
// that larger buffer. The outcome travels back as the exit code.
TEST(QuoteName, LongResultGrowsSlotZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string exact(255, 'x');  // fits the static buffer with its NUL
        std::string longer(300, 'y');
        const char* a = quote_name(exact.c_str());
        const char* b = quote_name("short");
        const char* c = quote_name(longer.c_str());
        bool ok = a == b && std::string(c) == longer && c != a;
        const char* d = quote_name("short again");
        ok = ok && d == c && std::strcmp(d, "short again") == 0;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(QuoteName, PreservesErrno) {
  select_default_style(C_QUOTING_STYLE);
  errno = ENOENT;
  quote_name("a name");
  EXPECT_EQ(errno, ENOENT);
  errno = EACCES;
  // The quoted text is 1002 bytes long and needs 1003 with its NUL. The temporary string may die
  // after the call, since the result lives in the slot.
  quote_name_slot(7, std::string(1000, 'z').c_str());  // allocates
  EXPECT_EQ(errno, EACCES);
  errno = EEXIST;
  quote_with_style(2, LOCALE_QUOTING_STYLE, "\xff");
  EXPECT_EQ(errno, EEXIST);
  char buf[4];
  errno = ENOSPC;
  quote_into_buffer(buf, sizeof buf, "abcdef", SHELL_QUOTING_STYLE, false);
  EXPECT_EQ(errno, ENOSPC);
  select_default_style(LITERAL_QUOTING_STYLE);
}

TEST(QuoteNameDeathTest, ProgrammingErrorsAbort) {
  // A negative slot aborts before the table is touched; style 8, one past the last enumerator,
  // aborts in the switch over styles. Both run in a child process.
  EXPECT_DEATH(quote_name_slot(-1, "x"), "");
  EXPECT_DEATH(quote_with_style(0, static_cast<quoting_style>(8), "x"), "");
}

// The locale belongs to the whole process, so "C" is restored at the end for tests that expect
// single bytes. The quoting looks at the current locale on each call, so the change takes effect
// at once.
TEST(QuoteName, MultibyteLocale) {
  if (!std::setlocale(LC_ALL, "C.UTF-8") && !std::setlocale(LC_ALL, "en_US.UTF-8"))
    GTEST_SKIP() << "no UTF-8 locale";
  EXPECT_EQ(quoted(C_QUOTING_STYLE, "caf\xc3\xa9"), "\"caf\xc3\xa9\"");  // printable é
  EXPECT_EQ(quoted(SHELL_QUOTING_STYLE, "caf\xc3\xa9"), "caf\xc3\xa9");
  // The invalid byte is escaped alone and reading resumes at the b.
  EXPECT_EQ(quoted(C_QUOTING_STYLE, "a\xff" "b"), "\"a\\377b\"");          // invalid byte
  // The two bytes left of an unfinished character form one unprintable unit, written as an octal
  // escape per byte: 0xe2 is \342 and 0x82 is \202.
  EXPECT_EQ(quoted(C_QUOTING_STYLE, "a\xe2\x82"), "\"a\\342\\202\"");      // incomplete at the end
  EXPECT_EQ(quoted(C_MAYBE_QUOTING_STYLE, "\xc2\x85"), "\"\\302\\205\"");  // unprintable U+0085
  EXPECT_EQ(quoted(C_MAYBE_QUOTING_STYLE, "\xc3\xa9"), "\xc3\xa9");
  std::setlocale(LC_ALL, "C");
}
