Binary git patches: "GIT binary patch" data (literal and delta, forward
and reversed, created and deleted files) checked against the git blob hashes
of the index line; patches that only say a binary file changed; damaged data.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

The files, made from byte patterns (the patch was written by
`git diff --binary` from the same files):

  $ mk() { python3 -c "import sys; n,m,k=map(int,sys.argv[1:4]); sys.stdout.buffer.write(bytes((i*m+k+(i>>8))%256 for i in range(n)))" "$@"; }
  $ base() { rm -rf t && mkdir t && mk 3000 31 0 > t/img.bin && mk 100 7 1 > t/icon.bin && mk 400 13 5 > t/gone.bin && printf 'one\ntwo\n' > t/notes.txt; }
  $ mkdir new && mk 3000 31 0 | python3 -c "import sys; b=bytearray(sys.stdin.buffer.read()); b[1000:1004]=b'\0\1\2\3'; sys.stdout.buffer.write(b+b'end')" > new/img.bin
  $ mk 90 11 2 > new/icon.bin && mk 200 17 3 > new/fresh.bin && printf 'one\nTWO\n' > new/notes.txt
  $ base && cp -r t old
  $ cat > change.patch <<'EOF'
  > diff --git a/fresh.bin b/fresh.bin
  > new file mode 100644
  > index 0000000000000000000000000000000000000000..0f46055e6ee538ea53daad43a971cdc218e96ca7
  > GIT binary patch
  > literal 200
  > zcmV;(05|^w6eTuCSZR8ToUOjk;PC<zBsE4?XnBg8ti8_P@BtDdG(}ctc!`>;yv^S4
  > z01+ZHL{(;Yh?%Op%-!z)5Fs){RAqLDn5nwU-0l7kATdHyWOas@sJY79?EMZOFhNpd
  > zbcL3uxXIe<{0$y2Kv80Igq5bZ$l2=q3>_{%P+@X|l%=-E*y;KU94$UiU~z(zq_xJ^
  > z==lm8EIm$NaDkGew8hrv_z4;-JWXD2fRUoJ#MS2a2pK9nOkHk&kfE}})aCXE7%4gw
  > C0%Fww
  > 
  > literal 0
  > HcmV?d00001
  > 
  > diff --git a/gone.bin b/gone.bin
  > deleted file mode 100644
  > index 5d8dc380881d2f2f657b74c287095f44977a73f9..0000000000000000000000000000000000000000
  > GIT binary patch
  > literal 0
  > HcmV?d00001
  > 
  > literal 400
  > zcmZP-lGm|x3r@(bYM-)j-R=`tAHDy>DW+^->lL0-Sl2yc>8AZ>Za(|Wz$>M0;^-Hh
  > zQQFi$XXUoT7w*3L&LSwMZQ&XepHta3dBNIU$FDqm_nSjhN#DjZEV-bzYx<In`%d3@
  > z`sqK9q?)mVZ&Z3oW8dr*TMwPT^YR<BfUK6eOJH1fMeC&bYjz&H{NU{`b`eEAYmd;R
  > z{F=^bi#O~&b^Xc5f7}wPM)p3DX~hk_vzBi;c<%O#uT1<hnr6-cv03FU6X&hoarDyt
  > zH$T~g6?CoKLlX0<JEksLzvtw&#~=Q3iK`gec}Juc)%VO?w)w!>ThG5R@=0r$I{C+B
  > XmNie9yK4K9i}zmtpg=1tErJdJd;i3_
  > 
  > diff --git a/icon.bin b/icon.bin
  > index d69a19e75e47ed81c5166be66e1a31cf300b6122..cbe77fee3d64e01d59fe517ee585a34e614fdc5e 100644
  > GIT binary patch
  > literal 90
  > zcmV-g0Hyx|4HzRXIYdudWpI0jk({Tpy~xwv>Gb~!6(B1%K}=U-ZFqx@nWV3}#n9X4
  > w@%#r89VjzCNmO5Ib%2YOp{%#U&Di7a`2-IdB``ZiQCw$oeTb8uskFb!)m_jl%m4rY
  > 
  > literal 100
  > zcmV-q0Gs~-2oDw=Br7sGKu1nhTw`i+cz=eCl$)Zdu(!U&%+uQ8=<oLZ1Pc-wASW(0
  > zJVQ!RSYKvsbbEq{ke8mNth2ho$j{c@<m>YJ00#~g93v_*I6p>BR9j+caCd%%jFXz7
  > GsIRt%Y%RY4
  > 
  > diff --git a/img.bin b/img.bin
  > index a0068c7a51366e2bf62306e231030092a8941bb6..deb61390738e16b9dec7e1e66b28c090a580905d 100644
  > GIT binary patch
  > delta 24
  > gcmdlXzFU053uYDuMkeOT6FEdSvFu=HPR&aJ0AJq+HUIzs
  > 
  > delta 15
  > XcmdljzC(P&3+Bn^xg<8R>|h4~HmwFW
  > 
  > diff --git a/notes.txt b/notes.txt
  > index 814f4a4..879de50 100644
  > --- a/notes.txt
  > +++ b/notes.txt
  > @@ -1,2 +1,2 @@
  >  one
  > -two
  > +TWO
  > EOF

Forward: a delta (img.bin), a literal (icon.bin), a new and a deleted file,
and a text file beside them; every result is the new file byte for byte.

  $ (cd t && patch -p1 < ../change.patch); echo "status $?"
  patching file fresh.bin
  patching file gone.bin
  patching file icon.bin
  patching file img.bin
  patching file notes.txt
  status 0
  $ diff -r t new && echo same
  same

Reversed, the second block of each file takes the tree back; the new file
goes and the deleted one comes back.

  $ (cd t && patch -p1 -R < ../change.patch); echo "status $?"
  patching file fresh.bin
  patching file gone.bin
  patching file icon.bin
  patching file img.bin
  patching file notes.txt
  status 0
  $ diff -r t old && echo same
  same

A renamed file's delta applies to its source; a new file gets the mode its
header gives.

  $ cat > rename.patch <<'EOF'
  > diff --git a/img.bin b/pic.bin
  > similarity index 97%
  > rename from img.bin
  > rename to pic.bin
  > index a0068c7a51366e2bf62306e231030092a8941bb6..deb61390738e16b9dec7e1e66b28c090a580905d 100644
  > GIT binary patch
  > delta 24
  > gcmdlXzFU053uYDuMkeOT6FEdSvFu=HPR&aJ0AJq+HUIzs
  > 
  > delta 15
  > XcmdljzC(P&3+Bn^xg<8R>|h4~HmwFW
  > 
  > EOF
  $ base && (cd t && patch -p1 < ../rename.patch) && test ! -e t/img.bin && cmp t/pic.bin new/img.bin && echo renamed
  patching file pic.bin (renamed from img.bin)
  renamed
  $ (cd t && patch -p1 -R < ../rename.patch) && test ! -e t/pic.bin && cmp t/img.bin old/img.bin && echo back
  patching file img.bin (renamed from pic.bin)
  back
  $ sed -n '/^diff --git a\/fresh.bin/,/^$/p' change.patch | sed 's/^new file mode 100644/new file mode 100755/' > fresh.patch
  $ (cd t && patch -p1 < ../fresh.patch) && test -x t/fresh.bin && cmp t/fresh.bin new/fresh.bin && echo executable
  patching file fresh.bin
  executable

A file that is not the one the patch was made from is left alone: its hash
is named, the patch fails, and its block goes to the reject file as it
stands, so that it can be applied later.

  $ base && printf 'x' >> t/img.bin && cp t/img.bin img.before
  $ (cd t && patch -p1 < ../change.patch); echo "status $?"
  patching file fresh.bin
  patching file gone.bin
  patching file icon.bin
  patching file img.bin
  Binary file img.bin does not match the patch: its hash is 79df4184247c72536d60b71d72622a711a2918dd, the patch needs a0068c7a51366e2bf62306e231030092a8941bb6
  1 out of 1 hunk FAILED -- saving rejects to file img.bin.rej
  patching file notes.txt
  status 1
  $ cmp t/img.bin img.before && echo untouched
  untouched
  $ cat t/img.bin.rej
  diff --git a/img.bin b/img.bin
  index a0068c7a51366e2bf62306e231030092a8941bb6..deb61390738e16b9dec7e1e66b28c090a580905d 100644
  GIT binary patch
  delta 24
  gcmdlXzFU053uYDuMkeOT6FEdSvFu=HPR&aJ0AJq+HUIzs
  
  delta 15
  XcmdljzC(P&3+Bn^xg<8R>|h4~HmwFW
  
  $ cmp t/img.bin.orig img.before && echo kept
  kept
  $ mv t/img.bin.rej img.rej && cp old/img.bin t && (cd t && patch -p1 < ../img.rej) && cmp t/img.bin new/img.bin && echo later
  patching file img.bin
  later

Abbreviated hashes are compared as prefixes:

  $ sed -e 's/^index a0068c7a5[0-9a-f]*\.\.deb61390[0-9a-f]*/index a0068c7..deb6139/' change.patch > short.patch
  $ grep '^index a00' short.patch
  index a0068c7..deb6139 100644
  $ base && (cd t && patch -p1 < ../short.patch); echo "status $?"; diff -r t new && echo same
  patching file fresh.bin
  patching file gone.bin
  patching file icon.bin
  patching file img.bin
  patching file notes.txt
  status 0
  same
  $ base && printf 'x' >> t/img.bin && (cd t && patch -p1 < ../short.patch | grep img)
  patching file img.bin
  Binary file img.bin does not match the patch: its hash is 79df418, the patch needs a0068c7
  1 out of 1 hunk FAILED -- saving rejects to file img.bin.rej

A patch already applied looks reversed, as text hunks do: -N skips it, -t
takes it back.

  $ sed -n '/^diff --git a\/icon.bin/,$p' change.patch | sed '/^diff --git a\/notes.txt/,$d' > two.patch
  $ base && (cd t && patch -p1 < ../two.patch >/dev/null && patch -p1 -N < ../two.patch); echo "status $?"
  patching file icon.bin
  Reversed (or previously applied) patch detected!  Skipping patch.
  1 out of 1 hunk ignored -- saving rejects to file icon.bin.rej
  patching file img.bin
  Reversed (or previously applied) patch detected!  Skipping patch.
  1 out of 1 hunk ignored -- saving rejects to file img.bin.rej
  status 1
  $ rm t/*.rej && (cd t && patch -p1 -t < ../two.patch); echo "status $?"; diff -r t old && echo same
  patching file icon.bin
  Reversed (or previously applied) patch detected!  Assuming -R.
  patching file img.bin
  Reversed (or previously applied) patch detected!  Assuming -R.
  status 0
  same

A patch with the forward block only can't be reversed:

  $ sed -n '/^diff --git a\/img.bin/,/^$/p' change.patch > oneway.patch && cat oneway.patch
  diff --git a/img.bin b/img.bin
  index a0068c7a51366e2bf62306e231030092a8941bb6..deb61390738e16b9dec7e1e66b28c090a580905d 100644
  GIT binary patch
  delta 24
  gcmdlXzFU053uYDuMkeOT6FEdSvFu=HPR&aJ0AJq+HUIzs
  
  $ cp new/img.bin t/img.bin && (cd t && patch -p1 -R < ../oneway.patch); echo "status $?"; cmp t/img.bin new/img.bin && echo untouched
  patching file img.bin
  Binary patch for img.bin can't be reversed: it has no reverse data
  1 out of 1 hunk FAILED -- saving rejects to file img.bin.rej
  status 1
  untouched

In a mailed series (git format-patch --binary) each mail ends with a
signature after its blocks:

  $ mail() { printf 'From 0123456789abcdef0123456789abcdef01234567 Mon Sep 17 00:00:00 2001\nSubject: [PATCH] %s\n\n---\n' "$1"; cat "$2"; printf -- '-- \n2.39.5\n\n'; }
  $ (mail one oneway.patch; mail two fresh.patch) > series.patch
  $ base && (cd t && patch -p1 < ../series.patch) && cmp t/img.bin new/img.bin && cmp t/fresh.bin new/fresh.bin && echo both
  patching file img.bin
  patching file fresh.bin
  both

Writing goes the way text does: --dry-run changes nothing, -b keeps the
original, -o writes the result elsewhere; -D has no binary form.

  $ base && (cd t && patch -p1 --dry-run < ../change.patch); echo "status $?"; diff -r t old && echo same
  patching file fresh.bin
  patching file gone.bin
  patching file icon.bin
  patching file img.bin
  patching file notes.txt
  status 0
  same
A dry run of a series reads what its earlier binary patches would have left:

  $ mkdir s && cd s && git init -q . && printf 'a\0b' > bin && git add bin && c() { git -c user.email=a@b -c user.name=a commit -qam "$1"; }
  $ c one && printf 'A\0B' > bin && c two && printf 'AA\0BB' > bin && c three && git format-patch --binary --stdout HEAD~2 > ../twice.patch
  $ git checkout -q HEAD~2 && rm -rf .git && patch -p1 --dry-run < ../twice.patch; echo "status $?"; od -An -c bin; cd ..
  patching file bin
  patching file bin
  status 0
     a  \0   b
  $ (cd t && patch -p1 -b < ../oneway.patch) && cmp t/img.bin new/img.bin && cmp t/img.bin.orig old/img.bin && echo backed up
  patching file img.bin
  backed up
  $ base && (cd t && patch -p1 -o ../out.bin img.bin < ../oneway.patch) && cmp out.bin new/img.bin && cmp t/img.bin old/img.bin && echo elsewhere
  patching file img.bin
  elsewhere
  $ base && (cd t && patch -p1 -D NEW < ../oneway.patch); echo "status $?"; cmp t/img.bin old/img.bin && echo untouched
  A binary patch can't make #ifdef output -- skipping patch to img.bin
  1 out of 1 hunk ignored -- saving rejects to file img.bin.rej
  status 1
  untouched

Without --binary, git and diff -r only say that binary files differ: each
such file is named as one the patch has no data for and left as it is, and
the text beside them is still patched. So is a git header that says the
file changed and carries neither hunks nor data.

  $ cat > nodata.patch <<'EOF'
  > diff --git a/fresh.bin b/fresh.bin
  > new file mode 100644
  > index 0000000..0f46055
  > Binary files /dev/null and b/fresh.bin differ
  > diff --git a/gone.bin b/gone.bin
  > deleted file mode 100644
  > index 5d8dc38..0000000
  > Binary files a/gone.bin and /dev/null differ
  > diff --git a/icon.bin b/icon.bin
  > index d69a19e..cbe77fe 100644
  > Binary files a/icon.bin and b/icon.bin differ
  > diff --git a/img.bin b/img.bin
  > index a0068c7..deb6139 100644
  > Binary files a/img.bin and b/img.bin differ
  > diff --git a/notes.txt b/notes.txt
  > index 814f4a4..879de50 100644
  > --- a/notes.txt
  > +++ b/notes.txt
  > @@ -1,2 +1,2 @@
  >  one
  > -two
  > +TWO
  > EOF
  $ base && (cd t && patch -p1 < ../nodata.patch); echo "status $?"; cat t/notes.txt
  The patch has no data for file fresh.bin -- skipping it
  The patch has no data for file gone.bin -- skipping it
  The patch has no data for file icon.bin -- skipping it
  The patch has no data for file img.bin -- skipping it
  patching file notes.txt
  status 1
  one
  TWO
  $ diff -r t old
  diff -r t/notes.txt old/notes.txt
  2c2
  < TWO
  ---
  > two
  [1]
  $ base && (cd old && diff -ru . ../new > ../r.patch); grep -v '^[-+][-+][-+]' r.patch
  Only in ../new: fresh.bin
  Only in .: gone.bin
  Binary files ./icon.bin and ../new/icon.bin differ
  Binary files ./img.bin and ../new/img.bin differ
  diff -ru ./notes.txt ../new/notes.txt
  @@ -1,2 +1,2 @@
   one
  -two
  +TWO
  $ (cd t && patch -p1 < ../r.patch); echo "status $?"; cat t/notes.txt
  The patch has no data for file icon.bin -- skipping it
  The patch has no data for file img.bin -- skipping it
  patching file notes.txt
  status 1
  one
  TWO
  $ base && sed -n '/^diff --git a\/icon.bin/,/^index/p' nodata.patch > bare.patch && sed -n '/^diff --git a\/notes.txt/,$p' nodata.patch >> bare.patch
  $ (cd t && patch -p1 < ../bare.patch); echo "status $?"
  The patch has no data for file icon.bin -- skipping it
  patching file notes.txt
  status 1

A deletion without data can be applied, but not taken back:

  $ printf 'diff --git a/gone.bin b/gone.bin\ndeleted file mode 100644\nindex 5d8dc38..0000000\n' > deleted.patch
  $ rm t/gone.bin && (cd t && patch -p1 -R < ../deleted.patch); echo "status $?"; test ! -e t/gone.bin && echo still gone
  The patch has no data for file gone.bin -- skipping it
  status 1
  still gone

Damaged data is a fatal error naming its line; the file is not touched and
no temporary file is left.

  $ damage() { base && sed -e "$2" $1 > bad.patch && (cd t && patch -p1 < ../bad.patch); echo "status $?"; diff -r t old && ls "$TMPDIR"; }
  $ damage oneway.patch 's/^gcmdlXzFU053uYD/gcmdlXzFU053uY"/'
  patch: **** corrupt binary patch at line 5: bad base85 character
  status 2
  $ damage oneway.patch 's/^gcmdlXzFU053uYD/ecmdlXzFU053uYD/'
  patch: **** corrupt binary patch at line 5: line length does not match its length character
  status 2
  $ damage oneway.patch 's/^delta 24/delta 25/'
  patch: **** corrupt binary patch at line 4: inflated data has the wrong size
  status 2
  $ damage oneway.patch 's/Iz.$/Iz0/'
  patch: **** corrupt binary patch at line 4: data does not inflate
  status 2
  $ damage fresh.patch 's/^literal 200/literal 2x0/'
  patch: **** corrupt binary patch at line 5: bad size
  status 2
  $ damage fresh.patch '/^literal 200/,+1d'
  patch: **** corrupt binary patch at line 5: no literal or delta data
  status 2

A delta whose data is sound but which copies past the end of the file it
was made from (made here: base85 is the alphabet Python's b85encode uses):

  $ python3 - > past.patch <<'EOF'
  > import base64, zlib
  > delta = bytes([0xb8, 0x17, 0xb8, 0x17, 0x90 | 0x03, 0xb0, 0x0b, 0x0c])  # sizes 3000, 3000; copy 12 from 2992
  > data = zlib.compress(delta)
  > print("diff --git a/img.bin b/img.bin")
  > print("index a0068c7..deb6139 100644")
  > print("GIT binary patch")
  > print("delta %d" % len(delta))
  > for i in range(0, len(data), 52):
  >     chunk = data[i:i + 52]
  >     n = len(chunk)
  >     print((chr(ord('A') + n - 1) if n <= 26 else chr(ord('a') + n - 27)) + base64.b85encode(chunk, pad=True).decode())
  > print()
  > EOF
  $ damage past.patch ''
  patching file img.bin
  patch: **** corrupt binary patch at line 4: delta copies past the end of the file
  status 2



