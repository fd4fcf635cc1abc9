A signal in the middle of a run removes the temporary files and ends the
process by that same signal. Here the patch comes through a pipe, so it is
being copied to a temporary file when the signal arrives. (Background jobs of
a script start with SIGINT ignored; env puts the default action back.)

  $ mkfifo pipe
  $ env --default-signal=INT patch < pipe & exec 3> pipe; printf -- '--- a\n' >&3
  $ for i in $(seq 600); do [ -n "$(ls "$TMPDIR")" ] && break; sleep 0.1; done; ls "$TMPDIR" | sed 's/[A-Za-z0-9]\{6\}$/XXXXXX/'
  ppXXXXXX
  $ kill -INT $!; wait $!; echo "status $?"
  status 130
  $ exec 3>&-; ls "$TMPDIR"

The same for SIGTERM:

  $ env --default-signal=TERM patch < pipe & exec 3> pipe; printf -- '--- a\n' >&3
  $ for i in $(seq 600); do [ -n "$(ls "$TMPDIR")" ] && break; sleep 0.1; done; kill -TERM $!; wait $!; echo "status $?"
  status 143
  $ exec 3>&-; ls "$TMPDIR"

A signal ignored when the program starts stays ignored:

  $ nohup patch < pipe > out 2>&1 & exec 3> pipe
  $ for i in $(seq 600); do [ -n "$(ls "$TMPDIR")" ] && break; sleep 0.1; done; kill -HUP $!; exec 3>&-; wait $!; echo "status $?"
  status 0
  $ ls "$TMPDIR"
