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
