#!/usr/bin/env python3
"""Fails each system call of a run in turn and checks what is left.

For every scenario (one file, several files with a creation and a deletion,
a git rename with a change, an existing -o file, a binary patch; each with
and without -b) the
program is run once under strace to count its calls of write, rename,
fstat, newfstatat, openat and linkat, then once per call with that one call
failing (EIO; ENOSPC too for writes, EACCES for opens), and once with
SIGTERM arriving as it is made; of a long run of writes, the first, the
last and some between. After each run:

- every file of the tree is wholly old or wholly new (contents, absence and
  executable bit), and all are new when the status is 0;
- a backup, where there is one, holds the old text of its file;
- nothing else is in the tree or in TMPDIR (no temporary file left);
- the status is 0, 1 or 2 (no crash).
In a sanitizer build, a run whose failure the sanitizers' runtime met in a
call of its own (it then stops the program itself) is left out.

    run_faults.py --patch PATCH_BINARY [--only NAME] [--verbose] [--signals-everywhere]

--signals-everywhere sends SIGTERM at every kind of call the run makes as
well (about 900 runs more; not part of the CTest run).

Exits 77 (skipped) where strace cannot trace or git is missing.
"""
import argparse, os, re, shutil, stat, subprocess, sys, tempfile

CALLS = ["write", "rename", "renameat", "renameat2", "fstat", "newfstatat", "openat", "linkat"]
# What the call meets: an error, or SIGTERM delivered as it is made.
ERRORS = {"write": ["EIO", "ENOSPC", "TERM"], "openat": ["EIO", "EACCES", "TERM"]}
OTHERS = ["EIO", "TERM"]


def injection(call, fault, when):
    what = "signal=TERM" if fault == "TERM" else "error=" + fault
    return "inject=%s:%s:when=%d" % (call, what, when)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, **kw)


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def lines(n, change=None):
    return b"".join((change(i) if change else b"line %d\n" % i) for i in range(1, n + 1))


def changed(i):
    # Runs of unchanged lines longer than the output buffer go out in writes
    # of their own.
    return b"changed %d\n" % i if i % 100000 == 0 else b"line %d\n" % i


def binary(n, seed):
    return bytes((i * seed + (i >> 7)) & 0xFF for i in range(n))


def tree_pair(work, old, new):
    """Writes the two trees {path: (bytes, mode)} under work/old and work/new."""
    for side, files in (("old", old), ("new", new)):
        for path, (data, mode) in files.items():
            write(os.path.join(work, side, path), data, mode)


def diff_patch(work):
    p = run(["diff", "-Nur", "old", "new"], cwd=work)
    assert p.returncode == 1, p.stderr
    return p.stdout


def git_patch(work, binary_data=False):
    """git diff -M of old to new, made in a scratch repository."""
    repo = os.path.join(work, "repo")
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@t", GIT_CONFIG_NOSYSTEM="1", HOME=work)
    def git(*args):
        p = run(["git", "-C", repo] + list(args), env=env)
        assert p.returncode == 0, p.stderr
        return p.stdout
    for side in ("old", "new"):
        if os.path.exists(repo):
            shutil.rmtree(os.path.join(repo, "t"), ignore_errors=True)
        else:
            os.makedirs(repo)
            git("init", "-q")
        shutil.copytree(os.path.join(work, side), os.path.join(repo, "t"))
        git("add", "-A")
        git("commit", "-q", "-m", side)
    args = ["diff", "-M", "--full-index", "HEAD~1", "HEAD", "--relative=t"]
    if binary_data:
        args.insert(1, "--binary")
    return git(*args)


