The main loop: patches found one after the other, reversed patches,
output to a file or to standard output, removal of emptied files, times and
permissions, and the exit status.

  $ seq 1 12 > f
  $ seq 1 12 | sed -e 's/^2$/two/' -e 's/^11$/eleven/' > f.new
  $ diff -u f f.new > two.diff
  [1]

A reversed patch: hunk 1 does not fit forwards but fits swapped. -t assumes
-R and applies the whole patch reversed; -N skips it and counts its hunks as
ignored; -f tries no reversal at all.

  $ cp f.new work && patch -t work two.diff; echo "status $?"
  patching file work
  Reversed (or previously applied) patch detected!  Assuming -R.
  status 0
  $ cmp work f && rm -f work.orig
  $ cp f.new work && patch -N work two.diff; echo "status $?"
  patching file work
  Reversed (or previously applied) patch detected!  Skipping patch.
  2 out of 2 hunks ignored -- saving rejects to file work.rej
  status 1
  $ cmp work f.new && rm work.rej
  $ cp f.new work && patch -N --verbose work two.diff | grep ignored
  Hunk #1 ignored at 1.
  Hunk #2 ignored at 8.
  2 out of 2 hunks ignored -- saving rejects to file work.rej
  $ rm work.rej; cp f.new work && patch -f work two.diff; echo "status $?"
  patching file work
  Hunk #1 FAILED at 1.
  Hunk #2 FAILED at 8.
  2 out of 2 hunks FAILED -- saving rejects to file work.rej
  status 1

Every hunk failed: the file is left alone but a backup copy is still made.

  $ cmp work f.new && ls work*
  work
  work.orig
  work.rej
  $ rm work*

A mistyped ORIGFILE that does not exist: every hunk fails, but there was no
original to back up, so only the reject file is left (with -b as well):

  $ patch nofile two.diff; echo "status $?"; ls nofile*
  patching file nofile
  Hunk #1 FAILED at 1.
  Hunk #2 FAILED at 8.
  2 out of 2 hunks FAILED -- saving rejects to file nofile.rej
  status 1
  nofile.rej
  $ rm nofile.rej && patch -s -b nofile two.diff; echo "status $?"; ls nofile*
  2 out of 2 hunks FAILED -- saving rejects to file nofile.rej
  status 1
  nofile.rej
  $ rm nofile.rej

Without a console every question takes its default; with one (here a
pseudo-terminal), the answer decides. The question is asked for hunk 1 only.

  $ cp f.new work && patch work two.diff; echo "status $?"
  patching file work
  Reversed (or previously applied) patch detected!  Assume -R? [n] 
  Apply anyway? [n] 
  Skipping patch.
  2 out of 2 hunks ignored -- saving rejects to file work.rej
  status 1
#if earlier
  $ rm work*; cp f.new work && ptyrun 'y\n' patch work two.diff; echo "status $?"
  patching file work
  Reversed (or previously applied) patch detected!  Assume -R? [n] status 0
  $ cmp work f && rm work*
  $ cp f.new work && ptyrun 'n\ny\n' patch work two.diff; echo "status $?"
  patching file work
  Reversed (or previously applied) patch detected!  Assume -R? [n] Apply anyway? [n] Hunk #1 FAILED at 1.
  Hunk #1 is already in the file at line 1: the patch looks applied for this hunk.
  Hunk #2 FAILED at 8.
  Hunk #2 is already in the file at line 8: the patch looks applied for this hunk.
  2 out of 2 hunks FAILED -- saving rejects to file work.rej
  status 1
  $ rm work*; cp f.new work && ptyrun '\x04\x04' patch work two.diff; echo "status $?"
  patching file work
  Reversed (or previously applied) patch detected!  Assume -R? [n] EOF
  Apply anyway? [n] EOF
  Skipping patch.
  2 out of 2 hunks ignored -- saving rejects to file work.rej
  status 1
#endif
#if later
The later build reads answers from /dev/con, which this system lacks: even
with a terminal every question takes its default.

  $ rm work*; cp f.new work && ptyrun 'y\n' patch work two.diff; echo "status $?"
  patching file work
  Reversed (or previously applied) patch detected!  Assume -R? [n] 
  Apply anyway? [n] 
  Skipping patch.
  2 out of 2 hunks ignored -- saving rejects to file work.rej
  status 1
#endif
  $ rm work*

With -R the question is put the other way round:

  $ cp f work && patch -R -t work two.diff
  patching file work
  Unreversed patch detected!  Ignoring -R.
  $ cmp work f.new && rm work*

Hunk 1 fits but hunk 2 is reversed: no question, hunk 2 simply fails.

  $ sed 's/^11$/eleven/' f > work && patch -s work two.diff; echo "status $?"
  1 out of 2 hunks FAILED -- saving rejects to file work.rej
  status 1
  $ rm work*

-o FILE gathers the results of every file of the patch, one after the other;
a result ending without a newline is ended before the next one starts.
-o - writes them to standard output and every message to standard error.

  $ printf 'x\ny' > h && printf 'x\nY' > h.new
  $ diff -u h h.new | sed 's/^+++ h.new/+++ h/' > h.diff
  $ cat h.diff two.diff > both.diff
  $ patch -o out < both.diff && cat out
  patching file h
  patching file f
  x
  Y
  1
  two
  3
  4
  5
  6
  7
  8
  9
  10
  eleven
  12
  $ cmp -s h h.new && cmp -s f f.new || echo untouched
  untouched
  $ patch -s -o - < h.diff 2>/dev/null
  x
  Y (no-eol)
  $ patch -o - < h.diff >/dev/null
  patching file h

