#!/usr/bin/env python3
"""Benchmarks of the program against the least the same work can cost.

    bench.py PATCH [--rounds N] [--reference LOOP] [--dir DIR | --keep DIR]
             [--only NAME,...] [--scale F]

Builds its inputs in a temporary directory (under DIR, default TMPDIR), then
runs N rounds (default 5); each round runs every case, forward in odd rounds
and backward in even ones, and within a case the program and its reference
one after the other (their order alternating too), so that the noise of a
busy machine falls on both alike. A case reports the medians of the times,
the median of the per-round ratios of program to reference, the program's
CPU time (user and system) and its peak resident memory, each against the case's target; every
result is compared with the expected file, so a fast wrong answer fails.

References:
  cp     copying the file to a new file (`cp FILE fresh`); cp+mv, copying and
         renaming over the old file (the least that replacing a file costs,
         freeing the old file's blocks included), is shown beside it, with
         the program's median wall time divided by it (/cp+mv)
  loop   the bare atomic-replacement loop of bench/replace_loop.cpp (built
         with the program, or compiled here when LOOP is not found): it reads
         each file, writes a new temporary file and renames it over
  inplace the same loop rewriting each file in place (what an applier that
         gives up atomic replacement does); the tree is judged against it,
         and its ratio to `loop` is shown beside it. Each of the three runs
         of a tree round gets a copy of its own, synced to disk first, so
         that every one of them frees the blocks of the files it replaces;
         the footnote also shows the replace loop that leaves each replaced
         file's last close to four threads (--closers), the least atomic
         replacement costs here
  runs   for `small`: 200 runs of `cp` of the same file, one per copy
  fixed  0.218 s, the time `git apply` took for the `medium` case when the
         issue was filed; it is a fixed figure and is not measured here (no
         other patch applier is ever run)
  dense  for `vast`: the CPU time of `dense` (a tenth of its lines and
         hunks) times ten, so a ratio near 1 means the work grows linearly

Cases:
  big        1,000,000 lines, unified patch of 5,000 scattered hunks
  drift      the patch of `big` on a file where each hunk moved 50-500 lines
  planb      `big` under -x 16 (the file read in blocks of whole lines)
  planbsrc   -x 16 on a file of source-like lines (most short, some near
             1,000 bytes), 5,000 hunks
  small      one hunk in a 40-line file, 200 runs, one a copy (as quilt and
             dpkg-source run it, once per patch)
  tree       5,000 small files in 50 directories, one patch touching all
  medium     100,000 lines, 500 hunks
  manyhunks  1,000,000 lines, a patch of 100,000 hunks
  huge       10,000,000 lines, a patch of 10 hunks
  dense      1,000,000 lines, 10,000 hunks
  vast       10,000,000 lines, 100,000 hunks

Exit status 1 when a result is wrong or a target is missed. --scale shrinks
the inputs (e.g. 0.1 for a quick look or for profiling under valgrind).
"""
import argparse, filecmp, os, random, shutil, subprocess, sys, tempfile, time

CONTEXT = 3
DATE = "2024-01-02 03:04:05.000000000 +0000"


def body_lines(prefix, count, start=0):
    return [b"%s%07d: the quick brown fox jumps over\n" % (prefix, i) for i in range(start, start + count)]


