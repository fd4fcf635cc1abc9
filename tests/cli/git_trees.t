Git patches against git's own trees: git writes each patch from two commits
and checks out the answer; the program applies the patch to a checkout of
the first commit, and the result must list the same as git's checkout of
the second (names, kinds, modes, link targets, contents).

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours
  $ umask 022
  $ export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.invalid GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.invalid GIT_CONFIG_NOSYSTEM=1 HOME=$PWD
  $ listing() { (cd "$1" && find . ! -type d -printf '%y %m %p %l\n' | sort && find . -type f -print0 | sort -z | xargs -0r md5sum); }
  $ checkout() { rm -rf "$2" && mkdir "$2" && git -C repo -c tar.umask=022 archive "$1" | tar -x -C "$2"; }
  $ same_as() { diff <(listing "$1") <(listing "$2") && echo same; }
  $ commit() { git -C repo add -A && git -C repo commit -qm "$1" && git -C repo tag "$1"; }
  $ git init -q repo

Names with blanks at their ends: git ends a name with blanks with a tab on
the ---/+++ lines ("+++ b/trail \t"), and names a file " lead" without
prefixes as "---  lead". A rename between names with blanks is read as
with -p1, the rename lines settling where the "diff --git" line splits, and
so are git's other prefix pairs (a reversed diff's b/ and a/, mnemonic c/
and w/).

  $ printf 'x\n' > 'repo/trail '; printf 'y\n' > 'repo/ lead'; printf 'z\n' > 'repo/a b'
  $ mkdir -p 'repo/sub dir'; printf '1\n2\n3\n4\n' > 'repo/sub dir/f1'; commit one
  $ mkdir repo/d repo/x; git -C repo mv 'a b' d/c; git -C repo mv 'sub dir/f1' x/f2; printf '1\n2\n3\n4\n5\n' > repo/x/f2
  $ printf 'x2\n' > 'repo/trail '; printf 'y2\n' > 'repo/ lead'; printf 'n\n' > 'repo/new '; commit two
  $ checkout two new
  $ git -C repo diff -M one two > names.diff; grep -c ' 	$' names.diff
  3
  $ checkout one work; (cd work && patch -i ../names.diff); same_as new work
  patching file ' lead'
  patching file d/c (renamed from 'a b')
  patching file 'new '
  patching file 'trail '
  patching file x/f2 (renamed from 'sub dir/f1')
  same
  $ git -C repo diff -M --no-prefix one two > noprefix.diff; checkout one work; (cd work && patch -s -p0 -i ../noprefix.diff); same_as new work
  same
  $ git -C repo diff -M --src-prefix=c/ --dst-prefix=w/ one two > mnemonic.diff; checkout one work; (cd work && patch -s -i ../mnemonic.diff); same_as new work
  same
  $ git -C repo diff -M -R two one > reversed.diff; head -1 reversed.diff; checkout one work; (cd work && patch -s -i ../reversed.diff); same_as new work
  diff --git b/ lead a/ lead
  same
  $ (cd work && patch -s -R -i ../names.diff); checkout one old; same_as old work
  same

A rename or copy onto a name that exists and that the patch does not free
first is refused for that file; the rest of the patch applies.

  $ cat > onto.diff <<'EOF'
  > diff --git a/x b/y
  > similarity index 100%
  > rename from x
  > rename to y
  > diff --git a/f b/f
  > index 1111111..2222222 100644
  > --- a/f
  > +++ b/f
  > @@ -1 +1 @@
  > -f
  > +F
  > diff --git a/f b/g
  > similarity index 100%
  > copy from f
  > copy to g
  > EOF
  $ mkdir onto; cd onto; echo x > x; echo y > y; echo f > f
  $ patch -i ../onto.diff
  File y already exists -- skipping rename from x
  patching file f
  patching file g (copied from f)
  [1]
  $ cat x y f g
  x
  y
  F
  f

Applied a second time, the copy is not made again over g: g keeps the old
text of f.

  $ patch -i ../onto.diff
  File y already exists -- skipping rename from x
  patching file f
  Reversed (or previously applied) patch detected!  Assume -R? [n] 
  Apply anyway? [n] 
  Skipping patch.
  1 out of 1 hunk ignored -- saving rejects to file f.rej
  File g already exists -- skipping copy from f
  [1]
  $ cat f g; cd ..
  F
  f

A name the same patch deletes or renames away may be the target: two files
swapping their names.

  $ git -C repo rm -q -r .; seq 1 200 > repo/p; seq 1001 1200 > repo/q; commit three
  $ git -C repo mv p tmp; git -C repo mv q p; git -C repo mv tmp q; commit four
  $ git -C repo diff -B -M three four > swap.diff; grep '^rename' swap.diff
  rename from q
  rename to p
  rename from p
  rename to q
  $ checkout three work; (cd work && patch -i ../swap.diff); checkout four new; same_as new work
  patching file p (renamed from q)
  patching file q (renamed from p)
  same

