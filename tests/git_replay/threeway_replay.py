#!/usr/bin/env python3
"""Replay of -3/--3way over real history (the ninja and cJSON bundles).

    threeway_replay.py --patch PATH [--repos DIR] [--per-repo N] [--laters K]
                       [--cases FILE] [--quick] [--keep]

For commits C spread over the history (N per repository, 0 for all) that
change a text file F, the file as C's parent had it is first changed by one
of the next K later commits L that change F, where that change is unrelated
(git merge-file puts it onto the parent's version without a conflict). C's
patch (`git diff C^ C -- F`, abbreviated index line) is then applied to that
file inside the bundle's clone, whose objects hold the parent's blob: as
plain patching, with --merge (the hunk-by-hunk merge) and with -3 (the
whole-file merge with the blob). The reference is `git merge-file` of the
changed file, the parent's version and C's version, with the labels the
program writes. The counts of clean results (and of clean results that
differ from the reference) are printed for each way, and a "case" line for
each case plain patching fails. Wherever -3 merges a file three ways and git
merge-file merges it cleanly, the result must be the same; where git finds a
conflict, -3 (with its own minimal line diff) may align the lines otherwise,
and only the counts are given. --cases replays the cases listed (as the case
lines name them); --quick counts the other ways as plain patching where it
is clean, without running them.

Exits 77 (skipped) with a message when no bundle is found.
"""
import argparse, os, shutil, subprocess, sys, tempfile

from replay_bundles import SKIP, bundles_or_skip, default_repos

ENV = dict(os.environ, LC_ALL="C", GIT_CONFIG_NOSYSTEM="1", HOME=tempfile.gettempdir())
for k in ("QUOTING_STYLE", "POSIXLY_CORRECT", "PATCH_GET", "SIMPLE_BACKUP_SUFFIX", "PATCH_VERSION_CONTROL",
          "VERSION_CONTROL", "GIT_DIR", "GIT_WORK_TREE"):
    ENV.pop(k, None)


def git(repo, *args, check=True):
    p = subprocess.run(["git", "-C", repo, *args], capture_output=True, env=ENV)
    if check and p.returncode != 0:
        raise RuntimeError("git %s: %s" % (" ".join(args), p.stderr.decode(errors="replace")))
    return p


