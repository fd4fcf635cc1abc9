#!/usr/bin/env python3
"""Runs a transcript test: a file of shell commands with the output each must give.

Format (indented two spaces; anything else is commentary):
    $ command            a command, run by bash in a scratch directory
    > more               continuation of the command above
    text                 an expected output line (stdout and stderr merged)
    text (re)            an expected line matched as a regular expression
    text (no-eol)        an expected last line with no newline after it
    [N]                  the command's exit status, when it is not 0
Lines "#if earlier" / "#if later" ... "#endif" (unindented) keep a block for
one build profile only; "#if root" keeps it only when run as root (mounts,
immutable directories) and otherwise reports "skipped: needs root" for it;
"#if rcs", "#if sccs" and "#if strace" likewise need RCS, SCCS or a working
strace ("skipped: needs rcs"), and "#if unsanitized" a build without the
sanitizers; "#if !strace" keeps a block only where the
other is left out, for the same commands run without it. Blocks may nest.

The directory of the freshly built binary is put first on PATH under the name
`patch`, so transcripts say `patch` and messages read "patch: ...". (A
`strace` there runs the real one with the leak checker of the sanitizer build
off, as it cannot work under ptrace.) Each run
starts in a new session with no controlling terminal; `ptyrun` (beside this
file, on PATH as well) gives a command a terminal when a question is tested.
"""
import argparse, difflib, glob, os, re, shlex, shutil, subprocess, sys, tempfile

MARK = "\x01TRANSCRIPT-END\x01"


def have_sccs():
    dirs = os.environ.get("PATH", "").split(os.pathsep) + glob.glob("/usr/lib/*/cssc") + ["/usr/lib/cssc"]
    return all(any(os.access(os.path.join(d, tool), os.X_OK) for d in dirs) for tool in ("admin", "get"))


