--atomic: nothing in the tree changes unless every file of the run applies
cleanly; then every result is moved into place, each file wholly old or
wholly new.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

Two files; the second does not fit. Every failure is reported, no file,
backup or reject is written, no temporary file is left, and the status is 1:

  $ seq 1 6 > a && seq 1 6 > b && cp a a.saved
  $ sed 's/^3$/three/' a > a.new && sed 's/^4$/four/' b > b.new
  $ { diff -u a a.new | sed '2s/a.new/a/'; diff -u b b.new | sed '2s/b.new/b/'; } > ab.diff
  $ sed 's/^4$/FOUR/; s/^5$/FIVE/; s/^3$/THREE/' b > b.other && cp b.other b
  $ patch -b --atomic < ab.diff
  patching file a
  patching file b
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file b.rej
  Not changing any file: not every file applied cleanly (--atomic)
  [1]
  $ cmp a a.saved && cmp b b.other && ls
  a
  a.new
  a.saved
  ab.diff
  b
  b.new
  b.other
  $ ls "$TMPDIR"

When both fit, both change, with the backup a mismatch makes:

  $ seq 1 6 > b && sed -i '1i 0' a
  $ patch --atomic --verbose < ab.diff | grep -E '^(Hunk|Put|Not)'
  Hunk #1 succeeded at 2 with fuzz 1 (offset 1 line).
  Hunk #1 succeeded at 1.
  Put 2 files in place (--atomic)
  $ cat a b | tr '\n' ' '; echo; ls *.orig
  0 1 2 three 4 5 6 1 2 3 four 5 6 
  a.orig

and the time -Z gives, once the file is in place:

  $ seq 1 6 > t && sed 's/^2$/two/' t > t.new && touch -d @1577836800 t
  $ diff -u t t.new | sed '1s/\t.*/\t2020-01-01 00:00:00 +0000/; 2s/.*/+++ t\t2021-01-01 00:00:00 +0000/' > t.diff
  $ patch --atomic -Z < t.diff && stat -c %Y t
  patching file t
  1609459200

A file patched twice in one run: the second patch reads what the first
made; the backup holds the original; a file made and one removed:

  $ seq 1 3 > c && cp c c.saved && sed 's/^1$/one/' c > c.1 && sed 's/^3$/three/' c.1 > c.2
  $ { diff -u c c.1; diff -u c.1 c.2 | sed '1s/c.1/c/'; diff -u c.2 c.1 | sed '1s/c.2/c/'; } | sed 's/^+++ c.[12].*/+++ c/' > twice.diff
  $ printf 'new\n' > d.new && diff -u /dev/null d.new | sed '2s/d.new/d/' > made.diff
  $ diff -u c.saved /dev/null | sed '1s/c.saved/gone/' > gone.diff; cp c gone
  $ cat twice.diff made.diff gone.diff | patch -b --atomic
  patching file c
  patching file c
  patching file c
  patching file d
  patching file gone
  $ cat c d | tr '\n' ' '; echo; cmp c.orig c.saved && ls gone gone.orig 2>&1
  one 2 3 new 
  ls: cannot access 'gone': No such file or directory
  gone.orig
  [2]

A git patch's rename and mode change wait for the end like the rest:

  $ git init -q g && cd g && git config user.email t@example.com && git config user.name T
  $ seq 1 9 > old && seq 20 29 > tool && git add . && git commit -qm base
  $ git mv old new && sed -i 's/^5$/five/' new && chmod +x tool && git add -A && git diff --cached -M > ../git.diff
  $ git reset -q --hard && cd .. && mkdir w && cp g/old g/tool w && cd w
  $ patch -p1 --atomic < ../git.diff && ls && test -x tool && sed -n 5p new
  patching file new (renamed from old)
  patching file tool
  new
  tool
  five
  $ cd ..

Under --merge a conflict is a failure like any other; a clean merge
changes the file:

  $ seq 1 6 > a && cp a a.saved && sed 's/^3$/drei/' b > b.other && cp b.other b
  $ sed 's/^3$/3!/' a > a.new && diff -u a a.new | sed '2s/a.new/a/' > a.diff && sed 's/^3$/drei/' a > a.conflict
  $ cat a.diff > m.diff && diff -u b b.new | sed '2s/b.new/b/' >> m.diff
  $ cp a.conflict a && patch --merge --atomic < m.diff
  patching file a
  Hunk #1 NOT MERGED at 3-7.
  patching file b
  Not changing any file: not every file applied cleanly (--atomic)
  [1]
  $ cmp a a.conflict && cmp b b.other && echo unchanged
  unchanged

With --dry-run, --atomic only tells; -o and ed scripts do not go with it:

  $ seq 1 6 > a && seq 1 6 > b && patch --atomic --dry-run < ab.diff && cmp a a.saved && echo unchanged
  patching file a
  patching file b
  unchanged
  $ patch --atomic -o out < ab.diff
  patch: **** --atomic cannot be combined with -o
  [2]
  $ printf '2c\ntwo\n.\n' > ed.diff && patch --atomic -e a ed.diff
  An ed script can't be held back for --atomic -- skipping patch to a
  Not changing any file: not every file applied cleanly (--atomic)
  [1]

The report tells what would be and what was done:

  $ patch --atomic -b --report=json r.json < ab.diff > /dev/null
  $ python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["dry_run"], d["status"], [f["backup"] for p in d["patches"] for f in p["files"]])' r.json
  False 0 ['a.orig', 'b.orig']

A failure while the results are moved into place (a directory that cannot
be changed) ends the run saying which files moved; each file is wholly old
or wholly new:

#if root
  $ mkdir ro && seq 1 6 > ro/z && seq 1 6 > a && sed 's/^2$/two/' ro/z > z.new
  $ { diff -u a a.new | sed '2s/a.new/a/'; diff -u ro/z z.new | sed '2s|z.new|ro/z|'; } > az.diff
  $ chattr +i ro && patch -p0 --atomic < az.diff; chattr -i ro
  patching file a
  patching file ro/z
  patch: \*\*\*\* Can't rename file .* to ro/z : Operation not permitted (re)
  patch: --atomic: files put in place before the error: a
  patch: --atomic: files left as they were: ro/z
  $ cat a ro/z | tr '\n' ' '; echo; ls "$TMPDIR"
  1 2 3! 4 5 6 1 2 3 4 5 6 
#endif
