#!/usr/bin/env python3
"""Replays the real commits that change binary files in the bundles of
../shared/repos: for each one, `git diff --binary --full-index` of its
binary files is applied to the parent's tree and the result compared byte
for byte with the commit's files, then applied reversed and compared with
the parent's.

    binary_replay.py --patch PATCH_BINARY

Exits 77 (skipped) when no bundle is there.
"""
import argparse, os, shutil, subprocess, sys, tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REPOS = os.path.join(ROOT, "..", "shared", "repos")
BUNDLES = ["cJSON.bundle", "ninja.bundle"]
EMPTY_TREE = "4b825dc642cb6eb9a060e54bf8d69288fbee4904"


def git(repo, *args):
    return subprocess.run(["git", "-C", repo] + list(args), check=True, capture_output=True).stdout


def binary_changes(repo):
    """(commit, parent or the empty tree, [paths]) for each commit with binary files."""
    log = git(repo, "log", "--all", "--no-renames", "--numstat", "-z", "--format=%x01%H %P").decode("utf-8", "surrogateescape")
    changes = []
    for entry in log.split("\x01")[1:]:
        head, *fields = entry.split("\0")
        ids = head.split()
        if len(ids) > 2:
            continue  # merges: their changes come from the commits merged
        fields = [f.lstrip("\n") for f in fields]
        paths = [f.split("\t", 2)[2] for f in fields if f.startswith("-\t-\t")]
        if paths:
            changes.append((ids[0], ids[1] if len(ids) > 1 else EMPTY_TREE, paths))
    return changes


def extract(repo, rev, paths, dest):
    """The paths as they are at rev (those that exist there) under dest."""
    os.makedirs(dest, exist_ok=True)
    listed = git(repo, "ls-tree", "-r", "-z", "--name-only", rev, "--", *paths).decode("utf-8", "surrogateescape")
    for path in filter(None, listed.split("\0")):
        target = os.path.join(dest, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(git(repo, "show", f"{rev}:{path}"))


def same_files(repo, rev, paths, tree):
    expected = os.path.join(tree, "..", "expected")
    shutil.rmtree(expected, ignore_errors=True)
    extract(repo, rev, paths, expected)
    for path in paths:
        want, got = os.path.join(expected, path), os.path.join(tree, path)
        if os.path.exists(want) != os.path.exists(got):
            return f"{path}: {'missing' if os.path.exists(want) else 'left behind'}"
        if os.path.exists(want) and open(want, "rb").read() != open(got, "rb").read():
            return f"{path}: contents differ"
    return None


def apply(patch, tree, patch_file, reverse):
    args = [patch, "-p1", "-t", "-s", "-i", patch_file] + (["-R"] if reverse else [])
    r = subprocess.run(args, cwd=tree, capture_output=True)
    return r.returncode, (r.stdout + r.stderr).decode("utf-8", "replace").strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--patch", required=True)
    patch = os.path.abspath(ap.parse_args().patch)
    bundles = [b for b in BUNDLES if os.path.exists(os.path.join(REPOS, b))]
    if not bundles or not shutil.which("git"):
        print(f"skipped: no bundle in {os.path.normpath(REPOS)} (or no git)")
        return 77
    failures = commits = files = size = deltas = literals = 0
    scratch = tempfile.mkdtemp(prefix="binary-replay-")
    try:
        for bundle in bundles:
            repo = os.path.join(scratch, bundle)
            subprocess.run(["git", "clone", "-q", "--mirror", os.path.join(REPOS, bundle), repo], check=True)
            for commit, parent, paths in binary_changes(repo):
                commits += 1
                files += len(paths)
                patch_file = os.path.join(scratch, "binary.patch")
                with open(patch_file, "wb") as f:
                    f.write(git(repo, "diff", "--binary", "--full-index", parent, commit, "--", *paths))
                size += os.path.getsize(patch_file)
                with open(patch_file, "rb") as f:
                    for line in f:
                        deltas += line.startswith(b"delta ")
                        literals += line.startswith(b"literal ")
                tree = os.path.join(scratch, "tree")
                shutil.rmtree(tree, ignore_errors=True)
                extract(repo, parent, paths, tree)
                for reverse, want in ((False, commit), (True, parent)):
                    status, output = apply(patch, tree, patch_file, reverse)
                    problem = f"exit status {status}: {output}" if status else same_files(repo, want, paths, tree)
                    if problem:
                        failures += 1
                        print(f"{bundle} {commit[:12]}{' reversed' if reverse else ''}: {problem}")
                        break
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{commits} commits, {files} binary files ({literals} literal and {deltas} delta blocks, {size} bytes of "
          f"patch), forward and reversed: {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
