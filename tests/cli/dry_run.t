Dry runs of a series: --dry-run changes nothing, but each patch of the run
sees what the earlier ones would have done, so its report and exit status are
those of the real run.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

A git series (git format-patch --stdout) that creates new.c and then changes
it, changes the same line twice (a to A, then A to AA), removes old.c and
adds a file in a new directory:

  $ export GIT_AUTHOR_NAME=T GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=T GIT_COMMITTER_EMAIL=t@example.com
  $ git init -q repo && cd repo && printf 'a\nb\nc\n' > f && printf 'old\n' > old.c
  $ git add . && git commit -qm base && git tag base
  $ printf 'int x;\n' > new.c && git add new.c && git commit -qm 'add new.c'
  $ printf 'int x;\nint y;\n' > new.c && git commit -qam 'change new.c'
  $ sed -i 's/^a$/A/' f && git commit -qam 'a to A' && sed -i 's/^A$/AA/' f && git commit -qam 'A to AA'
  $ git rm -q old.c && git commit -qm 'remove old.c'
  $ mkdir sub && echo deep > sub/deep.c && git add sub && git commit -qm 'sub/deep.c'
  $ git format-patch --stdout base > ../series.patch && git tag done && git checkout -q base && cd ..
  $ grep -c '^From ' series.patch
  6

The dry run reports what the real run does, and leaves the tree and the
temporary directory as they were:

  $ cp -r repo before && cd repo
  $ patch -p1 --dry-run < ../series.patch; echo "status $?"
  patching file new.c
  patching file new.c
  patching file f
  patching file f
  patching file old.c
  patching file sub/deep.c
  status 0
  $ diff -r -x .git ../before . && ls "$TMPDIR" && echo unchanged
  unchanged
  $ patch -p1 < ../series.patch; echo "status $?"
  patching file new.c
  patching file new.c
  patching file f
  patching file f
  patching file old.c
  patching file sub/deep.c
  status 0
  $ git add -A && git diff --cached --quiet done && ls "$TMPDIR" && echo as committed
  as committed
  $ git reset -q --hard && git clean -qfd && cd ..

--verbose names the removal as a dry run does:

  $ (cd repo && patch -p1 --dry-run --verbose < ../series.patch | grep Removing)
  Removing file old.c and any empty ancestor directories

A patch that does not fit the would-be file fails in the dry run as in the
real run; a file removed earlier in the run is missing for a later patch:

  $ printf -- '--- a/f\n+++ b/f\n@@ -1 +1 @@\n-A\n+B\n' > stale.diff
  $ printf -- '--- a/old.c\n+++ b/old.c\n@@ -1 +1 @@\n-old\n+new\n' > again.diff
  $ cat series.patch stale.diff again.diff > more.patch
  $ cd repo && patch -p1 -s -f --dry-run < ../more.patch; echo "status $?"
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  The text leading up to this was:
  --------------------------
  |--- a/old.c
  |+++ b/old.c
  --------------------------
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  status 1
  $ diff -r -x .git ../before . && ls "$TMPDIR" && echo unchanged
  unchanged
  $ patch -p1 -s -f < ../more.patch; echo "status $?"
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  The text leading up to this was:
  --------------------------
  |--- a/old.c
  |+++ b/old.c
  --------------------------
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  status 1
  $ ls *.rej && git reset -q --hard && git clean -qfd && cd ..
  f.rej

The same file under two spellings is one file (here created, then changed):

  $ printf -- '--- /dev/null\n+++ ./sub//n.c\n@@ -0,0 +1 @@\n+one\n' > spell.diff
  $ printf -- '--- sub/n.c\n+++ sub/n.c\n@@ -1 +1,2 @@\n one\n+two\n' >> spell.diff
  $ patch -p0 --dry-run < spell.diff; echo "status $?"; test -e sub || ls "$TMPDIR"
  patching file ./sub//n.c
  patching file sub/n.c
  status 0

A fatal error in the middle of a dry run leaves no temporary file behind:

  $ printf -- '--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n-a\n?b\n' > broken.diff
  $ cat series.patch broken.diff > broken.patch
  $ cd repo && patch -p1 -s --dry-run < ../broken.patch; echo "status $?"
  patch: \*\*\*\* malformed patch at line [0-9]+: \?b (re)
  
  status 2
  $ diff -r -x .git ../before . && ls "$TMPDIR" && echo unchanged
  unchanged

A signal while a question waits (under a terminal where no answer is typed)
also removes the would-be files kept so far. The last patch here fits only
the would-be f, as reversed. (The later build reads answers from /dev/con,
which this system lacks: there the question takes its default at once.)

  $ cd ..; printf -- '--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n-a\n+AA\n b\n c\n' > back.diff
  $ cat series.patch back.diff > ask.patch && cd repo
#if earlier
  $ ptyrun '' sh -c 'echo $$ > ../pid; exec patch -p1 --dry-run' < ../ask.patch > ../asked &
  > for i in $(seq 600); do grep -qs Assume ../asked && break; sleep 0.1; done; ls "$TMPDIR" | sed 's/[A-Za-z0-9]\{6\}$/XXXXXX/'
  pdXXXXXX
  pdXXXXXX
  pdXXXXXX
  poXXXXXX
  $ kill -TERM $(cat ../pid); wait $!; echo "status $?"; ls "$TMPDIR"; cat ../asked
  status 143
  patching file new.c
  patching file new.c
  patching file f
  patching file f
  patching file old.c
  patching file sub/deep.c
  patching file f
  Reversed (or previously applied) patch detected!  Assume -R? [n]  (no-eol)
#endif
  $ diff -r -x .git ../before . && echo unchanged
  unchanged
