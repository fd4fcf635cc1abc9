Three-way merges with -3/--3way: a git patch whose hunks do not all apply
is merged as a whole file with the blob its index line names, read from the
repository (loose, packed, packed as a long delta chain), or handled as
without -3 when that blob cannot be had.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours
  $ export GIT_AUTHOR_NAME=T GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=T GIT_COMMITTER_EMAIL=t@example.com
  $ export GIT_CONFIG_NOSYSTEM=1 HOME=$PWD GIT_AUTHOR_DATE='2020-01-01 00:00 +0000' GIT_COMMITTER_DATE='2020-01-01 00:00 +0000'
  $ unset GIT_DIR

The patch changes lines 10 and 16 (one hunk) and 30 (another); it is made
with git diff and as a commit with git format-patch. Then the file changes
on: line 13, between the two changes of hunk 1, and line 35.

  $ mkf() { seq 1 40; seq 41 240 | sed 's/$/ is one of the lines below, long enough for deltas to pay/'; }
  $ git init -q repo && cd repo && git config gc.auto 0 && mkf > f && git add f && git commit -qm base
  $ sed -i 's/^10$/ten/; s/^16$/sixteen/; s/^30$/thirty/' f && git diff > ../diff.patch && git commit -qam change
  $ git format-patch -1 --stdout > ../mail.patch && git show HEAD:f > ../theirs && git reset -q --hard HEAD~1
  $ head -3 ../diff.patch
  diff --git a/f b/f
  index 0efdb30..bb13c90 100644
  --- a/f
  $ git show HEAD:f > ../base && sed -i 's/^13$/thirteen/; s/^35$/thirty-five/' f && git commit -qam later && cp f ../ours
  $ git merge-file -p ../ours ../base ../theirs > ../expected

Without -3 hunk 1 fails; with it the file is merged, as git merge-file
merges it, with no reject and status 0, under both patch forms.

  $ patch -p1 --dry-run < ../diff.patch
  patching file f
  Hunk #1 FAILED at 7.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ patch -3 -p1 < ../diff.patch
  patching file f
  Hunk #1 merged from the base in the repository.
  Merged f three ways with blob 0efdb30 from the repository.
  $ cmp f ../expected && cmp f.orig ../ours && ls
  f
  f.orig
  $ cp ../ours f && rm f.orig && patch --3way -p1 -s < ../mail.patch && cmp f ../expected && ls
  f
  f.orig

--verbose names every hunk; --dry-run says the same and changes nothing;
-o writes the merge elsewhere; -b keeps the original.

  $ cp ../ours f && patch -3 -p1 --verbose < ../diff.patch | grep -v '^|'
  Hmm...  Looks like a unified diff to me...
  The text leading up to this was:
  --------------------------
  --------------------------
  patching file f
  Hunk #1 merged from the base in the repository.
  Hunk #2 merged from the base in the repository.
  Merged f three ways with blob 0efdb30 from the repository.
  done
  $ cp ../ours f && rm -f f.orig && patch -3 -p1 --dry-run < ../diff.patch && cmp f ../ours && ls
  patching file f
  Hunk #1 merged from the base in the repository.
  Merged f three ways with blob 0efdb30 from the repository.
  f
  $ patch -3 -p1 -o ../out < ../diff.patch && cmp ../out ../expected && cmp f ../ours && ls
  patching file f
  Hunk #1 merged from the base in the repository.
  Merged f three ways with blob 0efdb30 from the repository.
  f
  $ patch -3 -p1 -b -z .before < ../diff.patch && cmp f ../expected && cmp f.before ../ours && rm f.before
  patching file f
  Hunk #1 merged from the base in the repository.
  Merged f three ways with blob 0efdb30 from the repository.

The file made the change of hunk 2 itself, and half of hunk 1: those are
already applied, the rest merges. A file that has the whole change is left
as it is, without a backup.

  $ cp ../ours f && sed -i 's/^30$/thirty/; s/^10$/ten/' f && patch -3 -p1 < ../diff.patch && rm f.orig
  patching file f
  Hunk #1 merged from the base in the repository.
  Hunk #2 already applied, as the base in the repository shows.
  Merged f three ways with blob 0efdb30 from the repository.
  $ cmp f ../expected
  $ cp ../theirs f && patch -3 -p1 < ../diff.patch && cmp f ../theirs && ls
  patching file f
  Hunk #1 already applied, as the base in the repository shows.
  Hunk #2 already applied, as the base in the repository shows.
  Merged f three ways with blob 0efdb30 from the repository.
  f

A hunk without context fits anywhere, and would add its line again; the
file that already is the patch's result is left as it is.

  $ cp ../ours f && sed -i '5a new' f && git diff -U0 > ../u0.patch && cp f ../u0 && patch -3 -p1 < ../u0.patch
  patching file f
  Hunk #1 already applied, as the base in the repository shows.
  Merged f three ways with blob fe6b522 from the repository.
  $ cmp f ../u0 && ls && cp ../ours f
  f

A true conflict: the file changed line 10 too. The block has the file's
text first, the patch's last, each labelled; diff3 style shows the base.
Taking the first side of the block gives the file with the patch's other
changes; taking the last gives the patch's result with the file's.

  $ cp ../ours f && sed -i 's/^10$/TEN/' f && cp f ../ours10 && patch -3 -p1 < ../diff.patch
  patching file f
  Hunk #1 NOT MERGED at 10-14 (three-way conflict).
  Merged f three ways with blob 0efdb30 from the repository: 1 conflict.
  [1]
  $ sed -n 9,15p f
  9
  <<<<<<< f
  TEN
  =======
  ten
  >>>>>>> f with the patch
  11
  $ sed '/^=======$/,/^>>>>>>>/d; /^<<<<<<</d' f > first && diff ../ours10 first | grep '^[<>]'
  < 16
  > sixteen
  < 30
  > thirty
  $ sed '/^<<<<<<</,/^=======$/d; /^>>>>>>>/d' f > last && diff ../expected last
  $ cp ../ours10 f && patch -3 --merge=diff3 -p1 -i ../diff.patch > /dev/null; sed -n 10,16p f
  <<<<<<< f
  TEN
  ||||||| f in blob 0efdb30
  10
  =======
  ten
  >>>>>>> ../diff.patch

