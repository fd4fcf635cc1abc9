Loading the file to patch: in memory (Plan A) or a block of lines at a time
(Plan B, forced by -x 16), the "Prereq:" check, and files
that cannot be patched.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

Both plans give the same result, also for a last line without a newline,
a hunk found at an offset, and a line longer than a Plan B block:

  $ printf 'one\ntwo\nthree' > a
  $ printf 'one\nTWO\nthree' > b
  $ diff -u a b > ab.diff
  [1]
  $ cp a plan-a && patch plan-a < ab.diff && cmp plan-a b && echo same
  patching file plan-a
  same
  $ cp a plan-b && patch -x 16 plan-b < ab.diff && cmp plan-b b && echo same
  patching file plan-b
  same
  $ (seq 1 20; head -c 20000 /dev/zero | tr '\0' x; echo; seq 21 40) > long
  $ sed 's/^30$/thirty/' long > long.new
  $ diff -u long long.new > long.diff
  [1]
  $ (seq 1 5; cat long) > moved
  $ patch -x 16 moved < long.diff
  patching file moved
  Hunk #1 succeeded at 33 (offset 5 lines).
  $ (seq 1 5; cat long.new) | cmp - moved && echo same
  same

A file of a mebibyte or more is mapped instead of read, and Plan B takes
it in mapped pieces; the results are the same, up to its very end and its
last line without a newline:

  $ seq 1 200000 > big && printf 'tail' >> big
  $ (seq 1 200000 | sed 's/^150000$/changed/'; printf 'TAIL') > big.new
  $ diff -u big big.new > big.diff
  [1]
  $ cp big mapped && patch --verbose mapped < big.diff | grep -e 'using Plan' -e Hunk
  Patching file mapped using Plan A...
  Hunk #1 succeeded at 149997.
  Hunk #2 succeeded at 199998.
  $ cmp mapped big.new && echo same
  same
  $ cp big records && patch -x 16 records < big.diff && cmp records big.new && echo same
  patching file records
  same

--verbose names the plan:

  $ cp a v && patch --verbose v < ab.diff | grep 'using Plan'
  Patching file v using Plan A...
  $ cp a v && patch --verbose -x 16 v < ab.diff | grep 'using Plan'
  Patching file v using Plan B...

A "Prereq:" line names a revision that must appear in the file as a word
of its own:

  $ printf '%s\n' 'rev 1.2 date' 2 3 4 5 6 7 eight 9 10 > r
  $ sed 's/eight/EIGHT/' r > r.new
  $ (echo 'Prereq: 1.2'; diff -u r r.new) > prereq.diff
  [1]
  $ cp r good && patch --verbose good < prereq.diff | grep -e Good -e 'using Plan'
  Good.  This file appears to be the 1.2 version.
  Patching file good using Plan A...
  $ cp r good && patch --verbose -x 16 good < prereq.diff | grep -e Good -e 'using Plan'
  Good.  This file appears to be the 1.2 version.
  Patching file good using Plan B...
  $ sed 's/1.2 date/1.23 date/' r > other

With -f the patch is applied anyway, with -t the run ends:

  $ cp other forced && patch -f forced < prereq.diff && grep EIGHT forced
  Warning: this file doesn't appear to be the 1.2 version -- patching anyway.
  patching file forced
  EIGHT
  $ cp other batch && patch -t -x 16 batch < prereq.diff
  patch: **** This file doesn't appear to be the 1.2 version -- aborting.
  [2]
  $ cmp other batch && echo untouched
  untouched

Otherwise the user is asked; without a terminal the answer is no:

#if earlier
  $ cp other asked && ptyrun 'y\n' patch asked < prereq.diff
  This file doesn't appear to be the 1.2 version -- patch anyway? [n] patching file asked
  $ grep EIGHT asked
  EIGHT
  $ cp other asked && ptyrun 'n\n' patch asked < prereq.diff
  This file doesn't appear to be the 1.2 version -- patch anyway? [n] patch: **** aborted
  [2]
#endif
  $ cp other asked && patch asked < prereq.diff
  This file doesn't appear to be the 1.2 version -- patch anyway? [n] 
  patch: **** aborted
  [2]
  $ cmp other asked && echo untouched
  untouched

Only regular files are patched:

  $ mkdir dir
  $ printf -- '--- dir\n+++ dir\n@@ -1 +1 @@\n-a\n+b\n' | patch dir
  patch: **** File dir is not a regular file -- can't patch
  [2]
  $ mkfifo fifo
  $ printf -- '--- fifo\n+++ fifo\n@@ -1 +1 @@\n-a\n+b\n' | patch fifo
  patch: **** File fifo is not a regular file -- can't patch
  [2]

A patch read from a named pipe (as `-i <(...)` gives one) is copied to a
temporary file first, as one from a pipe on standard input is, so that it
can be read again where the scan goes back:

  $ printf 'a\n' > piped; mkfifo patch.fifo
  $ printf -- 'some text\n--- piped\n+++ piped\n@@ -1 +1 @@\n-a\n+b\n' > patch.fifo & patch -i patch.fifo; wait
  patching file piped
  $ cat piped; ls "$TMPDIR"
  b

Version control (-g): stand-ins for RCS's co and rcsdiff log how they are
called. A missing file with an RCS master is checked out with a lock:

  $ mkdir vc vc/RCS vc/bin && cd vc && touch RCS/f,v
  $ printf '#!/bin/sh\necho "co $*" >> log\nfor f; do :; done\nprintf "%%s\\n" a b c > "$f"\n' > bin/co
  $ printf '#!/bin/sh\necho "rcsdiff $*" >> log\nexit ${RCSDIFF_STATUS:-0}\n' > bin/rcsdiff
  $ chmod +x bin/co bin/rcsdiff && export PATH=$PWD/bin:$PATH
  $ printf '%s\n' a b c > orig && printf '%s\n' a B c > new
  $ diff -u orig new | sed 's/orig/f/; s/new/f/' > f.diff
  $ patch -g1 --verbose f < f.diff | grep -e Getting -e Comparing -e 'using Plan'
  Getting file f from RCS with lock...
  Patching file f using Plan A...
  $ cat log f && rm log
  co -l f
  a
  B
  c

A read-only file is compared with its master first, then checked out:

  $ printf '%s\n' a b c > f && chmod 444 f
  $ patch -g1 --verbose f < f.diff | grep -e Getting -e Comparing
  Comparing file f to default RCS version...
  Getting file f from RCS with lock...
  $ cat log && rm log
  rcsdiff f
  co -l f

When it differs from the master, it is patched as it is:

  $ printf '%s\n' a b c > f && chmod 444 f
  $ RCSDIFF_STATUS=1 patch -g1 f < f.diff
  warning: Patching file f, which does not match default RCS version
  patching file f
  $ cat log && rm log
  rcsdiff f

A dry run never checks out an existing file, and refuses a missing one:

  $ printf '%s\n' a b c > f && chmod 444 f
  $ patch -g1 --dry-run f < f.diff
  patching file f
  $ cat log && rm log
  rcsdiff f
  $ rm -f f && patch -g1 --dry-run f < f.diff
  patch: **** can't do dry run on nonexistent version-controlled file f; invoke `co -l f' and try again
  [2]

Without -g version control is not consulted:

  $ patch f < f.diff
  patching file f
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  [1]
  $ test -e log || echo no command run
  no command run
