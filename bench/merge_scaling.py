#!/usr/bin/env python3
"""How the cost of --merge grows with the size of a hunk that disagrees with
the file.

    merge_scaling.py PATH/TO/patch [--sizes 10000,20000,40000,80000] [--rounds 3]

For each size: a base text with many repeated lines, theirs changing every
seventh line, the file changing every fifth and holding fifty extra lines in
the middle, and the patch one hunk spanning the whole text (`diff -U<size>`),
which the merger can place and align only as a whole. Prints the
median time of each size and its ratio to the size before it: near 2 for
each doubling is linear, near 4 quadratic. Then a 900-line disagreeing hunk
100,000 lines from its stated place, which the position search must find.
Nothing is asserted.
"""
import argparse, os, shutil, subprocess, sys, tempfile, time


def texts(n):
    base = ["line %d" % i if i % 3 else "" for i in range(n)]
    theirs = [l if i % 7 else "theirs %d" % i for i, l in enumerate(base)]
    mine = [l if i % 5 else "file %d" % i for i, l in enumerate(base)]
    mine = mine[: n // 3] + ["}"] * 50 + mine[n // 3:]
    return base, theirs, mine


def median_merge_time(patch, work, texts_by_name, context, rounds):
    """Writes base, theirs and the file, makes the patch with `diff -U<context>`
    and times `patch --merge` on a fresh copy of the file, rounds times."""
    for name, lines in texts_by_name:
        with open(os.path.join(work, name), "w") as f:
            f.write("\n".join(lines) + "\n")
    diff = subprocess.run(["diff", "-U%d" % context, "base", "theirs"], cwd=work, capture_output=True).stdout
    with open(os.path.join(work, "p.diff"), "wb") as f:
        f.write(diff)
    times = []
    for _ in range(rounds):
        shutil.copy(os.path.join(work, "file"), os.path.join(work, "f"))
        with open(os.path.join(work, "p.diff"), "rb") as f:
            start = time.perf_counter()
            run = subprocess.run([patch, "--merge", "f"], cwd=work, stdin=f, capture_output=True)
            times.append(time.perf_counter() - start)
        if run.returncode not in (0, 1):
            sys.exit("patch failed: %s" % run.stderr.decode(errors="replace"))
    return sorted(times)[len(times) // 2]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("patch")
    ap.add_argument("--sizes", default="10000,20000,40000,80000")
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    patch = os.path.abspath(args.patch)
    work = tempfile.mkdtemp(prefix="merge-scaling-")
    try:
        previous = None
        for n in map(int, args.sizes.split(",")):
            base, theirs, mine = texts(n)
            t = median_merge_time(patch, work, (("base", base), ("theirs", theirs), ("file", mine)), n, args.rounds)
            ratio = " (x%.2f)" % (t / previous) if previous else ""
            print("%7d lines: %.3f s%s" % (n, t, ratio))
            previous = max(t, 1e-4)
        # A hunk under the size placed by unique lines alone, disagreeing with
        # the file and 100,000 lines away from where it says it is: the
        # position search walks every offset.
        block, _, mine = texts(900)
        top = ["top %d" % i for i in range(50)]
        theirs_block = [l if i % 7 else "theirs %d" % i for i, l in enumerate(block)]
        filler = ["other %d" % i for i in range(100000)]
        t = median_merge_time(patch, work, (("base", top + block + top), ("theirs", top + theirs_block + top),
                                            ("file", filler + top + mine + top + filler)), 3, args.rounds)
        print("900-line hunk 100,000 lines away: %.3f s" % t)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
