Safety of every write, second part: the file keeps its name through a
backup and a failed move, failed status queries, owners and set-ID bits,
the modes a git header may give, and private temporary files.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours
  $ umask 022

The file stays under its own name
---------------------------------

A backup is a second link made beside the backup name: the file is never
moved away, so when the move of the result then fails (here each rename in
turn, and then a kill at each rename) the file is still there, old or new,
and the backup holds the old text.

  $ printf 'one\ntwo\n' > f; printf 'three\n' > g; cp f f.saved; cp g g.saved
  $ cat > fg.diff <<'X'
  > --- f
  > +++ f
  > @@ -1,2 +1,2 @@
  > -one
  > +ONE
  >  two
  > --- g
  > +++ g
  > @@ -1 +1 @@
  > -three
  > +THREE
  > X
  $ cat > check.sh <<'X'
  > # Every file old or new, every backup old; prints what is not.
  > for x in f g; do
  >   if cmp -s $x $x.saved; then :; elif grep -q '[A-Z]' $x 2>/dev/null; then :; else echo "$x lost"; fi
  >   if test -e $x.orig && ! cmp -s $x.orig $x.saved; then echo "$x.orig is not the old $x"; fi
  > done
  > X
#if strace
  $ for how in error=ENOSPC signal=KILL; do
  >   for n in 1 2 3 4 5; do
  >     cp f.saved f; cp g.saved g; rm -f f.orig g.orig
  >     sh -c 'strace -f -qq -o trace -e trace=rename,renameat,renameat2 \
  >       -e inject=rename,renameat,renameat2:$0:when=$1 patch -s -b -i fg.diff > out 2>&1' $how $n 2> /dev/null
  >     grep -q 'INJECTED\|killed by SIGKILL' trace || break
  >     sh check.sh
  >   done
  >   echo "$how: $((n - 1)) renames"
  > done
  error=ENOSPC: 4 renames
  signal=KILL: 4 renames

(A killed run leaves its temporary file, or the second link of a backup
being made; nothing can remove them then.)

  $ rm -f "$TMPDIR"/* .patch*
#endif
#if !strace
  $ patch -s -b -i fg.diff; sh check.sh; cat f.orig g.orig
  one
  two
  three
#endif

A backup name that is already a second name of the file keeps the old text
once the result replaces the file, and nothing is left beside it:

  $ cp f.saved f; rm -f f.orig g.orig; ln f f.orig; sed -n 1,6p fg.diff > f.diff
  $ patch -s -b -i f.diff; cat f f.orig; ls -A | grep patch
  ONE
  two
  one
  two
  [1]

The backup of a file removed (a git deletion) is made the same way: the
file goes only after its backup is in place.

  $ cp f.saved f; rm -f f.orig
  $ cat > rm.diff <<'X'
  > diff --git a/f b/f
  > deleted file mode 100644
  > --- a/f
  > +++ /dev/null
  > @@ -1,2 +0,0 @@
  > -one
  > -two
  > X
#if strace
  $ strace -f -qq -o trace -e trace=link,linkat,rename,unlink,unlinkat patch -b -i rm.diff
  patching file f
  $ sed 's/^[0-9]* *//; s/(.*//' trace | uniq
  linkat
  rename
  unlink
#endif
#if !strace
  $ patch -b -i rm.diff
  patching file f
#endif
  $ test ! -e f && cat f.orig
  one
  two

Failed status queries
---------------------

Only a file that is not there is absent: any other failure of a status
query of the file ends the run naming it, before anything changes. Here each
status query of f fails in turn, under -b, with -o f f, for a git deletion, a git
mode change, and for a git copy that reads f's original after f was changed (there f
may already be patched when the copy fails).

  $ cat > copy.diff <<'X'
  > diff --git a/f b/f
  > --- a/f
  > +++ b/f
  > @@ -1,2 +1,2 @@
  > -one
  > +ONE
  >  two
  > diff --git a/f b/c
  > similarity index 100%
  > copy from f
  > copy to c
  > X
  $ printf 'diff --git a/f b/f\nold mode 100644\nnew mode 100755\n' > mode.diff