def source_lines(rng, count):
    """Lines of the lengths of real source code: most short, a tenth longer,
    one in a hundred up to about 1,000 bytes (generated tables, long strings)."""
    out = []
    for i in range(count):
        r = rng.random()
        n = rng.randint(0, 70) if r < 0.9 else rng.randint(70, 200) if r < 0.99 else rng.randint(200, 990)
        head = b"%07d " % i
        out.append(head + (b"int x = y + z; // " * (n // 18 + 1))[:max(n - len(head), 0)] + b"\n")
    return out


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

    if need("planbsrc"):
        old = source_lines(rng, S(700_000))
        gaps, regions = make_regions(old, scattered(rng, len(old), S(5000)))
        write(top + "/planbsrc/file.txt", join(gaps, [a for a, b in regions]))
        write(top + "/planbsrc/expect.txt", join(gaps, [b for a, b in regions]))
        write(top + "/planbsrc/patch.diff", unified(gaps, regions, b"file.txt", b"file.txt"))
        del old, gaps, regions

    if need("small"):
        old = body_lines(b"small:", 40)
        gaps, regions = make_regions(old, [17])
        write(top + "/small/file.txt", join(gaps, [a for a, b in regions]))
        write(top + "/small/expect.txt", join(gaps, [b for a, b in regions]))
        write(top + "/small/patch.diff", unified(gaps, regions, b"file.txt", b"file.txt"))

    if need("manyhunks"):
        old = body_lines(b"", S(1_000_000))
        starts = list(range(5, len(old) - 5, 10))
        gaps, regions = make_regions(old, starts)
        write(top + "/manyhunks/file.txt", join(gaps, [a for a, b in regions]))
        write(top + "/manyhunks/expect.txt", join(gaps, [b for a, b in regions]))
        write(top + "/manyhunks/patch.diff", unified(gaps, regions, b"file.txt", b"file.txt"))

    for name, lines, hunks in (("medium", 100_000, 500), ("dense", 1_000_000, 10_000),
                               ("vast", 10_000_000, 100_000)):
        if need(name) or (name == "dense" and need("vast")):
            old = body_lines(b"", S(lines))
            gaps, regions = make_regions(old, scattered(rng, len(old), S(hunks)))
            write(top + "/%s/file.txt" % name, join(gaps, [a for a, b in regions]))
            write(top + "/%s/expect.txt" % name, join(gaps, [b for a, b in regions]))
            write(top + "/%s/patch.diff" % name, unified(gaps, regions, b"file.txt", b"file.txt"))
            del old, gaps, regions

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
        write(top + "/tree/list.txt", b"".join(
            b"d%02d/f%03d.txt\n" % (d, f) for d in range(50) for f in range(max(S(5000) // 50, 1))))


TIME = "/usr/bin/time"
FIXED_GIT_APPLY = 0.218  # the figure for `medium`; never measured here


def timed(argv, cwd, stdin=None, env=None):
    """(wall seconds, peak resident KiB, exit status, stderr, CPU seconds) of one run.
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
    return wall, peak, os.waitstatus_to_exitcode(status), err, usage.ru_utime + usage.ru_stime


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    def walk(c):
        if c.left_only or c.right_only or c.funny_files:
            return False
        _, mismatch, errors = filecmp.cmpfiles(c.left, c.right, c.common_files, shallow=False)
        return not mismatch and not errors and all(walk(s) for s in c.subdirs.values())
    return walk(cmp)


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


# name, directory, options, is a tree, reference, time target (or the goal
# and the most allowed), memory rule
#   memory rules, each above the program's own size on a one-line file:
#     "text"   the file size + the patch size + 16 bytes a line
#     "blocks" 1 MiB, whatever the sizes of the file and the patch
CASES = [
    ("big", "big", [], False, "cp", (1.5, 2.0), "text"),
    ("drift", "drift", [], False, "cp", 1.8, "text"),
    ("planb", "big", ["-x", "16"], False, "cp", 8.0, "blocks"),
    ("planbsrc", "planbsrc", ["-x", "16"], False, "cp", 3.0, "blocks"),
    ("small", "small", [], False, "runs", 1.2, None),
    ("tree", "tree", ["-p1"], True, "inplace", (1.0, 2.0), None),
    ("medium", "medium", [], False, "fixed", 0.5, "text"),
    ("manyhunks", "manyhunks", [], False, "cp", None, "text"),
    ("huge", "huge", [], False, "cp", None, "text"),
    ("dense", "dense", [], False, "cp", None, "text"),
    ("vast", "vast", [], False, "dense", 1.25, "text"),
]


def find_loop(patch, given, top):
    """The reference loop: given, built beside the program, or compiled now."""
    for path in [given, os.path.join(os.path.dirname(patch), "bench", "replace_loop")]:
        if path and os.access(path, os.X_OK):
            return os.path.abspath(path)
    path = os.path.join(top, "replace_loop")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "replace_loop.cpp")
    subprocess.run([os.environ.get("CXX", "c++"), "-O2", "-std=c++20", "-o", path, source], check=True)
    return path


class Case:
    def __init__(self, top, name, d, opts, tree, ref, target, memory):
        self.name, self.opts, self.tree, self.ref, self.target, self.memory = name, opts, tree, ref, target, memory
        self.src = os.path.join(top, d, "old" if tree else "file.txt")
        self.expect = os.path.join(top, d, "expect" if tree else "expect.txt")
        self.pfile = os.path.join(top, d, "patch.diff")
        self.list = os.path.join(top, d, "list.txt")
        self.walls, self.refs, self.ratios, self.cps, self.mvs, self.peaks, self.problems = [], [], [], [], [], [], []
        self.cpus, self.loops, self.closer_loops = [], [], []
        if tree:
            self.size = sum(os.path.getsize(os.path.join(r, f)) for r, _, fs in os.walk(self.src) for f in fs)
            self.lines = 0
        else:
            self.size = os.path.getsize(self.src)
            with open(self.src, "rb") as f:
                self.lines = sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))
        self.psize = os.path.getsize(self.pfile)


def fresh_copy(src, dst, synced=False):
    subprocess.run(["rm", "-rf", dst])
    subprocess.run(["cp", "-r", src, dst], check=True)
    if synced:
        # A file just written has no blocks yet (delayed allocation), so
        # replacing it frees nothing: write the copy out first.
        subprocess.run(["sync", "-f", dst], check=True)


SMALL_RUNS = 200


def spawn_runs(argvs, cwd, stdin, env, usage=None):
    """Wall time of running each argv in turn, each waited for; usage, when
    given, gets the CPU seconds of all the runs (and their largest peak, which
    before the exec is this process's own)."""
    cpu, peak = 0.0, 0
    t = time.perf_counter()
    for argv in argvs:
        fd = os.open(stdin, os.O_RDONLY) if stdin else os.open(os.devnull, os.O_RDONLY)
        null = os.open(os.devnull, os.O_WRONLY)
        pid = os.posix_spawn(argv[0], argv, env or os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, fd, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                                           (os.POSIX_SPAWN_CHDIR, cwd) if hasattr(os, "POSIX_SPAWN_CHDIR")
                                           else (os.POSIX_SPAWN_CLOSE, null)])
        os.close(fd)
        os.close(null)
        _, status, rusage = os.wait4(pid, 0)
        cpu += rusage.ru_utime + rusage.ru_stime
        peak = max(peak, rusage.ru_maxrss)
        if os.waitstatus_to_exitcode(status) != 0:
            return None
    wall = time.perf_counter() - t
    if usage is not None:
        usage[:] = [cpu, peak]
    return wall


def small_copies(case, work):
    for k in range(SMALL_RUNS):
        shutil.copyfile(case.src, os.path.join(work, "t%03d" % k))


def run_small_program(case, patch, work, env):
    small_copies(case, work)
    usage = [0.0, 0]
    wall = spawn_runs([[patch, "-s", os.path.join(work, "t%03d" % k)] for k in range(SMALL_RUNS)],
                      work, case.pfile, env, usage)
    if wall is None:
        case.problems.append("a run failed")
        return float("inf")
    if not all(filecmp.cmp(case.expect, os.path.join(work, "t%03d" % k), shallow=False)
               for k in range(SMALL_RUNS)):
        case.problems.append("wrong result")
    case.cpus.append(usage[0])
    case.peaks.append(0)  # (a spawned child's peak counts this process's size before its exec)
    return wall


def run_small_copies(case, work):
    cp = shutil.which("cp")
    wall = spawn_runs([[cp, case.src, os.path.join(work, "c%03d" % k)] for k in range(SMALL_RUNS)], work, None, None)
    case.cps.append(wall)
    case.mvs.append(wall)
    return wall


def run_program(case, patch, work, env):
    if case.ref == "runs":
        return run_small_program(case, patch, work, env)
    dst = os.path.join(work, "t")
    fresh_copy(case.src, dst, synced=case.tree)
    if case.tree:
        cwd, argv = dst, [patch, "-s"] + case.opts
    else:
        cwd, argv = work, [patch, "-s"] + case.opts + ["t"]
    wall, rss, rc, err, cpu = timed(argv, cwd, stdin=case.pfile, env=env)
    case.cpus.append(cpu)
    if rc != 0:
        case.problems.append("exit %d: %s" % (rc, err[:200].decode("latin-1").strip()))
    elif not (same_tree(case.expect, dst) if case.tree else filecmp.cmp(case.expect, dst, shallow=False)):
        case.problems.append("wrong result")
    case.peaks.append(rss)
    return wall


def run_copies(case, work):
    """cp to a new file, and cp then mv over the old one."""
    wall = timed(["cp", "-r", case.src, "fresh"], work)[0]
    case.cps.append(wall)
    copy = ["sh", "-c", 'cp -r "$1" copy && rm -rf fresh && mv copy fresh' if case.tree else
            'cp "$1" copy && mv copy fresh', "sh", case.src]
    wall = timed(copy, work)[0]
    case.mvs.append(wall)
    subprocess.run(["rm", "-rf", os.path.join(work, "fresh")])
    return case.cps[-1]


def run_loop(case, loop, work, tmp, in_place=False, closers=False):
    dst = os.path.join(work, "t")
    fresh_copy(case.src, dst, synced=True)
    argv = [loop, "--in-place", case.list] if in_place else [loop] + (["--closers"] if closers else []) + [case.list, tmp]
    wall, _, rc, err, _ = timed(argv, dst)
    if rc != 0:
        case.problems.append("reference loop exit %d: %s" % (rc, err[:200].decode("latin-1").strip()))
    return wall


def round_of(case, first, patch, loop, work, tmp, env):
    """One run of the program and one of its reference, in the given order.
    For the tree, cp and cp+mv run first, apart from the pair compared, so
    that their writing falls on neither alone."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if case.ref in ("loop", "inplace"):
        run_copies(case, work)
        def reference():
            # The replace loop runs next to its in-place twin, in either order.
            if first:
                in_place = run_loop(case, loop, work, tmp, in_place=True)
                case.loops.append(run_loop(case, loop, work, tmp))
                case.closer_loops.append(run_loop(case, loop, work, tmp, closers=True))
            else:
                case.closer_loops.append(run_loop(case, loop, work, tmp, closers=True))
                case.loops.append(run_loop(case, loop, work, tmp))
                in_place = run_loop(case, loop, work, tmp, in_place=True)
            return in_place if case.ref == "inplace" else case.loops[-1]
    elif case.ref == "runs":
        reference = lambda: run_small_copies(case, work)
    else:
        reference = lambda: {"cp": run_copies(case, work), "fixed": FIXED_GIT_APPLY}.get(case.ref)
    if first:
        wall = run_program(case, patch, work, env)
        ref = reference()
    else:
        ref = reference()
        wall = run_program(case, patch, work, env)
    case.walls.append(wall)
    if ref is not None:
        case.refs.append(ref)
        case.ratios.append(wall / ref if ref > 0 else float("inf"))
    shutil.rmtree(work, ignore_errors=True)


def baseline_peak(patch, top, env):
    """Peak resident bytes of the program patching a one-line file: its code,
    libraries and fixed buffers, which the memory limits add."""
    d = os.path.join(top, "baseline")
    write(d + "/t", b"a\n")
    write(d + "/p.diff", b"--- t\n+++ t\n@@ -1 +1 @@\n-a\n+b\n")
    rss = timed([patch, "-s", "t"], d, stdin=d + "/p.diff", env=env)[1]
    return rss * 1024


def memory_limit(case, baseline):
    if case.memory == "text":
        return baseline + case.size + case.psize + 16 * case.lines
    if case.memory == "blocks":
        return baseline + (1 << 20)
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("patch")
    ap.add_argument("--rounds", "--repeat", type=int, default=5)
    ap.add_argument("--reference", help="the replace_loop program (default: beside PATCH, or built here)")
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
    if "vast" in only and "dense" not in only:
        only.append("dense")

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
        loop = find_loop(patch, args.reference, top)
        baseline = baseline_peak(patch, top, env)
        cases = [Case(top, *c) for c in CASES if c[0] in only]
        work = os.path.join(top, "work")
        for r in range(args.rounds):
            order = cases if r % 2 == 0 else cases[::-1]
            for k, case in enumerate(order):
                round_of(case, (r + k) % 2 == 0, patch, loop, work, tmp, env)
            print("round %d of %d done" % (r + 1, args.rounds))
            sys.stdout.flush()
        by_name = {c.name: c for c in cases}
        linear = None
        if "vast" in by_name and "dense" in by_name:
            # Judged on the program's CPU time: the wall time of writing and
            # replacing 400 MB also holds the kernel's write-back, which
            # grows faster than linearly even for cp+mv (shown beside it).
            vast, dense = by_name["vast"], by_name["dense"]
            vast.refs = [10 * c for c in dense.cpus]
            vast.ratios = [v / (10 * d) for v, d in zip(vast.cpus, dense.cpus)]
            linear = (median([v / (10 * d) for v, d in zip(vast.walls, dense.walls)]),
                      median(vast.mvs) / (10 * median(dense.mvs)))

        print("median of %d rounds; ratio = median of the per-round ratios to the reference" % args.rounds)
        print("%-10s %8s %8s %7s %7s %7s %7s %7s %6s %10s %6s %6s  %s" % (
            "case", "input MB", "patch MB", "wall s", "cpu s", "peak MB", "cp s", "cp+mv s", "/cp+mv", "reference",
            "ref s", "ratio", "verdict"))
        for case in cases:
            wall = median(case.walls)
            peak = max(case.peaks) * 1024
            ratio = median(case.ratios) if case.ratios else median(case.walls) / median(case.cps)
            verdicts = []
            if case.problems:
                verdicts.append("FAILED: " + case.problems[0])
            goal, most = case.target if isinstance(case.target, tuple) else (case.target, case.target)
            if goal is not None:
                verdict = "ok" if ratio <= goal else "within %gx" % most if ratio <= most else "MISSED"
                verdicts.append("time %s (target %gx)" % (verdict, goal))
            limit = memory_limit(case, baseline)
            if limit is not None:
                verdicts.append("memory %s (limit %.1f MB)" % ("ok" if peak <= limit else "MISSED", limit / 1e6))
            ok = ok and not case.problems and (most is None or ratio <= most) and \
                (limit is None or peak <= limit)
            ref = {"cp": "cp", "loop": "loop", "inplace": "in place", "runs": "200 cp",
                   "fixed": "git apply*", "dense": "10x dense*"}[case.ref]
            # (A tree's cp+mv swaps whole directories: no measure of replacing files.)
            print("%-10s %8.1f %8.1f %7.3f %7.3f %7.1f %7.3f %7.3f %6s %10s %6.3f %6.2f  %s" % (
                case.name, case.size / 1e6, case.psize / 1e6, wall, median(case.cpus), peak / 1e6,
                median(case.cps), median(case.mvs), "-" if case.tree else "%.2f" % (wall / median(case.mvs)),
                ref, median(case.refs) if case.refs else median(case.cps), ratio, "; ".join(verdicts)))
        print("memory limits include %.1f MB, the peak of the program patching a one-line file"
              % (baseline / 1e6))
        for case in cases:
            if case.loops:
                print("* %s: %.2fx the replace loop (%.3f s), %.2fx the replace loop with closer threads (%.3f s); "
                      "the replace loop is %.2fx the in-place loop"
                      % (case.name, median([w / l for w, l in zip(case.walls, case.loops)]), median(case.loops),
                         median([w / l for w, l in zip(case.walls, case.closer_loops)]), median(case.closer_loops),
                         median([l / r for l, r in zip(case.loops, case.refs)])))
        if linear:
            print("* vast: CPU time against ten times that of dense; wall time %.2fx ten times dense's, "
                  "cp+mv %.2fx ten times its time for dense" % linear)
        if "medium" in by_name:
            print("* git apply: the fixed figure of %.3f s measured when the issue was filed, not run here"
                  % FIXED_GIT_APPLY)
    finally:
        if not args.keep:
            shutil.rmtree(top, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
