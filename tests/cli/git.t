Git-style patches: renames, copies, modes, new and deleted files without
hunks, symbolic links, the a/ b/ prefixes read as -p1, and quoted names.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours
  $ umask 022

A series as `git diff -M -C` writes it: a change of keep.txt, then a copy of
keep.txt as it was before that change, a rename into a new directory with a
mode change, an empty file created and one deleted. Each file gets its line.

  $ cat > series.diff <<'EOF'
  > diff --git a/keep.txt b/keep.txt
  > index 1111111..2222222 100644
  > --- a/keep.txt
  > +++ b/keep.txt
  > @@ -1,2 +1,2 @@
  > -one
  > +ONE
  >  two
  > diff --git a/keep.txt b/copy.txt
  > similarity index 50%
  > copy from keep.txt
  > copy to copy.txt
  > --- a/keep.txt
  > +++ b/copy.txt
  > @@ -1,2 +1,2 @@
  >  one
  > -two
  > +TWO
  > diff --git a/old.txt b/sub/dir/new.txt
  > old mode 100644
  > new mode 100755
  > similarity index 100%
  > rename from old.txt
  > rename to sub/dir/new.txt
  > diff --git a/empty b/empty
  > new file mode 100600
  > index 0000000..e69de29
  > diff --git a/gone b/gone
  > deleted file mode 100644
  > index e69de29..0000000
  > EOF
  $ start() { rm -rf sub copy.txt empty *.orig; printf 'one\ntwo\n' > keep.txt; printf 'old\n' > old.txt; : > gone; }
  $ start; patch < series.diff
  patching file keep.txt
  patching file copy.txt (copied from keep.txt)
  patching file sub/dir/new.txt (renamed from old.txt)
  patching file empty
  patching file gone
  $ cat keep.txt copy.txt; ls; stat -c '%a %s %n' sub/dir/new.txt empty
  ONE
  two
  one
  TWO
  copy.txt
  empty
  keep.txt
  series.diff
  sub
  755 4 sub/dir/new.txt
  644 0 empty

The original of keep.txt is kept for the copy in the temporary directory.
On another file system (a tmpfs) that is a copy, read through the tree.

  $ shm=$(mktemp -d /dev/shm/git-t.XXXXXX) && test "$(stat -c %d "$shm")" != "$(stat -c %d .)" && echo elsewhere
  elsewhere
  $ start; TMPDIR=$shm patch -s < series.diff; cat keep.txt copy.txt; ls -A "$shm"; rm -r "$shm"
  ONE
  two
  one
  TWO

-R takes it all back: the rename goes back (the directory it made goes),
the modes swap, the created file is deleted and the deleted one created.
The copy is removed at the end of the run, once it reads as its source.

  $ patch -R < series.diff
  patching file keep.txt
  patching file copy.txt
  patching file old.txt (renamed from sub/dir/new.txt)
  patching file empty
  patching file gone
  $ cat keep.txt; ls; stat -c '%a %s %n' old.txt gone
  one
  two
  gone
  keep.txt
  old.txt
  series.diff
  644 4 old.txt
  644 0 gone

A copy that no longer reads as its source is not removed.

  $ patch -s < series.diff; echo changed >> copy.txt; patch -R < series.diff
  patching file keep.txt
  patching file copy.txt
  Hunk #1 succeeded at 1 with fuzz 1.
  patching file old.txt (renamed from sub/dir/new.txt)
  patching file empty
  patching file gone
  Not removing file copy.txt: it is not a copy of keep.txt
  [1]
  $ cat copy.txt
  one
  TWO
  changed

A dry run says the same and changes nothing; -s says nothing.

  $ start; patch --dry-run < series.diff; ls; ls "$TMPDIR"
  patching file keep.txt
  patching file copy.txt (copied from keep.txt)
  patching file sub/dir/new.txt (renamed from old.txt)
  patching file empty
  patching file gone
  gone
  keep.txt
  old.txt
  series.diff
  $ start; patch -s < series.diff; ls
  copy.txt
  empty
  keep.txt
  series.diff
  sub