#if strace
  $ for run in "-b -i fg.diff" "-o f f f.diff" "-i rm.diff" "-i mode.diff" "-i copy.diff"; do
  >   for n in $(seq 1 30); do
  >     rm -f f g f.orig g.orig c; cp f.saved f; cp g.saved g
  >     strace -f -qq -o trace -P f -e trace=%%stat -e inject=%%stat:error=EIO:when=$n patch -s $run > out 2>&1
  >     status=$?
  >     grep -q INJECTED trace || break
  >     grep -q "^patch: \*\*\*\* Can't [a-z]* file f : Input/output error$" out && test $status = 2 ||
  >       { echo "$run, query $n: status $status"; cat out; }
  >     cmp -s f f.saved || test "$(cat f)" = "$(printf 'ONE\ntwo')" || echo "$run, query $n: f is neither old nor new"
  >     test ! -e f.orig || cmp -s f.orig f.saved || echo "$run, query $n: f.orig is not the old f"
  >     test ! -e c || echo "$run, query $n: c made"
  >   done
  >   test $n -gt 2 && echo "$run: every failed query stopped the run"
  > done
  -b -i fg.diff: every failed query stopped the run
  -o f f f.diff: every failed query stopped the run
  -i rm.diff: every failed query stopped the run
  -i mode.diff: every failed query stopped the run
  -i copy.diff: every failed query stopped the run
#endif
  $ cp f.saved f; rm -f f.orig c; patch -s -i copy.diff; cat f c
  ONE
  two
  one
  two

Owners and set-ID bits
----------------------

The result keeps the owner and group of the file it replaces where that
can be done (root can): a set-user-ID program of another user stays that
user's, and so does a git copy or rename of it.

#if root
  $ printf 'one\ntwo\n' > s; chown nobody:root s; chmod 4755 s
  $ sed 's/\bf\b/s/g' fg.diff | sed -n 1,6p > s.diff
  $ patch -s -i s.diff && stat -c '%U:%G %a' s
  nobody:root 4755
  $ cat > move.diff <<'X'
  > diff --git a/s b/t
  > similarity index 100%
  > copy from s
  > copy to t
  > diff --git a/s b/u
  > similarity index 100%
  > rename from s
  > rename to u
  > X
  $ patch -s -i move.diff && stat -c '%U:%G %a %n' t u
  nobody:root 4755 t
  nobody:root 4755 u

The copy kept as the backup when every hunk fails is the owner's too:

  $ printf -- '--- u\n+++ u\n@@ -1,2 +1,2 @@\n-nothere\n+x\n two\n' > fail.diff
  $ patch -s u fail.diff; stat -c '%U:%G %a %n' u.orig
  1 out of 1 hunk FAILED -- saving rejects to file u.rej
  nobody:root 4755 u.orig

Where the owner cannot be kept (a user patching someone else's file in a
directory of his own), the result is that user's and loses the set-ID bits.

  $ mkdir -p mine/tmp; printf 'one\ntwo\n' > mine/s; chmod 6755 mine/s; chown nobody mine mine/tmp; chmod o+x .. .
  $ cd mine; TMPDIR=$PWD/tmp setpriv --reuid=nobody --regid=nogroup --clear-groups patch -s -i ../s.diff; cd ..
  $ stat -c '%U:%G %a' mine/s; head -n 1 mine/s; ls -A mine/tmp
  nobody:nogroup 755
  ONE
#endif

Modes from git headers
----------------------

A git header says only whether a file is regular, executable, a link or a
submodule: a new file is 0666 or 0777 less the umask, and a mode change
sets or clears the executable bits of the file's own; set-ID, sticky and
other bits in the header are not taken.

  $ rm -f f.orig; n=0; for mode in 104755 102755 101777 100007 100600; do n=$((n + 1))
  >   printf 'diff --git a/m%s b/m%s\nnew file mode %s\n--- /dev/null\n+++ b/m%s\n@@ -0,0 +1 @@\n+x\n' $n $n $mode $n
  > done > modes.diff; printf 'diff --git a/f b/f\nold mode 100644\nnew mode 104755\n' >> modes.diff
  $ cp f.saved f; chmod 640 f; patch -s -i modes.diff; stat -c '%a %n' m1 m2 m3 m4 m5 f
  755 m1
  755 m2
  755 m3
  644 m4
  644 m5
  750 f
  $ (umask 077; patch -s -R -i modes.diff); stat -c '%a %n' f; ls m[0-9]
  640 f
  ls: cannot access 'm[0-9]': No such file or directory
  [2]