class Blobs:
    """Blobs by revision and path through one `git cat-file --batch`."""

    def __init__(self, repo):
        self.p = subprocess.Popen(["git", "-C", repo, "cat-file", "--batch"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, env=ENV)

    def get(self, rev, path):
        self.p.stdin.write(("%s:%s\n" % (rev, path)).encode())
        self.p.stdin.flush()
        header = self.p.stdout.readline().split()
        if len(header) != 3 or header[1] != b"blob":
            return None
        data = self.p.stdout.read(int(header[2]) + 1)
        return data[:-1]

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def merge_file(work, ours, base, theirs, labels):
    names = []
    for i, data in enumerate((ours, base, theirs)):
        name = os.path.join(work, "m%d" % i)
        with open(name, "wb") as f:
            f.write(data)
        names.append(name)
    p = subprocess.run(["git", "merge-file", "-p", "-L", labels[0], "-L", labels[1], "-L", labels[2], *names],
                       capture_output=True, env=ENV)
    if p.returncode < 0 or p.returncode > 127:
        raise RuntimeError("git merge-file failed")
    return p.stdout, p.returncode


def file_histories(repo):
    """For each file, the commits (oldest first) that change it, with status."""
    out = git(repo, "log", "--no-merges", "--reverse", "--format=commit %H", "--name-status", "--no-renames").stdout
    history, commit = {}, None
    for line in out.decode(errors="replace").splitlines():
        if line.startswith("commit "):
            commit = line[7:]
        elif line and commit:
            status, _, path = line.partition("\t")
            history.setdefault(path, []).append((commit, status))
    return history


def listed_cases(repo, work, name, listed):
    """The cases of the file given, for this repository."""
    blobs = Blobs(repo)
    chosen = []
    for repo_name, c, l, path in listed:
        if repo_name != name:
            continue
        base, theirs = blobs.get(c + "^", path), blobs.get(c, path)
        ours, status = merge_file(work, base, blobs.get(l + "^", path), blobs.get(l, path), ("a", "b", "c"))
        if status != 0:
            raise RuntimeError("listed case %s %s does not put on cleanly" % (c, l))
        chosen.append((c, l, path, ours, base, theirs))
    blobs.close()
    return chosen


def cases(repo, work, per_repo, laters):
    """(commit, later commit, file, ours, base, theirs) for commits spread
    over the history, each with every one of the next few later changes of
    its file that can be put on its parent's version without a conflict."""
    history = file_histories(repo)
    blobs = Blobs(repo)
    blob = lambda repo, rev, path: blobs.get(rev, path)
    candidates = []
    for path, commits in history.items():
        for i in range(len(commits) - 1):
            if commits[i][1] == "M":
                later = [l for l, ls in commits[i + 1:i + 1 + laters] if ls == "M"]
                if later:
                    candidates.append((commits[i][0], path, later))
    candidates.sort()
    step = max(1, len(candidates) // (per_repo * 2)) if per_repo else 1
    per_repo = per_repo or len(candidates)
    chosen, commits_used = [], 0
    for c, path, later in candidates[::step]:
        if commits_used >= per_repo:
            break
        base, theirs = blob(repo, c + "^", path), blob(repo, c, path)
        if None in (base, theirs) or b"\0" in base + theirs or len(base) > 400000 or base == theirs:
            continue
        used = False
        for l in later:
            before_l, after_l = blob(repo, l + "^", path), blob(repo, l, path)
            if None in (before_l, after_l) or b"\0" in after_l:
                continue
            ours, status = merge_file(work, base, before_l, after_l, ("a", "b", "c"))
            if status != 0 or ours == base or ours == theirs:
                continue
            chosen.append((c, l, path, ours, base, theirs))
            used = True
        commits_used += used
    blobs.close()
    return chosen


def run_patch(patch, repo, path, patch_file, out_file, options):
    p = subprocess.run([patch, "-p1", "-s", "--no-backup-if-mismatch", "-r", os.devnull, "-o", out_file,
                        "-i", patch_file, *options, path], cwd=repo, capture_output=True, env=ENV)
    if p.returncode not in (0, 1):
        raise RuntimeError("%s %s: status %d: %s" % (patch, " ".join(options), p.returncode,
                                                      (p.stdout + p.stderr).decode(errors="replace")))
    with open(out_file, "rb") as f:
        return f.read(), p.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--patch", required=True)
    ap.add_argument("--repos", default=default_repos())
    ap.add_argument("--per-repo", type=int, default=15, help="commits per repository (0: all)")
    ap.add_argument("--laters", type=int, default=3, help="later changes of the file tried per commit")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--cases", help="a file of lines 'REPO COMMIT LATER PATH': replay only those")
    ap.add_argument("--quick", action="store_true",
                    help="where plain patching is clean, count the other ways as clean without running them")
    args = ap.parse_args()
    patch = os.path.abspath(args.patch)
    bundles = bundles_or_skip(args.repos, "the patches and the reference merges")
    if bundles is None:
        return SKIP
    listed = None
    if args.cases:
        with open(args.cases) as f:
            listed = [line.split() for line in f if line.strip() and not line.startswith("#")]
    scratch = tempfile.mkdtemp(prefix="threeway_replay.")
    ways = ("plain", "--merge", "-3")
    totals = {w: [0, 0] for w in ways}  # clean and right, clean but not the reference
    unapplied = {w: [0, 0] for w in ways}  # the same, for the cases plain patching fails
    reference_conflicts = 0
    plain_failed = 0
    against_conflicts = [0, 0, 0]  # -3 clean; conflict blocks as git's; other conflict blocks
    failures = []
    count = 0
    try:
        for bundle in bundles:
            name = os.path.basename(bundle).split(".")[0]
            repo = os.path.join(scratch, name)
            git(scratch, "clone", "-q", bundle, repo)
            work = os.path.join(scratch, name + "-work")
            os.mkdir(work)
            chosen = (listed_cases(repo, work, name, listed) if listed is not None else
                      cases(repo, work, args.per_repo, args.laters))
            for c, l, path, ours, base, theirs in chosen:
                count += 1
                patch_file = os.path.join(work, "c.patch")
                with open(patch_file, "wb") as f:
                    f.write(git(repo, "diff", c + "^", c, "--", path).stdout)
                abbrev = git(repo, "rev-parse", "--short=7", "%s^:%s" % (c, path)).stdout.decode().strip()
                index_line = [l for l in open(patch_file, "rb").read().split(b"\n") if l.startswith(b"index ")][0]
                given = index_line.split()[1].split(b"..")[0].decode()
                expected, conflicts = merge_file(work, ours, base, theirs,
                                                 (path, "%s in blob %s" % (path, given), patch_file))
                reference_conflicts += conflicts > 0
                target = os.path.join(repo, path)
                tracked = os.path.exists(target)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(ours)
                plain_status = plain_result = None
                outcome = {}
                for way, options in zip(ways, ([], ["--merge"], ["-3"])):
                    if args.quick and plain_status == 0:
                        totals[way][0 if plain_result == expected else 1] += 1
                        continue
                    got, status = run_patch(patch, repo, path, patch_file, os.path.join(work, "out"), options)
                    if plain_status is None:
                        plain_result = got
                    if plain_status is None:
                        plain_status = status
                        plain_failed += status != 0
                    outcome[way] = ("conflict" if status else "clean") + ("" if got == expected else " (differs)")
                    if status == 0:
                        totals[way][0 if got == expected else 1] += 1
                        if plain_status != 0:
                            unapplied[way][0 if got == expected else 1] += 1
                    # Where every hunk applies, -3 patches as without it. Where
                    # git merge-file finds a conflict, another minimal diff may
                    # see the lines apart, or the blocks elsewhere: counted only.
                    if way == "-3" and plain_status != 0 and conflicts:
                        against_conflicts[0 if status == 0 else 1 if got == expected else 2] += 1
                    elif way == "-3" and plain_status != 0 and (got != expected or status != 0):
                        failures.append("%s %s (later %s) %s (blob %s): -3 gave status %d, %s the reference" %
                                        (name, c[:10], l[:10], path, abbrev, status,
                                         "equal to" if got == expected else "not equal to"))
                if plain_status != 0:
                    print("case %s %s %s %s: --merge %s, -3 %s, git merge-file %s" % (
                        name, c, l, path, outcome["--merge"], outcome["-3"], "conflict" if conflicts else "clean"))
                if tracked:
                    git(repo, "checkout", "-q", "--", path)
                else:
                    os.remove(target)
    finally:
        if args.keep:
            print("kept " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    print("%d cases (a commit's patch on its parent changed by a later commit), %d with a true conflict "
          "(git merge-file), %d where plain patching fails" % (count, reference_conflicts, plain_failed))
    for way in ways:
        print("%-8s clean %d, of which %d differ from git merge-file; where plain patching fails: clean %d, "
              "%d differ" % (way, sum(totals[way]), totals[way][1], sum(unapplied[way]), unapplied[way][1]))
    print("where git merge-file finds a conflict and plain patching fails, -3 is clean %d times, gives git's "
          "conflict blocks %d times, other ones %d times" % tuple(against_conflicts))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