Where the hunk-by-hunk merge conflicts (the file changed a context line
and has a run of lines twice) the three-way merge is clean.

  $ mkf | sed 's/^7$/x7/; 17a 16\n17' | sed 's/^35$/thirty-five/' > f && cp f ../twice
  $ patch --merge -p1 --dry-run < ../diff.patch
  patching file f
  Hunk #1 merged at 10, NOT MERGED at 16-22.
  [1]
  $ patch -3 --merge -p1 < ../diff.patch && rm f.orig
  patching file f
  Hunk #1 merged from the base in the repository.
  Merged f three ways with blob 0efdb30 from the repository.
  $ git merge-file -p ../twice ../base ../theirs | cmp - f

-R: the base is then the patch's result, in the repository once the change
is committed; the file that has the change and another one loses the change.

  $ git checkout -q -f f && git checkout -q -b applied HEAD~1 && cp ../theirs f && git commit -qam applied && sed -i 's/^13$/thirteen/' f
  $ patch -3 -R -p1 < ../diff.patch && rm f.orig && sed -n '10p;13p;16p;30p' f
  patching file f
  Hunk #1 merged from the base in the repository.
  Merged f three ways with blob bb13c90 from the repository.
  10
  thirteen
  16
  30
  $ git checkout -q -f master 2>/dev/null || git checkout -q -f main

The blob packed: by git gc, then as a delta deep in a long chain of
versions (in a clone with 30 more commits, repacked with a long --depth and
--window).

  $ git gc -q && ls .git/objects/pack | sed 's/-[0-9a-f]*\./-N./' && cp ../ours f && patch -3 -p1 -s < ../diff.patch && cmp f ../expected && rm f.orig
  pack-N.idx
  pack-N.pack
  $ cd .. && git clone -q --no-local repo chain && cd chain && git config gc.auto 0
  $ for n in $(seq 1 30); do sed -i "$((n+50))s/\$/ changed in commit $n of the long chain/" f; git commit -qam "v$n"; done
  $ git repack -a -d -q -f --depth=100 --window=100 && ls .git/objects | sort | tr '\n' ' '
  info pack  (no-eol)
  $ git verify-pack -v .git/objects/pack/*.idx | awk -v h=$(git rev-parse HEAD~31:f) '$1 == h { print ($6 >= 10 ? "deep" : "shallow: " $6) }'
  deep
  $ cp ../ours f && patch -3 -p1 -s < ../diff.patch && cmp f ../expected && rm f.orig && cd ../repo

No base: handled as without -3 (a shallow clone lacks the blob; a damaged
pack cannot give it; an abbreviation that names two objects names none; a
file outside any repository). --verbose says why.

  $ cd .. && git clone -q --depth 1 "file://$PWD/repo" shallow && cd shallow && cp ../ours f
  $ patch -3 -p1 --verbose < ../diff.patch | grep -v '^|' | sed -n '/^patching/,$p'
  patching file f
  No base to merge f with: blob 0efdb30 is not in the repository
  Hunk #1 FAILED at 7.
  Hunk #1 fits best at line 7, where 12 of its 13 context and old lines agree.
    line 13: patch "13", file "thirteen"
  Hunk #2 succeeded at 27.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  done
  $ cd ../repo && cp ../ours f && chmod -R u+w .git/objects/pack && pack=$(ls .git/objects/pack/*.pack)
  $ python3 -c "import sys; p=sys.argv[1]; b=bytearray(open(p,'rb').read()); b[100:len(b)-100]=bytes(len(b)-200); open(p,'wb').write(b)" "$pack"
  $ patch -3 -p1 < ../diff.patch
  patching file f
  Hunk #1 FAILED at 7.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ cp ../ours f && patch -3 -p1 --dry-run --verbose < ../diff.patch | grep '^No base'
  No base to merge f with: blob 0efdb30 could not be read from the repository
  $ rm -rf .git/objects/pack && cd .. && rm -rf repo/f.rej repo/f.orig

A blob whose first four digits another object shares, named by only those
four: ambiguous.

  $ git init -q amb && cd amb && mkf > f && git add f && git commit -qm base && h=$(git rev-parse HEAD:f)
  $ python3 -c "
  > import hashlib, sys
  > want = sys.argv[1][:4]
  > n = 0
  > while True:
  >     body = b'%d\n' % n
  >     if hashlib.sha1(b'blob %d\0' % len(body) + body).hexdigest()[:4] == want:
  >         sys.stdout.buffer.write(body); break
  >     n += 1
  > " $h | git hash-object -w --stdin | cut -c1-4 | grep -q "^${h:0:4}" && echo twin
  twin
  $ sed "s/^index 0efdb30\.\./index ${h:0:4}../" ../diff.patch > short.patch && cp ../ours f
  $ patch -3 -p1 --verbose < short.patch | grep '^No base'
  No base to merge f with: blob 0efd names several objects in the repository
  $ sed "s/^index 0efdb30\.\./index ${h:0:7}../" ../diff.patch > seven.patch && patch -3 -p1 -s < seven.patch && cmp f ../expected
  $ cd .. && mkdir plain && cp ours plain/f && cd plain && patch -3 -p1 < ../diff.patch
  patching file f
  Hunk #1 FAILED at 7.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
