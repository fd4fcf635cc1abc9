The right -p: which strip level would find a file the patch could not
find, a warning when the choice by last component passed over a closer
match (both on a terminal or with --verbose only), and -p auto.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

A release tree's patch for docs/README.md, with a README.md at the top
too:

  $ mkdir docs && printf 'top\n' > README.md && printf 'a\nb\n' > docs/README.md
  $ printf 'a\nb\n' > old && printf 'a\nB\n' > new
  $ diff -u old new | sed '1s|.*|--- proj-1.0.orig/docs/README.md|; 2s|.*|+++ proj-1.0/docs/README.md|' > docs.diff

Without -p the last component chooses the README.md at the top; on a
terminal a warning names the closer match. Scripts see what they saw:

  $ ptyrun - patch --dry-run < docs.diff
  warning: README.md was chosen by its last component; -p1 would find docs/README.md
  patching file README.md
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file README.md.rej
  [1]
  $ patch --dry-run < docs.diff
  patching file README.md
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file README.md.rej
  [1]

No file found: the level that would find one follows the usual advice.

  $ patch --verbose -t -p0 < docs.diff | sed -n '/^can/,/^(/p'
  can't find file to patch at input line 3
  Perhaps you used the wrong -p or --strip option?
  (-p1 would find docs/README.md)
  $ patch -t -p0 < docs.diff | grep -c would
  0
  [1]

-p auto takes the level that finds the files, the same for the whole patch
set, and says which; it refuses when two levels find as many files (here
docs/README.md under -p1 and README.md under -p2):

  $ patch -p auto < docs.diff
  patch: **** -p auto: strip levels 1 and 2 find the files of this patch equally well; give -p
  [2]
  $ rm README.md && patch -p auto < docs.diff && cat docs/README.md
  Using -p1 (chosen by -p auto)
  patching file docs/README.md
  a
  B

Under -R the new names are looked for; a file the patch creates counts at
the level where its directory exists; a level given after -p auto wins:

  $ patch -R -p auto < docs.diff && cat docs/README.md
  Using -p1 (chosen by -p auto)
  patching file docs/README.md
  a
  b
  $ printf 'x\n' > x && diff -u /dev/null x | sed '1s|.*|--- /dev/null|; 2s|.*|+++ b/docs/made.txt|' > made.diff
  $ cat docs.diff made.diff | sed 's|proj-1.0[.a-z]*/|z/|' > both.diff
  $ patch -p auto < both.diff
  Using -p1 (chosen by -p auto)
  patching file docs/README.md
  patching file docs/made.txt
  $ patch -p auto -p0 --dry-run -t < both.diff | head -1
  can't find file to patch at input line 3
  $ patch -p auto < /dev/null
  $ printf 'x\n' > y && diff -u /dev/null y | sed '1s|.*|--- /dev/null|; 2s|.*|+++ nodir/sub/made.txt|' > lost.diff
  $ patch -p auto --dry-run < lost.diff
  -p auto finds none of the files of this patch; using -p0
  patching file nodir/sub/made.txt
  $ sed 's|+++ |&b/|' lost.diff > lost.git
  $ patch -p auto --dry-run < lost.git
  -p auto finds none of the files of this patch; using -p1
  patching file nodir/sub/made.txt

In a series each mail gets its own level:

  $ git init -q repo && cd repo && git config user.email t@example.com && git config user.name T
  $ mkdir sub && seq 1 3 > sub/f && git add . && git commit -qm base
  $ sed -i 's/2/two/' sub/f && git commit -qam one && sed -i 's/3/three/' sub/f && git commit -qam two
  $ git format-patch -q --stdout --src-prefix=a/x/ --dst-prefix=b/x/ HEAD~2..HEAD~1 > ../mails
  $ git format-patch -q --stdout HEAD~1 >> ../mails && git checkout -q HEAD~2 && cd ..
  $ mkdir -p w/sub && cp repo/sub/f w/sub/f && cd w && patch -p auto < ../mails && cat sub/f
  Using -p2 (chosen by -p auto)
  patching file sub/f
  Using -p1 (chosen by -p auto)
  patching file sub/f
  1
  two
  three