The mode is part of the move: the result gets its bits before it is renamed
into place, and nothing changes them afterwards.

#if strace
  $ chmod 644 f; strace -f -qq -o trace -e trace=chmod,fchmod,fchmodat,rename patch -s -i modes.diff
  $ tail -n 2 trace | sed "s|$TMPDIR/po[A-Za-z0-9]*|TMP|; s/^[0-9]* *//"
  fchmodat(AT_FDCWD, "TMP", 0755) = 0
  rename("TMP", "f") = 0
#endif
#if !strace
  $ chmod 644 f; patch -s -i modes.diff
#endif
  $ stat -c '%a %n' f
  755 f

Private temporary files
-----------------------

Every temporary file is made readable by its owner only; a result gets the
file's mode just before the rename. The original of a git copy's source,
kept for the copy after the source was changed, is a private copy where a
second link would let others read it in the temporary directory.

  $ rm -f m? c; cp f.saved f; chmod 644 f
#if strace
  $ strace -f -qq -o trace -e trace=openat,link,linkat,fchmodat,rename patch -s -i copy.diff
  $ grep "$TMPDIR/" trace | grep -c 'O_CREAT|O_EXCL.*, 0600)'; grep "$TMPDIR/" trace | grep -c 'O_CREAT'
  3
  3
  $ grep -c 'link' trace
  0
  [1]
#endif
#if !strace
  $ patch -s -i copy.diff
#endif
  $ stat -c '%a %n' f c; cat c; ls -A "$TMPDIR"
  644 f
  644 c
  one
  two

Backup names that leave the tree
--------------------------------

The directories of a backup name get the rule the file's own have: one that
leaves the tree through a symbolic link is refused with a message (exit
status 1), nothing is written there, and the file is still patched. What
follows -B's prefix is made of the file's name and must stay where the
prefix leads; -Y's directory is beside the file.

  $ mkdir -p outside tree/old tree/sub; cd tree; ln -s ../../outside old/sub; ln -s "$(cd ../outside && pwd)" sub/.bak
  $ printf 'a\nb\n' > sub/f; cat > sub.diff <<'X'
  > --- sub/f
  > +++ sub/f
  > @@ -1,2 +1,2 @@
  > -a
  > +A
  >  b
  > X
  $ patch -p0 -b -B old/ -i sub.diff
  patching file sub/f
  Ignoring unsafe backup file name old/sub/f
  [1]
  $ patch -p0 -R -b -Y .bak/ -i sub.diff
  patching file sub/f
  Ignoring unsafe backup file name sub/.bak/f
  [1]
  $ ls -A ../outside; cat sub/f
  a
  b

The same when an earlier part of the same git patch made the link, and for
the mismatch backup a hunk at an offset makes:

  $ cat > made.diff <<'X'
  > diff --git a/old/x b/old/x
  > new file mode 120000
  > --- /dev/null
  > +++ b/old/x
  > @@ -0,0 +1 @@
  > +../../outside
  > \ No newline at end of file
  > diff --git a/x/f b/x/f
  > --- a/x/f
  > +++ b/x/f
  > @@ -3,2 +3,2 @@
  > -a
  > +A
  >  b
  > X
  $ mkdir x; printf 'a\nb\n' > x/f; patch -b -B old/ -i made.diff
  patching symbolic link old/x
  patching file x/f
  Hunk #1 succeeded at 1 (offset -2 lines).
  Ignoring unsafe backup file name old/x/f
  [1]
  $ printf 'a\nb\n' > x/f; rm old/x; patch -B old/ -i made.diff
  patching symbolic link old/x
  patching file x/f
  Hunk #1 succeeded at 1 (offset -2 lines).
  Ignoring unsafe backup file name old/x/f
  [1]
  $ ls -A ../outside; cat x/f; ls old
  A
  b
  old
  sub
  x

