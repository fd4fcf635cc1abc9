Reject files and the report lines: a hunk that cannot be placed goes to
NAME.rej (or the -r file) in unified or context form, with the patch's own
header names and times, and with line numbers into the partly patched file.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

  $ for i in $(seq 1 20); do echo line$i; done > orig
  $ cat > u.diff <<'EOF'
  > --- f.orig	2020-01-01 00:00:00.000000000 +0000
  > +++ f	2020-01-02 00:00:00.000000000 +0000
  > @@ -2,3 +2,4 @@
  >  line2
  > -line3
  > +LINE3
  > +extra
  >  line4
  > @@ -12,3 +13,4 @@ section
  >  line12
  > -nomatch
  > +changed
  > +added
  >  line14
  > EOF

A unified patch gives a unified reject; the first hunk added a line, so the
failed one is reported and rejected one line further down.

  $ cp orig f && patch f < u.diff
  patching file f
  Hunk #2 FAILED at 13.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ cat f.rej
  --- f.orig	2020-01-01 00:00:00.000000000 +0000
  +++ f	2020-01-02 00:00:00.000000000 +0000
  @@ -13,3 +14,4 @@
   line12
  -nomatch
  +changed
  +added
   line14
  $ sed -n 3,4p f
  LINE3
  extra

The same hunk in context form keeps the text after the hunk marker:

  $ cp orig f && patch --reject-format=context f < u.diff
  patching file f
  Hunk #2 FAILED at 13.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ cat f.rej
  *** f.orig	2020-01-01 00:00:00.000000000 +0000
  --- f	2020-01-02 00:00:00.000000000 +0000
  *************** section
  *** 13,15 ****
    line12
  ! nomatch
    line14
  --- 14,17 ----
    line12
  ! changed
  ! added
    line14

Reversed (-f: no question about it), the header names the new side first:

  $ cp orig f && patch -R -f f < u.diff
  patching file f
  Hunk #1 FAILED at 2.
  Hunk #2 FAILED at 13.
  2 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ sed -n 1,8p f.rej
  --- f	2020-01-02 00:00:00.000000000 +0000
  +++ f.orig	2020-01-01 00:00:00.000000000 +0000
  @@ -2,4 +2,3 @@
   line2
  -LINE3
  -extra
  +line3
   line4

  $ cat > c.diff <<'EOF'
  > *** f.orig	2020-01-01 00:00:00.000000000 +0000
  > --- f	2020-01-02 00:00:00.000000000 +0000
  > ***************
  > *** 5,7 ****
  >   line5
  > ! nomatch
  >   line7
  > --- 5,7 ----
  >   line5
  > ! changed
  >   line7
  > ***************
  > *** 10,12 ****
  >   line10
  > ! line11
  >   line12
  > --- 10,12 ----
  >   line10
  > ! LINE11
  >   line12
  > EOF

A context patch gives a context reject; --reject-format=unified turns the
changed lines into deletions and additions.

  $ cp orig f && patch f < c.diff
  patching file f
  Hunk #1 FAILED at 5.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ cat f.rej
  *** f.orig	2020-01-01 00:00:00.000000000 +0000
  --- f	2020-01-02 00:00:00.000000000 +0000
  ***************
  *** 5,7 ****
    line5
  ! nomatch
    line7
  --- 5,7 ----
    line5
  ! changed
    line7
  $ cp orig f && patch --reject-format=unified f < c.diff > /dev/null
  [1]
  $ cat f.rej
  --- f.orig	2020-01-01 00:00:00.000000000 +0000
  +++ f	2020-01-02 00:00:00.000000000 +0000
  @@ -5,3 +5,3 @@
   line5
  -nomatch
  +changed
   line7

