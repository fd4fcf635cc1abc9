The report for scripts, --report=json FILE: one JSON document for the run.
Every document here is parsed and checked against the table of fields in
report_schema.py, which then prints what it read, one line per patch, file
and hunk.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours
  $ check() { python3 "$TESTDIR/../report_schema.py" "$@"; }

The example of the manual: two files, the first placed at an offset, the
second differing from the file only in a trailing blank:

  $ printf 'one\ntwo\nthree\nfour\nfive\n' > notes.txt
  $ printf 'one\ntwo\nTHREE\nfour\nfive\n' > notes.new
  $ printf 'alpha\nbeta\ngamma\n' > main.c
  $ printf 'alpha\nBETA\ngamma\n' > main.new
  $ { diff -u notes.txt notes.new | sed '1s|.*|--- a/notes.txt|; 2s|.*|+++ b/notes.txt|'
  >   diff -u main.c main.new | sed '1s|.*|--- a/main.c|; 2s|.*|+++ b/main.c|'; } > fix.patch
  $ sed -i '1i intro' notes.txt && printf 'alpha\nbeta  \ngamma\n' > main.c
  $ patch -p1 --report=json report.json < fix.patch
  patching file notes.txt
  Hunk #1 succeeded at 2 (offset 1 line).
  patching file main.c
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file main.c.rej
  [1]
  $ check report.json
  patch unified None
  file notes.txt -> notes.txt patched backup=notes.txt.orig reject=None
    hunk 1 applied line=2 offset=1 fuzz=0
  file main.c -> main.c failed backup=main.c.orig reject=main.c.rej
    hunk 1 failed line=1 offset=0 fuzz=0 reason=white space@1
  status 1

The manual shows that document as it is written:

  $ sed -n '/^\$ cat report.json/,/^\.fi/p' "$TESTDIR/../../doc/patch.1" | sed '1d;$d; s/\\-/-/g' > manual.json
  $ diff manual.json report.json && echo same
  same

With "-" the document alone is on standard output and the usual lines go
to standard error; a failure's other reasons, and a dry run:

  $ seq 1 12 > base
  $ sed 's/^3$/three/; s/^10$/ten/' base > f.new
  $ diff -U2 base f.new | sed '1s|.*|--- f|; 2s|.*|+++ f|' > f.diff
  $ sed 's/^1$/0/; s/^9$/9\r/' base > f.drifted
  $ cp f.drifted f && patch -F0 --dry-run --report=json - f < f.diff 2>messages > out.json; echo "status $?"
  status 1
  $ cat messages
  patching file f
  Hunk #1 FAILED at 1.
  Hunk #2 FAILED at 8.
  2 out of 2 hunks FAILED -- saving rejects to file f.rej
  $ check out.json
  patch unified None
  file f -> f failed backup=None reject=None
    hunk 1 failed line=1 offset=0 fuzz=0 reason=best place@1 agree=4/5 patch='1' file='0'
    hunk 2 failed line=8 offset=0 fuzz=0 reason=line ends@8 file_has_cr_lf=true
  status 1
  $ python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["dry_run"])' out.json
  True

Fuzz, an already applied hunk under --skip-applied, a skipped patch (its
file is missing) and a created file:

  $ sed 's/^1$/0/' base > f.fuzzy && sed 's/^3$/three/' base > f.half
  $ cp f.fuzzy f && patch --report=json r.json f < f.diff
  patching file f
  Hunk #1 succeeded at 1 with fuzz 1.
  $ check r.json | grep hunk
    hunk 1 applied line=1 offset=0 fuzz=1
    hunk 2 applied line=8 offset=0 fuzz=0
  $ cp f.half f && patch --skip-applied --report=json r.json f < f.diff
  patching file f
  Hunk #1 already applied at 1.
  $ check r.json
  patch unified None
  file f -> f patched backup=None reject=None
    hunk 1 already applied line=1 offset=0 fuzz=0
    hunk 2 applied line=8 offset=0 fuzz=0
  status 0
  $ printf 'x\n' > x.new && diff -u /dev/null x.new | sed '1s|.*|--- /dev/null|; 2s|.*|+++ made.txt|' > create.diff
  $ sed 's|^--- f$|--- missing|; s|^+++ f$|+++ missing|' f.diff | cat create.diff - > mixed.diff
  $ patch -f --report=json r.json < mixed.diff
  patching file made.txt
  can't find file to patch at input line 7
  Perhaps you should have used the -p or --strip option?
  The text leading up to this was:
  --------------------------
  |--- missing
  |+++ missing
  --------------------------
  No file to patch.  Skipping patch.
  2 out of 2 hunks ignored
  [1]
  $ check r.json
  patch unified None
  file None -> made.txt created backup=None reject=None
    hunk 1 applied line=1 offset=0 fuzz=0
  file missing -> missing skipped backup=None reject=None
    hunk 1 ignored line=1 offset=0 fuzz=0
    hunk 2 ignored line=8 offset=0 fuzz=0
  status 1

