The "index H1..H2" line of a git text patch names the blobs before and
after. A first hunk without context fits almost any file; there the hashes
tell a file that is already patched (handled like a reversed patch) and a
file that is not the empty one the patch starts from.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours
  $ export GIT_AUTHOR_NAME=T GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=T GIT_COMMITTER_EMAIL=t@example.com
  $ git init -q r && cd r && : > __init__.py && printf 'a\nb\nc\n' > f && git add . && git commit -qm base
  $ echo 'import os' > __init__.py && echo d >> f && git commit -qam change
  $ git diff HEAD~ -- __init__.py > ../init.diff && git diff -U0 HEAD~ -- f > ../f.diff && cd ..
  $ sed -n 2p init.diff; tail -2 init.diff; sed -n 2p f.diff; tail -2 f.diff
  index e69de29..21b405d 100644
  @@ -0,0 +1 @@
  +import os
  index de98044..d68dd40 100644
  @@ -3,0 +4 @@ c
  +d

An empty file that gained a line, applied to the empty file and then again
to the result: the second time it is seen as already applied, with the
question's default answers, with -N and with -t; the line is never doubled.

  $ : > __init__.py && patch -p1 < init.diff && cat __init__.py
  patching file __init__.py
  import os
  $ patch -p1 < init.diff; echo "status $?"; cat __init__.py; ls __init__.py*
  patching file __init__.py
  Reversed (or previously applied) patch detected!  Assume -R? [n] 
  Apply anyway? [n] 
  Skipping patch.
  1 out of 1 hunk ignored -- saving rejects to file __init__.py.rej
  status 1
  import os
  __init__.py
  __init__.py.rej
  $ rm __init__.py.rej && patch -p1 -N < init.diff; echo "status $?"; cat __init__.py
  patching file __init__.py
  Reversed (or previously applied) patch detected!  Skipping patch.
  1 out of 1 hunk ignored -- saving rejects to file __init__.py.rej
  status 1
  import os
  $ rm __init__.py.rej && patch -p1 -t --no-backup-if-mismatch < init.diff; echo "status $?"; wc -c < __init__.py; ls __init__.py*
  patching file __init__.py
  Reversed (or previously applied) patch detected!  Assuming -R.
  status 0
  0
  __init__.py

The patch starts from the empty blob: a file with other text does not fit,
nor (with -f, which assumes the patch is not reversed) the patched one:

  $ echo other > __init__.py && patch -p1 < init.diff; echo "status $?"; cat __init__.py
  patching file __init__.py
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file __init__.py.rej
  status 1
  other
  $ echo 'import os' > __init__.py && patch -p1 -f -s --no-backup-if-mismatch < init.diff; echo "status $?"; cat __init__.py
  1 out of 1 hunk FAILED -- saving rejects to file __init__.py.rej
  status 1
  import os

A hunk made without context (git diff -U0) that adds a last line: applied
again to the patched file it is seen as applied, also when the lines are
read through Plan B (-x 16); to a file that is neither side it applies:

  $ rm -f *.rej && printf 'a\nb\nc\nd\n' > f
  $ patch -p1 -N < f.diff; echo "status $?"; cat f
  patching file f
  Reversed (or previously applied) patch detected!  Skipping patch.
  1 out of 1 hunk ignored -- saving rejects to file f.rej
  status 1
  a
  b
  c
  d
  $ patch -x 16 -s -p1 -N < f.diff; echo "status $?"
  Reversed (or previously applied) patch detected!  Skipping patch.
  1 out of 1 hunk ignored -- saving rejects to file f.rej
  status 1
  $ printf 'x\ny\nc\n' > f && patch -s -p1 < f.diff && cat f
  x
  y
  c
  d

Abbreviated hashes compare as prefixes; a hash too short to trust is not
used:

  $ sed 's/^index e69de29\.\.21b405d/index e69de29bb2d1d6434b8b29ae775ad8c2e48c5391..21b4/' init.diff > long.diff
  $ echo 'import os' > __init__.py && patch -s -p1 -N < long.diff; echo "status $?"
  Reversed (or previously applied) patch detected!  Skipping patch.
  1 out of 1 hunk ignored -- saving rejects to file __init__.py.rej
  status 1
  $ sed 's/^index e69de29\.\.21b405d/index e6..21b/' init.diff > short.diff
  $ rm -f *.rej && patch -s -p1 < short.diff; echo "status $?"; cat __init__.py
  status 0
  import os
  import os
