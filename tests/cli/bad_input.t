Bad input. A malformed, truncated or hostile patch ends the run with one
clear line and status 2 (or a failed hunk and status 1) and leaves the file
to patch as it was; odd but valid input is applied exactly.

`try` runs patch and then says "f changed" if f no longer matches its saved
copy (and restores it); it keeps patch's status.

  $ seq 1 5 > f && cp f f.saved
  $ try() { patch "$@"; s=$?; cmp -s f f.saved || { echo "f changed"; cp f.saved f; }; return $s; }

Truncated hunks
---------------

Unified, ending two lines into a hunk of five: "unexpected end of file".

  $ printf -- '--- f\n+++ f\n@@ -1,5 +1,5 @@\n 1\n-2\n' > u-cut.diff; try f u-cut.diff
  patching file f
  patch: **** unexpected end of file in patch
  [2]

Unified, ending inside a line: the partial line is dropped with a notice; the
two new lines still missing are taken as blank context that has no room left
on the old side, which the run calls malformed (quoting that blank line).

  $ printf -- '--- f\n+++ f\n@@ -1,3 +1,3 @@\n 1\n-2\n+two' > u-midline.diff; try f u-midline.diff
  patching file f
  patch unexpectedly ends in middle of line
  patch: **** malformed patch at line 5:  
  
  [2]

Normal, ending in the old lines and right after the separator:

  $ printf '2,3c2\n< 2\n' > n-old.diff; try f n-old.diff
  patching file f
  patch: **** unexpected end of file in patch at line 2
  [2]
  $ printf '2c2\n< 2\n---\n' > n-sep.diff; try f n-sep.diff
  patching file f
  patch: **** unexpected end of file in patch at line 3
  [2]

