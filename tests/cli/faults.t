Faults in the middle of a run. Whatever goes wrong, the file being patched
keeps its old contents byte for byte (compared with a saved copy) and no
temporary file is left behind in $TMPDIR.

The file to patch (4000 lines, 39 KB), a change in its middle, and a change
that makes it grow by 30 KB:

  $ seq 1 4000 | sed 's/^/line /' > f && cp f f.saved
  $ sed 's/^line 2000$/changed/' f > f.new; diff -u f f.new > change.diff; echo $?
  1
  $ { cat f; seq 1 3000 | sed 's/^/added /'; } > f.grown; diff -u f f.grown > grow.diff; echo $?
  1

Disk full
---------

A 64 KB file system holds the file and the temporary directory: the patched
copy does not fit beside the original. Users see "write error" with the
name of the file that could not be written (here the temporary copy) and
the system's reason, status 2, and the original untouched.

#if root
  $ mkdir full && mount -t tmpfs -o size=64k none full && cp f full/f
  $ (cd full && TMPDIR=$PWD patch -i ../change.diff f)
  patching file f
  patch: \*\*\*\* write error on file /.*/full/po[A-Za-z0-9]{6} \(while patching f\) : No space left on device (re)
  [2]
  $ cmp full/f f.saved && ls -A full
  f

The temporary directory alone is full (the file lives elsewhere):

  $ rm full/f && head -c 50000 /dev/zero > full/filler
  $ TMPDIR=$PWD/full patch f change.diff
  patching file f
  patch: \*\*\*\* write error on file /.*/full/po[A-Za-z0-9]{6} \(while patching f\) : No space left on device (re)
  [2]
  $ cmp f f.saved && ls -A full
  filler
  $ rm full/filler

The file lives on the full file system and the temporary directory elsewhere,
so the result is copied across file systems when it is moved into place. The
grown file does not fit: the copy is made beside the old file under another
name and only renamed over it when complete, so the old file stays whole and
the half-made copy is removed (in the later build too, which removes an old
file only when a rename refuses to replace it).

  $ cp f full/f && patch full/f grow.diff
  patching file full/f
  patch: **** write error on file full/f : No space left on device
  [2]
  $ cmp full/f f.saved && ls -A full && ls "$TMPDIR"
  f
  $ umount full
#endif

File-size limit
---------------

The limit stops the write of the patched copy with SIGXFSZ: the program
removes its temporary files and dies by that signal (status 128 + 25).

  $ (ulimit -f 20; patch f change.diff > log 2>&1 & wait $! 2>/dev/null; echo "status $?"); cat log
  status 153
  patching file f
  $ cmp f f.saved && ls "$TMPDIR"

With SIGXFSZ ignored the write fails with EFBIG instead: a "write error".

  $ (ulimit -f 20; env --ignore-signal=XFSZ patch f change.diff)
  patching file f
  patch: \*\*\*\* write error on file /.*/tmp/po[A-Za-z0-9]{6} \(while patching f\) : File too large (re)
  [2]
  $ cmp f f.saved && ls "$TMPDIR"

Signals in the middle of a large file
-------------------------------------

A 2 MB file, patched in its middle, with -o naming a FIFO whose reader takes
the first 100000 bytes and then stops reading: once the reader has them, the
program is stuck in the middle of writing the output. The patch's first hunk
does not fit, so a rejects file is open by then. SIGTERM ends the program by
that signal; the rejects file goes away.

  $ seq 1 300000 | sed 's/^10$/ten/' > big && cp big big.saved
  $ seq 1 300000 | sed -e 's/^10$/TEN/' -e 's/^150000$/changed/' > big.new
  $ seq 1 300000 | diff -u - big.new > big.diff; mkfifo out
  $ { head -c 100000 > /dev/null; touch got; exec sleep 60; } < out & reader=$!
  $ env --default-signal=TERM patch -o out big big.diff > log 2>&1 & patcher=$!
  $ for i in $(seq 600); do [ -e got ] && break; sleep 0.1; done; ls "$TMPDIR" | sed 's/[A-Za-z0-9]\{6\}$/XXXXXX/'
  prXXXXXX
  $ kill -TERM $patcher; wait $patcher 2>/dev/null; echo "status $?"; kill $reader; wait $reader 2>/dev/null; cat log
  status 143
  patching file big
  Hunk #1 FAILED at 7.
  $ cmp big big.saved && ls "$TMPDIR"

