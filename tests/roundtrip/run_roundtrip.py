#!/usr/bin/env python3
"""Round trip: patches made by `diff` from the fixture pairs must turn each old
file into its new file, and back again with -R, byte for byte.

    run_roundtrip.py --patch PATH [--keep DIR] [--only WORD]

Groups of cases:
  files    every pair in fixtures/files in the formats normal, -c, -C0, -u and
           -U0, forward onto a copy of the old file (patch read from a file)
           and reversed onto a copy of the new one (patch read from a pipe);
  ed       the same pairs as ed scripts (`diff -e`), forward only; pairs that
           lack a final newline are left out, since ed scripts cannot say so;
  tree     fixtures/tree/a against fixtures/tree/b with `diff -ruN` and
           `diff -rcN`, applied with -p1 inside a copy of a (and reversed
           inside a copy of b): files created and deleted, directories made
           and emptied ones removed;
  drift    a hunk set applied to a file with lines inserted above and between
           its hunks (offsets), and to one whose outermost context lines
           changed (fuzz); both leave a .orig backup.
A zero-context context hunk with an empty new side (`diff -C0` writes
"--- N ----" for it) is a pure deletion, and the names `diff` quotes (those
holding blanks) are decoded: the tree patches keep them as diff wrote them.
A clean run must exit 0, print only "patching file" lines, write nothing to
standard error, leave no .rej or .orig file and no temporary file in TMPDIR.
The binary is run by the path given, never looked up on PATH.
"""
import argparse, filecmp, os, re, shutil, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
FORMATS = [("normal", []), ("context", ["-c"]), ("context0", ["-C0"]),
           ("unified", ["-u"]), ("unified0", ["-U0"])]
BACKUP = re.compile(r"\.(rej|orig)$")


class Runner:
    def __init__(self, patch, scratch, only):
        self.patch, self.scratch, self.only = patch, scratch, only
        self.results = {}   # group -> [passed, failed]
        self.counter = 0
        self.tmpdir = os.path.join(scratch, "tmpdir")
        os.makedirs(self.tmpdir)
        self.env = {k: v for k, v in os.environ.items() if k not in (
            "POSIXLY_CORRECT", "VERSION_CONTROL", "PATCH_VERSION_CONTROL",
            "SIMPLE_BACKUP_SUFFIX", "QUOTING_STYLE", "PATCH_GET", "TMP", "TEMP")}
        self.env.update(TMPDIR=self.tmpdir, LC_ALL="C")

    def workdir(self, name):
        self.counter += 1
        d = os.path.join(self.scratch, "%03d-%s" % (self.counter, re.sub(r"\W", "_", name)))
        os.makedirs(d)
        return d

    def run(self, args, cwd, patch_file=None, data=None):
        """Runs the program; the patch comes from patch_file on standard input
        (a seekable file) or from data through a pipe."""
        if patch_file is not None:
            with open(patch_file, "rb") as f:
                p = subprocess.run([self.patch] + args, cwd=cwd, stdin=f, capture_output=True,
                                   env=self.env, start_new_session=True, timeout=60)
        else:
            p = subprocess.run([self.patch] + args, cwd=cwd, input=data, capture_output=True,
                               env=self.env, start_new_session=True, timeout=60)
        return p

    def record(self, group, name, problems):
        if self.only and self.only not in group + " " + name:
            return
        ok = not problems
        self.results.setdefault(group, [0, 0])[0 if ok else 1] += 1
        print("%s %s: %s" % ("ok  " if ok else "FAIL", group, name))
        for p in problems:
            print("       " + p)

    def clean_run_problems(self, proc, cwd, expect_lines=r"patching file ", allow=()):
        problems = []
        if proc.returncode != 0:
            problems.append("exit status %d" % proc.returncode)
        if proc.stderr:
            problems.append("stderr: %r" % proc.stderr[:300])
        for line in proc.stdout.decode("latin-1").splitlines():
            if not re.match(expect_lines, line):
                problems.append("unexpected output: %r" % line[:200])
                break
        problems += self.leftovers(cwd, allow)
        return problems

    def leftovers(self, cwd, allow=()):
        found = []
        for root, dirs, files in os.walk(cwd):
            for f in files:
                rel = os.path.relpath(os.path.join(root, f), cwd)
                if BACKUP.search(f) and rel not in allow:
                    found.append("left behind: " + rel)
        for f in os.listdir(self.tmpdir):
            found.append("temporary file left: " + f)
            os.remove(os.path.join(self.tmpdir, f))
        return found


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_diff(args, old, new, cwd=None):
    p = subprocess.run(["diff"] + args + [old, new], cwd=cwd, capture_output=True)
    if p.returncode not in (0, 1):
        raise RuntimeError("diff %s failed: %s" % (" ".join(args), p.stderr.decode()))
    return p.stdout