-r FILE gathers the rejects of every file, each with its own header (the
names as -p left them); -r -
discards them and ends the summary line plainly.

  $ cp orig f1 && cp orig f2
  $ cat > two.diff <<'EOF'
  > --- a/f1
  > +++ b/f1
  > @@ -1 +1 @@
  > -absent1
  > +one
  > --- a/f2
  > +++ b/f2
  > @@ -2 +2 @@
  > -absent2
  > +two
  > EOF
  $ patch -p1 -r all.rej < two.diff
  patching file f1
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file all.rej
  patching file f2
  Hunk #1 FAILED at 2.
  1 out of 1 hunk FAILED -- saving rejects to file all.rej
  [1]
  $ cat all.rej
  --- f1
  +++ f1
  @@ -1 +1 @@
  -absent1
  +one
  --- f2
  +++ f2
  @@ -2 +2 @@
  -absent2
  +two
  $ test -e f1.rej || test -e f2.rej || echo only all.rej
  only all.rej
  $ patch -p1 -r - < two.diff
  patching file f1
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED
  patching file f2
  Hunk #1 FAILED at 2.
  1 out of 1 hunk FAILED
  [1]
  $ test -e f1.rej || test -e f2.rej || echo only all.rej
  only all.rej

The same patch twice in one run: the second rejects are appended to the
reject file the first wrote, which replaced one from before the run.

  $ echo stale > f1.rej
  $ sed -n 1,5p two.diff > once.diff && cat once.diff once.diff > twice.diff
  $ patch -p1 < twice.diff
  patching file f1
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file f1.rej
  patching file f1
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file f1.rej
  [1]
  $ cat f1.rej
  --- f1
  +++ f1
  @@ -1 +1 @@
  -absent1
  +one
  --- f1
  +++ f1
  @@ -1 +1 @@
  -absent1
  +one

The report lines at each verbosity: quiet keeps only the summary, verbose
adds a line for every hunk that applied. A failed hunk is reported at the
line the patch gives, moved only by the earlier hunks' added lines.

  $ cp orig f && patch -s f < u.diff
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ cp orig f && patch --verbose f < u.diff | grep -E '^(Hunk|[0-9]+ out of)'
  Hunk #1 succeeded at 2.
  Hunk #2 FAILED at 13.
  Hunk #2 fits best at line 13 (line 12 in the patch), where 2 of its 3 context and old lines agree.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  $ cp orig f && printf 'top\n' | cat - orig > f && patch f < u.diff
  patching file f
  Hunk #1 succeeded at 3 (offset 1 line).
  Hunk #2 FAILED at 13.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]

A dry run names the reject file but writes none:

  $ rm -f f.rej && cp orig f && patch --dry-run f < u.diff
  patching file f
  Hunk #2 FAILED at 13.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ test -e f.rej || echo none
  none
  $ cmp f orig && echo unchanged
  unchanged

A patch skipped from its start: its hunks are counted "ignored" (listed
only under --verbose), the summary ends plainly and no reject file is
written.

  $ echo x > made
  $ printf -- '--- /dev/null\n+++ made\n@@ -0,0 +1 @@\n+x\n' > create.diff
  $ patch -N < create.diff
  The next patch would create the file made,
  which already exists!  Skipping patch.
  1 out of 1 hunk ignored
  [1]
  $ patch -N --verbose < create.diff | grep -E '^(Hunk|[0-9]+ out of)'
  Hunk #1 ignored at 1.
  1 out of 1 hunk ignored
  $ test -e made.rej || echo none
  none

Lines lacking their newline are followed by the usual marker in the reject,
so the reject file can itself be applied.

  $ printf 'x\ny' > old && printf 'X\nY' > new && printf 'x\nz' > cur
  $ diff -u --label old --label new old new > eol.diff
  [1]
  $ patch cur < eol.diff
  patching file cur
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file cur.rej
  [1]
  $ cat cur.rej
  --- old
  +++ new
  @@ -1,2 +1,2 @@
  -x
  -y
  \ No newline at end of file
  +X
  +Y
  \ No newline at end of file
  $ patch -o fixed old < cur.rej && cmp fixed new && echo same
  patching file old
  same
  $ patch --reject-format=context cur < eol.diff > /dev/null
  [1]
  $ cat cur.rej
  *** old
  --- new
  ***************
  *** 1,2 ****
  ! x
  ! y
  \ No newline at end of file
  --- 1,2 ----
  ! X
  ! Y
  \ No newline at end of file
  $ patch -o fixed2 old < cur.rej && cmp fixed2 new && echo same
  patching file old
  same