With -b the source of a rename is backed up under its own name.

  $ cat > rename.diff <<'EOF'
  > diff --git a/old.txt b/new.txt
  > similarity index 60%
  > rename from old.txt
  > rename to new.txt
  > index 1111111..2222222 100644
  > --- a/old.txt
  > +++ b/new.txt
  > @@ -1,2 +1,2 @@
  >  a
  > -b
  > +B
  > EOF
  $ rm -f *.txt; printf 'a\nb\n' > old.txt; chmod 640 old.txt; patch -b < rename.diff; ls *.txt*; cat new.txt old.txt.orig; stat -c '%a %n' new.txt
  patching file new.txt (renamed from old.txt)
  new.txt
  new.txt.orig
  old.txt.orig
  a
  B
  a
  b
  640 new.txt

A hunk that fails is saved under the new name; the rest of the rename is
done. -o takes the result and renames nothing.

  $ rm -f *.txt*; printf 'a\nc\n' > old.txt; patch < rename.diff
  patching file new.txt (renamed from old.txt)
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file new.txt.rej
  [1]
  $ ls *.txt*; head -2 new.txt.rej
  new.txt.rej
  old.txt
  --- old.txt
  +++ new.txt
  $ rm -f *.txt*; printf 'a\nb\n' > old.txt; patch -o out < rename.diff; cat out; ls *.txt
  patching file new.txt (renamed from old.txt)
  a
  B
  old.txt

-p0 keeps the prefixes; -p2 takes one more component than the default -p1,
and rename lines, which carry no prefix, one fewer.

  $ mkdir -p a/d; printf 'a\nb\n' > a/d/old.txt
  $ sed -e 's|old.txt|d/old.txt|g' -e 's|new.txt|d/new.txt|g' rename.diff > deep.diff
  $ patch -p0 --dry-run < deep.diff
  patching file b/d/new.txt (renamed from a/d/old.txt)
  $ (cd a/d && patch -p2 < ../../deep.diff) && ls a/d
  patching file new.txt (renamed from old.txt)
  new.txt
  $ rm -rf a b

Without the a/ and b/ prefixes (git diff --no-prefix) the classic rule
stays: the last component.

  $ mkdir -p d; printf 'x\n' > d/f
  $ printf 'diff --git d/f d/f\nold mode 100644\nnew mode 100755\n' > noprefix.diff
  $ patch -t < noprefix.diff
  can't find file to patch at input line 4
  Perhaps you should have used the -p or --strip option?
  The text leading up to this was:
  --------------------------
  |diff --git d/f d/f
  |old mode 100644
  |new mode 100755
  --------------------------
  No file to patch.  Skipping patch.
  [1]
  $ stat -c '%a' d/f; ls f
  644
  ls: cannot access 'f': No such file or directory
  [2]
  $ patch -p0 < noprefix.diff; stat -c '%a' d/f
  patching file d/f
  755

A deleted file without hunks is removed only when it is empty; a new one
does not replace a file with contents. Either way nothing changes and the
patch counts as failed.

  $ printf 'diff --git a/full b/full\ndeleted file mode 100644\nindex e69de29..0000000\n' > delete.diff
  $ echo data > full; patch < delete.diff
  patching file full
  File full is not empty after patch, as expected
  [1]
  $ cat full
  data
  $ printf 'diff --git a/full b/full\nnew file mode 100644\nindex 0000000..e69de29\n' > create.diff
  $ patch -f < create.diff
  The next patch would create the file full,
  which already exists!  Applying it anyway.
  patching file full
  [1]
  $ cat full
  data

Symbolic links: the text is the target. They are created, retargeted,
renamed and removed as links, and what they point to is never touched.

  $ echo t > target1; echo u > target2; ln -s target1 l1; ln -s target1 l2; ln -s target2 l3
  $ cat > links.diff <<'EOF'
  > diff --git a/l1 b/l1
  > index 12a8d8a..3b7781e 120000
  > --- a/l1
  > +++ b/l1
  > @@ -1 +1 @@
  > -target1
  > \ No newline at end of file
  > +target2
  > \ No newline at end of file
  > diff --git a/l2 b/l2
  > deleted file mode 120000
  > index 12a8d8a..0000000
  > --- a/l2
  > +++ /dev/null
  > @@ -1 +0,0 @@
  > -target1
  > \ No newline at end of file
  > diff --git a/l4 b/new/l4
  > new file mode 120000
  > index 0000000..0501513
  > --- /dev/null
  > +++ b/new/l4
  > @@ -0,0 +1 @@
  > +../x y
  > \ No newline at end of file
  > diff --git a/l3 b/l5
  > similarity index 100%
  > rename from l3
  > rename to l5
  > EOF
  $ patch < links.diff; for l in l1 l2 l3 l4 l5 new/l4; do readlink $l || echo "no $l"; done; cat target1 target2
  patching symbolic link l1
  patching symbolic link l2
  patching symbolic link new/l4
  patching symbolic link l5 (renamed from l3)
  target2
  no l2
  no l3
  no l4
  target2
  ../x y
  t
  u
  $ patch -R < links.diff; for l in l1 l2 l3 l5; do readlink $l || echo "no $l"; done; ls new
  patching symbolic link l1
  patching symbolic link l2
  patching symbolic link new/l4
  patching symbolic link l3 (renamed from l5)
  target1
  target1
  target2
  no l5
  ls: cannot access 'new': No such file or directory
  [2]

