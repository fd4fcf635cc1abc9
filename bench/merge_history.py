#!/usr/bin/env python3
"""How near --merge comes to git merge-file on three-way merges taken from
real histories.

    merge_history.py PATH/TO/patch [OTHER/patch ...] [--cases N] [--seed S]

The bundles in ../shared/repos (beside the checkout) are cloned into a
scratch directory. Each case picks a source file and three of its versions
from its history: the base an older one, theirs a later one, the file the
newest (the base with edits of its own); the patch is `diff -u`, `-U1` and
`-c` of base and theirs, each applied with --merge to a copy of the file.
For each binary given: the lines in which its results differ from git
merge-file's on the same three texts (markers compared without their
labels), in total, and how many results come nearer to git's or further
from it than the first binary's. A smaller distance is not a verdict of
soundness, only a place to look: git sees the base, the merger only the
patch. Nothing is asserted; exits 77 when no bundle is there.

With --judge, each result of the first binary that differs from git's is
also judged as tests/merge_quality/differential.py judges its random cases:
whole where every text has at most 400 lines, else cut at the lines that
stand once in all four texts (judge_by_segments), for at most a minute
each. The merges it does not read as sound are listed.
"""
import argparse, collections, difflib, os, random, re, signal, subprocess, sys, tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "merge_quality"))
REPOS = os.path.join(ROOT, "..", "shared", "repos")
SOURCES = (".c", ".cc", ".h", ".py")

import differential  # noqa: E402 (beside the tests, found through the path set above)


def git(repo, *args):
    return subprocess.run(["git", "-C", repo] + list(args), capture_output=True).stdout


def distance(a, b):
    match = difflib.SequenceMatcher(None, a.split(b"\n"), b.split(b"\n"), autojunk=False)
    return sum(max(i2 - i1, j2 - j1) for op, i1, i2, j1, j2 in match.get_opcodes() if op != "equal")


def judge(d, result, patch, form, seconds=60):
    """differential.py's verdict on one result: "sound", "unsound" or "too
    long" (a piece too long, or no verdict within the seconds given: many
    equal lines give the judge many alignments to try)."""
    def give_up(signum, frame):
        raise TimeoutError
    signal.signal(signal.SIGALRM, give_up)
    signal.alarm(seconds)
    try:
        return judge_now(d, result, patch, form)
    except TimeoutError:
        return "too long"
    finally:
        signal.alarm(0)


def judge_now(d, result, patch, form):
    def lines(data):
        return data.decode(errors="replace").splitlines()
    texts = []
    for part in ("base", "file", "theirs"):
        with open(os.path.join(d, part), "rb") as f:
            texts.append(lines(f.read()))
    base, file, theirs = texts
    out = lines(result)  # (the binary writes its markers without labels)
    if max(len(base), len(file), len(theirs), len(out)) <= 400:
        case = {"base": base, "file": file, "theirs": theirs}
        return "sound" if differential.judge(case, out, "merge", patch.decode(errors="replace"))[0] else "unsound"
    return differential.judge_by_segments(base, file, theirs, out, "merge", [form])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("patch", nargs="+")
    ap.add_argument("--cases", type=int, default=300)
    ap.add_argument("--seed", type=int, default=11)
    ap.add_argument("--judge", action="store_true", help="judge the first binary's results that differ from git's")
    args = ap.parse_args()
    binaries = [os.path.abspath(p) for p in args.patch]
    bundles = sorted(f for f in os.listdir(REPOS) if f.endswith(".bundle")) if os.path.isdir(REPOS) else []
    if not bundles:
        print("no bundles in %s" % REPOS)
        sys.exit(77)
    rng = random.Random(args.seed)
    total = [0] * len(binaries)
    nearer = [0] * len(binaries)
    further = [0] * len(binaries)
    merges = 0
    verdicts = collections.Counter()
    unsound = []
    with tempfile.TemporaryDirectory() as scratch:
        repos = []
        for bundle in bundles:
            repo = os.path.join(scratch, bundle[:-len(".bundle")])
            subprocess.run(["git", "clone", "-q", os.path.join(REPOS, bundle), repo], check=True)
            files = [f for f in git(repo, "ls-files").decode().split() if f.endswith(SOURCES)]
            repos.append((repo, files))
        for case in range(args.cases):
            repo, files = repos[case % len(repos)]
            name = rng.choice(files)
            revs = git(repo, "log", "--format=%h", "--", name).decode().split()
            if len(revs) < 4:
                continue
            i = rng.randrange(0, len(revs) - 3)
            old = revs[i + 2 + rng.randrange(0, min(4, len(revs) - i - 2))]
            d = os.path.join(scratch, "case")
            os.makedirs(d, exist_ok=True)
            for part, rev in (("base", old), ("theirs", revs[i + 1]), ("file", revs[i])):
                with open(os.path.join(d, part), "wb") as f:
                    f.write(git(repo, "show", "%s:%s" % (rev, name)))
            reference = subprocess.run(["git", "merge-file", "-p", "file", "base", "theirs"], cwd=d,
                                       capture_output=True).stdout
            reference = re.sub(rb"^(<<<<<<<|>>>>>>>) .*$", rb"\1", reference, flags=re.M)
            for form in ("-u", "-U1", "-c"):
                patch = subprocess.run(["diff", form, "--label", "f", "--label", "f", "base", "theirs"], cwd=d,
                                       capture_output=True).stdout
                if not patch:
                    continue
                merges += 1
                far = []
                for k, binary in enumerate(binaries):
                    with open(os.path.join(d, "file"), "rb") as f, open(os.path.join(d, "f"), "wb") as out:
                        out.write(f.read())
                    subprocess.run([binary, "--merge", "-s", "f"], cwd=d, input=patch, capture_output=True)
                    with open(os.path.join(d, "f"), "rb") as f:
                        result = f.read()
                    far.append(distance(result, reference))
                    if k == 0 and args.judge and far[0]:
                        verdict = judge(d, result, patch, form)
                        verdicts[verdict] += 1
                        if verdict == "unsound":
                            unsound.append("%s %s %s..%s..%s %s" % (os.path.basename(repo), name, old, revs[i + 1],
                                                                   revs[i], form))
                for k, lines in enumerate(far):
                    total[k] += lines
                    nearer[k] += lines < far[0]
                    further[k] += lines > far[0]
    print("%d merges from %d cases" % (merges, args.cases))
    for k, binary in enumerate(binaries):
        print("  %s: %d lines differ from git merge-file's results; nearer than the first in %d, further in %d" %
              (binary, total[k], nearer[k], further[k]))
    if args.judge:
        print("  results of the first that differ from git's, judged: %d sound, %d not sound, %d too long to judge" %
              (verdicts["sound"], verdicts["unsound"], verdicts["too long"]))
        for line in unsound:
            print("    not sound: %s" % line)


if __name__ == "__main__":
    main()
