Telling the user why: the lines after a failed hunk that say what the file
holds instead, the notice of an input without any patch, the hint when the
patch is typed at a terminal, and the warning for an encoded mail. All of
them are seen only on a terminal or with --verbose.

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

A file of ten lines and a patch changing lines 3 and 8, as two hunks:

  $ seq 1 10 > orig
  $ sed 's/^3$/three/; s/^8$/eight/' orig > new
  $ diff -U1 orig new > two.diff
  [1]

Why a hunk failed, one case per row: what the file holds instead, and the
line that says so. Without a terminal and without --verbose nothing is
added, so scripts see what they always saw:

  $ sed 's/^8$/8  /' orig > blanks
  $ cp blanks f && patch f < two.diff
  patching file f
  Hunk #2 FAILED at 7.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ cp blanks f && ptyrun - patch f < two.diff
  patching file f
  Hunk #2 FAILED at 7.
  Hunk #2 would apply at line 7 with -l: it differs from the file only in white space.
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ cp blanks f && patch -l f < two.diff
  patching file f

  $ sed 's/^8$/8\r/' orig > crlf
  $ cp crlf f && patch --verbose f < two.diff | grep '^Hunk #2'
  Hunk #2 FAILED at 7.
  Hunk #2 differs from the file only in its line ends at line 7 (CR LF in the file, LF in the patch).

  $ sed 's/$/\r/' two.diff > two.crlf
  $ cp orig f && patch --binary --verbose f < two.crlf | grep '^Hunk #1'
  Hunk #1 FAILED at 2.
  Hunk #1 differs from the file only in its line ends at line 2 (LF in the file, CR LF in the patch).

  $ sed 's/^8$/eight/' orig > half
  $ cp half f && patch --verbose f < two.diff | grep '^Hunk #2'
  Hunk #2 FAILED at 7.
  Hunk #2 is already in the file at line 7: the patch looks applied for this hunk.

The best place is given in the partly patched file's numbering (the FAILED
line's), with the patch's own number beside it when they differ; the first
pair of lines that differ is quoted, tabs escaped:

  $ sed 's/^1$/0\n1/; s/^9$/nine\tand more/' orig > drifted
  $ cp drifted f && ptyrun - patch -F0 f < two.diff
  patching file f
  Hunk #1 succeeded at 3 (offset 1 line).
  Hunk #2 FAILED at 7.
  Hunk #2 fits best at line 8 (line 7 in the patch), where 2 of its 3 context and old lines agree.
    line 10: patch "9", file "nine\tand more"
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]

On a narrow terminal the quoted lines are cut to fit:

  $ { seq 1 5; printf 'x%.0s' $(seq 1 60); echo; seq 7 9; } > long
  $ sed 's/^3$/THREE/; s/^8$/EIGHT/' long > long.new
  $ diff -u long long.new > long.diff
  [1]
  $ sed 's/^xx*$/y&z/' long > long.file
  $ cp long.file f && ptyrun - sh -c 'stty cols 40 < /dev/tty; exec patch -F0 f' < long.diff | grep -A1 'fits best'
  Hunk #1 fits best at line 1, where 8 of its 9 context and old lines agree.
    line 6: patch "xxx...", file "yxx..."

Under -s, and for the hunks of a skipped patch, nothing is explained:

  $ cp blanks f && ptyrun - patch -s f < two.diff
  1 out of 2 hunks FAILED -- saving rejects to file f.rej
  [1]
  $ cp new f && ptyrun - patch -N f < two.diff
  patching file f
  Reversed (or previously applied) patch detected!  Skipping patch.
  2 out of 2 hunks ignored -- saving rejects to file f.rej
  [1]

An input without any patch: exit status 0 as before, and the notice on a
terminal or with --verbose only:

  $ patch < /dev/null
  $ ptyrun - patch < /dev/null
  No patch found in input
  $ patch --verbose < /dev/null 2>&1 >/dev/null
  No patch found in input
  $ ptyrun - patch -s < /dev/null

A patch typed at a terminal: the run says how to end it before it waits.

#if earlier
  $ ptyrun - sh -c 'patch f < /dev/tty'
  Reading the patch from standard input; end it with Ctrl-D
  No patch found in input
#endif

A mail whose body is encoded gets a warning on a terminal or with
--verbose; a plain mail gets none:

  $ diff -u orig new > plain.diff
  [1]
  $ { printf 'From: A U Thor <a@example.com>\nSubject: numbers\n'
  >   printf 'Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n'
  >   cat plain.diff; } > qp.mail
  $ cp orig f && ptyrun - patch f < qp.mail
  warning: the mail is quoted-printable encoded; its patch may not apply as it stands
  patching file f
  $ cp orig f && patch f < qp.mail
  patching file f
  $ sed 's/quoted-printable/BASE64/' qp.mail > b64.mail
  $ cp orig f && patch --verbose f < b64.mail | head -2
  warning: the mail is base64 encoded; its patch may not apply as it stands
  Applying: numbers
  $ sed '/Transfer-Encoding/d' qp.mail > plain.mail
  $ cp orig f && ptyrun - patch f < plain.mail
  patching file f
