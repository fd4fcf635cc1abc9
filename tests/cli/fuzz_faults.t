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
  $ printf '*** f\n--- f\n***************\n*** 1 ****\n--- 1,9223372036854775806 ----\n+ a\n' > largest.diff
  $ timeout 20 patch -i largest.diff f
  patch: **** malformed patch at line 5: --- 1,9223372036854775806 ----
  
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