SIGHUP the same way under Plan B (-x 16), which reads the file itself and
makes no temporary copy of it:

  $ rm got; { head -c 100000 > /dev/null; touch got; exec sleep 60; } < out & reader=$!
  $ env --default-signal=HUP patch -x 16 -o out big big.diff > log 2>&1 & patcher=$!
  $ for i in $(seq 600); do [ -e got ] && break; sleep 0.1; done; ls "$TMPDIR" | sed 's/[A-Za-z0-9]\{6\}$/XXXXXX/'
  prXXXXXX
  $ kill -HUP $patcher; wait $patcher 2>/dev/null; echo "status $?"; kill $reader; wait $reader 2>/dev/null; cat log
  status 129
  patching file big
  Hunk #1 FAILED at 7.
  $ cmp big big.saved && ls "$TMPDIR"

The reader goes away after 100000 bytes: SIGPIPE, same clean-up.

  $ head -c 100000 < out > /dev/null & env --default-signal=PIPE patch -o out big big.diff > log 2>&1; echo "status $?"; cat log
  status 141
  patching file big
  Hunk #1 FAILED at 7.
  $ cmp big big.saved && ls "$TMPDIR"

An ed-script patch in place: the program has copied the file to its
temporary output and waits for the editor (here a stand-in that never ends)
when SIGTERM arrives.

  $ diff -e f f.new > change.ed; mkdir stub; printf '#!/bin/sh\necho $$ > ed.pid\nexec sleep 60\n' > stub/ed; chmod +x stub/ed
  $ PATH=$PWD/stub:$PATH env --default-signal=TERM patch f change.ed > log 2>&1 & patcher=$!
  $ for i in $(seq 600); do [ -s ed.pid ] && break; sleep 0.1; done; ls "$TMPDIR" | sed 's/[A-Za-z0-9]\{6\}$/XXXXXX/'
  poXXXXXX
  $ kill -TERM $patcher; wait $patcher 2>/dev/null; echo "status $?"; cat log; kill $(cat ed.pid)
  status 143
  $ cmp f f.saved && ls "$TMPDIR"

The editor fails, or cannot be found: "ed FAILED", and the edited copy goes.

  $ printf '#!/bin/sh\ncat > /dev/null\nexit 1\n' > stub/ed
  $ PATH=$PWD/stub:$PATH patch f change.ed
  patch: **** ed FAILED
  [2]
  $ PATH=$(dirname "$(command -v patch)") patch f change.ed 2>&1 | sed 's/^.*ed: .*not found$/ed: not found/'
  ed: not found
  patch: **** ed FAILED
  $ cmp f f.saved && ls "$TMPDIR"

The patch input cannot be read
------------------------------

Users see which patch file could not be opened and why, or "read error":

  $ mkdir dir; patch -i dir f
  patch: **** read error : Is a directory
  [2]
  $ patch f < dir
  patch: **** read error : Is a directory
  [2]
  $ patch -i vanished.diff f
  patch: **** Can't open patch file vanished.diff : No such file or directory
  [2]
  $ ln -s vanished.diff dangling; patch -i dangling f
  patch: **** Can't open patch file dangling : No such file or directory
  [2]
  $ patch f <&-
  patch: **** fstat : Bad file descriptor
  [2]
  $ cmp f f.saved && ls "$TMPDIR"

The directory of the file to patch is read-only
-----------------------------------------------

