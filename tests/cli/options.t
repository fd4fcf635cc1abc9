Command-line options and environment.

The full help, exactly:

  $ patch --help
  Usage: patch [OPTION]... [ORIGFILE [PATCHFILE]]
  
  Input options:
  
    -p NUM  --strip=NUM  Strip NUM leading components from file names.
      NUM 'auto' finds the level for each patch set from the files that exist.
    -F LINES  --fuzz LINES  Set the fuzz factor to LINES for inexact matching.
    -l  --ignore-whitespace  Ignore white space changes between patch and input.
  
    -c  --context  Interpret the patch as a context difference.
    -e  --ed  Interpret the patch as an ed script.
    -n  --normal  Interpret the patch as a normal difference.
    -u  --unified  Interpret the patch as a unified difference.
  
    -N  --forward  Ignore patches that appear to be reversed or already applied.
    -R  --reverse  Assume patches were created with old and new files swapped.
    --skip-applied  Skip hunks that are already applied instead of rejecting them.
  
    -i PATCHFILE  --input=PATCHFILE  Read patch from PATCHFILE instead of stdin.
  
  Output options:
  
    -o FILE  --output=FILE  Output patched files to FILE.
    -r FILE  --reject-file=FILE  Output rejects to FILE.
  
    -D NAME  --ifdef=NAME  Make merged if-then-else output using NAME.
    -m  --merge[=merge|diff3]  Merge using conflict markers instead of creating reject files.
    -3  --3way  Merge a file whose git patch does not apply with the blob it was made from.
    -E  --remove-empty-files  Remove output files that are empty after patching.
    --atomic  Change no file unless every file of the run applies cleanly.
    --stop-on-failure  Stop after the first mail of a series that fails.
    --report=json FILE  Write a JSON report of the run to FILE ('-' for standard output).
  
    -Z  --set-utc  Set times of patched files, assuming diff uses UTC (GMT).
    -T  --set-time  Likewise, assuming local time.
  
    --quoting-style=WORD   output file names using quoting style WORD.
      Valid WORDs are: literal, shell, shell-always, c, escape.
      Default is taken from QUOTING_STYLE env variable, or 'shell' if unset.
  
  Backup and version control options:
  
    -b  --backup  Back up the original contents of each file.
    --backup-if-mismatch  Back up if the patch does not match exactly.
    --no-backup-if-mismatch  Back up mismatches only if otherwise requested.
  
    -V STYLE  --version-control=STYLE  Use STYLE version control.
  	STYLE is either 'simple', 'numbered', or 'existing'.
    -B PREFIX  --prefix=PREFIX  Prepend PREFIX to backup file names.
    -Y PREFIX  --basename-prefix=PREFIX  Prepend PREFIX to backup file basenames.
    -z SUFFIX  --suffix=SUFFIX  Append SUFFIX to backup file names.
  
    -g NUM  --get=NUM  Get files from RCS etc. if positive; ask if negative.
  
  Miscellaneous options:
  
    -t  --batch  Ask no questions; skip bad-Prereq patches; assume reversed.
    -f  --force  Like -t, but ignore bad-Prereq patches, and assume unreversed.
    -s  --quiet  --silent  Work silently unless an error occurs.
    --verbose  Output extra information about the work being done.
    --dry-run  Do not actually change any files; just print what would happen.
    --posix  Conform to the POSIX standard.
  
    -d DIR  --directory=DIR  Change the working directory to DIR first.
    --reject-format=FORMAT  Create 'context' or 'unified' rejects.
#if earlier
    --binary  Read and write data in binary mode.
#endif
#if later
    --binary  Read and write data in binary mode [always set on OS/2].
#endif
  
    -v  --version  Output version info.
    --help  Output this help.
  
  Report bugs through the issue tracker of the project that distributes this patch.

The version text names the program and its release:

  $ patch --version | head -1
  patch 1.0.0
  $ patch -v | wc -l
  7

Bad numbers end the run with status 2, quoting the value:

  $ patch -p -1
  patch: **** strip count -1 is negative
  [2]
  $ patch -p 2x
  patch: **** strip count 2x is not a number
  [2]
  $ patch -p ''
  patch: **** strip count '' is not a number
  [2]
  $ patch -p +
  patch: **** strip count + is not a number
  [2]
  $ patch -F 2147483648
  patch: **** fuzz factor 2147483648 is too large
  [2]
  $ patch -g -2147483649
  patch: **** get option value -2147483649 is too large
  [2]
  $ PATCH_GET=x patch
  patch: **** PATCH_GET value x is not a number
  [2]
  $ patch -x -5 --dry-run < /dev/null
  $ patch -p -0 < /dev/null

Empty backup names are refused:

  $ patch -B ''
  patch: **** backup prefix is empty
  [2]
  $ patch -Y ''
  patch: **** backup basename prefix is empty
  [2]
  $ patch -z ''
  patch: **** backup suffix is empty
  [2]