def scenarios(work):
    big = lines(300000)
    out = []
    # One file, changed in several places (several writes of its copy).
    d = os.path.join(work, "one")
    tree_pair(d, {"f": (big, 0o644)}, {"f": (lines(300000, changed), 0o644)})
    out.append(("one-file", d, diff_patch(d), ["-p1"]))
    # Several files: changed, created, deleted.
    d = os.path.join(work, "multi")
    tree_pair(d, {"a": (lines(2000), 0o644), "sub/b": (big, 0o755), "gone": (b"x\ny\n", 0o644)},
              {"a": (lines(2000, lambda i: b"A %d\n" % i if i == 7 else b"line %d\n" % i), 0o644),
               "sub/b": (lines(300000, changed), 0o755), "sub/new": (b"fresh\n", 0o644)})
    out.append(("multi-file", d, diff_patch(d), ["-p1", "-E"]))
    # The same, every result moved into place only at the end.
    out.append(("multi-file --atomic", d, diff_patch(d), ["-p1", "-E", "--atomic"]))
    # A git rename with a change, and a mode change beside it.
    d = os.path.join(work, "rename")
    tree_pair(d, {"old_name": (big, 0o644), "tool": (b"#!/bin/sh\necho hi\n", 0o644)},
              {"new_name": (lines(300000, changed), 0o644), "tool": (b"#!/bin/sh\necho hi\n", 0o755)})
    out.append(("git-rename", d, git_patch(d), ["-p1"]))
    # An existing -o file gets the result; the file patched stays.
    d = os.path.join(work, "output")
    tree_pair(d, {"f": (big, 0o644), "out": (b"old\n", 0o644)},
              {"f": (big, 0o644), "out": (lines(300000, changed), 0o644)})
    write(os.path.join(d, "a", "f"), big)
    write(os.path.join(d, "b", "f"), lines(300000, changed))
    p = run(["diff", "-u", "a/f", "b/f"], cwd=d)
    out.append(("output-file", d, p.stdout, ["-o", "out", "f"]))
    # A binary file changed (a delta) and one created (a literal).
    d = os.path.join(work, "binary")
    base = binary(200000, 7)
    tree_pair(d, {"data.bin": (base, 0o644)},
              {"data.bin": (base[:50000] + binary(3000, 11) + base[50000:], 0o644),
               "made.bin": (binary(70000, 13), 0o644)})
    out.append(("binary", d, git_patch(d, binary_data=True), ["-p1"]))
    return out


def chosen(count):
    """Which calls to fail: all of a few; of many (a long copy's writes), the
    first and last eight and eight spread between them."""
    if count <= 24:
        return range(1, count + 1)
    middle = [9 + (count - 16) * k // 9 for k in range(1, 9)]
    return sorted(set(range(1, 9)) | set(middle) | set(range(count - 7, count + 1)))


def snapshot(tree):
    files = {}
    for top, dirs, names in os.walk(tree):
        for name in names:
            path = os.path.join(top, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, tree)
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    files[rel] = (f.read(), bool(st.st_mode & 0o100))
            else:
                files[rel] = ("not a regular file", False)
    return files


def prepare(scratch, source):
    tree = os.path.join(scratch, "tree")
    tmp = os.path.join(scratch, "tmp")
    shutil.rmtree(scratch, ignore_errors=True)
    shutil.copytree(os.path.join(source, "old"), tree)
    os.makedirs(tmp)
    return tree, tmp


def patch_cmd(patch, patch_file, options):
    return [patch, "-s", "-i", patch_file] + options


def traced_env(tmp):
    """The environment of a run under strace: the sanitizer build's leak
    checker cannot work under ptrace, so it is left off there."""
    asan = os.environ.get("ASAN_OPTIONS")
    return dict(os.environ, TMPDIR=tmp, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")


def counts(patch, scratch, source, patch_file, options, every):
    """How often the run makes each call of CALLS (of every kind: every)."""
    tree, tmp = prepare(scratch, source)
    trace = os.path.join(scratch, "..", "trace")
    traced = "all" if every else ",".join(CALLS + ["execve"])
    p = run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + traced]
            + patch_cmd(patch, patch_file, options), cwd=tree, env=traced_env(tmp))
    if p.returncode != 0:
        raise SystemExit("the run without faults failed: %s" % p.stderr.decode())
    n = {c: 0 for c in CALLS}
    execs = []
    with open(trace) as f:
        for line in f:
            line = re.sub(r"^\d+ +", "", line)
            m = re.match(r"(\w+)\(", line)
            if not m:
                continue
            if m.group(1) == "execve":
                execs.append(line)
            if m.group(1) in n or every:
                n[m.group(1)] = n.get(m.group(1), 0) + 1
    # The program run is the one built here, by its path.
    if not execs or '"%s"' % patch not in execs[0]:
        raise SystemExit("the traced run did not execute %s: %s" % (patch, execs[:1]))
    return n


