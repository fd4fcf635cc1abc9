#!/usr/bin/env python3
"""Benchmarks of the program against copying the same bytes with cp.

    bench.py PATCH [--repeat N] [--dir DIR | --keep DIR] [--only NAME,...] [--scale F]

Builds its inputs in a temporary directory (under DIR, default TMPDIR), runs
each case N times (best wall time counts; peak memory is the child's maximum
resident size) and prints one line per case with the ratio to `cp` of the
files the program rewrites into a new file. The column "cp+mv" is copying to
a new name and renaming it over the old file, the least a program that
replaces files safely must pay (freeing the old file's blocks can be dear).
Every result is compared with the expected file, so a fast wrong answer does
not count. --scale shrinks the inputs (e.g. 0.1 for a quick look or for
profiling under valgrind).

Cases:
  big        1,000,000 lines, unified patch of 5,000 scattered hunks
  tree       5,000 small files in 50 directories, one patch touching all
  drift      the patch of `big` on a file where each hunk moved 50-500 lines
  planb      `big` under -x 16 (file kept in a temporary file of records)
  manyhunks  1,000,000 lines, a patch of 100,000 hunks
  huge       10,000,000 lines, a patch of 10 hunks
"""
import argparse, filecmp, os, random, shutil, subprocess, sys, tempfile, time

CONTEXT = 3
DATE = "2024-01-02 03:04:05.000000000 +0000"


def body_lines(prefix, count, start=0):
    return [b"%s%07d: the quick brown fox jumps over\n" % (prefix, i) for i in range(start, start + count)]


def make_regions(old, starts):
    """One edit per start: change, insert or delete a few lines, with three
    lines of context. Returns (gaps, regions): old = gap0 + region0.old +
    gap1 + region1.old + ... + last gap; regions hold (old_part, new_part)."""
    gaps, regions, pos = [], [], 0
    for k, s in enumerate(starts):
        kind = k % 4
        delete = {0: 1, 1: 2, 2: 0, 3: 1}[kind]
        insert = {0: 1, 1: 3, 2: 2, 3: 0}[kind]
        lo, hi = max(s - CONTEXT, pos), min(s + delete + CONTEXT, len(old))
        gaps.append(old[pos:lo])
        added = [b"changed %d.%d: jumped over the lazy dog\n" % (k, j) for j in range(insert)]
        regions.append((old[lo:hi], old[lo:s] + added + old[s + delete:hi]))
        pos = hi
    gaps.append(old[pos:])
    return gaps, regions


def unified(gaps, regions, old_name, new_name):
    out = [b"--- %s\t%s\n+++ %s\t%s\n" % (old_name, DATE.encode(), new_name, DATE.encode())]
    o = n = 1
    for gap, (a, b) in zip(gaps, regions):
        o += len(gap)
        n += len(gap)
        # A hunk's leading context is the common prefix of both parts.
        pre = 0
        while pre < min(len(a), len(b)) and a[pre] == b[pre] and pre < CONTEXT:
            pre += 1
        # An empty side names the line before it.
        out.append(b"@@ -%d,%d +%d,%d @@\n" % (o if a else o - 1, len(a), n if b else n - 1, len(b)))
        i = j = 0
        while i < pre:
            out.append(b" " + a[i]); i += 1; j += 1
        suf = 0
        while suf < CONTEXT and suf < len(a) - pre and suf < len(b) - pre and a[-1 - suf] == b[-1 - suf]:
            suf += 1
        out += [b"-" + x for x in a[pre:len(a) - suf]]
        out += [b"+" + x for x in b[pre:len(b) - suf]]
        out += [b" " + x for x in a[len(a) - suf:]]
        o += len(a)
        n += len(b)
    return b"".join(out)


def join(gaps, parts):
    out = []
    for g, p in zip(gaps, parts):
        out += g
        out += p
    out += gaps[-1]
    return b"".join(out)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def scattered(rng, lines, hunks):
    step = lines // hunks
    return [k * step + rng.randrange(CONTEXT + 1, step - CONTEXT - 3) for k in range(hunks)]