A mode change or an index line naming a regular file does not apply to a
symbolic link, nor a link's patch to a regular file: the file is left as
it is, status 1.

  $ mkdir links; cd links; ln -s target L; echo text > F
  $ printf 'diff --git a/L b/L\nold mode 100644\nnew mode 100755\n' > mode.diff
  $ patch -i mode.diff || find L -printf '%y %l\n'
  File L is a symbolic link, but the patch says it is a regular file -- skipping patch
  l target
  $ printf 'diff --git a/L b/L\nindex 1111111..2222222 100644\n--- a/L\n+++ b/L\n@@ -1 +1 @@\n-target\n+other\n' > text.diff
  $ patch -i text.diff || find L -printf '%y %l\n'
  File L is a symbolic link, but the patch says it is a regular file -- skipping patch
  1 out of 1 hunk ignored -- saving rejects to file L.rej
  l target
  $ printf 'diff --git a/F b/F\nindex 1111111..2222222 120000\n--- a/F\n+++ b/F\n@@ -1 +1 @@\n-text\n\\ No newline at end of file\n+other\n\\ No newline at end of file\n' > link.diff
  $ patch -i link.diff || find F -printf '%y\n'; cat F
  File F is not a symbolic link -- skipping patch
  1 out of 1 hunk ignored -- saving rejects to file F.rej
  f
  text
  $ cd ..

The four checks each of the cases below gets: the patch applied to the
first commit's tree gives git's second; a dry run there says the same and
changes nothing; -R on git's second tree gives its first.

  $ replay() {
  >   checkout "$1" old; checkout "$2" new
  >   checkout "$1" work; (cd work && patch -i ../"$3") > real.out; echo "status $?"; cat real.out; same_as new work
  >   (cd old && patch --dry-run -i ../"$3") > dry.out; cmp -s real.out dry.out && echo "dry run says the same"
  >   checkout "$1" work; same_as old work
  >   checkout "$2" work; (cd work && patch -s -R -i ../"$3"); echo "reversed: status $?"; same_as old work
  > }

A path that changes between file and link: git deletes the one and creates
the other under the same name. Reversed, the creation comes first.

  $ git -C repo rm -q -r .; printf 'text\n' > repo/f1; ln -s f1 repo/l1; commit five
  $ rm repo/f1 repo/l1; ln -s elsewhere repo/f1; printf 'now a file\n' > repo/l1; commit six
  $ git -C repo diff five six > type.diff; grep '^[nd][a-z]* file mode' type.diff
  deleted file mode 100644
  new file mode 120000
  deleted file mode 120000
  new file mode 100644
  $ replay five six type.diff
  status 0
  patching file f1
  patching symbolic link f1
  patching symbolic link l1
  patching file l1
  same
  dry run says the same
  same
  reversed: status 0
  same

A link and a file swapping names by two renames (-B -M): each keeps its kind.

  $ seq 1 100 > repo/f1; commit seven
  $ git -C repo mv f1 tmp; git -C repo mv l1 f1; git -C repo mv tmp l1; commit eight
  $ git -C repo diff -B -M seven eight > kinds.diff; grep '^rename' kinds.diff
  rename from l1
  rename to f1
  rename from f1
  rename to l1
  $ replay seven eight kinds.diff
  status 0
  patching file f1 (renamed from l1)
  patching symbolic link l1 (renamed from f1)
  same
  dry run says the same
  same
  reversed: status 0
  same

A directory and a file swapping one name: git lists the new file d before
the deletion of d/x; a file c is renamed away while a directory c is made.
Each name is freed before it is made, in the real run and the dry run alike.

  $ git -C repo rm -q -r .; mkdir repo/d; seq 1 10 > repo/d/x; seq 20 40 > repo/c; commit nine
  $ git -C repo rm -q -r .; seq 50 60 > repo/d; seq 20 40 > repo/e; mkdir repo/c; echo y > repo/c/y; commit ten
  $ git -C repo diff -M nine ten > dirs.diff; grep '^diff' dirs.diff
  diff --git a/c/y b/c/y
  diff --git a/d b/d
  diff --git a/d/x b/d/x
  diff --git a/c b/e
  $ replay nine ten dirs.diff
  status 0
  patching file c/y
  patching file d
  patching file d/x
  patching file e (renamed from c)
  same
  dry run says the same
  same
  reversed: status 0
  same

A copy in a series: mail 1 changes f and copies f's old text to g, mail 2
changes another file, mail 3 edits g. The copy reads f as mail 1 found it.

  $ git -C repo rm -q -r .; seq 1 30 > repo/f; echo other > repo/o; commit s0
  $ cp repo/f repo/g; sed -i 's/^5$/five/' repo/f; commit s1
  $ echo changed > repo/o; commit s2
  $ sed -i 's/^20$/twenty/' repo/g; commit s3
  $ git -C repo format-patch -C -C --stdout s0..s3 > series.mbox; grep '^copy' series.mbox
  copy from f
  copy to g
  $ checkout s0 work; (cd work && patch -i ../series.mbox); checkout s3 new; same_as new work
  patching file f
  patching file g (copied from f)
  patching file o
  patching file g
  same