def compare_bytes(want, path):
    if not os.path.exists(path):
        return ["result file missing"]
    got = read(path)
    if got == want:
        return []
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            break
    else:
        i = min(len(got), len(want))
    line = want[:i].count(b"\n") + 1
    return ["result differs from expected near line %d (got %d bytes, want %d): got %r want %r"
            % (line, len(got), len(want), got[i:i + 40], want[i:i + 40])]


def pairs():
    names = sorted({f.rsplit(".", 1)[0] for f in os.listdir(os.path.join(FIXTURES, "files"))})
    for n in names:
        base = os.path.join(FIXTURES, "files", n)
        yield n, base + ".old", base + ".new"


def file_cases(r):
    for name, old, new in pairs():
        for fmt, opts in FORMATS:
            patch_text = make_diff(opts, old, new)
            pfile = os.path.join(r.scratch, "%s.%s.diff" % (name, fmt))
            write(pfile, patch_text)
            for direction, start, goal in (("forward", old, new), ("reverse", new, old)):
                d = r.workdir(name + fmt + direction)
                shutil.copyfile(start, os.path.join(d, "target"))
                if direction == "forward":
                    proc = r.run(["target"], d, patch_file=pfile)
                else:
                    proc = r.run(["-R", "target"], d, data=patch_text)
                label = "%s %s %s" % (name, fmt, direction)
                problems = r.clean_run_problems(proc, d)
                problems += compare_bytes(read(goal), os.path.join(d, "target"))
                r.record("files", label, problems)


def ed_cases(r):
    for name, old, new in pairs():
        o, n = read(old), read(new)
        if (o and not o.endswith(b"\n")) or (n and not n.endswith(b"\n")):
            continue
        patch_text = make_diff(["-e"], old, new)
        pfile = os.path.join(r.scratch, "%s.ed.diff" % name)
        write(pfile, patch_text)
        d = r.workdir(name + "ed")
        shutil.copyfile(old, os.path.join(d, "target"))
        proc = r.run(["target"], d, patch_file=pfile)
        problems = r.clean_run_problems(proc, d)
        problems += compare_bytes(n, os.path.join(d, "target"))
        r.record("ed", "%s forward" % name, problems)


def snapshot(top):
    """Relative paths of every directory and file under top, with contents."""
    tree = {}
    for root, dirs, files in os.walk(top):
        for x in dirs:
            tree[os.path.relpath(os.path.join(root, x), top) + "/"] = None
        for x in files:
            tree[os.path.relpath(os.path.join(root, x), top)] = read(os.path.join(root, x))
    return tree


def compare_trees(want_top, got_top):
    want, got = snapshot(want_top), snapshot(got_top)
    problems = []
    for path in sorted(set(want) | set(got)):
        if path not in got:
            problems.append("missing: " + path)
        elif path not in want:
            problems.append("unexpected: " + path)
        elif want[path] != got[path]:
            problems.append("differs: " + path)
    return problems


def tree_cases(r):
    base = os.path.join(r.scratch, "trees")
    shutil.copytree(os.path.join(FIXTURES, "tree"), base)
    for fmt, opt in (("unified", "-ruN"), ("context", "-rcN")):
        patch_text = make_diff([opt], "a", "b", cwd=base)
        pfile = os.path.join(r.scratch, "tree.%s.diff" % fmt)
        write(pfile, patch_text)
        for direction, start, goal in (("forward", "a", "b"), ("reverse", "b", "a")):
            d = r.workdir("tree" + fmt + direction)
            work = os.path.join(d, start)
            shutil.copytree(os.path.join(base, start), work)
            if direction == "forward":
                proc = r.run(["-p1"], work, patch_file=pfile)
            else:
                proc = r.run(["-p1", "-R"], work, data=patch_text)
            problems = r.clean_run_problems(proc, work)
            problems += compare_trees(os.path.join(base, goal), work)
            r.record("tree", "%s %s" % (fmt, direction), problems)