A merge with a conflict; the hunk after it is placed in the numbering of
the merged file, markers included:

  $ sed 's/^3$/drei/' base > f && patch --merge --report=json r.json f < f.diff
  patching file f
  Hunk #1 NOT MERGED at 3-7.
  [1]
  $ check r.json | grep hunk
    hunk 1 conflict line=1 offset=0 fuzz=0
    hunk 2 applied line=12 offset=0 fuzz=0

A git patch: rename, copy, deletion, creation and a mode change, each its
own action:

  $ git init -q repo && cd repo && git config user.email t@example.com && git config user.name T
  $ seq 1 9 > keep && seq 10 19 > old && seq 20 29 > gone && seq 30 39 > tool && git add . && git commit -qm one
  $ git mv old renamed && cp keep copied && git rm -q gone && seq 40 49 > born && chmod +x tool
  $ git add -A && git diff --cached -M -C --find-copies-harder > ../git.diff && git reset -q --hard HEAD
  $ patch -p1 -s --report=json ../r.json < ../git.diff; check ../r.json
  patch git None
  file None -> born created backup=None reject=None
    hunk 1 applied line=1 offset=0 fuzz=0
  file keep -> copied copied backup=None reject=None
  file gone -> None deleted backup=None reject=None
    hunk 1 applied line=1 offset=0 fuzz=0
  file old -> renamed renamed backup=None reject=None
  file tool -> tool mode changed backup=None reject=None
  status 0
  $ ls
  born
  copied
  keep
  renamed
  tool
  $ cd ..

A fatal error still leaves the report, with status 2 and what was done
before it:

  $ printf '%s\n' '--- f' '+++ f' '@@ -1,2 +1,2 @@' ' 1' '-2' '+two' '--- g' '+++ g' '@@ -1,2 +1,3 @@' ' 1' 'x' > bad.diff
  $ seq 1 2 > f && seq 1 3 > g && patch --report=json r.json < bad.diff
  patching file f
  patching file g
  patch: **** malformed patch at line 11: x
  
  [2]
  $ check r.json
  patch unified None
  file f -> f patched backup=None reject=None
    hunk 1 applied line=1 offset=0 fuzz=0
  status 2

Bad uses: another format word, no file name, the report and -o - both on
standard output:

  $ patch --report=xml out
  patch: invalid argument `xml' for `--report'
  Valid arguments are:
    - `json'
  patch: Try `patch --help' for more information.
  [2]
  $ patch --report=json
  patch: **** option '--report=json' needs a file name ('-' for standard output)
  [2]
  $ patch -o - --report=json - f < f.diff
  patch: **** --report=json - and -o - cannot both use standard output
  [2]
  $ patch --report=json no/such/dir/r.json f < f.diff
  patch: **** Can't create the report no/such/dir/r.json : No such file or directory
  [2]

Under -3 the hunks of a file merged three ways after all are reported so:

  $ git init -q tw && cd tw && git config user.email t@example.com && git config user.name T
  $ seq 1 20 > f && git add f && git commit -qm base && sed -i 's/^10$/ten/' f && git diff > ../tw.patch
  $ git checkout -q f && sed -i 's/^8$/eight/; s/^12$/twelve/' f
  $ patch -3 -F0 -p1 --report=json ../r.json < ../tw.patch > /dev/null; check ../r.json | grep hunk; sed -n 10p f
    hunk 1 merged three ways line=7 offset=0 fuzz=0
  ten

A file named only by a "Binary files A and B differ" line has no data; it is
listed as skipped, so that the status 1 has its file in the report:

  $ cd .. && mkdir -p bin/a bin/b && printf '\0x' > bin/a/x && printf '\0y' > bin/b/x && printf 't\n' > bin/a/t && printf 'u\n' > bin/b/t
  $ (cd bin && diff -ru a b > ../bin.diff); cp -r bin/a bin/w && cd bin/w
  $ patch -p1 --report=json ../r.json < ../../bin.diff; echo "status $?"; check ../r.json
  patching file t
  The patch has no data for file x -- skipping it
  status 1
  patch unified None
  file t -> t patched backup=None reject=None
    hunk 1 applied line=1 offset=0 fuzz=0
  file x -> x skipped backup=None reject=None
  status 1
