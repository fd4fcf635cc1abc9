Writes that fail, memory that runs out, and signals at the wrong instant.
Whatever happens, every file is wholly old or wholly new (compared with
saved copies) and no temporary file is left in $TMPDIR.

A 300,000-line file (about 2 MB) changed in its middle, so that its result
takes several writes, and a small file changed before it:

  $ seq 1 300000 > big && cp big big.saved && sed 's/^150000$/changed/' big > big.new
  $ diff -u big big.new > big.diff; printf 'a\nb\n' > small; cp small small.saved
  $ printf 'a\nB\n' > small.new; diff -u small small.new > two.diff; cat big.diff >> two.diff
  $ same() { for f; do cmp "$f" "$f.saved" || return; done; ls "$TMPDIR"; }

#if strace
Failures are injected into chosen calls of the program. `writes_to RE CMD`
runs CMD once under trace and prints the numbers, among all its writes, of
the writes to files whose names match RE; `failing N ERROR CMD` runs CMD
with write number N failing with ERROR.

  $ writes_to() {
  >   local re=$1; shift
  >   strace -qq -o trace -e trace=openat,write,close "$@" > /dev/null 2>&1
  >   awk -v re="$re" '/^openat\(/ { split($0, q, "\""); if (q[2] ~ re && $NF ~ /^[0-9]+$/) open_[$NF] = 1 }
  >     /^close\(/ { sub(/^close\(/, ""); sub(/\).*/, ""); delete open_[$0] }
  >     /^write\(/ { n++; fd = $0; sub(/^write\(/, "", fd); sub(/,.*/, "", fd); if (fd in open_) print n }' trace
  > }
  $ failing() { strace -qq -o /dev/null -e trace=write -e inject=write:error=$2:when=$1 "${@:3}"; }

The first and the last write of the patched copy fail with a full disk, an
I/O error or a full quota: "write error" with the copy's name and the
reason, status 2.

  $ w=$(writes_to /po patch big big.diff | sed -n '1p;$p'); cp big.saved big; echo $w | wc -w
  2
  $ for e in ENOSPC EIO EDQUOT; do for n in $w; do failing $n $e patch big big.diff; echo "[$?]"; same big; done; done
  patching file big
  patch: \*\*\*\* write error on file /.*/tmp/po[A-Za-z0-9]{6} \(while patching big\) : No space left on device (re)
  [2]
  patching file big
  patch: \*\*\*\* write error on file /.*/tmp/po[A-Za-z0-9]{6} \(while patching big\) : No space left on device (re)
  [2]
  patching file big
  patch: \*\*\*\* write error on file /.*/tmp/po[A-Za-z0-9]{6} \(while patching big\) : Input/output error (re)
  [2]
  patching file big
  patch: \*\*\*\* write error on file /.*/tmp/po[A-Za-z0-9]{6} \(while patching big\) : Input/output error (re)
  [2]
  patching file big
  patch: \*\*\*\* write error on file /.*/tmp/po[A-Za-z0-9]{6} \(while patching big\) : Disk quota exceeded (re)
  [2]
  patching file big
  patch: \*\*\*\* write error on file /.*/tmp/po[A-Za-z0-9]{6} \(while patching big\) : Disk quota exceeded (re)
  [2]

Two files: the first is patched and in place when the second one's copy
cannot be written; the second stays as it was.

  $ n=$(writes_to /po patch -i two.diff | tail -1); cp small.saved small; cp big.saved big
  $ failing $n ENOSPC patch -i two.diff
  patching file small
  patching file big
  patch: \*\*\*\* write error on file /.*/tmp/po[A-Za-z0-9]{6} \(while patching big\) : No space left on device (re)
  [2]
  $ cmp small small.new && same big

Rejects that cannot be written: the hunk that does not apply is saved in a
temporary file first.

  $ sed 's/^ 149999$/ other/' big.diff > fail.diff
  $ n=$(writes_to /pr patch big fail.diff | tail -1); rm -f big.orig big.rej
  $ failing $n EIO patch big fail.diff
  patching file big
  Hunk #1 FAILED at 149997.
  patch: \*\*\*\* write error on file /.*/tmp/pr[A-Za-z0-9]{6} \(while patching big\) : Input/output error (re)
  [2]
  $ rm big.orig; test ! -e big.rej && same big

An existing -o file is replaced whole once the results are complete; a write
error before leaves it as it was. With another name leading to it, it is
written through, but only after room for the whole result has been found.

  $ echo old > out; cp out out.saved; n=$(writes_to /pw patch -o out big big.diff | tail -1); cp out.saved out
  $ failing $n ENOSPC patch -o out big big.diff
  patching file big
  patch: \*\*\*\* write error on file /.*/tmp/pw[A-Za-z0-9]{6} \(while patching out\) : No space left on device (re)
  [2]
  $ same out big
  $ ln out out2; strace -qq -o /dev/null -e trace=fallocate -e inject=fallocate:error=ENOSPC patch -o out big big.diff
  patching file big
  patch: **** write error on file out : No space left on device
  [2]
  $ same out big; patch -o out big big.diff; cmp out big.new && cmp out2 big.new
  patching file big

A signal while it is written through waits until the copy is whole (here
SIGTERM at its first write):

  $ cp out.saved out; n=$(writes_to '^out$' patch -s -o out big big.diff | head -1); cp out.saved out; echo $n
  \d+ (re)
  $ strace -qq -o /dev/null -e trace=write -e inject=write:signal=TERM:when=$n patch -s -o out big big.diff & wait $! 2>/dev/null; echo "status $?"
  status 143
  $ cmp out big.new && cmp out2 big.new && same big

#if root
So is an -o file of another user, or one in a directory the user may not
write in (here as nobody): it keeps its owner, and the run still works.

  $ mkdir -m 777 ntmp ro; echo old > ro/out; chmod 666 ro/out; chmod 555 ro; chmod a+rx . ..; chmod a+r big big.diff
  $ su nobody -s /bin/sh -c "PATH=$PATH TMPDIR=$PWD/ntmp patch -o ro/out big big.diff"; ls ntmp
  patching file big
  $ cmp ro/out big.new && stat -c %U ro/out
  root
#endif

A binary result of repeated blocks (a git literal):

  $ for i in $(seq 64); do head -c 4096 /dev/zero | tr '\0' x; done > blocks; : > empty
  $ git diff --no-index --binary empty blocks | sed 's,a/empty,a/bin,;s,b/blocks,b/bin,' > bin.diff; : > bin; cp bin bin.saved
  $ n=$(writes_to /po patch -p1 -i bin.diff | head -1); cp bin.saved bin
  $ failing $n ENOSPC patch -p1 -i bin.diff
  patching file bin
  patch: \*\*\*\* write error on file /.*/tmp/po[A-Za-z0-9]{6} \(while patching bin\) : No space left on device (re)
  [2]
  $ same bin
  $ patch -p1 -i bin.diff && cmp bin blocks
  patching file bin
#endif

The file-size limit below the result, with SIGXFSZ ignored: the write that
crosses it is cut short, the next one fails with EFBIG.

  $ (ulimit -f 1792; env --ignore-signal=XFSZ patch big big.diff)
  patching file big
  patch: \*\*\*\* write error on file /.*/tmp/po[A-Za-z0-9]{6} \(while patching big\) : File too large (re)
  [2]
  $ same big

Standard output as the -o file, on a full device:

  $ patch -o - big big.diff > /dev/full
  patching file big
  patch: **** write error on standard output : No space left on device
  [2]
  $ same big

Messages that cannot be written to standard output: the run goes on (its
files are patched) and ends with a write error.

  $ patch big big.diff > /dev/full
  patch: **** write error on standard output : No space left on device
  [2]
  $ cmp big big.new && cp big.saved big && ls "$TMPDIR"

Standard output (or standard error too) closed: the temporary copy must
not take its place, or the messages would be written into the result.

  $ patch big < big.diff >&-; cmp big big.new && cp big.saved big
  $ patch big < big.diff >&- 2>&-; cmp big big.new && cp big.saved big

Where the temporary files cannot be made
-----------------------------------------

TMPDIR names a regular file, or a directory this user may not search:

  $ touch plain; TMPDIR=$PWD/plain patch big big.diff
  patch: \*\*\*\* Can't create temporary files in /.*/plain : Not a directory (re)
  [2]
  $ same big

#if root
  $ mkdir closed; chmod 700 closed; chmod a+rx .. . ; chmod a+r big big.diff
  $ su nobody -s /bin/sh -c "PATH=$PATH TMPDIR=$PWD/closed/tmp patch --dry-run big big.diff"
  patch: \*\*\*\* Can't create temporary files in /.*/closed/tmp : Permission denied (re)
  [2]
#endif

Memory
------

A git delta, written here by hand: its two sizes, then one copy of the
whole 64 KB source for every 64 KB of the result it claims (a byte each),
compressed and in base85 lines.

  $ cat > delta.py <<'EOF'
  > import sys, zlib
  > A = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+-;<=>?@^_`{|}~"
  > def size(n):
  >     out = bytearray()
  >     while True:
  >         out.append(n & 0x7f | (0x80 if n >> 7 else 0)); n >>= 7
  >         if not n: return bytes(out)
  > source, target, old = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
  > delta = size(source) + size(target) + b"\x80" * min(target // source, 1 << 16)
  > z = zlib.compress(delta, 9); lines = []
  > for i in range(0, len(z), 52):
  >     chunk = z[i:i + 52]; line = chr((64 if len(chunk) <= 26 else 70) + len(chunk))
  >     chunk += bytes(-len(chunk) % 4)
  >     for j in range(0, len(chunk), 4):
  >         v = int.from_bytes(chunk[j:j + 4], "big"); digits = ""
  >         for _ in range(5): digits, v = A[v % 85] + digits, v // 85
  >         line += digits
  >     lines.append(line)
  > print("diff --git a/f.bin b/f.bin\nindex %s..%s 100644\nGIT binary patch\ndelta %d" % (old, "1" * 40, len(delta)))
  > print("\n".join(lines) + "\n")
  > EOF
  $ head -c 65536 /dev/zero | tr '\0' a > f.bin; cp f.bin f.bin.saved
  $ delta() { python3 delta.py 65536 "$1" "$(git hash-object f.bin)"; }

A result claiming more than any machine holds (2^42 bytes, from a patch of
a few hundred bytes) is refused before any of it is built:

  $ delta $((1 << 42)) > huge.diff; wc -c < huge.diff; patch -p1 -i huge.diff
  \d{3} (re)
  patching file f.bin
  patch: **** out of memory
  [2]
  $ same f.bin

The address space capped at 400 MB: a delta claiming 600 MB is refused at
once, one of 350 MB runs out of memory while it is built. (The sanitizers'
allocator ends a program itself when memory runs out.)

#if unsanitized
  $ for mb in 600 350; do delta $((mb << 20)) > $mb.diff; (ulimit -v 400000; patch -p1 -i $mb.diff); echo "[$?]"; same f.bin; done
  patching file f.bin
  patch: **** out of memory
  [2]
  patching file f.bin
  patch: **** out of memory
  [2]
#endif

Signals at the wrong instant
----------------------------

#if strace
SIGTERM arrives just as the open of the temporary output returns, before
the program has noted the file as its own: the call is held at its exit
for two seconds while the signal is sent. `nth_open RE CMD` prints the
number of CMD's first openat whose line matches RE, and `killed_at N P CMD`
runs CMD with that openat held and kills it with SIGTERM once the file it
creates (a name starting with P) is there.

  $ nth_open() { local re=$1; shift; strace -qq -o trace -e trace=openat "$@" > /dev/null 2>&1; grep -n -m1 -e "$re" trace | cut -d: -f1; }
  $ killed_at() {
  >   local n=$1 p=$2; shift 2
  >   strace -qq -o /dev/null -e trace=openat -e inject=openat:delay_exit=2000000:when=$n "$@" > log 2>&1 & local s=$!
  >   for i in $(seq 100); do ls "$TMPDIR" | grep -q "^$p" && break; sleep 0.05; done
  >   kill -TERM $(cat /proc/$s/task/*/children); wait $s; echo "status $?"; cat log
  > }
  $ n=$(nth_open O_EXCL patch big big.diff); cp big.saved big; killed_at $n po patch big big.diff
  status 143
  $ same big

Every signal that ends a program by default and can be caught removes the
temporary files as SIGTERM does (here sent as the second write is made;
the shell runs it in the background, with INT and QUIT set back to default):

  $ for s in HUP INT QUIT USR1 USR2 ALRM VTALRM XCPU; do
  >   env --default-signal=INT,QUIT strace -qq -o /dev/null -e trace=write -e inject=write:signal=$s:when=2 patch -s big big.diff & wait $! 2>/dev/null
  >   echo "$s $?"; same big; done
  HUP 129
  INT 130
  QUIT 131
  USR1 138
  USR2 140
  ALRM 142
  VTALRM 154
  XCPU 152

An existing -o file gets its temporary file at the start of the run:

  $ n=$(nth_open /pw patch -o out big big.diff); cp out.saved out; killed_at $n pw patch -o out big big.diff
  status 143
  $ same out big
#endif
