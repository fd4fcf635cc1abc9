Inputs found by fuzzing that once made the program misbehave. Each run is
bounded by `timeout`, so a relapse into a hang fails here instead of stalling.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

A "." line after a line shaped like a normal-diff command that the editor
would refuse ("2c2", "3,5a", "1,1,2d") is no ed script: taking it for one made
every scan start again at that same line, forever.

  $ printf 'one\ntwo\n' > f
  $ printf '2c2\nfoo\n.\n' > refused.ed
  $ timeout 10 patch -i refused.ed f
  patch: **** Only garbage was found in the patch input.
  [2]
  $ printf '3,5a\nx\n.\n' > refused.ed
  $ timeout 10 patch -i refused.ed f
  patch: **** Only garbage was found in the patch input.
  [2]

After a real script the same lines are trailing garbage, and the script
still applies:

  $ printf '1a\nadded\n.\n1,1,2d\nne\n.\n' > script.ed
  $ timeout 10 patch -i script.ed f; cat f
  one
  added
  two

A context or normal diff whose first line (the row of stars, the command) is
indented deeper than the line after it: the first line was read with the
smaller indentation, not found, and the same patch found again forever. The
deeper indentation is stripped now.

  $ printf 'x\n' > f
  $ printf ' 1c1\n< x\n---\n> y\n' > deeper.diff
  $ timeout 10 patch -i deeper.diff f; cat f
  (Patch is indented 1 space.)
  patching file f
  y
  $ printf ' ***************\n*** 1 ****\n- y\n--- 0 ----\n' > deeper.diff
  $ timeout 10 patch -i deeper.diff f; wc -c < f
  (Patch is indented 1 space.)
  patching file f
  0
  $ printf ' ********\n*** 1\n' > deeper.diff
  $ timeout 10 patch -i deeper.diff f
  patch: **** unexpected end of file in patch
  [2]

A failing hunk is tried reversed and then put back; a '-' line written on the
new side of a context hunk came back as '+', so the reject differed from the
patch:

  $ printf 'a\nb\n' > f
  $ printf '*** f\n--- f\n***************\n*** 1,2 ****\n  x\n! y\n--- 1,2 ----\n  x\n- z\n' > side.diff
  $ patch -i side.diff f
  patching file f
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  [1]
  $ tail -n 1 f.rej
  - z

A context hunk that the format detection reads ahead, in a patch then
skipped without its hunks being read (here no file is named under
--posix): the lines read ahead were let go of with the store. (The leak
checker of the sanitizer build sees this; the outcome was always right.)

  $ printf 'a\nb\n' > f
  $ printf 'diff --git a/f b/f\nindex 1234567..89abcde\n***************\n*** 1,2 ****\n! a\n  b\n--- 1,2 ----\n! A\n  b\n' > ahead.diff
  $ timeout 10 patch -s --batch --posix -p1 -i ahead.diff
  The text leading up to this was:
  --------------------------
  |diff --git a/f b/f
  |index 1234567..89abcde
  --------------------------
  No file to patch.  Skipping patch.
  The patch has no data for file b/f -- skipping it
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  [1]
  $ cat f
  a
  b

A "diff --git" line whose quoted names are empty names no file, like one
that cannot be split: the names come from the other header lines.

  $ printf 'diff --git "" ""\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+A\n' > empty.diff
  $ timeout 10 patch -p1 -i empty.diff; cat f
  patching file f
  A
  b
