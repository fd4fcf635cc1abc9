Merging with --merge: hunks that do not apply exactly are aligned with the
file and written with conflict markers where the two disagree, instead of
going to a reject file.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

A hunk with three changes; where it applies exactly the merge is silent at
the default verbosity, and --verbose names the merged lines with the word
said once:

  $ seq 1 12 > base
  $ sed -e 's/^2$/two/' -e 's/^4$/four/' -e 's/^8$/eight/' base > new
  $ diff -u --label f --label f base new > three.diff
  [1]
  $ cp base f && patch --merge f < three.diff && cmp f new && echo same
  patching file f
  same
  $ cp base f && patch --merge --verbose f < three.diff
  Hmm...  Looks like a unified diff to me...
  The text leading up to this was:
  --------------------------
  |--- f
  |+++ f
  --------------------------
  Patching file f using Plan A...
  Hunk #1 merged at 2,4,8.
  done

Text the patch adds that is already there is recognised as such; the file
stays as it is and the run succeeds:

  $ cp new f && patch --merge f < three.diff && cmp f new && echo unchanged
  patching file f
  Hunk #1 already applied at 2,4,8.
  unchanged

A line changed by hand where the patch changes it too: the other changes
merge, the disagreement becomes a conflict block, and the exit status says
that not everything went in. After an outcome of another kind the word is
printed again; the conflict's line numbers count the marker lines:

  $ sed 's/^4$/FOUR/' base > f
  $ patch --merge --verbose f < three.diff | grep Hunk
  Hunk #1 merged at 2, NOT MERGED at 4-8, merged at 12.
  $ sed 's/^4$/FOUR/' base > f
  $ patch --merge f < three.diff; echo "status $?"; cat f
  patching file f
  Hunk #1 merged at 2, NOT MERGED at 4-8, merged at 12.
  status 1
  1
  two
  3
  <<<<<<<
  FOUR
  =======
  four
  >>>>>>>
  5
  6
  7
  eight
  9
  10
  11
  12

Where the patch's new text and the file's text begin and end alike, the
"merge" style moves those lines out of the block; "diff3" keeps the whole
region inside and shows the old text after "|||||||":

  $ printf '%s\n' one two three four five six seven > base
  $ printf '%s\n' one two THREE FOUR FIVE six seven > new
  $ diff -u --label f --label f base new > common.diff
  [1]
  $ printf '%s\n' one two THREE 4 FIVE six seven > edited
  $ cp edited f && patch --merge f < common.diff; cat f
  patching file f
  Hunk #1 NOT MERGED at 4-8.
  one
  two
  THREE
  <<<<<<<
  4
  =======
  FOUR
  >>>>>>>
  FIVE
  six
  seven
  $ cp edited f && patch --merge=diff3 f < common.diff; cat f
  patching file f
  Hunk #1 NOT MERGED at 3-15.
  one
  two
  <<<<<<<
  THREE
  4
  FIVE
  |||||||
  three
  four
  five
  =======
  THREE
  FOUR
  FIVE
  >>>>>>>
  six
  seven

At the end of a file without a final newline: the file's changed last
line is the file's side of the block, and the marker after it still
begins a line of its own:

  $ printf 'a\nb\nc' > base
  $ printf 'a\nb\nC' > new
  $ diff -u --label f --label f base new > noeol.diff
  [1]
  $ printf 'a\nb\nlocal' > f
  $ patch --merge f < noeol.diff; echo "status $?"; cat f
  patching file f
  Hunk #1 NOT MERGED at 3-7.
  status 1
  a
  b
  <<<<<<<
  local
  =======
  C
  >>>>>>>

A hunk whose context no longer matches anywhere is searched for by the
merger itself; a context line changed away from the change is simply left
as the file has it, and the merge is reported even at the default
verbosity because the merger chose the place. Debug bit 1 traces the search:

  $ seq 1 12 > base
  $ sed 's/^6$/six/' base > new
  $ diff -u --label f --label f base new > six.diff
  [1]
  $ { printf 'x\ny\n'; sed 's/^3$/three/' base; } > moved
  $ cp moved f && patch --merge f < six.diff; echo "status $?"; paste -sd' ' f
  patching file f
  Hunk #1 merged at 8.
  status 0
  x y 1 2 three 4 5 six 7 8 9 10 11 12
  $ cp moved f && patch --merge -x 1 f < six.diff
  patching file f
  locating merge: min=1 max=12 where=3 matched=9 changes=4
  Hunk #1 merged at 8.

The same hunk found exactly, only further down, needs no report:

  $ { printf 'x\ny\n'; cat base; } > f && patch --merge f < six.diff; paste -sd' ' f
  patching file f
  x y 1 2 3 4 5 six 7 8 9 10 11 12

A patch of real text with three hunks, merged into a copy where one line
that the second hunk changes was reworded by hand: the first and third
hunks apply, the second leaves one conflict block, and nothing is rejected.

  $ cat > base <<'EOF'
  > Keeping bees on a small plot
  > ============================
  > 
  > Choose a spot that gets the morning sun
  > and some shade in the heat of the afternoon.
  > Face the entrance away from paths,
  > so that the flight line does not cross
  > the places where people walk.
  > 
  > A hive needs water close by,
  > more of it than you would think,
  > and most of all in a dry spring.
  > A shallow dish with stones in it
  > lets the bees drink without drowning.
  > Refill it every other day in summer.
  > 
  > Inspect the brood frames every week
  > from spring until the main flow ends.
  > Look for eggs, for capped brood
  > and for queen cells along the lower edge.
  > Write down what you find each time.
  > 
  > Before winter, leave enough honey
  > for the colony to live on until spring.
  > Narrow the entrance against mice
  > and tilt the hive a little forward
  > so that rain runs off the floor.
  > EOF
  $ sed -e 's/^Face the/Turn the/' -e 's/every other day in summer/every day in high summer/' \
  >     -e 's/^Narrow the entrance against mice$/Fit a mouse guard to the entrance/' base > new
  $ diff -u --label notes --label notes base new > notes.diff
  [1]
  $ grep -c '^@@' notes.diff
  3
  $ sed 's/every other day in summer/twice a week in summer/' base > notes
  $ patch --merge notes < notes.diff; echo "status $?"
  patching file notes
  Hunk #2 NOT MERGED at 15-19.
  status 1
  $ diff new notes
  14a15,17
  > <<<<<<<
  > Refill it twice a week in summer.
  > =======
  15a19
  > >>>>>>>
  [1]
  $ ls notes.rej 2>/dev/null || echo no rejects
  no rejects
