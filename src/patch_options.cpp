// The environment and the command line, turned into `settings` at start-up;
// and the texts of invocation: usage, help, version and the messages for bad
// option values. Nothing is opened here except that -d changes directory at once.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <unistd.h>

#include "alloc_errors_numbers.hpp"
#include "backup_names.hpp"
#include "file_services.hpp"
#include "input_file.hpp"
#include "match_argument.hpp"
#include "patch.hpp"
#include "profile.hpp"
#include "quote_name.hpp"

// Two passes fill this object: read_environment lays down defaults and what the environment asks
// for, then parse_command_line overwrites them, so an option beats its variable. patch_main must
// call them in that order, before it opens any file. Lone numbers go through parse_number_option
// and fixed words through word_index or match_argument, and a bad option value ends the run during
// parsing. The word for the backup scheme is held with the name of its source and turned into a
// scheme as the last step, once no option can change it.
settings_record settings;

namespace {

// A colon marks a letter that takes an argument. b has none, which is why parse_command_line looks
// for the obsolete suffix form itself. A letter added here also needs a case in that switch, or it
// falls to the default and ends the run.
const char short_options[] = "3bB:cd:D:eEfF:g:i:lmnNo:p:r:RstTuvV:x:Y:z:Z";

// Long options without a short form get codes above the byte range.
enum {
  OPT_DRY_RUN = 256,
  OPT_VERBOSE,
  OPT_BINARY,
  OPT_HELP,
  OPT_BACKUP_IF_MISMATCH,
  OPT_NO_BACKUP_IF_MISMATCH,
  OPT_POSIX,
  OPT_QUOTING_STYLE,
  OPT_REJECT_FORMAT,
  OPT_MERGE,
  OPT_SKIP_APPLIED,
  OPT_ATOMIC,
  OPT_STOP_ON_FAILURE,
  OPT_REPORT,
};

// The null third field makes getopt_long return the fourth, so a long name with a letter shares
// that letter's case. The row of nulls ends the table. getopt_long accepts unambiguous
// abbreviations, so a new name can make a shortened one that worked before ambiguous. An optional
// argument counts only when attached: `--merge diff3` leaves diff3 as an operand.
const struct option long_options[] = {
    {"backup", no_argument, nullptr, 'b'},
    {"prefix", required_argument, nullptr, 'B'},
    {"context", no_argument, nullptr, 'c'},
    {"directory", required_argument, nullptr, 'd'},
    {"ifdef", required_argument, nullptr, 'D'},
    {"ed", no_argument, nullptr, 'e'},
    {"remove-empty-files", no_argument, nullptr, 'E'},
    {"force", no_argument, nullptr, 'f'},
    {"fuzz", required_argument, nullptr, 'F'},
    {"get", required_argument, nullptr, 'g'},
    {"input", required_argument, nullptr, 'i'},
    {"ignore-whitespace", no_argument, nullptr, 'l'},
    {"merge", optional_argument, nullptr, OPT_MERGE},
    {"3way", no_argument, nullptr, '3'},
    {"normal", no_argument, nullptr, 'n'},
    {"forward", no_argument, nullptr, 'N'},
    {"output", required_argument, nullptr, 'o'},
    {"strip", required_argument, nullptr, 'p'},
    {"reject-file", required_argument, nullptr, 'r'},
    {"reverse", no_argument, nullptr, 'R'},
    {"quiet", no_argument, nullptr, 's'},
    {"silent", no_argument, nullptr, 's'},
    {"batch", no_argument, nullptr, 't'},
    {"set-time", no_argument, nullptr, 'T'},
    {"unified", no_argument, nullptr, 'u'},
    {"version", no_argument, nullptr, 'v'},
    {"version-control", required_argument, nullptr, 'V'},
    {"debug", required_argument, nullptr, 'x'},
    {"basename-prefix", required_argument, nullptr, 'Y'},
    {"suffix", required_argument, nullptr, 'z'},
    {"set-utc", no_argument, nullptr, 'Z'},
    {"dry-run", no_argument, nullptr, OPT_DRY_RUN},
    {"verbose", no_argument, nullptr, OPT_VERBOSE},
    {"binary", no_argument, nullptr, OPT_BINARY},
    {"help", no_argument, nullptr, OPT_HELP},
    {"backup-if-mismatch", no_argument, nullptr, OPT_BACKUP_IF_MISMATCH},
    {"no-backup-if-mismatch", no_argument, nullptr, OPT_NO_BACKUP_IF_MISMATCH},
    {"posix", no_argument, nullptr, OPT_POSIX},
    {"quoting-style", required_argument, nullptr, OPT_QUOTING_STYLE},
    {"reject-format", required_argument, nullptr, OPT_REJECT_FORMAT},
    {"skip-applied", no_argument, nullptr, OPT_SKIP_APPLIED},
    {"atomic", no_argument, nullptr, OPT_ATOMIC},
    {"stop-on-failure", no_argument, nullptr, OPT_STOP_ON_FAILURE},
    {"report", required_argument, nullptr, OPT_REPORT},
    {nullptr, 0, nullptr, 0},
};

// print_usage prints one line per entry, in this order. Nothing ties the text to the option tables
// or the switch, so a changed option has to be changed here by hand.
const char* const help_lines[] = {
    "Input options:",
    "",
    "  -p NUM  --strip=NUM  Strip NUM leading components from file names.",
    "    NUM 'auto' finds the level for each patch set from the files that exist.",
    "  -F LINES  --fuzz LINES  Set the fuzz factor to LINES for inexact matching.",
    "  -l  --ignore-whitespace  Ignore white space changes between patch and input.",
    "",
    "  -c  --context  Interpret the patch as a context difference.",
    "  -e  --ed  Interpret the patch as an ed script.",
    "  -n  --normal  Interpret the patch as a normal difference.",
    "  -u  --unified  Interpret the patch as a unified difference.",
    "",
    "  -N  --forward  Ignore patches that appear to be reversed or already applied.",
    "  -R  --reverse  Assume patches were created with old and new files swapped.",
    "  --skip-applied  Skip hunks that are already applied instead of rejecting them.",
    "",
    "  -i PATCHFILE  --input=PATCHFILE  Read patch from PATCHFILE instead of stdin.",
    "",
    "Output options:",
    "",
    "  -o FILE  --output=FILE  Output patched files to FILE.",
    "  -r FILE  --reject-file=FILE  Output rejects to FILE.",
    "",
    "  -D NAME  --ifdef=NAME  Make merged if-then-else output using NAME.",
    "  -m  --merge[=merge|diff3]  Merge using conflict markers instead of creating reject files.",
    "  -3  --3way  Merge a file whose git patch does not apply with the blob it was made from.",
    "  -E  --remove-empty-files  Remove output files that are empty after patching.",
    "  --atomic  Change no file unless every file of the run applies cleanly.",
    "  --stop-on-failure  Stop after the first mail of a series that fails.",
    "  --report=json FILE  Write a JSON report of the run to FILE ('-' for standard output).",
    "",
    "  -Z  --set-utc  Set times of patched files, assuming diff uses UTC (GMT).",
    "  -T  --set-time  Likewise, assuming local time.",
    "",
    "  --quoting-style=WORD   output file names using quoting style WORD.",
    "    Valid WORDs are: literal, shell, shell-always, c, escape.",
    "    Default is taken from QUOTING_STYLE env variable, or 'shell' if unset.",
    "",
    "Backup and version control options:",
    "",
    "  -b  --backup  Back up the original contents of each file.",
    "  --backup-if-mismatch  Back up if the patch does not match exactly.",
    "  --no-backup-if-mismatch  Back up mismatches only if otherwise requested.",
    "",
    "  -V STYLE  --version-control=STYLE  Use STYLE version control.",
    "\tSTYLE is either 'simple', 'numbered', or 'existing'.",
    "  -B PREFIX  --prefix=PREFIX  Prepend PREFIX to backup file names.",
    "  -Y PREFIX  --basename-prefix=PREFIX  Prepend PREFIX to backup file basenames.",
    "  -z SUFFIX  --suffix=SUFFIX  Append SUFFIX to backup file names.",
    "",
    "  -g NUM  --get=NUM  Get files from RCS etc. if positive; ask if negative.",
    "",
    "Miscellaneous options:",
    "",
    "  -t  --batch  Ask no questions; skip bad-Prereq patches; assume reversed.",
    "  -f  --force  Like -t, but ignore bad-Prereq patches, and assume unreversed.",
    "  -s  --quiet  --silent  Work silently unless an error occurs.",
    "  --verbose  Output extra information about the work being done.",
    "  --dry-run  Do not actually change any files; just print what would happen.",
    "  --posix  Conform to the POSIX standard.",
    "",
    "  -d DIR  --directory=DIR  Change the working directory to DIR first.",
    "  --reject-format=FORMAT  Create 'context' or 'unified' rejects.",
    later_profile ? "  --binary  Read and write data in binary mode [always set on OS/2]."
                  : "  --binary  Read and write data in binary mode.",
    "",
    "  -v  --version  Output version info.",
    "  --help  Output this help.",
    "",
    "Report bugs through the issue tracker of the project that distributes this patch.",
};

// value must not be null, as its first character is read at once; getopt_long guarantees that for
// options with a required argument.
const char* require_not_empty(const char* value, const char* message) {
  if (!*value)
    fatal_error("%s", message);
  return copy_string_or_die(value);
}

// The place of word in the fixed list of --merge, --reject-format or
// --report; a word outside it gets the usual complaint, then the words there are.
int word_index(const char* option, const char* word, const char* const* words) {
  // The list ends at its null entry. The comparison is exact, without abbreviations or case
  // folding, so `--merge=diff` is refused although diff3 exists.
  for (int i = 0; words[i]; i++)
    if (std::strcmp(word, words[i]) == 0)
      return i;
  report_bad_argument(option, word, -1);
  list_valid_arguments(words, nullptr, 0);
  // No return follows because print_usage exits; callers can rely on getting a valid index.
  print_usage(stderr, 2);
}

// The order matters: the index is stored as merge_style, 0 for merge and 1 for diff3, and 0 is
// also what a merge option without a word gets.
const char* const merge_words[] = {"merge", "diff3", nullptr};
// The caller tests for index 0 and takes any other as unified, so a third word would need a change
// there too.
const char* const reject_format_words[] = {"context", "unified", nullptr};
const char* const report_words[] = {"json", nullptr};

void set_suffix(const char* value) { settings.backup_suffix = require_not_empty(value, "backup suffix is empty"); }

// A word that is not recognised ends the run here, whereas read_environment passes over a bad
// QUOTING_STYLE and keeps the shell style.
void select_quoting_style_word(const char* word) {
  std::ptrdiff_t i = match_argument(word, quoting_style_words, quoting_style_values, sizeof(quoting_style));
  if (i < 0) {
    report_bad_argument("quoting style", word, i);
    print_usage(stderr, 2);
  }
  select_default_style(quoting_style_values[i]);
}

}  // namespace