# What the machine must have for a block that needs something.
NEEDS = {
    "root": lambda: os.geteuid() == 0,
    "rcs": lambda: all(shutil.which(tool) for tool in ("ci", "co", "rcs", "rcsdiff")),
    "sccs": have_sccs,
    # Installed is not enough: a container may forbid tracing.
    # Memory limits: the sanitizers' allocator ends the program itself.
    "unsanitized": lambda: b"__asan_init" not in open(PATCH, "rb").read(),
    "strace": lambda: shutil.which("strace") is not None
    and subprocess.run(["strace", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL).returncode == 0,
}


def parse(path, profile, skipped):
    steps, cur, conditions = [], None, []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        if line.startswith("#if "):
            condition = line[4:].strip()
            if condition.startswith("!") and condition[1:] in NEEDS:
                conditions.append(not NEEDS[condition[1:]]())
                continue
            keep = NEEDS[condition]() if condition in NEEDS else condition == profile
            # A block inside one already left out is not reported again.
            if condition in NEEDS and not keep and all(conditions):
                skipped.append((number, condition))
            conditions.append(keep)
            continue
        if line.startswith("#endif"):
            if conditions:
                conditions.pop()
            continue
        if not all(conditions):
            continue
        if line.startswith("  $ "):
            cur = {"cmd": [line[4:]], "out": [], "line": number}
            steps.append(cur)
        elif line.startswith("  > ") and cur is not None and not cur["out"]:
            cur["cmd"].append(line[4:])
        elif (line.startswith("  ") or line == " ") and cur is not None:
            cur["out"].append(line[2:])
        else:
            cur = None
    return steps


def matches(expected, actual):
    if expected.endswith(" (re)"):
        try:
            return re.fullmatch(expected[:-5], actual) is not None
        except re.error:
            return False
    return expected == actual


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--patch", required=True)
    ap.add_argument("--keep", action="store_true", help="keep the scratch directory")
    ap.add_argument("script")
    args = ap.parse_args()
    global PATCH
    PATCH = args.patch
    profile = os.environ.get("PATCH_PROFILE", "earlier")
    script = os.path.abspath(args.script)
    skipped = []
    steps = parse(script, profile, skipped)
    for number, need in skipped:
        print(f"{args.script}:{number}: skipped: needs {need}")

    scratch = tempfile.mkdtemp(prefix="transcript-")
    bindir = os.path.join(scratch, "bin")
    work = os.path.join(scratch, "work")
    tmp = os.path.join(scratch, "tmp")
    for d in (bindir, work, tmp):
        os.mkdir(d)
    binary = os.path.abspath(args.patch)
    os.symlink(binary, os.path.join(bindir, "patch"))
    here = os.path.dirname(os.path.abspath(__file__))
    os.symlink(os.path.join(here, "ptyrun.py"), os.path.join(bindir, "ptyrun"))
    real_strace = shutil.which("strace")
    if real_strace:
        # The sanitizer build's leak checker cannot work under ptrace: a
        # traced run goes without it.
        wrapper = os.path.join(bindir, "strace")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" exec %s "$@"\n'
                    % shlex.quote(real_strace))
        os.chmod(wrapper, 0o755)

    env = {k: v for k, v in os.environ.items()
           if k not in ("QUOTING_STYLE", "POSIXLY_CORRECT", "PATCH_GET", "SIMPLE_BACKUP_SUFFIX",
                        "PATCH_VERSION_CONTROL", "VERSION_CONTROL", "TMP", "TEMP",
                        "P4PORT", "P4USER", "P4CONFIG")}
    env.update({"PATH": bindir + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
                "LC_ALL": "C", "LANG": "C", "TZ": "UTC", "TMPDIR": tmp,
                "TESTDIR": os.path.dirname(script), "PATCH_BINARY": binary,
                "HOME": scratch, "SCRATCH": scratch, "PYTHONDONTWRITEBYTECODE": "1"})

    body = ["exec 2>&1", "set +e"]
    for i, step in enumerate(steps):
        body.append("\n".join(step["cmd"]))
        body.append(f"printf '\\n{MARK} {i} %s\\n' \"$?\"")
    p = subprocess.Popen(["bash", "--norc", "--noprofile"], cwd=work, env=env,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         start_new_session=True)
    try:
        raw, _ = p.communicate(("\n".join(body) + "\n").encode("utf-8", "surrogateescape"), timeout=600)
    except subprocess.TimeoutExpired:
        p.kill()
        raw, _ = p.communicate()
        print(f"{args.script}: timed out")
        return 1
    text = raw.decode("utf-8", "surrogateescape")

    failures = 0
    pieces = text.split(MARK)
    chunks, statuses = [], []
    pos = pieces[0]
    for i, piece in enumerate(pieces[1:]):
        # pieces[k] ends with "\n" added by the mark printf; the mark line is " i status\n..."
        head, _, rest = piece.partition("\n")
        statuses.append(int(head.split()[1]))
        chunks.append(pos)
        pos = rest
    if len(chunks) != len(steps):
        print(f"{args.script}: the shell stopped after {len(chunks)} of {len(steps)} commands")
        print(text)
        return 1
    for step, chunk, status in zip(steps, chunks, statuses):
        # The mark printf began with "\n": drop it; a command whose output lacked
        # a final newline shows as "(no-eol)".
        assert chunk.endswith("\n") or chunk == ""
        chunk = chunk[:-1] if chunk.endswith("\n") else chunk
        if chunk == "":
            actual = []
        elif chunk.endswith("\n"):
            actual = chunk[:-1].split("\n")
        else:
            actual = chunk.split("\n")
            actual[-1] += " (no-eol)"
        if status != 0:
            actual.append(f"[{status}]")
        expected = step["out"]
        ok = len(expected) == len(actual) and all(matches(e, a) for e, a in zip(expected, actual))
        if not ok:
            failures += 1
            print(f"{args.script}:{step['line']}: $ " + "\n> ".join(step["cmd"]))
            for d in difflib.unified_diff(expected, actual, "expected", "actual", lineterm=""):
                print("  " + d)
    if args.keep or failures:
        print(f"scratch directory: {scratch}")
    if not args.keep and not failures:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{len(steps) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