-m is --merge (a style word goes only with the long form): a hunk that
does not fit leaves conflict markers in the file, not a reject file:

  $ printf 'a\nb\nc\n' > m.txt && printf 'a\nB\nc\n' > m.new
  $ diff -u --label m.txt --label m.txt m.txt m.new > m.diff
  [1]
  $ printf 'a\nX\nc\n' > m.txt && patch -m m.txt < m.diff; echo "status $?"; cat m.txt; ls m.*
  patching file m.txt
  Hunk #1 NOT MERGED at 2-6.
  status 1
  a
  <<<<<<<
  X
  =======
  B
  >>>>>>>
  c
  m.diff
  m.new
  m.txt
  m.txt.orig

Words of --merge, --reject-format and --quoting-style:

  $ patch --merge=foo
  patch: invalid argument `foo' for `--merge'
  Valid arguments are:
    - `merge'
    - `diff3'
  patch: Try `patch --help' for more information.
  [2]
  $ patch --reject-format=Unified
  patch: invalid argument `Unified' for `--reject-format'
  Valid arguments are:
    - `context'
    - `unified'
  patch: Try `patch --help' for more information.
  [2]
  $ patch --quoting-style=foo
  patch: invalid argument `foo' for `quoting style'
  patch: Try `patch --help' for more information.
  [2]
  $ patch --quoting-style=s
  patch: ambiguous argument `s' for `quoting style'
  patch: Try `patch --help' for more information.
  [2]
  $ patch --no-such-option
  patch: unrecognized option '--no-such-option'
  patch: Try `patch --help' for more information.
  [2]
  $ patch -i
  patch: option requires an argument -- 'i'
  patch: Try `patch --help' for more information.
  [2]

Three operands are one too many:

  $ patch a b c
  patch: c: extra operand
  patch: Try `patch --help' for more information.
  [2]
  $ patch a b 'c d'
  patch: 'c d': extra operand
  patch: Try `patch --help' for more information.
  [2]

-d changes directory at once, before later options are looked at:

  $ patch -d nowhere -p x
  patch: **** Can't change to directory nowhere : No such file or directory
  [2]
  $ mkdir sub && patch -d sub -p x
  patch: **** strip count x is not a number
  [2]

The quoting style of names in messages comes from QUOTING_STYLE or
--quoting-style; an unusable QUOTING_STYLE is ignored:

  $ patch -d 'no where'
  patch: **** Can't change to directory 'no where' : No such file or directory
  [2]
  $ QUOTING_STYLE=c patch -d 'no where'
  patch: **** Can't change to directory "no where" : No such file or directory
  [2]
  $ QUOTING_STYLE=bogus patch -d 'no where'
  patch: **** Can't change to directory 'no where' : No such file or directory
  [2]
  $ patch --quoting-style=escape -d "$(printf 'tab\there')"
  patch: **** Can't change to directory tab\there : No such file or directory
  [2]
  $ QUOTING_STYLE=literal patch --quoting-style=shell-always -d nowhere
  patch: **** Can't change to directory 'nowhere' : No such file or directory
  [2]

A bad version-control word matters only when backups may be made:

  $ VERSION_CONTROL=bogus patch --dry-run < /dev/null
  patch: invalid argument `bogus' for `$VERSION_CONTROL'
  Valid arguments are:
    - `none', `off'
    - `simple', `never'
    - `existing', `nil'
    - `numbered', `t'
  [2]
  $ VERSION_CONTROL=bogus patch --no-backup-if-mismatch < /dev/null
  $ POSIXLY_CORRECT=1 VERSION_CONTROL=bogus patch < /dev/null
  $ POSIXLY_CORRECT=1 VERSION_CONTROL=bogus patch -b < /dev/null
  patch: invalid argument `bogus' for `$VERSION_CONTROL'
  Valid arguments are:
    - `none', `off'
    - `simple', `never'
    - `existing', `nil'
    - `numbered', `t'
  [2]
  $ PATCH_VERSION_CONTROL=nope VERSION_CONTROL=bogus patch -V bad < /dev/null
  patch: invalid argument `bad' for `--version-control or -V option'
  Valid arguments are:
    - `none', `off'
    - `simple', `never'
    - `existing', `nil'
    - `numbered', `t'
  [2]

The obsolete "-b SUFFIX" form takes the suffix when exactly three words
that are not options follow:

  $ printf 'one\n' > f && printf '1c1\n< one\n---\n> two\n' > f.diff
  $ patch -b .old f f.diff
  warning: the `-b .old' option is obsolete; use `-b -z .old' instead
  patching file f
  $ cat f f.old
  two
  one
  $ printf 'one\n' > g && patch -s -b .bak g f.diff && ls g*
  g
  g.bak
  $ printf 'one\n' > h && patch -b h f.diff
  patching file h
  $ ls h*
  h
  h.orig
