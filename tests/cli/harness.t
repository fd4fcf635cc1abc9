The transcripts run the binary this project built, under the name patch:

  $ test "$(readlink -f "$(command -v patch)")" = "$(readlink -f "$PATCH_BINARY")" && echo ours
  ours

No controlling terminal unless ptyrun gives one:

  $ sh -c 'exec 3</dev/tty' 2>/dev/null || echo no terminal
  no terminal
  $ ptyrun - sh -c 'exec 3</dev/tty && echo terminal'
  terminal
  $ printf 'abc'
  abc (no-eol)
  $ false
  [1]

Steps that need RCS or SCCS are skipped, and say so, where the tools are
missing (here a PATH holding only bash):

  $ mkdir -p mini/bin && ln -s "$(command -v bash)" mini/bin/bash
  $ printf 'Mini.\n\n#if rcs\n  $ ci -v\n  nothing\n#endif\n  $ echo done\n  done\n' > mini/m.t
  $ py=$(python3 -c 'import sys; print(sys.executable)')
  $ PATH=$PWD/mini/bin "$py" "$TESTDIR/../run_transcript.py" --patch "$PATCH_BINARY" mini/m.t
  mini/m.t:3: skipped: needs rcs
  1 passed, 0 failed