def hunks(unified):
    """(old_first, old_count, new_first, new_count) of each hunk of a -u diff."""
    out = []
    for m in re.finditer(rb"^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@", unified, re.M):
        a, b, c, d = m.groups()
        out.append((int(a), int(b or 1), int(c), int(d or 1)))
    return out


def drift_cases(r):
    # The prose pair without its change of line 1: a hunk with no leading
    # context is held to the start of the file and could not move.
    old = os.path.join(FIXTURES, "files", "prose.old")
    o = read(old).splitlines(True)
    n = read(os.path.join(FIXTURES, "files", "prose.new")).splitlines(True)
    n[0] = o[0]
    new = os.path.join(r.scratch, "drift.new")
    write(new, b"".join(n))
    unified = make_diff(["-u"], old, new)
    hs = hunks(unified)
    assert re.search(rb"^@@[^\n]*\n ", unified, re.M).start() == unified.index(b"@@")

    # Offsets: 37 lines above everything and 11 more in the gap after hunk 3,
    # so later hunks move further than earlier ones.
    top = [b"drifted line %d\n" % i for i in range(37)]
    mid = [b"inserted between hunks %d\n" % i for i in range(11)]
    a, b, c, dd = hs[2]
    gap_old, gap_new = a - 1 + b + 1, c - 1 + dd + 1   # one line after the hunk's context
    assert gap_old < hs[3][0] - 1
    drifted = top + o[:gap_old] + mid + o[gap_old:]
    expect = top + n[:gap_new] + mid + n[gap_new:]

    # Fuzz: the first context line of hunk 5 and the last of hunk 8 changed.
    fuzzed_old, fuzzed_new = list(o), list(n)
    for k, last in ((4, False), (7, True)):
        a, b, c, dd = hs[k]
        oi, ni = (a - 1 + b - 1, c - 1 + dd - 1) if last else (a - 1, c - 1)
        assert o[oi] == n[ni]
        fuzzed_old[oi] = fuzzed_new[ni] = b"changed context: " + o[oi]

    for fmt, opts in (("unified", ["-u"]), ("context", ["-c"])):
        pfile = os.path.join(r.scratch, "drift.%s.diff" % fmt)
        write(pfile, make_diff(opts, old, new))
        for case, start, goal, word in (("offset", drifted, expect, r"\(offset \d+ lines\)"),
                                        ("fuzz", fuzzed_old, fuzzed_new, r"with fuzz 1")):
            d = r.workdir("drift" + fmt + case)
            target = os.path.join(d, "target")
            write(target, b"".join(start))
            proc = r.run(["target"], d, patch_file=pfile)
            problems = r.clean_run_problems(proc, d, r"patching file |Hunk #\d+ succeeded at \d+",
                                            allow=("target.orig",))
            out = proc.stdout.decode("latin-1")
            if not re.search(word, out):
                problems.append("no %r in output: %r" % (word, out[:300]))
            problems += compare_bytes(b"".join(expect if case == "offset" else goal), target)
            if not os.path.exists(target + ".orig"):
                problems.append("no backup target.orig after an imperfect match")
            elif read(target + ".orig") != b"".join(start):
                problems.append("target.orig is not the file as it was before patching")
            r.record("drift", "%s %s" % (fmt, case), problems)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--patch", required=True, help="path of the program under test")
    ap.add_argument("--keep", help="work in this directory and keep it")
    ap.add_argument("--only", help="run only cases whose name contains this word")
    args = ap.parse_args()

    patch = os.path.abspath(args.patch)
    on_path = shutil.which("patch")
    if not os.access(patch, os.X_OK):
        sys.exit("not an executable: " + patch)
    if on_path and os.path.realpath(on_path) == os.path.realpath(patch):
        sys.exit("refusing to test the patch found on PATH: " + on_path)

    scratch = args.keep or tempfile.mkdtemp(prefix="roundtrip-")
    if args.keep:
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
    r = Runner(patch, scratch, args.only)
    try:
        for group in (file_cases, ed_cases, tree_cases, drift_cases):
            group(r)
    finally:
        if not args.keep:
            shutil.rmtree(scratch, ignore_errors=True)

    for group, (p, f) in r.results.items():
        print("%s: %d passed, %d failed" % (group, p, f))
    passed = sum(p for p, f in r.results.values())
    failed = sum(f for p, f in r.results.values())
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
