Safety of every write: temporary files, backups, rejects and the -o file are
made so that nothing planted at their names, and no other writer, loses data.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

Temporary files
---------------

Every temporary file is created exclusively, and each creation takes a name
not used before in the run: a name freed when a result was renamed away may
meanwhile hold someone else's file or link, and is never opened again. Two
files, each with a failed hunk, under Plan B (which reads the file itself):
output and rejects twice over.

  $ printf 'a\nx\n' > f1; printf 'b\n' > f2
  $ cat > two.diff <<'X'
  > --- f1
  > +++ f1
  > @@ -1,2 +1,2 @@
  > -a
  > +A
  >  x
  > @@ -5,2 +5,2 @@
  > -nothere
  > +B
  >  x
  > --- f2
  > +++ f2
  > @@ -1 +1 @@
  > -b
  > +B
  > @@ -5 +5 @@
  > -nothere
  > +B
  > X
  $ mkdir tmp
#if strace
  $ TMPDIR=$PWD/tmp strace -f -qq -e trace=openat,open,creat -o trace patch -x 16 -i two.diff
  patching file f1
  Hunk #2 FAILED at 5.
  1 out of 2 hunks FAILED -- saving rejects to file f1.rej
  patching file f2
  Hunk #2 FAILED at 5.
  1 out of 2 hunks FAILED -- saving rejects to file f2.rej
  [1]
  $ grep "$PWD/tmp/p" trace | wc -l
  4
  $ grep "$PWD/tmp/p" trace | grep -v 'O_CREAT|O_EXCL' | wc -l
  0
  $ grep -o "$PWD/tmp/p[a-z][A-Za-z0-9]*" trace | sort | uniq -d
#endif
#if !strace
  $ TMPDIR=$PWD/tmp patch -x 16 -i two.diff
  patching file f1
  Hunk #2 FAILED at 5.
  1 out of 2 hunks FAILED -- saving rejects to file f1.rej
  patching file f2
  Hunk #2 FAILED at 5.
  1 out of 2 hunks FAILED -- saving rejects to file f2.rej
  [1]
#endif
  $ cat f1 f2; ls -A tmp
  A
  x
  B

An empty TMPDIR counts as unset (it would put the files in "/"):

  $ mkdir tmp2; printf 'a\nx\n' > f1; printf 'b\n' > f2
#if strace
  $ TMPDIR= TMP=$PWD/tmp2 strace -f -qq -e trace=openat -o trace patch -s -i two.diff
  1 out of 2 hunks FAILED -- saving rejects to file f1.rej
  1 out of 2 hunks FAILED -- saving rejects to file f2.rej
  [1]
  $ grep -c "\"$PWD/tmp2/po" trace; grep -c '"/p' trace; ls -A tmp2
  2
  0
#endif
#if !strace
  $ TMPDIR= TMP=$PWD/tmp2 patch -s -i two.diff; echo $?; ls -A tmp2
  1 out of 2 hunks FAILED -- saving rejects to file f1.rej
  1 out of 2 hunks FAILED -- saving rejects to file f2.rej
  1
#endif

Backups
-------

A backup is always a new file: a link standing at the backup name is
replaced, never written through, and neither is another name of a file.
Every hunk of f fails here, so the backup is a copy of f kept beside it:

  $ mkdir -p home/u && echo 'secret settings' > home/u/.bashrc && cp home/u/.bashrc bashrc.saved
  $ chmod 600 home/u/.bashrc
  $ printf 'one\ntwo\n' > f; ln -s home/u/.bashrc f.orig
  $ cat > fail.diff <<'X'
  > --- f
  > +++ f
  > @@ -1,2 +1,2 @@
  > -nothere
  > +three
  >  two
  > X
  $ patch f fail.diff
  patching file f
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  [1]
  $ cmp home/u/.bashrc bashrc.saved && stat -c %a home/u/.bashrc && test ! -L f.orig && cat f.orig
  600
  one
  two

A hard link at the backup name keeps its other name's contents:

  $ rm f.orig f.rej; echo 'other file' > other; ln other f.orig
  $ patch -s f fail.diff
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  [1]
  $ cat other; cat f.orig; ls -A "$TMPDIR"
  other file
  one
  two

With -b the old file is renamed to the backup name, replacing the link:

  $ rm f.orig; ln -s home/u/.bashrc f.orig; printf 'one\ntwo\n' > f
  $ sed 's/^-nothere/-one/' fail.diff > ok.diff
  $ patch -b -s f ok.diff && cmp home/u/.bashrc bashrc.saved && test ! -L f.orig && cat f.orig f
  one
  two
  three
  two