#if root
A read-only file system, the temporary directory elsewhere: the rename falls
back to copying, and the copy cannot be made beside the old file.

  $ mkdir ro && mount -t tmpfs -o size=1m none ro && cp f ro/f && mount -o remount,ro ro
  $ patch ro/f change.diff
  patching file ro/f
  patch: **** Can't create file ro/f : Read-only file system
  [2]
  $ cmp ro/f f.saved && ls "$TMPDIR"

The temporary directory on that read-only file system too:

  $ TMPDIR=$PWD/ro patch ro/f change.diff
  patch: \*\*\*\* Can't create file /.*/ro/po[A-Za-z0-9]{6} : Read-only file system (re)
  [2]
  $ cmp ro/f f.saved && ls -A ro
  f

An immutable directory on the file system of the temporary directory (root
writes anywhere else): the rename is refused.

  $ mkdir imm && cp f imm/f && chattr +i imm
  $ patch imm/f change.diff
  patching file imm/f
  patch: \*\*\*\* Can't rename file /.*/po[A-Za-z0-9]{6} to imm/f : Operation not permitted (re)
  [2]
  $ cmp imm/f f.saved && ls "$TMPDIR"
#endif

The reject file cannot be written
---------------------------------

A hunk that fails everywhere (its context is wrong); the file is left as it
was, a copy of it is kept as f.orig, and saving the rejects fails with the
reject file's name and the reason:

  $ sed -e 's/^ line 1999$/ other/' change.diff > fail.diff
  $ patch -r nodir/f.rej f fail.diff
  patching file f
  Hunk #1 FAILED at 1997.
  1 out of 1 hunk FAILED -- saving rejects to file nodir/f.rej
  patch: **** Can't create file nodir/f.rej : No such file or directory
  [2]
  $ cmp f f.saved && cmp f.orig f.saved && ls "$TMPDIR"; rm f.orig

#if root
  $ patch -r ro/f.rej f fail.diff
  patching file f
  Hunk #1 FAILED at 1997.
  1 out of 1 hunk FAILED -- saving rejects to file ro/f.rej
  patch: **** Can't create file ro/f.rej : Read-only file system
  [2]
  $ cmp f f.saved && ls "$TMPDIR"; rm f.orig

The default reject file beside a file in an immutable directory: the copy of
the unchanged file is refused first.

  $ patch imm/f fail.diff
  patching file imm/f
  Hunk #1 FAILED at 1997.
  patch: **** Can't create file imm/f.orig : Operation not permitted
  [2]
  $ cmp imm/f f.saved && ls "$TMPDIR"; chattr -i imm; ls imm; umount ro
  f
#endif

When one hunk applies and another fails, the file is patched before the
rejects are saved; a failure to save them still ends with status 2 and
leaves no temporary file:

  $ sed 's/^line 100$/hundred/' f > f.two; diff -u f f.two > one.diff; cat fail.diff | tail -n +3 >> one.diff
  $ patch -r nodir/f.rej f one.diff
  patching file f
  Hunk #2 FAILED at 1997.
  1 out of 2 hunks FAILED -- saving rejects to file nodir/f.rej
  patch: **** Can't create file nodir/f.rej : No such file or directory
  [2]
  $ cmp f f.two && ls "$TMPDIR"

A tight limit on open descriptors: files read are then closed at once
instead of being kept for the closer threads, so a tree patched file by
file needs no more descriptors than ever (a limit of 6 here, enough for
standard input, output and error, the patch, the lock, the result and the
file read; one of 40 lets the closers hold a few):

  $ mkdir -p lim/a lim/b; for i in $(seq 1 60); do seq 1 20 > lim/a/f$i; sed 's/^7$/seven/' lim/a/f$i > lim/b/f$i; done
  $ (cd lim && diff -ru a b > ../lim.diff); echo $?
  1
  $ for n in 6 40; do rm -rf t; cp -r lim/a t; (cd t && ulimit -n $n && patch -s -p1 < ../lim.diff); echo "limit $n: $?"; diff -r t lim/b && echo same; done
  limit 6: 0
  same
  limit 40: 0
  same
  $ ls "$TMPDIR"