A link where the patch expects one is read as a link even when the patch
does not say so, and a regular file is not taken for a link.

  $ printf 'diff --git a/l1 b/l1\n--- a/l1\n+++ b/l1\n@@ -1 +1 @@\n-target1\n+target2\n' > plain.diff
  $ patch < plain.diff
  patching symbolic link l1
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file l1.rej
  [1]
  $ readlink l1; cat target1
  target1
  t
  $ rm l1.rej; printf 'old\n' > regular
  $ printf 'diff --git a/regular b/regular\nindex 1..2 120000\n--- a/regular\n+++ b/regular\n@@ -1 +1 @@\n-old\n+new\n' > notlink.diff
  $ patch < notlink.diff
  File regular is not a symbolic link -- skipping patch
  1 out of 1 hunk ignored -- saving rejects to file regular.rej
  [1]
  $ cat regular
  old

Quoted names, the way diffutils writes a name with a blank and git one with
non-ASCII bytes:

  $ printf 'x\n' > 'sp ace.txt'; printf 'y\n' > "$(printf '\303\274.txt')"
  $ cat > quoted.diff <<'EOF'
  > --- "sp ace.txt"	2024-01-01 00:00:00.000000000 +0000
  > +++ "sp ace.txt"	2024-01-01 00:00:01.000000000 +0000
  > @@ -1 +1 @@
  > -x
  > +X
  > diff --git "a/\303\274.txt" "b/\303\274.txt"
  > --- "a/\303\274.txt"
  > +++ "b/\303\274.txt"
  > @@ -1 +1 @@
  > -y
  > +Y
  > EOF
  $ patch < quoted.diff; cat 'sp ace.txt' "$(printf '\303\274.txt')"
  patching file 'sp ace.txt'
  patching file ü.txt
  X
  Y

A pure deletion from diff -C0 ("--- 4 ----"):

  $ printf '%s\n' a b c d e f g > old; printf '%s\n' a b c d g > new
  $ diff -C0 old new > c0.diff
  [1]
  $ grep -c '^--- 4 ----$' c0.diff; cp old f; patch f < c0.diff && cmp f new && echo same
  1
  patching file f
  same

In a series of mails (git format-patch --stdout), each mail is a diff of its
own: a rename in a later mail reads what the earlier ones left.

  $ cat > series.mbox <<'EOF'
  > From 1111111111111111111111111111111111111111 Mon Sep 17 00:00:00 2001
  > Subject: [PATCH 1/2] change x
  > 
  > diff --git a/x b/x
  > --- a/x
  > +++ b/x
  > @@ -1 +1 @@
  > -one
  > +two
  > -- 
  > 2.39.5
  > 
  > From 2222222222222222222222222222222222222222 Mon Sep 17 00:00:00 2001
  > Subject: [PATCH 2/2] rename x
  > 
  > diff --git a/x b/y
  > similarity index 50%
  > rename from x
  > rename to y
  > --- a/x
  > +++ b/y
  > @@ -1 +1 @@
  > -two
  > +three
  > -- 
  > 2.39.5
  > EOF
  $ echo one > x; patch < series.mbox; cat y; ls x
  patching file x
  patching file y (renamed from x)
  three
  ls: cannot access 'x': No such file or directory
  [2]

A submodule's commit (mode 160000) is no file: the patch is skipped.

  $ mkdir sm; printf 'diff --git a/sm b/sm\nindex 1111111..2222222 160000\n--- a/sm\n+++ b/sm\n@@ -1 +1 @@\n-Subproject commit 1111111111111111111111111111111111111111\n+Subproject commit 2222222222222222222222222222222222222222\n' > sm.diff
  $ patch < sm.diff
  Skipping git submodule sm
  1 out of 1 hunk ignored -- saving rejects to file sm.rej
  [1]
