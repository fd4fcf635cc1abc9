Faults found by fuzzing the whole program with every option mixed in. Each
run is bounded by `timeout`, far above what the program needs, so a relapse
into a hang fails here instead of stalling the suite.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

After a hunk placed with a huge negative offset, the next hunk's guess lies
far before line 1; the search walked every distance from there (hours for
2^40). Candidates before line 1 are skipped like those past the end:

  $ printf 'a\nx\nb\nc\n' > f
  $ printf -- '--- f\n+++ f\n@@ -1099511627776 +1099511627776 @@\n-x\n+y\n@@ -4 +4 @@\n-c\n+C\n' > far.diff
  $ timeout 20 patch -i far.diff f; cat f
  patching file f
  Hunk #1 succeeded at 2 (offset -1099511627774 lines).
  a
  y
  b
  C

The largest line number there is: the distance counter and the guess of a
later hunk once ran past the 64-bit range.

  $ printf 'a\nx\nb\nc\n' > f
  $ printf -- '--- f\n+++ f\n@@ -1 +1 @@\n-a\n+A\n@@ -9223372036854775807 +9223372036854775807 @@\n-c\n+C\n' > largest.diff
  $ timeout 20 patch -i largest.diff f; cat f
  patching file f
  Hunk #2 succeeded at 4 (offset -9223372036854775803 lines).
  A
  x
  b
  C
  $ : > f
  $ printf '*** f\n--- f\n***************\n*** 9223372036854775807 ****\n--- 1,2 ----\n+ a\n\n' > largest.diff
  $ timeout 20 patch -i largest.diff f; cat f
  patching file f
  Hunk #1 succeeded at 1 with fuzz 1 (offset -9223372036854775806 lines).
  a
  $ printf '*** f\n--- f\n***************\n*** 0 ****\n--- 1,9223372036854775806 ----\n+ a\n' > largest.diff
  $ timeout 20 patch -i largest.diff f
  patch: **** unexpected end of file in patch
  [2]

Every ed script diff writes starts with a numbered command. A bare "d" in a
message with a file named on the command line was run as an ed command on
the file's last line, which vanished with status 0:

  $ printf 'a\nb\nc\n' > f
  $ printf 'Hello,\nd\nthanks\n' > message
  $ timeout 20 patch -i message f
  patch: **** Only garbage was found in the patch input.
  [2]
  $ printf -- '--- f\n+++ f\n@@ -1 +1 @@\n-a\n+A\n d\n' > trailing.diff
  $ timeout 20 patch -i trailing.diff f; cat f
  patching file f
  A
  b
  c

Later in a script such a line is still a command, as diff's "s/.//" is: the
".." added after line 2 becomes "." and the bare "d" deletes it again.

  $ printf '2a\n..\n.\n3s/.//\nd\n' > script.ed
  $ timeout 20 patch -i script.ed f; cat f
  A
  b
  c

Misordered hunks under --merge: the second hunk's text lies in lines already
written. The merger stopped the program on a failed check (status 134, and
its message was lost in the buffered standard error); it now refuses the
hunk as ordinary patching does.

  $ printf 'a\nb\nc\n' > f
  $ printf -- '--- f\n+++ f\n@@ -3 +3 @@\n-c\n+C\n@@ -1 +1 @@\n-a\n+A\n' > misordered.diff
  $ timeout 20 patch --merge -i misordered.diff f
  patching file f
  misordered hunks! output would be garbled
  Hunk #2 FAILED at 1.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ cat f f.rej
  a
  b
  C
  --- f
  +++ f
  @@ -1 +1 @@
  -a
  +A
  $ rm f.rej f.orig
  $ printf 'a\nb\nc\n' > f
  $ printf '1a2\n> x\n0a1\n> y\n' > misordered.diff
  $ timeout 20 patch --merge=diff3 -i misordered.diff f
  patching file f
  misordered hunks! output would be garbled
  Hunk #2 FAILED at 2.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ cat f
  a
  x
  b
  c
  $ rm f.rej f.orig

A bare "-" on the new side of a context hunk reached another failed check;
it is bad input, reported as without --merge, and the file stays as it was:

  $ printf 'a\nb\nc\n' > f
  $ printf '**********\n*** 1,3\n  a\n! b\n  c\n--- 1,3\n-\n' > mangled.diff
  $ timeout 20 patch --merge f mangled.diff
  patching file f
  patch: **** Out-of-sync patch, lines 3,7 -- mangled text or line numbers, maybe?
  [2]
  $ cat f; ls f*
  a
  b
  c
  f
  far.diff

Text already there under --merge. Two lines added at the end, applied again,
were added a second time; three changed lines, applied again, needed more
edits than the position search allows and became a conflict holding the
whole file a second time. Both are already applied:

  $ printf 'a\nb\nc\nd\ne\n' > old; printf 'a\nb\nc\nd\ne\nx\ny\n' > new
  $ diff -u old new | sed '1,2c\--- f\n+++ f' > add.diff
  $ cp new f
  $ timeout 20 patch --merge -i add.diff f; cmp f new
  patching file f
  Hunk #1 already applied at 6-7.
  $ printf 'a\nB\nC\nD\ne\n' > new
  $ diff -u old new | sed '1,2c\--- f\n+++ f' > change.diff
  $ cp new f
  $ timeout 20 patch --merge -i change.diff f; cmp f new
  patching file f
  Hunk #1 already applied at 2-4.
  $ cp old f
  $ timeout 20 patch --merge -i change.diff f; cmp f new
  patching file f

A series applied again: the first hunk removed lines, so the second one's
old line numbers lie three lines past its text, where the merger looked
for it and, taking a window that stopped short, added its lines a second
time. Its new text stands at the line the patch states for it:

  $ seq 1 14 | sed 's/^/l/' > old
  $ (sed -n 1,3p old; sed -n 7,12p old; echo n1; echo n2; sed -n 13,14p old) > new
  $ diff -U1 old new | sed '1,2c\--- f\n+++ f' > series.diff
  $ cp new f
  $ timeout 20 patch --merge -i series.diff f; cmp f new
  patching file f
  Hunk #1 already applied at 4.
  Hunk #2 already applied at 10-11.

Under -D the branch for NAME undefined is the file's own text: with -l the
patch's text of a loosely matched line ("x  ") replaced the file's "x".

  $ printf 'a\nx\nb\n' > f
  $ printf -- '--- f\n+++ f\n@@ -1,3 +1,3 @@\n a\n-x  \n+y\n b\n' > loose.diff
  $ timeout 20 patch -l -D NAME -i loose.diff f; cat -A f
  patching file f
  a$
  #ifndef NAME$
  x$
  #else$
  y$
  #endif$
  b$