A FIFO at the backup name is replaced too: nothing opens it, so the run
does not wait for a reader.

  $ rm f.orig; mkfifo f.orig; printf 'one\ntwo\n' > f
  $ timeout 10 patch -s f fail.diff
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  [1]
  $ test -f f.orig && cat f.orig; ls -A "$TMPDIR"; ls -a | grep patch
  one
  two
  [1]

Names that are the file itself
------------------------------

A backup or reject name that comes out as the file being patched (or as a
file this run has put in place) ends the run before anything changes; the
copy kept when every hunk fails would otherwise land on the file itself.

  $ rm -f f.orig f.rej; printf 'one\ntwo\n' > f; cp f f.saved; mkdir -p sub; cp f sub/f
  $ patch -B ./ f fail.diff
  patching file f
  Hunk #1 FAILED at 1.
  patch: **** Backup file ./f is the file f itself
  [2]
  $ patch -s -b -Y ./ f ok.diff
  patch: **** Backup file ./f is the file f itself
  [2]
  $ patch -s -Y / sub/f fail.diff
  patch: **** Backup file sub//f is the file sub/f itself
  [2]
  $ patch -s -r f f fail.diff
  patch: **** Reject file f is the file f itself
  [2]
  $ patch -s -b -z .rej f fail.diff
  patch: **** Reject file f.rej is also the backup file of f
  [2]
  $ cmp f f.saved && cmp sub/f f.saved && ls -d f.* sub/*; ls -A "$TMPDIR"
  f.saved
  sub/f

A name at the length limit: the backup name of a 255-byte name ending in
"~" falls back to the name itself.

  $ long=$(printf 'a%.0s' $(seq 254))'~'; cp f "$long"
  $ patch -s "$long" fail.diff 2>&1 | sed "s/$long/LONG/g"
  patch: **** Backup file LONG is the file LONG itself
  $ cmp "$long" f.saved && rm "$long"

A patch of f.orig and then of f under -b would rename f over the patched
f.orig:

  $ printf 'old\n' > f.orig; cat > both.diff <<'X'
  > --- f.orig
  > +++ f.orig
  > @@ -1 +1 @@
  > -old
  > +patched
  > X
  $ cat ok.diff >> both.diff
  $ patch -b -z .orig -i both.diff
  patching file f.orig
  patching file f
  patch: **** Backup file f.orig is a file this run has patched
  [2]
  $ cat f.orig f.orig.orig; cmp f f.saved && rm f.orig f.orig.orig
  patched
  old

-o naming the file being patched
--------------------------------

When the -o file is also the file to patch, the results go to a temporary
file and replace it only at the end: a malformed third hunk leaves it whole.

  $ seq 1 20 | sed 's/^/line/' > o; cp o o.saved
  $ cat > three.diff <<'X'
  > --- o
  > +++ o
  > @@ -1,3 +1,3 @@
  >  line1
  > -line2
  > +LINE2
  >  line3
  > @@ -8,3 +8,3 @@
  >  line8
  > -line9
  > +LINE9
  >  line10
  > @@ -16,3 +16,3 @@
  >  line16
  > -line17
  > +LINE17
  > garbage here
  > X
  $ chmod 640 o; patch -o o o three.diff
  patching file o
  patch: **** malformed patch at line 17: garbage here
  
  [2]
  $ cmp o o.saved && ls -A "$TMPDIR"

Without the bad line the result replaces it, with its permissions:

  $ sed '$d' three.diff > good.diff; echo ' line18' >> good.diff
  $ patch -s -o o o good.diff && grep -c LINE o && stat -c %a o; ls -A "$TMPDIR"
  3
  640

A link given as -o that leads to the file to patch keeps leading there:

  $ cp o.saved o; ln -s o o.link
  $ patch -s -o o.link o good.diff && test -L o.link && grep -c LINE o
  3

An -o file that is no file to patch is written through, as before: its
other names see the result.

  $ cp o.saved o; printf 'old\n' > out; ln out out2
  $ patch -s -o out o good.diff && cmp out out2 && grep -c LINE out2
  3

Rejects
-------

Rejects are appended only to the reject file this run wrote itself. Here
f.rej is a link to g, which the same run patched first: f's rejects replace
the link and g keeps its patched text.

  $ rm -f f.orig f.rej; printf 'one\ntwo\n' > f; printf 'g1\n' > g; ln -s g f.rej
  $ cat > gf.diff <<'X'
  > --- g
  > +++ g
  > @@ -1 +1 @@
  > -g1
  > +G1
  > X
  $ cat fail.diff >> gf.diff
  $ patch -i gf.diff
  patching file g
  patching file f
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  [1]
  $ cat g; test ! -L f.rej && cat f.rej
  G1
  --- f
  +++ f
  @@ -1,2 +1,2 @@
  -nothere
  +three
   two

The same file twice in one run still gathers both rejects in one file:

  $ rm f.orig f.rej; cat fail.diff fail.diff > twice.diff
  $ patch -s -i twice.diff
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  [1]
  $ grep -c '^@@' f.rej
  2

A FIFO named by -r (a name the user gives, opened as given) with nobody
reading is not waited on:

  $ mkfifo r.fifo; rm f.orig
  $ timeout 10 patch -s -r r.fifo f fail.diff
  1 out of 1 hunk FAILED -- saving rejects to file r.fifo
  patch: **** Can't create file r.fifo : No such device or address
  [2]
  $ ls -A "$TMPDIR"; cat f
  one
  two

A file changed meanwhile
------------------------

Before a result is moved into place, the file must still be the one that
was read (the same file, size and modification time). Here the run is held
mid-file by a --verbose report pipe that nobody reads yet, another writer
appends a line, and then the pipe is read: the run ends with an error
naming the file, and the other writer's text stays.

  $ seq 1 3000 > big; sed 's/0$/zero/' big > big.new; diff -U0 big big.new > big.diff; cp big big.saved
  $ grep -c '^@@' big.diff
  300
  $ cat > meanwhile.py <<'X'
  > import fcntl, os, subprocess, sys
  > r, w = os.pipe()
  > fcntl.fcntl(w, 1031, 4096)  # F_SETPIPE_SZ: the hunk lines fill it
  > p = subprocess.Popen(sys.argv[1:], stdout=w, stderr=subprocess.PIPE)
  > os.close(w)
  > seen = b""
  > while b"Patching file big" not in seen:
  >     chunk = os.read(r, 64)
  >     if not chunk:
  >         break
  >     seen += chunk
  > with open("big", "a") as f:
  >     f.write("another writer\n")
  > while os.read(r, 65536):
  >     pass
  > print(p.stderr.read().decode(), end="")
  > print("status", p.wait())
  > X
  $ python3 meanwhile.py patch --verbose big big.diff
  patch: **** File big was changed while being patched -- leaving it as it is
  status 2
  $ tail -n 2 big; head -n 3000 big | cmp - big.saved && ls big*; ls -A "$TMPDIR"
  3000
  another writer
  big
  big.diff
  big.new
  big.saved

The same run left alone patches the file:

  $ patch -s big big.diff < /dev/null; echo $?; tail -n 1 big
  0
  another writer

Signals while a file is finished
--------------------------------

The fatal signals are held back while files are moved into place, but not
across a message that waits: here standard output is a full pipe when the
summary line is written, and SIGTERM still ends the run, leaving no
temporary file.

  $ rm -f f.orig f.rej
  $ cat > blocked.py <<'X'
  > import time
  > def wait_blocked(pid):
  >     """Until the process sleeps (on the write that cannot go on), within a generous bound."""
  >     for _ in range(600):
  >         with open("/proc/%d/stat" % pid) as f:
  >             if f.read().rpartition(")")[2].split()[0] == "S":
  >                 return
  >         time.sleep(0.1)
  > X
  $ cat > held.py <<'X'
  > import fcntl, os, signal, subprocess, sys
  > from blocked import wait_blocked
  > r, w = os.pipe()
  > fcntl.fcntl(w, 1031, 4096)  # F_SETPIPE_SZ
  > os.write(w, b"x" * fcntl.fcntl(w, 1032))  # F_GETPIPE_SZ: now full
  > p = subprocess.Popen(sys.argv[1:], stdout=w)
  > os.close(w)
  > wait_blocked(p.pid)
  > p.send_signal(signal.SIGTERM)
  > try:
  >     print("ended by signal", -p.wait(timeout=60))
  > except subprocess.TimeoutExpired:
  >     p.kill(); print("still waiting")
  > X
  $ python3 held.py patch -s f fail.diff
  ended by signal 15
  $ ls -A "$TMPDIR"; cat f
  one
  two

The same while the rejects go to a FIFO (named by -r) whose reader does not
read:

  $ { printf -- '--- f\n+++ f\n@@ -1,400 +1,1 @@\n'; seq 1 400 | sed 's/^/-no match /'; echo '+x'; } > wide.diff
  $ mkfifo slow.fifo
  $ cat > stalled.py <<'X'
  > import fcntl, os, signal, subprocess, sys
  > from blocked import wait_blocked
  > r = os.open("slow.fifo", os.O_RDONLY | os.O_NONBLOCK)  # a reader that never reads
  > fcntl.fcntl(r, 1031, 4096)
  > p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
  > wait_blocked(p.pid)
  > p.send_signal(signal.SIGTERM)
  > try:
  >     print("ended by signal", -p.wait(timeout=60))
  > except subprocess.TimeoutExpired:
  >     p.kill(); print("still waiting")
  > X
  $ python3 stalled.py patch -s -r slow.fifo f wide.diff
  ended by signal 15
  $ ls -A "$TMPDIR"; cat f
  one
  two

Links out of the tree
---------------------

A name from the patch whose directories leave the tree through a symbolic
link is unsafe, like an absolute one: nothing is read, written, created,
backed up or rejected through it (here under -b, with every hunk of those
files ignored). A link inside the tree still works, backup and all.

  $ mkdir -p outside tree/sub; echo secret > outside/target; cp outside/target target.saved
  $ cd tree; ln -s ../outside d; ln -s sub d2; echo in > sub/target
  $ cat > links.diff <<'X'
  > --- a/d/target
  > +++ b/d/target
  > @@ -1 +1 @@
  > -secret
  > +pwned
  > --- a/d/new
  > +++ b/d/new
  > @@ -0,0 +1 @@
  > +planted
  > --- a/d2/target
  > +++ b/d2/target
  > @@ -1 +1 @@
  > -in
  > +IN
  > X
  $ patch -s -b -p1 -t -i links.diff
  The text leading up to this was:
  --------------------------
  |--- a/d/target
  |+++ b/d/target
  --------------------------
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  The text leading up to this was:
  --------------------------
  |--- a/d/new
  |+++ b/d/new
  --------------------------
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  [1]
  $ cmp ../outside/target ../target.saved && ls ../outside && cat sub/target && test -L d2; ls -A "$TMPDIR"
  target
  IN

Without -s each dropped name is named, and then the usual question (here
under -t, a skip):

  $ sed -n 1,9p links.diff > d.diff; patch -p1 -t -i d.diff > out 2>&1; head -n 4 out
  Ignoring unsafe file name d/target
  Ignoring unsafe file name d/target
  can't find file to patch at input line 3
  Perhaps you used the wrong -p or --strip option?

The file to patch itself a link: a text patch replaces a link that points
inside the tree by the patched file, as always, and treats one that points
out of it as unsafe.

  $ ln -s ../outside/target lt; ln -s sub/target li
  $ cat > final.diff <<'X'
  > --- lt
  > +++ lt
  > @@ -1 +1 @@
  > -secret
  > +pwned
  > --- li
  > +++ li
  > @@ -1 +1 @@
  > -IN
  > +in again
  > X
  $ patch -s -t -i final.diff
  The text leading up to this was:
  --------------------------
  |--- lt
  |+++ lt
  --------------------------
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  [1]
  $ cmp ../outside/target ../target.saved && test -L lt && test ! -L li && cat li sub/target
  in again
  IN

The same from above the tree, with -d:

  $ echo in > sub/target; cd ..; patch -s -d tree -p1 -t -i links.diff > out; echo "status $?"; grep -v '^[-|]' out
  status 1
  The text leading up to this was:
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  The text leading up to this was:
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  $ cat tree/sub/target
  IN
  $ cmp outside/target target.saved && ls outside; cd tree
  target

A git patch may make a link out of the tree (it changes the link itself)
but not write through it afterwards; a rename or copy with a side out of
the tree does nothing, and its source stays.

  $ cat > git.diff <<'X'
  > diff --git a/d3 b/d3
  > new file mode 120000
  > index 0000000..1111111
  > --- /dev/null
  > +++ b/d3
  > @@ -0,0 +1 @@
  > +../outside
  > \ No newline at end of file
  > diff --git a/d3/target b/d3/target
  > index 1111111..2222222 100644
  > --- a/d3/target
  > +++ b/d3/target
  > @@ -1 +1 @@
  > -secret
  > +pwned
  > diff --git a/sub/target b/d/moved
  > similarity index 100%
  > rename from sub/target
  > rename to d/moved
  > diff --git a/d/target b/stolen
  > similarity index 100%
  > copy from d/target
  > copy to stolen
  > X
  $ patch -t -i git.diff
  patching symbolic link d3
  Ignoring unsafe file name d3/target
  Ignoring unsafe file name d3/target
  can't find file to patch at input line 12
  Perhaps you should have used the -p or --strip option?
  The text leading up to this was:
  --------------------------
  |diff --git a/d3/target b/d3/target
  |index 1111111..2222222 100644
  |--- a/d3/target
  |+++ b/d3/target
  --------------------------
  No file to patch.  Skipping patch.
  1 out of 1 hunk ignored
  Ignoring unsafe file name d/moved
  Ignoring unsafe file name d/target
  [1]
  $ readlink d3; cmp ../outside/target ../target.saved && ls ../outside sub; test ! -e stolen; ls -A "$TMPDIR"
  ../outside
  ../outside:
  target
  
  sub:
  target
  target.orig

A link swapped in on the way while the run is held mid-file (the report
pipe again) is not followed when the result is moved into place:

  $ mkdir -p dd ../outside2; seq 1 3000 > dd/big; cp dd/big ../outside2/big; cp dd/big ../big.saved
  $ sed 's/0$/zero/' dd/big > big.new; diff -U0 dd/big big.new | sed 's/^+++ big.new/+++ dd\/big/' > dd.diff
  $ cat > swap.py <<'X'
  > import fcntl, os, subprocess, sys
  > r, w = os.pipe()
  > fcntl.fcntl(w, 1031, 4096)
  > p = subprocess.Popen(sys.argv[1:], stdout=w, stderr=subprocess.PIPE)
  > os.close(w)
  > seen = b""
  > while b"Patching file dd/big" not in seen:
  >     chunk = os.read(r, 64)
  >     if not chunk:
  >         break
  >     seen += chunk
  > os.rename("dd", "dd.real")
  > os.symlink("../outside2", "dd")
  > while os.read(r, 65536):
  >     pass
  > print(p.stderr.read().decode(), end="")
  > print("status", p.wait())
  > X
  $ python3 swap.py patch --verbose -p0 -i dd.diff
  patch: **** File dd/big now leads out of the tree through a symbolic link -- leaving it as it is
  status 2
  $ cmp ../outside2/big ../big.saved && cmp dd.real/big ../big.saved && ls ../outside2; ls -A "$TMPDIR"
  big

Binary git patches that fail collect their rejects the same way: each
creation exclusive, under a new name.

  $ mkdir bin && cd bin && git init -q . && printf 'a\0b' > b1 && printf 'c\0d' > b2 && git add .
  $ git -c user.email=a@b -c user.name=a commit -qm one && printf 'A\0B' > b1 && printf 'C\0D' > b2
  $ git diff --binary > ../bin.diff && rm -rf .git && printf 'x\0y' > b1 && printf 'z\0w' > b2 && mkdir tmp
#if strace
  $ TMPDIR=$PWD/tmp strace -f -qq -e trace=openat -o ../trace patch -s -i ../bin.diff > /dev/null
  [1]
  $ grep "$PWD/tmp/pr" ../trace | grep -c 'O_CREAT|O_EXCL'; grep -o "$PWD/tmp/p[a-z][A-Za-z0-9]*" ../trace | sort | uniq -d; ls -A tmp
  2
#endif
#if !strace
  $ TMPDIR=$PWD/tmp patch -s -i ../bin.diff > /dev/null; echo $?; ls -A tmp
  1
#endif

Nor is such a link followed when the file is read, even when nothing is
moved into place afterwards (here -o): the run is held after the patch was
read and before the file is, by the long text before the diff.

  $ cd ..; rm -rf dd.real; mv dd dd.link; mkdir dd; seq 1 3000 > dd/big
  $ { for i in $(seq 300); do echo "commentary line $i of the mail that came with the patch"; done; cat dd.diff; } > told.diff
  $ sed -i 's/"Patching file dd\/big"/"The text leading up to this was"/' swap.py
  $ python3 swap.py patch --verbose -p0 -o result -i told.diff
  patch: **** File dd/big now leads out of the tree through a symbolic link -- leaving it as it is
  status 2
  $ test -s result || echo "nothing in result"; ls -A "$TMPDIR"
  nothing in result

Nor when a binary patch reads it:

  $ rm -rf dd dd.real result; mkdir dd; printf 'a\0b' > dd/bin; cp dd/bin ../outside2/bin
  $ (mkdir g && cd g && git init -q . && cp -r ../dd . && git add . && git -c user.email=a@b -c user.name=a commit -qm one && printf 'A\0B' > dd/bin && git diff --binary) > bin-dd.diff; rm -rf g
  $ { for i in $(seq 300); do echo "commentary line $i of the mail that came with the patch"; done; cat bin-dd.diff; } > told-bin.diff
  $ python3 swap.py patch --verbose -p1 -o result -i told-bin.diff
  patch: **** File dd/bin now leads out of the tree through a symbolic link -- leaving it as it is
  status 2
  $ test -s result || echo "nothing in result"; ls -A "$TMPDIR"
  nothing in result
