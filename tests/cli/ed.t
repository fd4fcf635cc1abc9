Ed-script patches: the commands go to the real ed, working on a copy of the
file, and only plain a, c, d, i and s/.// commands (with the texts of a, c and
i) ever reach it.

  $ printf 'one\ntwo\nthree\nfour\n' > old.txt
  $ printf 'one\n.\nthree\nand more\nfour\n' > new.txt
  $ diff -e old.txt new.txt > script.ed
  [1]
  $ cat script.ed
  3a
  and more
  .
  2c
  ..
  .
  s/.//

A file operand makes a header-less script recognisable; the result is diff's
new file, line "." included:

  $ cp old.txt f.txt
  $ patch f.txt script.ed
  $ cmp f.txt new.txt && echo same
  same

-e does the same for a script on standard input; --verbose shows the command
being fed and ed's byte counts:

  $ cp old.txt f.txt
  $ patch -e --verbose f.txt < script.ed
  Hmm...  Looks like an ed script to me...
  19
  26
  done
  $ cmp f.txt new.txt && echo same
  same

--dry-run consumes the script and runs nothing:

  $ cp old.txt f.txt
  $ patch --dry-run f.txt script.ed
  $ cmp f.txt old.txt && echo unchanged
  unchanged

-o writes the result elsewhere and leaves the file alone; -o - writes it to
standard output:

  $ patch -o out.txt f.txt script.ed
  $ cmp out.txt new.txt && cmp f.txt old.txt && echo ok
  ok
  $ patch -o - f.txt script.ed
  one
  .
  three
  and more
  four

A temporary directory whose name holds a blank and a quote still works:

  $ mkdir "$SCRATCH/t m'p"
  $ TMPDIR="$SCRATCH/t m'p" patch f.txt script.ed
  $ cmp f.txt new.txt && echo same
  same
  $ ls "$SCRATCH/t m'p"

A script for a file that does not exist starts from an empty file, so a
script that only appends creates it:

  $ printf '0a\nhello\nworld\n.\n' | patch -e created.txt
  $ cat created.txt
  hello
  world

A shell escape, or an r, w or e command, is not an ed command of a patch:
the script ends before it and the line never reaches the editor (it is
garbage after the patch).

  $ for line in '!touch pwned' 'r /etc/passwd' 'w stolen' 'e other.txt'; do
  >   cp old.txt f.txt
  >   printf '2a\nX\n.\n%s\n' "$line" | patch -e --verbose f.txt | grep -v '^[0-9]*$'
  >   cat f.txt
  > done
  Hmm...  Looks like an ed script to me...
  Hmm...  Ignoring the trailing garbage.
  done
  one
  two
  X
  three
  four
  Hmm...  Looks like an ed script to me...
  Hmm...  Ignoring the trailing garbage.
  done
  one
  two
  X
  three
  four
  Hmm...  Looks like an ed script to me...
  Hmm...  Ignoring the trailing garbage.
  done
  one
  two
  X
  three
  four
  Hmm...  Looks like an ed script to me...
  Hmm...  Ignoring the trailing garbage.
  done
  one
  two
  X
  three
  four
  $ ls pwned stolen 2>&1
  ls: cannot access 'pwned': No such file or directory
  ls: cannot access 'stolen': No such file or directory
  [2]

Comment lines between commands are skipped; inside insert text they are
text, and so is a line "..":

  $ cp old.txt f.txt
  $ printf '# a comment\n1a\n# kept\n..\n.\n# dropped\n4d\n' | patch -e f.txt
  $ cat f.txt
  one
  # kept
  ..
  three
  four

ed rejects a command with a bad address and would then read the text after
it as commands; such a script is refused before ed starts. Blanks after a
command letter, which ed would also reject, are dropped instead.

  $ cp old.txt f.txt
  $ printf '9a\n!touch pwned\n.\n' | patch -e f.txt
  patch: **** ed script fails at line 1 of patch; not running ed
  [2]
  $ printf '2,1c\nQ\n.\n' | patch -e f.txt
  patch: **** ed script fails at line 1 of patch; not running ed
  [2]
  $ printf '1a\nx\n.\n3s/.//\n' | patch -e f.txt
  $ printf '2d\n1d\n1d\n1d\n1d\n1a\n!touch pwned\n.\n' | patch -e f.txt
  patch: **** ed script fails at line 6 of patch; not running ed
  [2]
  $ cat f.txt
  one
  x
  wo
  three
  four
  $ printf '1a \n!touch pwned\n.\n3d\t\n' | patch -e f.txt
  $ cat f.txt; ls pwned
  one
  !touch pwned
  wo
  three
  four
  ls: cannot access 'pwned': No such file or directory
  [2]

A failing editor is fatal: here the insert text never ends, so the write and
quit commands become text:

  $ cp old.txt f.txt
  $ printf '1a\nnever ended\n' | patch -e f.txt
  ?
  patch: **** ed FAILED
  [2]
  $ cmp f.txt old.txt && echo unchanged
  unchanged

The copy stops at the first line that is not part of the script, and the
next patch is looked for from there:

  $ printf 'one\ntwo\n' > g.txt
  $ cp old.txt f.txt
  $ printf 'Index: f.txt\n2a\nnew\n.\nIndex: g.txt\n1d\n' | patch --verbose | grep -v '^[0-9]*$'
  Hmm...  Looks like an ed script to me...
  The text leading up to this was:
  --------------------------
  |Index: f.txt
  --------------------------
  Hmm...  The next patch looks like an ed script to me...
  The text leading up to this was:
  --------------------------
  |Index: g.txt
  --------------------------
  done
  $ cat f.txt g.txt
  one
  two
  new
  three
  four
  two

The editor only runs a script forwards and knows nothing of #ifdef: under -R
or -D the script is refused for its file, which stays as it was, the exit
status is 1, and the run goes on with the next patch:

  $ cp old.txt f.txt && printf 'b\n' > g.txt
  $ printf -- '--- g.txt\n+++ g.txt\n@@ -1 +1 @@\n-a\n+b\n' > g.diff
  $ (echo 'Index: f.txt'; cat script.ed g.diff) > mixed.diff
  $ patch -R < mixed.diff; echo "status $?"; cat g.txt; cmp f.txt old.txt && ls f.txt*
  An ed script can't be reversed -- skipping patch to f.txt
  patching file g.txt
  status 1
  a
  f.txt
  $ patch -D NEW f.txt script.ed; echo "status $?"; cmp f.txt old.txt && ls f.txt*
  An ed script can't make #ifdef output -- skipping patch to f.txt
  status 1
  f.txt
