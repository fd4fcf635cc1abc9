Applying hunks to the output: plain results, -D output that keeps both
versions between preprocessor conditionals, last lines without a newline,
and a hunk that would have to rewrite text already written.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

A change, a deletion, an addition and an addition at the end of the file:

  $ printf '%s\n' a b c d e f g h i j k l > old
  $ printf '%s\n' a B c d e g h i new j k l tail > new
  $ diff -U1 old new > unified.diff
  [1]
  $ diff -C1 old new > context.diff
  [1]
  $ cp old f && patch f < unified.diff && cmp f new && echo same
  patching file f
  same

Under -D a deletion sits in #ifndef, an addition in #ifdef, a change in
#ifndef ... #else ... #endif; context stays outside every conditional.

  $ cp old f && patch -D NEW f < unified.diff && cat f
  patching file f
  a
  #ifndef NEW
  b
  #else
  B
  #endif
  c
  d
  e
  #ifndef NEW
  f
  #endif
  g
  h
  i
  #ifdef NEW
  new
  #endif
  j
  k
  l
  #ifdef NEW
  tail
  #endif
  $ cp f unified-result

A context diff marks the change with '!' and gives the same result:

  $ cp old f && patch -D NEW f < context.diff && cmp f unified-result && echo same
  patching file f
  same

The old last line lacked its newline: the directive after it starts a line
of its own, and the plain result ends exactly as the new file does.

  $ printf 'x\ny' > old2
  $ printf 'x\ny\nz\n' > new2
  $ diff -u old2 new2 > eol.diff
  [1]
  $ cp old2 f2 && patch -D NEW f2 < eol.diff && cat f2
  patching file f2
  x
  #ifndef NEW
  y
  #else
  y
  z
  #endif
  $ cp old2 f2 && patch f2 < eol.diff && cmp f2 new2 && echo same
  patching file f2
  same

The other way round, the result ends without a newline:

  $ cp new2 f3 && patch -R f3 < eol.diff && cmp f3 old2 && echo same
  patching file f3
  same

A hunk placed above text already written is refused and rejected; the rest
of the file is still complete.

  $ printf '%s\n' 1 2 3 4 5 6 7 > g
  $ cat > misordered.diff <<'EOF'
  > 5c5
  > < 5
  > ---
  > > five
  > 2a3
  > > new
  > EOF
  $ patch g < misordered.diff
  patching file g
  misordered hunks! output would be garbled
  Hunk #2 FAILED at 3.
  1 out of 2 hunks FAILED -- saving rejects to file g.rej
  [1]
  $ cat g
  1
  2
  3
  4
  five
  6
  7
  $ cat g.rej
  *** /dev/null
  --- /dev/null
  ***************
  *** 0
  --- 3 -----
  + new

A failed write of the output is fatal:

  $ seq 1 100000 > big && sed 's/^5$/five/' big > big2
  $ diff -u big big2 > big.diff
  [1]
  $ patch -o /dev/full big < big.diff
  patching file big
  patch: **** write error on file /dev/full : No space left on device
  [2]