// Reads an optional sign followed by decimal digits up to the end of the text; spaces, suffixes
// such as `3x` and other bases are refused. what opens the error message, so it names the option
// or variable at fault.
std::int32_t parse_number_option(const char* text, bool allow_negative, const char* what) {
  const char* p = text;
  int sign = 1;
  if (*p == '+' || *p == '-') {
    sign = *p == '-' ? -1 : 1;
    p++;
  }
  std::int64_t value = 0;
  // Catches both an empty text and a sign standing alone, which the loop below would let through
  // as 0.
  if (!*p)
    fatal_error("%s %s is not a number", what, quote_name(text));
  for (; *p; p++) {
    if (*p < '0' || *p > '9')
      fatal_error("%s %s is not a number", what, quote_name(text));
    // The sign is applied to each digit, so the value grows downwards for negatives: `-12` gives
    // -1, then -10 - 2 = -12. This lets INT32_MIN itself be read, whose positive counterpart does
    // not fit in 32 bits.
    value = value * 10 + sign * (*p - '0');
    // Checking after each digit keeps the 64-bit sum from overflowing however long the text is.
    // `2147483648` fails at its last digit, while `2147483647` passes.
    if (value > INT32_MAX || value < INT32_MIN)
      fatal_error("%s %s is too large", what, quote_name(text));
  }
  // The test looks at the value, not the sign, so `-0` is accepted as 0 even where negatives are
  // not allowed.
  if (value < 0 && !allow_negative)
    fatal_error("%s %s is negative", what, quote_name(text));
  return static_cast<std::int32_t>(value);
}

