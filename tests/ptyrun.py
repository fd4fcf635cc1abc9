#!/usr/bin/env python3
"""ptyrun ANSWERS COMMAND...: run COMMAND with a fresh controlling terminal.

The command's standard output and standard error are the terminal (questions
are only asked when standard output is one); what it writes there is copied to
ptyrun's own standard output, without echo and without CR LF translation.
Standard input stays as it is, so a patch can still come on it. ANSWERS (with
\\n escapes) is typed into the terminal at the start; "-" types end-of-file.
The exit status is the command's (128 + N when killed by signal N).
"""
import errno, os, select, sys, termios


def main():
    raw = sys.argv[1]
    answers = b"\x04" if raw == "-" else raw.encode().decode("unicode_escape").encode("latin-1")
    argv = sys.argv[2:]
    master, slave = os.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST                 # no "\n" -> "\r\n"
    attrs[3] &= ~(termios.ECHO | termios.ECHONL)
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    slave_name = os.ttyname(slave)
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fd = os.open(slave_name, os.O_RDWR)  # becomes the controlling terminal
        os.dup2(fd, 1)
        os.dup2(fd, 2)
        if fd > 2:
            os.close(fd)
        os.close(slave)
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    # The parent keeps its end of the terminal open so that typed answers are
    # queued even before the child opens it, and so reads never see a hang-up
    # while the child runs. Once the child has ended, that end is closed and
    # the terminal read until it reports that no writer is left: what the
    # child wrote may still be on its way to this side.
    os.write(master, answers)
    out = sys.stdout.buffer
    status = None
    while True:
        # A descendant may keep the terminal open after the child ends: its
        # output is not waited for past a generous bound.
        r, _, _ = select.select([master], [], [], 0.02 if status is None else 60)
        if r:
            try:
                data = os.read(master, 65536)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                data = b""
            if not data:
                break
            out.write(data)
            out.flush()  # a test may be waiting for a question to show
            continue
        if status is None:
            done, st = os.waitpid(pid, os.WNOHANG)
            if done:
                status = st
                os.close(slave)
                slave = None
        else:
            break
    if status is None:
        status = os.waitpid(pid, 0)[1]
    os.close(master)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main())
