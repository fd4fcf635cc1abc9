Reading the patch input and its hunks: piped patches, the line
transformations of indented, CR LF and commented patches, context hunks
that leave a side out, and the messages for malformed hunks.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

  $ printf '1\n2\n3\n4\n5\n6\n' > f
  $ printf '1\n2\nthree\n4\n5\n6\n' > g
  $ diff -u f g > fg.diff
  [1]

A patch on a pipe is copied to a temporary file first; the result is the
same as with -i, and the copy is gone afterwards:

  $ cp f piped && cat fg.diff | patch piped && cmp piped g && echo same
  patching file piped
  same
  $ cp f named && patch -i fg.diff named && cmp named g && echo same
  patching file named
  same
  $ ls "$TMPDIR"

Indentation, CR LF line ends and '#' comment lines inside a hunk are
undone while reading:

  $ sed 's/^/    /' fg.diff > indented.diff
  $ cp f indented && patch indented < indented.diff && cmp indented g && echo same
  (Patch is indented 4 spaces.)
  patching file indented
  same

The "\ No newline at end of file" markers of an indented patch are indented
too, and still count:

  $ printf 'a\nb\nc\n' > nl && printf 'a\nb\nC' > nonl
  $ diff -u nl nonl | sed 's/^/  /' > marker.diff
  $ cp nl marked && patch -s marked < marker.diff && cmp marked nonl && echo same
  same
  $ patch -s -R marked < marker.diff && cmp marked nl && echo same
  same
  $ sed 's/$/\r/' fg.diff > crlf.diff
#if earlier
  $ cp f crlf && patch crlf < crlf.diff && cmp crlf g && echo same
  (Stripping trailing CRs from patch.)
  patching file crlf
  same
#endif
#if later
  $ cp f crlf && patch crlf < crlf.diff
  patching file crlf
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file crlf.rej
  [1]
#endif
  $ sed '4a\
  > # a comment line' fg.diff > comment.diff
  $ sed -n 5p comment.diff
  # a comment line
  $ cp f comment && patch comment < comment.diff && cmp comment g && echo same
  patching file comment
  same

A last line without a newline is dropped with a message; what comes before
it still applies:

  $ (cat fg.diff; printf 'no newline') > partial.diff
  $ cp f partial && patch partial < partial.diff && cmp partial g && echo same
  patching file partial
  patch unexpectedly ends in middle of line
  patch unexpectedly ends in middle of line
  same

A new-style context diff may leave out the new side of a hunk that only
deletes, and the old side of one that only adds; both apply, also in
reverse:

  $ cat > omitted.diff <<'EOF'
  > *** f
  > --- f
  > ***************
  > *** 2,4 ****
  >   2
  > - 3
  >   4
  > --- 2,3 ----
  > ***************
  > *** 5,6 ****
  > --- 4,6 ----
  >   5
  > + 5a
  >   6
  > EOF
  $ cp f omitted && patch omitted < omitted.diff
  patching file omitted
  $ tr '\n' ' ' < omitted; echo
  1 2 4 5 5a 6 
  $ patch -R omitted < omitted.diff && cmp omitted f && echo same
  patching file omitted
  same

A context hunk that omits its old side and has no context at all is an
insertion after the line it names:

  $ cat > insert.diff <<'EOF'
  > *** f
  > --- f
  > ***************
  > *** 3 ****
  > --- 3,4 ----
  > + new 1
  > + new 2
  > EOF
  $ cp f insert && patch insert < insert.diff
  patching file insert
  $ tr '\n' ' ' < insert; echo
  1 2 3 new 1 new 2 4 5 6 

An old-style context diff (no asterisks after the range) whose hunk leaves
a side out is really new-style, which --verbose remarks on (once when the
format is recognised, once when the hunk is read for applying):

  $ printf '*** f\n--- f\n***************\n*** 5,6\n--- 4,6\n  5\n+ 5a\n  6\n' > oldstyle.diff
  $ cp f oldstyle && patch --verbose oldstyle < oldstyle.diff | grep -e Fascinating -e telltale -e 'new style'
  Hmm...(Fascinating -- this is really a new-style context diff but without
  the telltale extra asterisks on the *** line that usually indicate
  the new style...)
  (Fascinating -- this is really a new-style context diff but without
  the telltale extra asterisks on the *** line that usually indicate
  the new style...)

Malformed hunks end the run with the line's number and text:

  $ printf -- '--- f\n+++ f\n@@ -1,3  +1,3 @@\n 1\n' > blanks.diff
  $ patch f < blanks.diff
  patching file f
  patch: **** malformed patch at line 3: @@ -1,3  +1,3 @@
  
  [2]
  $ printf -- '--- f\n+++ f\n@@ -1,99999999999999999999 +1 @@\n 1\n' > big.diff
  $ patch f < big.diff
  patching file f
  patch: **** line number 99999999999999999999 is too large at line 3: @@ -1,99999999999999999999 +1 @@
  
  [2]
  $ printf '*** f\n--- f\n***************\n*** 1,3 ****\n  1\n--- 1,3 ----\n' > premature.diff
  $ patch f < premature.diff
  patch: **** Premature `---' at line 6; check line numbers at line 4
  [2]
  $ printf '2c2\n< 2\n+++\n> two\n' > normal.diff
  $ patch f normal.diff
  patching file f
  patch: **** `---' expected at line 3 of patch
  [2]
  $ cmp f g >/dev/null || echo untouched
  untouched

A patch typed at a terminal is copied like a piped one; the later build
reads patches in binary mode, which a terminal cannot give:

#if earlier
  $ cp f typed && ptyrun '2c2\n< 2\n---\n> two\n\x04' sh -c 'patch typed < /dev/tty'
  Reading the patch from standard input; end it with Ctrl-D
  patching file typed
  $ tr '\n' ' ' < typed; echo
  1 two 3 4 5 6 
#endif
#if later
  $ ptyrun - sh -c 'patch f < /dev/tty'
  patch: **** cannot read binary data from tty on this platform
  [2]
#endif