// Does not return: status 0 prints the full help, any other status just a hint, and both exit.
// word_index and the cases without a break in parse_command_line depend on this.
void print_usage(std::FILE* stream, int status) {
  const char* name = settings.program_name;
  if (status != 0) {
    std::fprintf(stream, "%s: Try `%s --help' for more information.\n", name, name);
  } else {
    std::fprintf(stream, "Usage: %s [OPTION]... [ORIGFILE [PATCHFILE]]\n\n", name);
    for (const char* line : help_lines)
      std::fprintf(stream, "%s\n", line);
  }
  // patch_main gives stderr a full buffer, so the hint may still be waiting there at this point.
  std::fflush(stream);
  std::exit(status);
}

void print_version() {
  std::printf("%s %s\n%s\n\n%s\n\n%s\n", "patch", PATCH_VERSION,
              "Copyright (C) 2026 the developers of this patch program.",
              "This program is free software: you may redistribute and change it under the\n"
              "terms of its licence. It comes with NO WARRANTY, to the extent permitted by law.",
              "Written by the developers of this patch program.");
  std::fflush(stdout);
}

void read_environment() {
  // Chosen first so that a missing or unknown QUOTING_STYLE leaves a valid style in force.
  select_default_style(SHELL_QUOTING_STYLE);
  if (const char* value = std::getenv("QUOTING_STYLE")) {
    std::ptrdiff_t i = match_argument(value, quoting_style_words, quoting_style_values, sizeof(quoting_style));
    if (i >= 0)
      select_default_style(quoting_style_values[i]);
  }
  // Being set is enough, even to an empty value. Unlike the --posix option, which leaves the
  // backup choice alone, the variable also turns off backups on mismatch; --backup-if-mismatch can
  // turn them on again.
  if (std::getenv("POSIXLY_CORRECT")) {
    settings.posix = true;
    settings.backup_if_mismatch = false;
  } else {
    settings.posix = false;
    settings.backup_if_mismatch = true;
  }
  // A malformed number here stops the run, even if -g would have replaced it later.
  if (const char* value = std::getenv("PATCH_GET"))
    settings.get = parse_number_option(value, true, "PATCH_GET value");
  const char* suffix = std::getenv("SIMPLE_BACKUP_SUFFIX");
  // An empty variable counts as unset, so the default suffix is used. A suffix given by option is
  // kept apart, in settings.backup_suffix.
  simple_suffix = suffix && *suffix ? suffix : ".orig";
  // The program's own variable wins over the general one. The word is not checked here, since -V
  // may still replace it.
  if (const char* value = std::getenv("PATCH_VERSION_CONTROL")) {
    settings.version_control = value;
    settings.version_control_source = "$PATCH_VERSION_CONTROL";
  } else if (const char* value = std::getenv("VERSION_CONTROL")) {
    settings.version_control = value;
    settings.version_control_source = "$VERSION_CONTROL";
  }
  make_temp_names();
}