def check(name, old, new, backups, after, tmp, status, stderr):
    faults = []
    loader = "error while loading shared libraries" in stderr
    if status == -15:
        status = 2  # ended by the signal: no success, the same checks
    if status not in (0, 1, 2) and not (status == 127 and loader):
        faults.append("status %d: %s" % (status, stderr.strip()[-200:]))
    seen = set()
    for path in sorted(set(old) | set(new)):
        state = after.get(path)
        seen.add(path)
        was, will = old.get(path), new.get(path)
        if state != was and state != will:
            what = "missing" if state is None else "neither old nor new"
            faults.append("%s: %s" % (path, what))
        elif status == 0 and state != will:
            faults.append("%s: status 0 but not new" % path)
    for path in sorted(set(after) - seen):
        base = path[:-5] if path.endswith(".orig") else None
        if backups and base is not None and after[path][0] == (old.get(base) or (b"", False))[0]:
            continue
        faults.append("%s: left in the tree" % path)
    left = os.listdir(tmp)
    if left:
        faults.append("left in TMPDIR: %s" % " ".join(sorted(left)))
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--patch", required=True)
    ap.add_argument("--only")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--signals-everywhere", action="store_true",
                    help="SIGTERM at every kind of call the run makes, not only at those failed")
    args = ap.parse_args()
    patch = os.path.abspath(args.patch)
    if not shutil.which("strace") or run(["strace", "-o", os.devnull, "true"]).returncode != 0:
        print("skipped: strace cannot trace here")
        return 77
    if not shutil.which("git"):
        print("skipped: needs git")
        return 77
    work = tempfile.mkdtemp(prefix="faults-")
    total_runs, all_faults, sanitizer_runs = 0, [], 0
    try:
        for name, source, patch_text, options in scenarios(work):
            if args.only and args.only not in name:
                continue
            patch_file = os.path.join(work, name + ".diff")
            with open(patch_file, "wb") as f:
                f.write(patch_text)
            old, new = snapshot(os.path.join(source, "old")), snapshot(os.path.join(source, "new"))
            for backups in (False, True):
                opts = options + (["-b"] if backups else [])
                label = name + (" -b" if backups else "")
                scratch = os.path.join(work, "run")
                n = counts(patch, scratch, source, patch_file, opts, args.signals_everywhere)
                runs = 0
                for call in sorted(n):
                    for error in ERRORS.get(call, OTHERS) if call in CALLS else ["TERM"]:
                        for when in chosen(n[call]):
                            tree, tmp = prepare(scratch, source)
                            p = run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + call,
                                     "-e", injection(call, error, when)]
                                    + patch_cmd(patch, patch_file, opts), cwd=tree, env=traced_env(tmp))
                            runs += 1
                            stderr = p.stderr.decode("utf-8", "replace")
                            if "SanitizerTool: CHECK failed" in stderr:
                                # The sanitizers' runtime met the failure in a call of its own.
                                sanitizer_runs += 1
                                continue
                            faults = check(label, old, new, backups, snapshot(tree), tmp, p.returncode, stderr)
                            if args.verbose:
                                print("%s: %s #%d %s: status %d %s" % (label, call, when, error, p.returncode,
                                                                    stderr.strip().splitlines()[-1:] or ""))
                            for fault in faults:
                                all_faults.append("%s, %s call %d failing with %s: %s" % (label, call, when, error, fault))
                total_runs += runs
                print("%s: %d runs (%s)" % (label, runs, ", ".join("%s %d" % (c, n[c]) for c in CALLS if n.get(c))))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for fault in all_faults:
        print("FAULT: " + fault)
    if sanitizer_runs:
        print("%d runs left out: the failure met the sanitizers' own runtime" % sanitizer_runs)
    print("%d runs, %d faults" % (total_runs, len(all_faults)))
    return 1 if all_faults else 0


if __name__ == "__main__":
    sys.exit(main())
