A signal in the middle of a run removes the temporary files and ends the
process by that same signal. Here the patch comes through a pipe, so it is
being copied to a temporary file when the signal arrives: `waiting` waits
(within a generous bound) until that file is there and the process sleeps,
waiting for the rest of the patch. (Background jobs of a script start with
SIGINT ignored; env puts the default action back.)

  $ mkfifo pipe
  $ waiting() { for i in $(seq 600); do [ -n "$(ls "$TMPDIR")" ] && [ "$(sed 's/.*) //' /proc/$1/stat | cut -c1)" = S ] && return; sleep 0.1; done; }
  $ env --default-signal=INT patch < pipe & exec 3> pipe; printf -- '--- a\n' >&3
  $ waiting $!; ls "$TMPDIR" | sed 's/[A-Za-z0-9]\{6\}$/XXXXXX/'
  ppXXXXXX
  $ kill -INT $!; wait $!; echo "status $?"
  status 130
  $ exec 3>&-; ls "$TMPDIR"

The same for SIGTERM:

  $ env --default-signal=TERM patch < pipe & exec 3> pipe; printf -- '--- a\n' >&3
  $ waiting $!; kill -TERM $!; wait $!; echo "status $?"
  status 143
  $ exec 3>&-; ls "$TMPDIR"

A signal ignored when the program starts stays ignored:

  $ nohup patch < pipe > out 2>&1 & exec 3> pipe
  $ waiting $!; kill -HUP $!; exec 3>&-; wait $!; echo "status $?"
  status 0
  $ ls "$TMPDIR"