-R of a copy of a symbolic link takes the copy back: it reads as its source.

  $ git -C repo rm -q -r .; ln -s somewhere repo/x; commit c0
  $ ln -s somewhere repo/y; ln -s other repo/x2; git -C repo add -A; git -C repo commit -qm c1; git -C repo tag c1
  $ git -C repo diff -C -C c0 c1 > linkcopy.diff; grep '^copy' linkcopy.diff
  copy from x
  copy to y
  $ replay c0 c1 linkcopy.diff
  status 0
  patching symbolic link x2
  patching symbolic link y (copied from x)
  same
  dry run says the same
  same
  reversed: status 0
  same

-R of `git diff -B -M -C -C` where a link f3 is renamed to f1 and f2 copied
over f3: the reversed rename puts the link back at f3, and the copy it
replaced is taken back first, not the link.

  $ git -C repo rm -q -r .; seq 1 100 > repo/f2; ln -s target repo/f3; commit b0
  $ git -C repo mv f3 f1; cp repo/f2 repo/f3; commit b1
  $ git -C repo diff -B -M -C -C b0 b1 > back.diff; grep '^[rc][a-z]* [ft]' back.diff
  rename from f3
  rename to f1
  copy from f2
  copy to f3
  $ replay b0 b1 back.diff
  status 0
  patching symbolic link f1 (renamed from f3)
  patching file f3 (copied from f2)
  same
  dry run says the same
  same
  reversed: status 0
  same

When a link's hunk fails, the backup of the link is a link with the same
target, never what it points to (a directory, a file, nothing).

  $ mkdir mismatch; cd mismatch; mkdir dir; echo content > file; ln -s dir L1; ln -s file L2; ln -s nowhere L3
  $ for l in L1 L2 L3; do printf 'diff --git a/%s b/%s\nindex 1111111..2222222 120000\n--- a/%s\n+++ b/%s\n@@ -1 +1 @@\n-wrong\n\\ No newline at end of file\n+new\n\\ No newline at end of file\n' $l $l $l $l; done > links.diff
  $ patch -i links.diff
  patching symbolic link L1
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file L1.rej
  patching symbolic link L2
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file L2.rej
  patching symbolic link L3
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file L3.rej
  [1]
  $ find . -name 'L?' -o -name 'L?.orig' | sort | xargs stat -c '%F %n %N'
  symbolic link ./L1 './L1' -> 'dir'
  symbolic link ./L1.orig './L1.orig' -> 'dir'
  symbolic link ./L2 './L2' -> 'file'
  symbolic link ./L2.orig './L2.orig' -> 'file'
  symbolic link ./L3 './L3' -> 'nowhere'
  symbolic link ./L3.orig './L3.orig' -> 'nowhere'
  $ cat file; ls dir; cd ..
  content

Applied again, a first hunk whose context fits once more further on is not
applied twice when the file already has the index line's result.

  $ git -C repo rm -q -r .; printf '1\n2\n3\n' > repo/f; commit t0
  $ printf '1\n2\n1\n2\n3\n' > repo/f; commit t1
  $ git -C repo diff t0 t1 > again.diff; checkout t1 work; (cd work && patch -i ../again.diff); cat work/f
  patching file f
  Reversed (or previously applied) patch detected!  Assume -R? [n] 
  Apply anyway? [n] 
  Skipping patch.
  1 out of 1 hunk ignored -- saving rejects to file f.rej
  1
  2
  1
  2
  3

Room is made only for a patch that can go through: a rename whose new name
is taken, or a deletion of a file that is not the one its index line names,
frees nothing, and nothing is lost (d/x cannot be made beneath the file d).

  $ mkdir sound; cd sound; echo f > f; echo g > g; echo y > y; echo d > d
  $ cat > unsound.diff <<'EOF'
  > diff --git a/f b/g
  > similarity index 100%
  > copy from f
  > copy to g
  > diff --git a/g b/y
  > similarity index 100%
  > rename from g
  > rename to y
  > diff --git a/d/x b/d/x
  > new file mode 100644
  > index 0000000..1111111
  > --- /dev/null
  > +++ b/d/x
  > @@ -0,0 +1 @@
  > +x
  > diff --git a/d b/d
  > deleted file mode 100644
  > index 2222222..0000000
  > --- a/d
  > +++ /dev/null
  > @@ -1 +0,0 @@
  > -d
  > EOF
  $ patch -i unsound.diff
  File g already exists -- skipping copy from f
  File y already exists -- skipping rename from g
  patching file d/x
  patch: \*\*\*\* Can't rename file .* to d/x : Not a directory (re)
  [2]
  $ cat f g y d
  f
  g
  y
  d
  $ cd ..
