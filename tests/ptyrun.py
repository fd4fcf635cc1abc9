#!/usr/bin/env python3
"""ptyrun ANSWERS COMMAND...: run COMMAND with a fresh controlling terminal.

Standard input, output and error stay as they are (so a patch can still come
on standard input and output is captured as usual); only /dev/tty is the
terminal, and ANSWERS (with \\n escapes) is typed into it. ANSWERS "-" types
nothing and closes the terminal's input side after the command starts.
"""
import os, sys, select, time


def main():
    answers = sys.argv[1].encode().decode("unicode_escape").encode("latin-1")
    argv = sys.argv[2:]
    master, slave = os.openpty()
    slave_name = os.ttyname(slave)
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fd = os.open(slave_name, os.O_RDWR)  # becomes the controlling terminal
        os.close(fd)
        os.close(slave)
        os.execvp(argv[0], argv)
    # The parent keeps its end of the terminal open so that typed answers are
    # queued even before the child opens it.
    if sys.argv[1] != "-":
        os.write(master, answers)
    else:
        os.write(master, b"\x04")  # end of file at the terminal
    done, status = 0, 0
    while True:
        r, _, _ = select.select([master], [], [], 0.05)
        if r:
            try:
                if not os.read(master, 4096):
                    break
            except OSError:
                break
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
    if not done:
        _, status = os.waitpid(pid, 0)
    os.close(master)
    os.close(slave)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main())