A link that stays inside the tree still takes the backup:

  $ mkdir kept; rm old/x; ln -s ../kept old/x; printf 'a\nb\n' > x/f; sed -n '8,$p' made.diff > in.diff
  $ patch -s -b -B old/ -i in.diff; cat kept/f
  a
  b

The prefix -B gives is the user's, but not a link the same patch made there:

  $ sed -e 's|old/x|pre|g' -e 's|\.\./\.\./outside|../outside|' made.diff > pre.diff; printf 'a\nb\n' > x/f
  $ patch -B pre/ -i pre.diff
  patching symbolic link pre
  patching file x/f
  Hunk #1 succeeded at 1 (offset -2 lines).
  Ignoring unsafe backup file name pre/x/f
  [1]
  $ readlink pre; ls -A ../outside
  ../outside
  $ cd ..

A backup that a later patch would change
----------------------------------------

With -b, a patch that changes f and then f.orig would replace the real
f.orig by f's backup: the scan of the patch's names finds that before
anything is written, and f's backup is refused.

  $ mkdir later; cd later; printf 'a\nb\n' > f; printf 'orig\n' > f.orig
  $ cat > later.diff <<'X'
  > --- f
  > +++ f
  > @@ -1,2 +1,2 @@
  > -a
  > +A
  >  b
  > --- f.orig
  > +++ f.orig
  > @@ -1 +1 @@
  > -orig
  > +ORIG
  > X
  $ patch -b -i later.diff
  patching file f
  Ignoring backup file name f.orig: a later patch changes that file
  patching file f.orig
  [1]
  $ head f f.orig f.orig.orig
  ==> f <==
  A
  b
  
  ==> f.orig <==
  ORIG
  
  ==> f.orig.orig <==
  orig

A patch made with `diff -u f.orig f` names f.orig only as the old side: it
changes f, and f.orig takes the backup as usual.

  $ printf 'a\nb\n' > f; rm f.orig*; cp f f.orig; echo c >> f; diff -u f.orig f > made.diff; cp f.orig f
  $ patch -b -i made.diff; cat f.orig
  patching file f
  a
  b
  $ cd ..

Two runs on one file
--------------------

Runs on the same file take turns: each holds an advisory lock on the file
from before reading it until its result is in place, and a run that waited
reads what the other one left. Here run A is held mid-file by a --verbose
report pipe nobody reads yet; run B, started then, waits for the lock; once
A's pipe is read, A finishes and B patches A's result: both changes land.

  $ seq 1 3000 > big; cp big big.saved
  $ sed 's/0$/zero/' big > a.new; sed 's/5$/five/' big > b.new
  $ diff -U0 big a.new > a.diff; diff -U0 big b.new > b.diff
  [1]
  $ cat > turns.py <<'X'
  > import fcntl, os, subprocess, sys, time
  > r, w = os.pipe()
  > fcntl.fcntl(w, 1031, 4096)  # F_SETPIPE_SZ: the hunk lines fill it
  > a = subprocess.Popen(["patch", "--verbose", "big", "a.diff"], stdout=w, stderr=subprocess.STDOUT)
  > os.close(w)
  > seen = b""
  > while b"Patching file big" not in seen:
  >     seen += os.read(r, 64)
  > b = subprocess.Popen(["patch", "--verbose", "big", "b.diff"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
  > for _ in range(1000):  # until B waits for the lock
  >     if any("->" in l and str(b.pid) in l.split() for l in open("/proc/locks")):
  >         break
  >     time.sleep(0.01)
  > else:
  >     print("B did not wait")
  > while os.read(r, 65536):
  >     pass
  > print("A: status", a.wait())
  > out = b.communicate()[0].decode()
  > print("\n".join(l for l in out.splitlines() if "Waiting" in l or "FAILED" in l))
  > print("B: status", b.wait())
  > X
  $ python3 turns.py
  A: status 0
  Waiting for another run to finish with file big...
  B: status 0
  $ grep -c 'zero$' big; grep -c 'five$' big; ls -A "$TMPDIR"
  300
  300

Without the pipe the runs simply follow each other:

  $ cp big.saved big; patch -s big a.diff && patch -s big b.diff && grep -c 'zero$\|five$' big
  600