// Options take effect in the order given, so of two that set the same field the last wins: `-s
// --verbose` ends up verbose. Operands are read after all options.
void parse_command_line(int argc, char** argv) {
  if (argc > 1) {
    int c;
    while ((c = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
      switch (c) {
        case 'b':
          settings.backup = true;
          // The obsolete form "-b SUFFIX ORIGFILE PATCHFILE".
          if (std::strcmp(argv[optind - 1], "-b") == 0 && argc - optind == 3) {
            // The suffix form is assumed only if exactly three arguments follow a separate `-b`
            // and none looks like an option; a lone `-` passes as an operand. For `patch -b .old
            // a.c fix.diff`, argc is 5 and optind 2, which leaves three, and .old becomes the
            // suffix.
            bool operands_only = true;
            for (int i = optind; i < argc; i++)
              if (argv[i][0] == '-' && argv[i][1] != '\0')
                operands_only = false;
            if (operands_only) {
              // Moving optind past the suffix keeps it from being taken as the input file; the two
              // names left are then read as ordinary operands.
              const char* suffix = argv[optind++];
              if (!silent())
                report("warning: the `-b %s' option is obsolete; use `-b -z %s' instead\n", suffix, suffix);
              set_suffix(suffix);
            }
          }
          break;
        case 'B': settings.backup_prefix = require_not_empty(optarg, "backup prefix is empty"); break;
        // The last of -c, -e, -n and -u wins. patch_main copies the kind into patch_kind before
        // the first patch, and reset_for_next_patch puts DIFF_NONE there for those after it.
        case 'c': settings.initial_patch_kind = DIFF_CONTEXT; break;
        case 'd':
          // Takes effect at once, so a second relative -d starts from the first: `-d a -d b` ends
          // in a/b. File names given with other options are merely stored here, so relative ones
          // are resolved in the final directory even if they come before -d.
          if (chdir(optarg) != 0)
            fatal_errno("Can't change to directory %s", quote_name(optarg));
          break;
        case 'D': settings.ifdef = copy_string_or_die(optarg); break;
        case 'e': settings.initial_patch_kind = DIFF_ED; break;
        case 'E': settings.remove_empty_files = true; break;
        case 'f': settings.force = true; break;
        case 'F': settings.fuzz = parse_number_option(optarg, false, "fuzz factor"); break;
        case 'g': settings.get = parse_number_option(optarg, true, "get option value"); break;
        case 'i': settings.patch_input_name = copy_string_or_die(optarg); break;
        case 'l': settings.ignore_whitespace = true; break;
        case 'n': settings.initial_patch_kind = DIFF_NORMAL; break;
        case 'N': settings.forward = true; break;
        case 'o': settings.output_file_name = copy_string_or_die(optarg); break;
        case 'p':
          // "auto": one level for each patch set, from the files that exist.
          settings.strip_auto = std::strcmp(optarg, "auto") == 0;
          // Each -p decides anew: `-p auto -p 1` turns auto off and strips 1.
          if (!settings.strip_auto)
            settings.strip = parse_number_option(optarg, false, "strip count");
          break;
        case 'r': settings.reject_file_name = copy_string_or_die(optarg); break;
        case 'R':
          settings.reverse_option = true;
          // The first patch runs without a reset before it, so the working flag has to be set
          // along with the option. may_try_reversal also compares the two, and a difference would
          // rule out the reversal trial.
          reverse = true;
          break;
        case 's': settings.verbosity_level = VERBOSITY_SILENT; break;
        case 't': settings.batch = true; break;
        case 'T': settings.set_time = true; break;
        case 'u': settings.initial_patch_kind = DIFF_UNIFIED; break;
        case 'v':
          print_version();
          std::exit(0);
        case 'V':
          // The pointer into argv is kept without a copy, as argv lasts for the whole run. The
          // source is replaced with it, so the pair given to backup_scheme_from_word stays
          // matched.
          settings.version_control = optarg;
          settings.version_control_source = "--version-control or -V option";
          break;
        case 'x': settings.debug = parse_number_option(optarg, true, "debugging option"); break;
        case 'Y': settings.basename_prefix = require_not_empty(optarg, "backup basename prefix is empty"); break;
        case 'z': set_suffix(optarg); break;
        case 'Z': settings.set_utc = true; break;
        case OPT_DRY_RUN: settings.dry_run = true; break;
        case OPT_VERBOSE: settings.verbosity_level = VERBOSITY_VERBOSE; break;
        case OPT_BINARY:
          settings.binary = true;
          settings.binary_open_flag = 0;  // no separate binary mode on this system
          break;
        case OPT_HELP: print_usage(stdout, 0);
        case OPT_BACKUP_IF_MISMATCH: settings.backup_if_mismatch = true; break;
        case OPT_NO_BACKUP_IF_MISMATCH: settings.backup_if_mismatch = false; break;
        case OPT_POSIX: settings.posix = true; break;
        case OPT_QUOTING_STYLE: select_quoting_style_word(optarg); break;
        case OPT_REJECT_FORMAT:
          settings.reject_format =
              word_index("--reject-format", optarg, reject_format_words) == 0 ? DIFF_NEW_CONTEXT : DIFF_UNIFIED;
          break;
        case OPT_SKIP_APPLIED: settings.skip_applied = true; break;
        case OPT_ATOMIC: settings.atomic = true; break;
        case OPT_STOP_ON_FAILURE: settings.stop_on_failure = true; break;
        case OPT_REPORT:
          // "--report=json FILE": the word, then the file as the next argument.
          word_index("--report", optarg, report_words);
          // The file is taken straight from argv, not through getopt_long, so whatever comes next
          // is used as its name, even if it starts with a dash. That is how `-` gets through.
          if (optind >= argc)
            fatal_error("option '--report=json' needs a file name ('-' for standard output)");
          settings.report_json = copy_string_or_die(argv[optind++]);
          break;
        case 'm':  // the short form --help lists; it takes no word
        case OPT_MERGE:
          settings.merge = true;
          // optarg is null for -m and for a bare --merge, which select style 0. A later -m
          // therefore undoes an earlier `--merge=diff3`.
          settings.merge_style = optarg ? word_index("--merge", optarg, merge_words) : 0;
          break;
        case '3': settings.three_way = true; break;
        // getopt_long comes here with `?` after printing its own message about an unknown option
        // or a missing argument, so only the hint is added.
        default: print_usage(stderr, 2);
      }
    }
    if (optind < argc) {
      input_name = copy_string_or_die(argv[optind++]);
      // Tells reset_for_next_patch to keep the name, so every patch in the input goes to this
      // file.
      input_name_given = true;
      input_vc_state = -1;
    }
    // Assigned after the option loop, so a second operand overrides -i.
    if (optind < argc)
      settings.patch_input_name = copy_string_or_die(argv[optind++]);
    if (optind < argc) {
      std::fprintf(stderr, "%s: %s: extra operand\n", settings.program_name, quote_name(argv[optind]));
      print_usage(stderr, 2);
    }
  }
  // Stands outside the argc test so that a run without arguments gets its scheme too. With both
  // kinds of backup off, the word is not looked at.
  if (settings.backup_if_mismatch || settings.backup)
    settings.backup_kind = backup_scheme_from_word(settings.version_control_source, settings.version_control);
}
