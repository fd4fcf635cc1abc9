#!/usr/bin/env python3
"""ptyrun ANSWERS COMMAND...: run COMMAND with a fresh controlling terminal.

The command's standard output and standard error are the terminal (questions
are only asked when standard output is one); what it writes there is copied to
ptyrun's own standard output, without echo and without CR LF translation.
Standard input stays as it is, so a patch can still come on it. ANSWERS (with
\\n escapes) is typed into the terminal at the start; "-" types end-of-file.
The exit status is the command's (128 + N when killed by signal N).
"""
import os, select, sys, termios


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
    # queued even before the child opens it, and so reads never see a hang-up.
    os.write(master, answers)
    out = sys.stdout.buffer
    status = None
    while True:
        r, _, _ = select.select([master], [], [], 0.02)
        if r:
            data = os.read(master, 65536)
            out.write(data)
            continue
        if status is None:
            done, st = os.waitpid(pid, os.WNOHANG)
            if done:
                status = st
                continue  # drain what is left
        else:
            break
    out.flush()
    os.close(master)
    os.close(slave)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main())
