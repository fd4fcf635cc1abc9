Finding patches in the patch input: formats, headers, garbage around them,
the file to patch and the dialogue when none is found.

  $ printf 'one\ntwo\nthree\n' > a.txt
  $ printf 'alpha\nbeta\ngamma\n' > b.txt
  $ printf 'k\nl\nm\n' > e.txt
  $ printf 'x\ny\nz\n' > c.txt
  $ printf 'p\nq\nr\n' > d.txt
  $ cat > multi.patch <<'EOF'
  > Some mail text before the first patch.
  > 
  > --- a.txt
  > +++ a.txt
  > @@ -1,3 +1,3 @@
  >  one
  > -two
  > +TWO
  >  three
  > Between patches: a signature.
  > *** b.txt
  > --- b.txt
  > ***************
  > *** 1,3 ****
  >   alpha
  > ! beta
  >   gamma
  > --- 1,3 ----
  >   alpha
  > ! BETA
  >   gamma
  > *** e.txt
  > --- e.txt
  > ***************
  > *** 2
  > ! l
  > --- 2
  > ! L
  > Index: c.txt
  > 2c2
  > < y
  > ---
  > > Y
  > Index: d.txt
  > 3c
  > R
  > .
  > trailing words
  > EOF

Walked patch by patch: a unified diff, a new-style and an old-style context
diff, a normal diff and an ed script, each with the text before it:

  $ patch --dry-run --verbose < multi.patch
  Hmm...  Looks like a unified diff to me...
  The text leading up to this was:
  --------------------------
  |Some mail text before the first patch.
  |
  |--- a.txt
  |+++ a.txt
  --------------------------
  Patching file a.txt using Plan A...
  Hunk #1 succeeded at 1.
  Hmm...  The next patch looks like a new-style context diff to me...
  The text leading up to this was:
  --------------------------
  |Between patches: a signature.
  |*** b.txt
  |--- b.txt
  --------------------------
  Patching file b.txt using Plan A...
  Hunk #1 succeeded at 1.
  Hmm...  The next patch looks like a context diff to me...
  The text leading up to this was:
  --------------------------
  |*** e.txt
  |--- e.txt
  --------------------------
  Patching file e.txt using Plan A...
  Hunk #1 succeeded at 2.
  Hmm...  The next patch looks like a normal diff to me...
  The text leading up to this was:
  --------------------------
  |Index: c.txt
  --------------------------
  Patching file c.txt using Plan A...
  Hunk #1 succeeded at 2.
  Hmm...  The next patch looks like an ed script to me...
  The text leading up to this was:
  --------------------------
  |Index: d.txt
  --------------------------
  Hmm...  Ignoring the trailing garbage.
  done
  $ cat a.txt b.txt e.txt c.txt d.txt | tr '\n' ' '; echo
  one two three alpha beta gamma k l m x y z p q r 
  $ patch < multi.patch
  patching file a.txt
  patching file b.txt
  patching file e.txt
  patching file c.txt
  $ cat a.txt b.txt e.txt c.txt d.txt | tr '\n' ' '; echo
  one TWO three alpha BETA gamma k L m x Y z p q R 

Without a header a normal diff is garbage, unless a file is named or the
format forced; a forced kind steers the first patch only:

  $ printf '2c2\n< Y\n---\n> y2\n' > bare.diff
  $ patch < bare.diff
  patch: **** Only garbage was found in the patch input.
  [2]
  $ patch -n --dry-run c.txt < bare.diff
  patching file c.txt
  $ patch -u --dry-run < bare.diff
  patch: **** Only garbage was found in the patch input.
  [2]
  $ printf 'Index: c.txt\n2c2\n< Y\n---\n> y2\n--- a.txt\n+++ a.txt\n@@ -2 +2 @@\n-TWO\n+2\n' > two.patch
  $ patch -n < two.patch
  patching file c.txt
  patching file a.txt
  $ cat c.txt a.txt | tr '\n' ' '; echo
  x y2 z one 2 three 

An empty input holds no patch; in verbose mode the program says so:

  $ patch --verbose < /dev/null
  Hmm...  I can't seem to find a patch in there anywhere.
  No patch found in input

An indented patch with CR LF line ends; the later build reads patches in
binary mode and never strips the CRs, so there the lines do not match:

  $ printf 'one\ntwo\n' > i.txt
  $ printf '    --- i.txt\r\n    +++ i.txt\r\n    @@ -1,2 +1,2 @@\r\n     one\r\n    -two\r\n    +TWO\r\n' > crlf.patch
#if earlier
  $ patch < crlf.patch
  (Patch is indented 4 spaces.)
  (Stripping trailing CRs from patch.)
  patching file i.txt
  $ cat -A i.txt
  one$
  TWO$
  $ patch -s -R < crlf.patch
