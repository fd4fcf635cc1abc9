Backups and version control, end to end.

Two patches for one file in one input: the backup keeps the text from before
the first, and the second is not backed up again.

  $ printf 'one\n' > f && printf 'two\n' > f2 && printf 'three\n' > f3
  $ diff -u f f2 > a.diff; diff -u f2 f3 | sed 's/f2/f/; s/f3/f/' > b.diff; rm f2 f3
  $ cat a.diff b.diff | patch -b -x 4
  patching file f
  Linking file f to f.orig
  Renaming file .* to f (re)
  patching file f
  File f already seen
  Renaming file .* to f (re)
  $ cat f f.orig
  three
  one

Numbered backups count up from run to run; -z wins over -V numbered.

  $ printf 'one\n' > f && rm f.orig
  $ patch -s -b -V numbered f a.diff && patch -s -R -b -V numbered f a.diff
  $ VERSION_CONTROL=t patch -s -b f a.diff && ls f*
  f
  f.~1~
  f.~2~
  f.~3~
  $ cat f.~1~ f.~2~ f.~3~
  one
  two
  one
  $ patch -s -R -b -V numbered -z .bak f a.diff && cat f.bak
  two

-B and -Y make the directories they name; a new file gets an empty backup.

  $ patch -s -b -B old/ f a.diff && cat old/f
  one
  $ mkdir sub && printf 'one\n' > sub/f
  $ sed 's/f/sub\/f/' a.diff | patch -p0 -s -b -Y attic/
  $ cat sub/attic/f
  one
  $ printf -- '--- /dev/null\n+++ new\n@@ -0,0 +1 @@\n+hi\n' > new.diff
  $ patch -s -b < new.diff && wc -c < new.orig && cat new
  0
  hi

When every hunk of a file fails, the file is still copied even where no
backups on mismatch are made: to a numbered backup, whatever -V says.

  $ mkdir allfail && cd allfail && printf 'x\n' > f && printf -- '--- f\n+++ f\n@@ -1 +1 @@\n-a\n+b\n' > fail.diff
  $ patch -s --no-backup-if-mismatch -V simple f fail.diff; POSIXLY_CORRECT=1 patch -s f fail.diff; ls
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  f
  f.rej
  f.~1~
  f.~2~
  fail.diff
  $ cat f.~1~; cd ..
  x

-E removes an emptied file and then its empty directories.

  $ mkdir -p a/b && printf 'hi\n' > a/b/notes.txt
  $ printf -- '--- a/b/notes.txt\n+++ a/b/notes.txt\n@@ -1 +0,0 @@\n-hi\n' > gone.diff
  $ patch -p0 -E --verbose < gone.diff | grep -E 'Remov'
  Removing file a/b/notes.txt
  Removed empty directory a/b
  Removed empty directory a
  $ test -e a || echo gone
  gone

A missing file kept by RCS is checked out with a lock; -x 8 shows the command.
(These steps need RCS, and the SCCS ones below SCCS; where they are not
installed the steps are skipped and say so.)

  $ printf 'a\nb\nc\n' > g && printf 'a\nB\nc\n' > g.new && diff -u g g.new > g.diff; rm g.new
#if rcs
  $ mkdir RCS && ci -q -t-text -mfirst g && test ! -e g && echo checked in
  checked in
  $ patch --dry-run -g 1 < g.diff
  patch: **** can't do dry run on nonexistent version-controlled file g; invoke `co -l g' and try again
  [2]
  $ patch -g 1 -x 8 < g.diff 2>/dev/null
  + co -l g
  patching file g
  $ cat g
  a
  B
  c

With -g -1 the user is asked first; answering n gets nothing. (The later
build reads answers from /dev/con, which this system lacks.)

  $ rm -f g && rcs -q -u g
#if earlier
  $ ptyrun 'n\n' patch -g -1 -t < g.diff > out; head -1 out
  Get file g from RCS with lock? [y] can't find file to patch at input line 3
  $ test -e g || echo not checked out
  not checked out
#endif
#endif

SCCS's get writes into the current directory, so a file kept in another
directory is named with -G: it arrives in its place, and a read-only file of
the same name here is left alone.

#if sccs
  $ for d in /usr/lib/*/cssc /usr/lib/cssc; do test -d "$d" && PATH=$d:$PATH; done; export PATH
  $ mkdir -p lib/SCCS && printf 'a\nb\nc\n' > lib/h && (cd lib && admin -ih SCCS/s.h 2>/dev/null) && rm lib/h
  $ printf 'mine\n' > h && chmod 444 h
  $ sed 's/g/lib\/h/' g.diff | patch -p0 -g 1 -x 8 2>/dev/null
  + get -e -Glib/h lib/SCCS/s.h
  1.1
  new delta 1.2
  3 lines
  patching file lib/h
  $ cat lib/h h
  a
  B
  c
  mine
#endif
