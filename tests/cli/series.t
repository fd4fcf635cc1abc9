Mailed series (git format-patch, mbox): "Applying: SUBJECT" under
--verbose, -R taking the mails last first, and --stop-on-failure; and
--skip-applied, which makes applying a series again harmless.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

Three commits, each changing the line the one before changed, so that
only the order of the series reverses them:

  $ git init -q repo && cd repo && git config user.email t@example.com && git config user.name T
  $ seq 1 6 > f && echo other > g && git add . && git commit -qm base
  $ sed -i 's/^3$/three/' f && git commit -qam 'Spell out three'
  $ sed -i 's/^three$/THREE/' f && echo more >> g && git commit -qam 'Shout three, with a subject long enough that format-patch folds it onto a second header line'
  $ sed -i 's/^THREE$/3!/' f && git commit -qam 'Back to digits'
  $ git format-patch -q --stdout HEAD~3 > ../series.mbox && git checkout -q HEAD~3 && cd ..
  $ cp repo/f f && cp repo/g g && cp f base.f && cp g base.g

Forwards, with --verbose, each mail's files come after its subject (less
the "[PATCH n/m]"), folded lines joined:

  $ patch --verbose -p1 < series.mbox | grep -E '^(Applying|patching)'
  Applying: Spell out three
  patching file f
  Applying: Shout three, with a subject long enough that format-patch folds it onto a second header line
  patching file f
  patching file g
  Applying: Back to digits
  patching file f
  $ sed -n 3p f
  3!

Reversed, the series is taken last mail first, and every file comes back:

  $ patch -R -p1 < series.mbox
  patching file f
  patching file f
  patching file g
  patching file f
  $ cmp f base.f && cmp g base.g && echo back
  back
  $ cp series.mbox again.mbox && patch -R --verbose -p1 < again.mbox | grep -E '^(Taking|Applying)'
  Taking the mails of the series last first
  Applying: Back to digits
  Applying: Shout three, with a subject long enough that format-patch folds it onto a second header line
  Applying: Spell out three

One patch alone is no series: -R reads it as before.

  $ sed -n '1,/^-- $/p' series.mbox > one.mbox
  $ cp base.f f && patch -s -p1 < one.mbox && patch -R -p1 < one.mbox && cmp f base.f && echo back
  patching file f
  back

--stop-on-failure ends the run after the first mail that fails; without
it the run goes on (here the second mail fails, since its line is not as
it expects):

  $ sed 's/^3$/drei/' base.f > f && cp base.g g
  $ patch -p1 --stop-on-failure < series.mbox
  patching file f
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  Stopping after the mail that failed: Spell out three
  [1]
  $ cmp g base.g && echo g untouched
  g untouched
  $ sed 's/^3$/drei/' base.f > f && cp base.g g && rm f.rej
  $ patch -p1 < series.mbox
  patching file f
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  patching file f
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  patching file g
  patching file f
  Hunk #1 FAILED at 1.
  1 out of 1 hunk FAILED -- saving rejects to file f.rej
  [1]

The report names each mail by its subject:

  $ cp base.f f && cp base.g g && patch -s -p1 --report=json r.json < series.mbox
  $ python3 -c 'import json,sys; [print(p["kind"], len(p["files"]), p["subject"]) for p in json.load(open(sys.argv[1]))["patches"]]' r.json
  git 1 Spell out three
  git 2 Shout three, with a subject long enough that format-patch folds it onto a second header line
  git 1 Back to digits

--skip-applied makes a series applied again harmless. Two commits with
changes of their own: after the first alone, the whole series applies the
rest; applied again, nothing changes and nothing fails, and every file is
reported already applied and left as it is:

  $ cd repo && git checkout -q -b other HEAD
  $ sed -i 's/^1$/one/' f && echo first >> g && git commit -qam 'First'
  $ sed -i 's/^6$/six/' f && git commit -qam 'Second'
  $ git format-patch -q --stdout HEAD~2 > ../two.mbox && git format-patch -q --stdout HEAD~2..HEAD~1 > ../first.mbox
  $ git checkout -q HEAD~2 && cd ..
  $ rm -f *.orig *.rej && cp base.f f && cp base.g g && patch -s -p1 < first.mbox
  $ patch -p1 --skip-applied < two.mbox
  patching file f
  Hunk #1 already applied at 1.
  File f already applied -- left as it is
  patching file g
  Hunk #1 already applied at 1.
  File g already applied -- left as it is
  patching file f
  $ touch -d @0 f g && patch -p1 --skip-applied < two.mbox | tail -2; echo "status ${PIPESTATUS[0]}"
  Hunk #1 already applied at 3.
  File f already applied -- left as it is
  status 0
  $ stat -c %Y f g; ls *.orig *.rej 2>/dev/null | wc -l
  0
  0
  0

Without --skip-applied the same run sees a reversed patch, as always:

  $ patch -p1 -f < two.mbox > /dev/null; echo "status $?"
  status 1