def build(top, scale, only):
    rng = random.Random(42)
    need = lambda *names: any(n in only for n in names)
    S = lambda n: max(int(n * scale), 1)

    if need("big", "drift", "planb"):
        old = body_lines(b"", S(1_000_000))
        gaps, regions = make_regions(old, scattered(rng, len(old), S(5000)))
        write(top + "/big/file.txt", join(gaps, [a for a, b in regions]))
        write(top + "/big/expect.txt", join(gaps, [b for a, b in regions]))
        write(top + "/big/patch.diff", unified(gaps, regions, b"file.txt", b"file.txt"))
        # Drift: even gaps grow by 50-500 lines, odd gaps shrink by 50-150.
        drifted = []
        for k, g in enumerate(gaps):
            mid = len(g) // 2
            if k == 0 or k % 2 == 0:
                filler = body_lines(b"drift%d:" % k, rng.randint(50, 500))
                drifted.append(g[:mid] + filler + g[mid:])
            else:
                cut = min(rng.randint(50, 150), max(len(g) - 2 * CONTEXT - 2, 0))
                drifted.append(g[:mid - cut // 2] + g[mid - cut // 2 + cut:])
        write(top + "/drift/file.txt", join(drifted, [a for a, b in regions]))
        write(top + "/drift/expect.txt", join(drifted, [b for a, b in regions]))
        shutil.copyfile(top + "/big/patch.diff", top + "/drift/patch.diff")

    if need("manyhunks"):
        old = body_lines(b"", S(1_000_000))
        starts = list(range(5, len(old) - 5, 10))
        gaps, regions = make_regions(old, starts)
        write(top + "/manyhunks/file.txt", join(gaps, [a for a, b in regions]))
        write(top + "/manyhunks/expect.txt", join(gaps, [b for a, b in regions]))
        write(top + "/manyhunks/patch.diff", unified(gaps, regions, b"file.txt", b"file.txt"))

    if need("huge"):
        old = body_lines(b"", S(10_000_000))
        gaps, regions = make_regions(old, scattered(rng, len(old), 10))
        write(top + "/huge/file.txt", join(gaps, [a for a, b in regions]))
        write(top + "/huge/expect.txt", join(gaps, [b for a, b in regions]))
        write(top + "/huge/patch.diff", unified(gaps, regions, b"file.txt", b"file.txt"))
        del old, gaps, regions

    if need("tree"):
        patch = []
        for d in range(50):
            for f in range(max(S(5000) // 50, 1)):
                name = b"d%02d/f%03d.txt" % (d, f)
                old = body_lines(b"%s:" % name, 40)
                gaps, regions = make_regions(old, [rng.randrange(5, 34)])
                write(top + "/tree/old/" + name.decode(), join(gaps, [a for a, b in regions]))
                write(top + "/tree/expect/" + name.decode(), join(gaps, [b for a, b in regions]))
                patch.append(unified(gaps, regions, b"a/" + name, b"b/" + name))
        write(top + "/tree/patch.diff", b"".join(patch))


TIME = "/usr/bin/time"


def timed(argv, cwd, stdin=None, env=None):
    """(wall seconds, peak resident KiB, exit status, stderr) of one run.
    The peak comes from /usr/bin/time when it is there: a child forked from
    this (large) Python process would otherwise report Python's own size."""
    report = os.path.join(cwd, ".peak")
    if os.access(TIME, os.X_OK):
        argv = [TIME, "-f", "%M", "-o", report] + argv
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as inp, open(os.devnull, "wb") as out:
        t = time.perf_counter()
        p = subprocess.Popen(argv, cwd=cwd, stdin=inp, stdout=out, stderr=subprocess.PIPE, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t
        err = p.stderr.read()
        p.stderr.close()
    peak = usage.ru_maxrss
    if os.path.exists(report):
        with open(report) as f:
            peak = int(f.read().split()[-1])
        os.remove(report)
    return wall, peak, os.waitstatus_to_exitcode(status), err


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    def walk(c):
        if c.left_only or c.right_only or c.funny_files:
            return False
        _, mismatch, errors = filecmp.cmpfiles(c.left, c.right, c.common_files, shallow=False)
        return not mismatch and not errors and all(walk(s) for s in c.subdirs.values())
    return walk(cmp)


CASES = [
    # name, directory, options, is a tree, target ratio
    ("big", "big", [], False, 2.0),
    ("tree", "tree", ["-p1"], True, 3.0),
    ("drift", "drift", [], False, 3.0),
    ("planb", "big", ["-x", "16"], False, None),
    ("manyhunks", "manyhunks", [], False, None),
    ("huge", "huge", [], False, None),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("patch")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--keep", help="build in this directory and keep it")
    ap.add_argument("--dir", help="parent of the temporary directory")
    ap.add_argument("--only", default=",".join(c[0] for c in CASES))
    ap.add_argument("--scale", type=float, default=1.0)
    args = ap.parse_args()
    patch = os.path.abspath(args.patch)
    on_path = shutil.which("patch")
    if on_path and os.path.realpath(on_path) == os.path.realpath(patch):
        sys.exit("refusing to measure the patch found on PATH")
    only = args.only.split(",")

    top = args.keep or tempfile.mkdtemp(prefix="patch-bench-", dir=args.dir)
    os.makedirs(top, exist_ok=True)
    tmp = os.path.join(top, "tmp")
    os.makedirs(tmp, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if k not in ("POSIXLY_CORRECT", "VERSION_CONTROL")}
    env["TMPDIR"] = tmp
    ok = True
    try:
        t = time.perf_counter()
        build(top, args.scale, only)
        print("inputs built in %.1f s under %s" % (time.perf_counter() - t, top))
        print("%-10s %9s %9s %8s %8s %7s %8s %6s  %s" % (
            "case", "input MB", "patch MB", "wall s", "peak MB", "cp s", "cp+mv s", "ratio", "verdict"))
        for name, d, opts, tree, target in CASES:
            if name not in only:
                continue
            src = os.path.join(top, d, "old" if tree else "file.txt")
            expect = os.path.join(top, d, "expect" if tree else "expect.txt")
            pfile = os.path.join(top, d, "patch.diff")
            work = os.path.join(top, "work")
            best = peak = cp_best = mv_best = None
            problems = []
            for _ in range(args.repeat):
                shutil.rmtree(work, ignore_errors=True)
                os.makedirs(work)
                dst = os.path.join(work, "t")
                wall, _, rc, _ = timed(["cp", "-r", src, "fresh"] if tree else ["cp", src, "fresh"], work)
                cp_best = wall if cp_best is None else min(cp_best, wall)
                copy = ["sh", "-c", 'cp -r "$1" copy && rm -rf fresh && mv copy fresh' if tree else
                        'cp "$1" copy && mv copy fresh', "sh", src]
                wall, _, rc, _ = timed(copy, work)
                mv_best = wall if mv_best is None else min(mv_best, wall)
                subprocess.run(["rm", "-rf", os.path.join(work, "fresh")])
                subprocess.run(["cp", "-r", src, dst])
                if tree:
                    cwd = dst
                    argv = [patch, "-s"] + opts
                else:
                    cwd = work
                    argv = [patch, "-s"] + opts + ["t"]
                wall, rss, rc, err = timed(argv, cwd, stdin=pfile, env=env)
                if rc != 0:
                    problems.append("exit %d: %s" % (rc, err[:200].decode("latin-1").strip()))
                elif not (same_tree(expect, dst) if tree else filecmp.cmp(expect, dst, shallow=False)):
                    problems.append("wrong result")
                best = wall if best is None else min(best, wall)
                peak = rss if peak is None else max(peak, rss)
            if tree:
                size = sum(os.path.getsize(os.path.join(r, f)) for r, _, fs in os.walk(src) for f in fs)
            else:
                size = os.path.getsize(src)
            psize = os.path.getsize(pfile)
            ratio = best / cp_best if cp_best > 0 else float("inf")
            verdicts = []
            if problems:
                verdicts.append("FAILED: " + problems[0])
            if target is not None:
                verdicts.append("time %s (target %.0fx)" % ("ok" if ratio <= target else "MISSED", target))
            if name == "big":
                limit = 2 * size + psize
                verdicts.append("memory %s (limit %.1f MB)" % (
                    "ok" if peak * 1024 <= limit else "MISSED", limit / 1e6))
            ok = ok and not problems and (target is None or ratio <= target) and \
                (name != "big" or peak * 1024 <= 2 * size + psize)
            print("%-10s %9.1f %9.1f %8.3f %8.1f %7.3f %8.3f %6.2f  %s" % (
                name, size / 1e6, psize / 1e6, best, peak / 1024, cp_best, mv_best, ratio,
                "; ".join(verdicts)))
            sys.stdout.flush()
            shutil.rmtree(work, ignore_errors=True)
    finally:
        if not args.keep:
            shutil.rmtree(top, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