#endif
#if later
  $ patch < crlf.patch
  (Patch is indented 4 spaces.)
  patching file i.txt
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file i.txt.rej
  [1]
  $ rm i.txt.rej
#endif
  $ cat i.txt
  one
  two

A "Prereq:" line with more than one word uses the first:

  $ printf 'Prereq: 1.5 beta\n--- i.txt\n+++ i.txt\n@@ -1 +1 @@\n-one\n+ONE\n' | patch -f --dry-run
  Prereq: with multiple words at line 1 of patch
  Warning: this file doesn't appear to be the 1.5 version -- patching anyway.
  patching file i.txt

No file to patch: the hint about -p, the leading text, then with -f the
patch is skipped, without -f the questions take their defaults when there is
no terminal, and a name typed at the terminal is used (the later build asks
on "/dev/con", which this system lacks).

  $ printf -- '--- a/sub/none.txt\n+++ b/sub/none.txt\n@@ -1 +1 @@\n-one\n+ONE\n' > none.patch
  $ patch -f < none.patch
  can't find file to patch at input line 3
  Perhaps you should have used the -p or --strip option?
  The text leading up to this was:
  --------------------------
  |--- a/sub/none.txt
  |+++ b/sub/none.txt
  --------------------------
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  [1]
  $ patch -p1 < none.patch
  can't find file to patch at input line 3
  Perhaps you used the wrong -p or --strip option?
  The text leading up to this was:
  --------------------------
  |--- a/sub/none.txt
  |+++ b/sub/none.txt
  --------------------------
  File to patch: 
  Skip this patch? [y] 
  Skipping patch.
  1 out of 1 hunk ignored
  [1]
  $ patch -s -t < none.patch
  The text leading up to this was:
  --------------------------
  |--- a/sub/none.txt
  |+++ b/sub/none.txt
  --------------------------
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  [1]
#if earlier
  $ ptyrun 'missing.txt\nn\ni.txt\n' patch < none.patch
  can't find file to patch at input line 3
  Perhaps you should have used the -p or --strip option?
  The text leading up to this was:
  --------------------------
  |--- a/sub/none.txt
  |+++ b/sub/none.txt
  --------------------------
  File to patch: missing.txt: No such file or directory
  Skip this patch? [y] File to patch: patching file i.txt
  $ cat i.txt
  ONE
  two
#endif

A header name that is absolute or climbs out with ".." is never used: the
file outside stays as it is, and a safe name beside it is used instead.

  $ printf 'secret\n' > "$SCRATCH/outside.txt"
  $ printf -- '--- ../outside.txt\n+++ ../outside.txt\n@@ -1 +1 @@\n-secret\n+changed\n' > up.patch
  $ patch -p0 -f < up.patch
  Ignoring unsafe file name ../outside.txt
  Ignoring unsafe file name ../outside.txt
  can't find file to patch at input line 3
  Perhaps you used the wrong -p or --strip option?
  The text leading up to this was:
  --------------------------
  |--- ../outside.txt
  |+++ ../outside.txt
  --------------------------
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  [1]
  $ patch -p0 -s -f < up.patch
  The text leading up to this was:
  --------------------------
  |--- ../outside.txt
  |+++ ../outside.txt
  --------------------------
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  [1]
  $ cat "$SCRATCH/outside.txt"
  secret
  $ printf 'inside\n' > inside.txt
  $ printf -- "--- $SCRATCH/outside.txt\n+++ inside.txt\n@@ -1 +1 @@\n-inside\n+changed\n" > abs.patch
  $ patch -p0 < abs.patch
  Ignoring unsafe file name /.*/outside.txt (re)
  patching file inside.txt
  $ printf -- '--- a/../../outside.txt\n+++ b/inside.txt\nIndex: ../outside.txt\n@@ -1 +1 @@\n-changed\n+again\n' > dots.patch
  $ patch -p1 < dots.patch
  Ignoring unsafe file name ../../outside.txt
  patching file inside.txt
  $ cat "$SCRATCH/outside.txt" inside.txt
  secret
  again

Names typed at the terminal or given on the command line are the user's own
choice and are not screened:

  $ patch -p0 ../outside.txt < up.patch
  patching file ../outside.txt
  $ cat "$SCRATCH/outside.txt"
  changed

A patch that creates a file that already exists looks reversed:

  $ printf 'made\n' > made.txt
  $ printf -- '--- /dev/null\t1970-01-01 00:00:00 +0000\n+++ made.txt\t2020-01-01 00:00:00 +0000\n@@ -0,0 +1 @@\n+made\n' > create.patch
  $ patch -t --dry-run < create.patch
  The next patch would create the file made.txt,
  which already exists!  Assuming -R.
  patching file made.txt
