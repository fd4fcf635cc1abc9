Safety of every write: temporary files, backups, rejects and the -o file are
made so that nothing planted at their names, and no other writer, loses data.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

Temporary files
---------------

Every temporary file is created exclusively, and each creation takes a name
not used before in the run: a name freed when a result was renamed away may
meanwhile hold someone else's file or link, and is never opened again. Two
files, each with a failed hunk, under Plan B: output, line store and rejects
twice over.

  $ printf 'a\nx\n' > f1; printf 'b\n' > f2
  $ cat > two.diff <<'X'
  > --- f1
  > +++ f1
  > @@ -1,2 +1,2 @@
  > -a
  > +A
  >  x
  > @@ -5,2 +5,2 @@
  > -nothere
  > +B
  >  x
  > --- f2
  > +++ f2
  > @@ -1 +1 @@
  > -b
  > +B
  > @@ -5 +5 @@
  > -nothere
  > +B
  > X
  $ mkdir tmp
  $ TMPDIR=$PWD/tmp strace -f -qq -e trace=openat,open,creat -o trace patch -x 16 -i two.diff
  patching file f1
  Hunk #2 FAILED at 5.
  1 out of 2 hunks FAILED -- saving rejects to file f1.rej
  patching file f2
  Hunk #2 FAILED at 5.
  1 out of 2 hunks FAILED -- saving rejects to file f2.rej
  [1]
  $ grep "$PWD/tmp/p" trace | wc -l
  6
  $ grep "$PWD/tmp/p" trace | grep -v 'O_CREAT|O_EXCL' | wc -l
  0
  $ grep -o "$PWD/tmp/p[a-z][A-Za-z0-9]*" trace | sort | uniq -d
  $ cat f1 f2; ls -A tmp
  A
  x
  B

An empty TMPDIR counts as unset (it would put the files in "/"):

  $ mkdir tmp2; printf 'a\nx\n' > f1; printf 'b\n' > f2
  $ TMPDIR= TMP=$PWD/tmp2 strace -f -qq -e trace=openat -o trace patch -s -i two.diff
  1 out of 2 hunks FAILED -- saving rejects to file f1.rej
  1 out of 2 hunks FAILED -- saving rejects to file f2.rej
  [1]
  $ grep -c "\"$PWD/tmp2/po" trace; grep -c '"/p' trace; ls -A tmp2
  2
  0