Context, ending in the old side, and in the new side (whose missing lines,
taken as blank context, no longer agree with the old side's):

  $ printf '*** f\n--- f\n***************\n*** 1,3 ****\n  1\n! 2\n' > c-old.diff; try f c-old.diff
  patch: **** unexpected end of file in patch
  [2]
  $ printf '*** f\n--- f\n***************\n*** 1,3 ****\n  1\n! 2\n  3\n--- 1,3 ----\n  1\n' > c-new.diff; try f c-new.diff
  patch: **** context mangled in hunk at line 4
  [2]

Huge line numbers
-----------------

Twenty digits do not fit a line number, in any format; the message quotes
the digits and the line (which ends in its own newline):

  $ printf -- '--- f\n+++ f\n@@ -99999999999999999999,1 +1,1 @@\n-1\n+x\n' > u-20.diff; try f u-20.diff
  patching file f
  patch: **** line number 99999999999999999999 is too large at line 3: @@ -99999999999999999999,1 +1,1 @@
  
  [2]
  $ printf '99999999999999999999c2\n< 2\n---\n> x\n' > n-20.diff; try f n-20.diff
  patching file f
  patch: **** line number 99999999999999999999 is too large at line 1: 99999999999999999999c2
  
  [2]
  $ printf '*** f\n--- f\n***************\n*** 1,99999999999999999999 ****\n' > c-20.diff; try f c-20.diff
  patch: **** line number 99999999999999999999 is too large at line 4: *** 1,99999999999999999999 ****
  
  [2]

The largest line number is accepted; a hunk there that matches nowhere fails
at once (the search does not walk every line down to the file's end), also
when merging:

  $ printf -- '--- f\n+++ f\n@@ -9223372036854775807 +9223372036854775807 @@\n-9\n+x\n' > u-max.diff; try f u-max.diff
  patching file f
  Hunk #1 FAILED at 9223372036854775807.
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  [1]
  $ sed -n 3p f.rej; rm f.rej f.orig
  @@ -9223372036854775807 +9223372036854775807 @@
  $ printf -- '--- f\n+++ f\n@@ -9223372036854775805,3 +1,3 @@\n 1\n-9\n+x\n 3\n' > u-max3.diff; try --merge f u-max3.diff
  patching file f
  Hunk #1 NOT MERGED at 2-6.
  f changed
  [1]

Line numbers in messages and rejects stop at the largest one instead of
wrapping round when an earlier hunk has shifted the output; under --merge a
hunk stated past the end of the file conflicts at the end of the file and
is numbered as it stands there:

  $ printf -- '--- f\n+++ f\n@@ -1,2 +1,3 @@\n 1\n+new\n 2\n@@ -9223372036854775807 +9223372036854775807 @@\n-9\n+x\n' > shifted.diff; patch -s f shifted.diff
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ sed -n 3p f.rej; cp f.saved f; rm f.rej f.orig
  @@ -9223372036854775807 +9223372036854775807 @@
  $ printf -- '--- f\n+++ f\n@@ -9223372036854775807 +1 @@\n-9\n+x\n' > edge.diff; try --merge f edge.diff
  patching file f
  Hunk #1 NOT MERGED at 6-9.
  f changed
  [1]

A hunk header claiming billions of lines, with a body of a few lines. The run
must end with the same message whatever the machine's memory: a hunk longer
than the rest of the patch cannot be complete, so it is refused at once as an
unexpected end of the patch, and no memory is sought for it. Here memory is
capped at 300 MB (through the sanitizers' own limit in a sanitizer build).

  $ capped() (
  >   if grep -qa __asan_init "$PATCH_BINARY"; then
  >     export ASAN_OPTIONS=$ASAN_OPTIONS:allocator_may_return_null=1:max_allocation_size_mb=100
  >   else
  >     ulimit -v 300000
  >   fi
  >   try "$@" 2>&1 | grep -v AddressSanitizer; exit ${PIPESTATUS[0]}
  > )
  $ printf -- '--- f\n+++ f\n@@ -1,3000000000 +1,3000000000 @@\n 1\n-2\n+two\n' > u-billions.diff; capped f u-billions.diff
  patching file f
  patch: **** unexpected end of file in patch
  [2]
  $ printf '1,3000000000c1\n< 1\n---\n> x\n' > n-billions.diff; capped f n-billions.diff
  patching file f
  patch: **** unexpected end of file in patch
  [2]
  $ printf '*** f\n--- f\n***************\n*** 1,3000000000 ****\n  1\n! 2\n--- 1,2 ----\n  1\n! two\n' > c-billions.diff; capped f c-billions.diff
  patch: **** unexpected end of file in patch
  [2]

Odd bytes and long lines
------------------------

NUL bytes in the file and in the patch are ordinary bytes:

  $ printf 'a\0b\nline2\nline3\n' > nul && printf 'a\0b\nLINE\0TWO\nline3\n' > nul.new
  $ diff -au nul nul.new > nul.diff; patch nul nul.diff && cmp nul nul.new
  patching file nul

A single line of 10 MB, in the file and in the patch, changed and changed
back, the second time through the temporary line store (Plan B):

  $ python3 -c "import sys; x = 'x' * 10000000; open('long', 'w').write('head\n' + x + '\ntail\n'); open('long.new', 'w').write('head\n' + x + 'y\ntail\n')"
  $ cp long long.saved; diff -u long long.new > long.diff; patch long long.diff && cmp long long.new
  patching file long
  $ patch -R -x 16 long long.diff && cmp long long.saved
  patching file long

Lines ended by CR alone: in the file they are one long line like any other;
a patch whose lines end so is one unfinished line, so only garbage:

  $ printf 'a\rb\rc\r' > cr && printf 'a\rB\rc\r' > cr.new
  $ diff -u cr cr.new > cr.diff; patch cr cr.diff && cmp cr cr.new
  patching file cr
  $ sed 's/^3$/three/' f > f.new; diff -u f f.new | tr '\n' '\r' > cr-only.diff; try f cr-only.diff
  patch unexpectedly ends in middle of line
  patch: **** Only garbage was found in the patch input.
  [2]

Garbage
-------

Text that is no patch at all, and 4096 bytes of binary junk (a fixed
pseudo-random sequence):

  $ printf 'hello\nworld\n' > garbage.diff; try f garbage.diff
  patch: **** Only garbage was found in the patch input.
  [2]
  $ python3 -c "
  > import sys
  > x = 1
  > out = bytearray()
  > for _ in range(4096):
  >     x = (x * 1103515245 + 12345) % 2**31
  >     out.append(x >> 16 & 255)
  > sys.stdout.buffer.write(out)" > junk; cksum < junk
  3234655521 4096
  $ try f junk
  patch unexpectedly ends in middle of line
  patch: **** Only garbage was found in the patch input.
  [2]
  $ try < junk
  patch unexpectedly ends in middle of line
  patch: **** Only garbage was found in the patch input.
  [2]
  $ ls "$TMPDIR"

Names with blanks, quotes and control characters
------------------------------------------------

Messages quote names the way a shell would read them back: in apostrophes
when needed, an apostrophe as '\'' and a newline kept inside the quotes; a
control character alone needs no quotes and is shown raw (here through
cat -v). Each file gets the same change.

  $ diff -u f f.new > change.diff || true
  $ for name in 'my file' "it's" 'say "hi"' $'new\nline' $'tab\there' $'ctl\001x' '#first' 'mid#dle' '~home'; do
  >   cp f "$name" && patch "$name" change.diff | cat -v && cmp "$name" f.new
  > done
  patching file 'my file'
  patching file 'it'\''s'
  patching file 'say "hi"'
  patching file 'new
  line'
  patching file 'tab	here'
  patching file ctl^Ax
  patching file '#first'
  patching file mid#dle
  patching file '~home'

A name with a blank, taken from headers that separate the date with a tab,
and the reject file named after it:

  $ cp f 'my file'; printf -- '--- my file\t2020-01-01 00:00:00\n+++ my file\t2020-01-01 00:00:00\n' > header.diff
  $ tail -n +3 change.diff >> header.diff; patch < header.diff && cmp 'my file' f.new
  patching file 'my file'
  $ patch -f < header.diff
  patching file 'my file'
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file 'my file.rej'
  [1]
  $ cat 'my file.rej' | head -2
  --- my file	2020-01-01 00:00:00
  +++ my file	2020-01-01 00:00:00

Fatal messages quote names the same way:

  $ patch -i "it's gone" f
  patch: **** Can't open patch file 'it'\''s gone' : No such file or directory
  [2]
  $ patch -i $'new\nline.diff' f
  patch: **** Can't open patch file 'new
  line.diff' : No such file or directory
  [2]
  $ cmp f f.saved && ls "$TMPDIR"
