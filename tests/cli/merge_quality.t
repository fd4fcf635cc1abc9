The kinds of wrong result --merge gave on random three-way cases, each with
its smallest case: the base, the file (the base with edits of its own) and
the patch (diff of the base and another edit of it). A sound merge takes the
file's side of each block to be the file with the patch's other changes, and
the last side to hold each of the patch's new lines once; where the file has
the patch's change already there is no block and nothing added.
tests/merge_quality/differential.py checks these properties on random cases.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours
  $ case_() { printf '%s\n' $1 > base; printf '%s\n' $2 > f; printf '%s\n' $3 > theirs; }
  $ mkdiff() { diff "$@" --label f --label f base theirs > p.diff; }

Wrong block: the file inserted lines before the hunk's only context line,
at the start of the file where the patch inserts too. The file's side of the
block is both of its lines and the context line stands once, after it (it
was "b" on the file's side, the context and "c a" after the block):

  $ case_ "a" "b c a" "d a" && mkdiff -u
  [1]
  $ patch --merge f < p.diff; echo "status $?"; cat f
  patching file f
  Hunk #1 NOT MERGED at 1-6.
  status 1
  <<<<<<<
  b
  c
  =======
  d
  >>>>>>>
  a

Wrong block: the file changed lines inside the hunk. The region of the file
that stands for the hunk's old side reaches over the changed lines to the
hunk's last context lines, so the file's side holds the changed lines and
nothing stands twice (the file's side was empty and "E F G h i" followed the
block; diff3 style showed "d e f g" as the old text):

  $ case_ "a b c d e f g h i j k" "a b c d E F G h i j k" "a b c d e f NEW g h i j k" && mkdiff -u
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 NOT MERGED at 5-14.
  status 1
  a b c d <<<<<<< E F G ======= e f NEW g >>>>>>> h i j k 
  $ case_ "a b c d e f g h i j k" "a b c d E F G h i j k" "a b c d e f NEW g h i j k"
  $ patch --merge=diff3 f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 NOT MERGED at 5-18.
  status 1
  a b c d <<<<<<< E F G ||||||| e f g ======= e f NEW g >>>>>>> h i j k 

Duplicated text: the file deleted the hunk's first line and has the line the
patch adds. That is the change made already, not a place to add it again
(the result was "b c c" with status 0):

  $ case_ "a b" "b c" "a b c" && mkdiff -u
  [1]
  $ patch --merge f < p.diff; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 already applied at 2.
  b c 

Lost text: a patch without context deletes the whole text, and the file has
a line of its own among those lines. That is a conflict; the deletion was
reported as already applied with status 0 and nothing deleted:

  $ case_ "a b" "a c b" "" && : > theirs && mkdiff -U0
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 NOT MERGED at 1-6.
  status 1
  <<<<<<< a c b ======= >>>>>>> 

Lost text: a change whose new line stands in the file, but beside the line
it replaces, is not applied already (only a conflict was right; it said
"already applied"):

  $ case_ "a b" "C a c b" "a c" && mkdiff -U1
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 NOT MERGED at 4-7.
  status 1
  C a c <<<<<<< b ======= >>>>>>> 

Misplaced change: the hunk's context "a b c" stands in the file with lines
inserted between; the patch's line goes after the last of them, not after
the first "c" (it went there, between the file's own lines, with status 0):

  $ case_ "a b c" "a c d b c" "a b c e" && mkdiff -u
  [1]
  $ patch --merge f < p.diff; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 merged at 6.
  a c d b c e 

Needless conflict: the file holds the patch's result already; of the two
equal lines the hunk's context could pair with, the one that makes the
changes read as applied is taken (it wrote two conflict blocks, status 1):

  $ case_ "a b" "c a a c b" "c a a c b" && mkdiff -u
  [1]
  $ patch --merge f < p.diff && cmp f theirs && echo unchanged
  patching file f
  Hunk #1 already applied at 1,3-4.
  unchanged

A hunk the merger placed itself gives the offset for the hunks after it, as
a located hunk does: the second hunk here (an insertion without context
after the base's last line) lands after the file's last line, not on lines
the first hunk already wrote (it was "misordered" and rejected):

  $ case_ "a c c a a" "a b b d a c a a" "a a C c" && mkdiff -U0
  [1]
  $ patch --merge=diff3 f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo; test -e f.rej || echo "no reject"
  patching file f
  Hunk #1 NOT MERGED at 6-14.
  status 1
  a b b d a <<<<<<< c a ||||||| c c a ======= >>>>>>> a C c 
  no reject

Wrong block: the file deleted every line of the hunk, context too. The block
stands empty on the file's side at the hunk's place, and the line after it,
which both sides keep, stays outside (it was the file's side of the block,
so taking the patch's side lost it):

  $ case_ "a d f c" "a c" "a d X f c" && mkdiff -U1
  [1]
  $ patch --merge=diff3 f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 NOT MERGED at 2-10.
  status 1
  a <<<<<<< ||||||| d f ======= d X f >>>>>>> c 

Lost text: an insertion without context, placed by its line number alone
inside lines the file rewrote, stands after the line the next hunk removes.
That line is written already and cannot be removed any more: a conflict,
not "already applied" with the line kept (it was status 0):

  $ case_ "e c g h" "e h e D H" "e c f g" && mkdiff -U0
  [1]
  $ patch --merge=diff3 f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #2 NOT MERGED at 5-9.
  status 1
  e h f e <<<<<<< ||||||| h ======= >>>>>>> D H 

Wrong block: the file deleted the last lines, which a hunk at the end of the
file changes. With none of its lines in the file, its new side goes at the
end; the line the file has at the stated place, which both sides keep,
stays outside the block (it was the file's side of the block):

  $ case_ "a c" "x a" "a c C" && mkdiff -U1
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 NOT MERGED at 3-7.
  status 1
  x a <<<<<<< ======= c C >>>>>>> 

Wrong block: the hunk's context line has two copies the same distance from
the place found, one before it and one after. The copy whose line stands
where the hunk puts that line wins: nearness is reckoned by the offset a
line shows, not by the line itself (the copy before was taken, a line both
sides keep, and "b c", the file's own text of the hunk's region, stood after
the block):

  $ case_ "e c a e c h" "e G c b c" "E F e c a e E h g E h" && mkdiff -U1
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #2 NOT MERGED at 7-16.
  status 1
  E F e G c b <<<<<<< c ======= e E h g E h >>>>>>> 

Wrong block: the file inserted seven lines before the last line of a hunk
that replaces the whole text. The region reaches over them to that line, so
the file's side of the block holds all of the file (the block ended at "d"
and "h c e B A a b g" stood after it, the old side's "g" among them):

  $ case_ "a d g" "a d h c e B A a b g" "c f" && mkdiff -c
  [1]
  $ patch --merge=diff3 f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 NOT MERGED at 1-19.
  status 1
  <<<<<<< a d h c e B A a b g ||||||| a d g ======= c f >>>>>>> 

Lost text: an insertion without context, placed by its line number alone,
went after text the file moved up, and the line the next hunk removes
stands two lines before it. It was written already and cannot be removed
any more: a conflict, not "already applied" with the line kept (it was
status 0):

  $ case_ "b b d b a b" "b a b c" "b b d d b b C a" && mkdiff -U0
  [1]
  $ patch --merge=diff3 f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #2 NOT MERGED at 6-10.
  status 1
  b a b d c <<<<<<< ||||||| a ======= >>>>>>> C a 

Lost text: a hunk without context replaces the whole text with "D", and the
file begins with a "D" of its own but still has the "a" the hunk removes,
five lines on. The new side standing at its place proves nothing while a
removed line is that near: a conflict (it was "already applied", status 0,
nothing removed):

  $ case_ "a f" "D E d B B a" "D" && mkdiff -u
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 NOT MERGED at 2-9.
  status 1
  D <<<<<<< E d B B a ======= >>>>>>> 

Needless conflict: two hunks whose tail lines are the same text, where the
file dropped one of them ("S") from the first copy. The first hunk's region
stops at its own lines and the second hunk finds its change made; reaching
for the second copy's "S U" took all of the second copy into the first
block, and the second hunk's whole new side then stood in a block of its own
at the end (this is git merge-file's result too):

  $ case_ "R F P S U C N Q R2 F2 P S U C N Q" "R F P I J U D N Q R2 F2 P I J S U D N Q" "R F P I J S U C N Q R2 F2 P I J S U C N Q" && mkdiff -u
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 NOT MERGED at 6-9.
  Hunk #2 already applied at 17-18.
  status 1
  R F P I J <<<<<<< ======= S >>>>>>> U D N Q R2 F2 P I J S U D N Q 

Duplicated text: the file has the patch applied already, and the old side
"e X" stands again two lines on, as the tail of the new side. The whole new
side at the hunk's own place is the change made, not a second place to make
it (the hunk was merged again there, status 0, "A e" twice):

  $ case_ "q e X" "q e A e X" "q e A e X" && mkdiff -U1
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 already applied at 3-4.
  status 0
  q e A e X 

The old side found exactly at its own place is merged, though its new side
stands earlier too: the text may be there twice.

  $ case_ "e A e X" "e A e X" "e A e A e X" && mkdiff -U1
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  status 0
  e A e A e X 

Reject under --merge: a hunk without context found applied already moves the
place of the hunks after it by the lines it added, as a merged hunk does
(the next hunk was looked for among the lines just written: "misordered
hunks!", a reject file, status 1):

  $ case_ "c c a a" "b A B B a a" "b A B B a X a" && mkdiff -U0
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo; ls f.rej 2>&1
  patching file f
  Hunk #1 already applied at 1-4.
  status 0
  b A B B a X a 
  ls: cannot access 'f.rej': No such file or directory
  [2]

Duplicated text: the file has the whole patch applied already. The second
hunk adds lines that end as its old side goes on ("_ _"), so the place the
search finds for its old side is the end of the added lines, far past the
start of its new side, and the line the patch states for the new side is
off by the lines the first hunk added. The new side is looked for where the
old side is expected too (it was merged again, status 0, "T1" to "_" twice):

  $ case_ "a b c d e f g h i j E _ _ D B F k l m" "a b c P1 P2 P3 P4 P5 P6 P7 P8 d e f g h i j E _ _ T1 T2 T3 T4 T5 T6 T7 T8 ) _ _ D B F k l m" "a b c P1 P2 P3 P4 P5 P6 P7 P8 d e f g h i j E _ _ T1 T2 T3 T4 T5 T6 T7 T8 ) _ _ D B F k l m" && mkdiff -u
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 already applied at 4-11.
  Hunk #2 already applied at 22-32.
  status 0
  a b c P1 P2 P3 P4 P5 P6 P7 P8 d e f g h i j E _ _ T1 T2 T3 T4 T5 T6 T7 T8 ) _ _ D B F k l m 

Reject under --merge: the first hunk's region is "c b b", but the line it
matched last is its "c" at the region's first line. The place of the hunks
after it follows the end of the region, not that line: the insertion was
put on the region's own lines ("misordered hunks!", a reject file):

  $ case_ "a a b c b" "c b b C B C" "B b B C" && mkdiff -U0
  [1]
  $ patch --merge=diff3 f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo; ls f.rej 2>&1
  patching file f
  Hunk #1 NOT MERGED at 1-12.
  status 1
  <<<<<<< c b b ||||||| a a b c ======= B >>>>>>> C B C B C 
  ls: cannot access 'f.rej': No such file or directory
  [2]

Lost text: a -U1 hunk with context only inside it begins and ends the file
(the diff would have shown a line of context beyond either edge). Its new
side counts as applied only as the whole file, not at the file's end, where
"d c d B" stood before it (it read as applied already, status 0):

  $ case_ "b d d a" "d c d B A c b b D" "A c b b D" && mkdiff -U1
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 NOT MERGED at 1-7.
  status 1
  <<<<<<< d c d B ======= >>>>>>> A c b b D 

Duplicated text, found on real histories: the file grew before a one-line
context hunk and has the change made already; the same two context lines
stand, without the added ones, nearer the stated line. A new side longer
than the old side is the stronger match, as far off as it is longer and a
region's margin beyond (the hunk was merged at line 1, status 0, "p X Y q"
twice):

  $ case_ "k p q m n" "p q A B C D E F G H I J K L k p X Y q m n" "k p X Y q m n" && mkdiff -U1
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 already applied at 17-18.
  status 0
  p q A B C D E F G H I J K L k p X Y q m n 

Duplicated text: the patch adds thirty lines at the end of the file, and the
file added them too, one of them edited. Where the file goes on past the
hunk's last line with the hunk's added lines, the region reaches to the end
of the file: a conflict on the line that differs, and the same addition with
nothing changed is applied already (all thirty were added a second time,
status 0):

  $ printf '%s\n' a b c > base; { cat base; seq 1 30 | sed 's/^/L/'; } > theirs
  $ sed 's/^L15$/X/' theirs > f && mkdiff -u
  [1]
  $ patch --merge f < p.diff; echo "status $?"; diff theirs f
  patching file f
  Hunk #1 NOT MERGED at 18-22.
  status 1
  17a18,20
  > <<<<<<<
  > X
  > =======
  18a22
  > >>>>>>>
  [1]
  $ cp theirs f && patch --merge f < p.diff; echo "status $?"; cmp theirs f && echo unchanged
  patching file f
  Hunk #1 already applied at 4-33.
  status 0
  unchanged

Wrong block, found on real histories: the file made the patch's change, then
edited one of the added lines and the hunk's last context lines. The lines
the file has between two of the hunk's lines count against the region only
beyond the hunk's lines between them on the side with more, so the added
lines do not cut the region short (the file's side of the block was empty,
its other side all twelve added lines and "d e f", and the file's own copy
of them followed the block):

  $ case_ "a b c d e f g" "a b c L1 L2 L3 L4 L5 X L7 L8 L9 L10 L11 L12 d E F g" "a b c L1 L2 L3 L4 L5 L6 L7 L8 L9 L10 L11 L12 d e f g" && mkdiff -u
  [1]
  $ patch --merge f < p.diff; echo "status $?"; tr '\n' ' ' < f; echo
  patching file f
  Hunk #1 NOT MERGED at 9-13.
  status 1
  a b c L1 L2 L3 L4 L5 <<<<<<< X ======= L6 >>>>>>> L7 L8 L9 L10 L11 L12 d E F g 