Rejects under -o - are named after the file patched, as without -o; the
file itself is left alone:

  $ sed 's/^11$/ELEVEN/' f > g && cp g g.before
  $ patch -o - g two.diff > g.out; echo "status $?"; ls -- g* -.rej
  patching file g
  Hunk #2 FAILED at 8.
  1 out of 2 hunks FAILED -- saving rejects to file g.rej
  status 1
  ls: cannot access '-.rej': No such file or directory
  g
  g.before
  g.out
  g.rej
  [2]
  $ cmp g g.before && sed 's/^2$/two/' g | cmp - g.out && sed -n 3p g.rej && rm g*
  @@ -8,5 +8,5 @@

-o may name the very file being patched (also for an ed script): the file
is read before the -o file is emptied. A dry run leaves the -o file alone.

  $ cp f self && patch -o self self two.diff && cmp self f.new && echo patched
  patching file self
  patched
  $ printf '2c\ntwo\n.\n' > two.ed && cp f self && patch -o self self two.ed && sed -n 2p self
  two
  $ printf -- '--- missing\n+++ missing\n@@ -1 +1 @@\n-x\n+y\n' > skipped.diff
  $ sed -e '1s/.*/--- self/' -e '2s/.*/+++ self/' two.diff | cat skipped.diff - > then-self.diff
  $ cp f self && patch -o self < then-self.diff 2>&1 | grep patching; cmp self f.new && echo patched
  patching file self
  patched
  $ echo keep > kept && patch --dry-run -o kept f two.diff && cat kept
  patching file f
  keep

An empty patch input with ORIGFILE and -o copies ORIGFILE; without -o the run
just ends.

  $ patch -o copy f < /dev/null; echo "status $?"; cmp copy f
  patching file f
  status 0
  $ patch f < /dev/null; echo "status $?"
  status 0

A patch that deletes a file removes it (and directories left empty); in
POSIX mode the empty file stays. -E removes any file that ends up empty.

  $ mkdir -p d/e && printf 'bye\n' > d/e/gone
  $ diff -u d/e/gone /dev/null | sed 's,^--- d/e/gone.*,--- d/e/gone,' > del.diff
  $ patch --dry-run --verbose -p0 < del.diff | grep Removing
  Removing file d/e/gone and any empty ancestor directories
  $ ls d/e
  gone
  $ patch --verbose -p0 < del.diff | grep Remov
  Removing file d/e/gone
  Removed empty directory d/e
  Removed empty directory d
  $ ls d
  ls: cannot access 'd': No such file or directory
  [2]
  $ printf 'bye\n' > gone && patch --posix gone < del.diff && ls -s gone
  patching file gone
  0 gone
  $ printf 'bye\n' > gone && printf '1d0\n< bye\n' > empty.diff && patch gone empty.diff && ls -s gone
  patching file gone
  0 gone
  $ printf 'bye\n' > gone && patch -E gone empty.diff && ls gone
  patching file gone
  ls: cannot access 'gone': No such file or directory
  [2]

A patch that says the file ends up absent, applied to a file that keeps text:

  $ printf 'bye\nstays\n' > gone && patch gone del.diff; echo "status $?"
  patching file gone
  File gone is not empty after patch, as expected
  status 0

--dry-run says what a real run says but changes nothing:

  $ cp f work && patch --dry-run work two.diff && cmp work f && ls work*
  patching file work
  work
  $ cp f.new work && patch --dry-run -f work two.diff; ls work*
  patching file work
  Hunk #1 FAILED at 1.
  Hunk #2 FAILED at 8.
  2 out of 2 hunks FAILED -- saving rejects to file work.rej
  work
  $ rm work

A forced kind steers the first patch only; the second one is detected:

  $ printf '6c6\n< 6\n---\n> six\n' > n.diff && cat two.diff >> n.diff
  $ cp f work && patch -n work n.diff && grep '[a-z]' work
  patching file work
  patching file work
  two
  six
  eleven

Times: -Z sets the time from the header (taken as UTC) when the file matched
exactly; a file whose time differs from the old header time, or a patch that
did not fit exactly, is left with the time it was written at unless -f is given.

  $ printf 'old\n' > t && printf 'new\n' > t.new
  $ touch -d '2020-01-02 03:04:05' t && touch -d '2021-06-07 08:09:10' t.new
  $ diff -u t t.new | sed 's/^+++ t.new/+++ t/' > t.diff
  $ cp -p t tt && patch -Z tt t.diff && date -u -r tt '+%F %T'
  patching file tt
  2021-06-07 08:09:10
  $ printf 'old\n' > tt && : > ref && patch -Z tt t.diff && [ ! tt -ot ref ] && echo written now
  patching file tt
  Not setting time of file tt (time mismatch)
  written now
  $ printf 'old\n' > tt && patch -f -Z tt t.diff && date -u -r tt +%Y
  patching file tt
  2021
  $ printf 'zero\nold\n' > tt && touch -d '2020-01-02 03:04:05' tt && : > ref && patch -Z tt t.diff && [ ! tt -ot ref ] && echo written now
  patching file tt
  Hunk #1 succeeded at 2 (offset 1 line).
  Not setting time of file tt (contents mismatch)
  written now

Permissions of the patched file are kept:

  $ cp f work && chmod 751 work && patch -s work two.diff && stat -c %a work
  751
