#!/usr/bin/env python3
"""Replays the real commits that change binary files in the bundles of
../shared/repos: for each one, `git diff --binary --full-index` of the whole
commit (text, binary data, renames and modes) is applied to a checkout of
its parent, and the tree compared byte for byte with a checkout of the
commit (files, link targets, executable bits); then it is applied reversed
and compared with the parent.

    binary_replay.py --patch PATCH_BINARY

Exits 77 (skipped) when no bundle is there or git is missing.
"""
import argparse, os, shutil, stat, subprocess, sys, tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REPOS = os.path.join(ROOT, "..", "shared", "repos")
BUNDLES = ["cJSON.bundle", "ninja.bundle"]
EMPTY_TREE = "4b825dc642cb6eb9a060e54bf8d69288fbee4904"


def git(repo, *args):
    return subprocess.run(["git", "--git-dir", repo] + list(args), check=True, capture_output=True).stdout


def binary_changes(repo):
    """(commit, parent or the empty tree) for each non-merge commit with binary files."""
    log = git(repo, "log", "--all", "--no-renames", "--numstat", "-z", "--format=%x01%H %P").decode("utf-8", "surrogateescape")
    changes = []
    for entry in log.split("\x01")[1:]:
        head, *fields = entry.split("\0")
        ids = head.split()
        if len(ids) > 2:
            continue  # merges: their changes come from the commits merged
        if any(f.lstrip("\n").startswith("-\t-\t") for f in fields):
            changes.append((ids[0], ids[1] if len(ids) > 1 else EMPTY_TREE))
    return changes


def checkout(repo, rev, dest):
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    if rev != EMPTY_TREE:
        git(repo, "--work-tree", dest, "checkout", "-q", "-f", rev, "--", ".")


def snapshot(tree):
    """path -> (kind, content or link target, executable) for everything under tree."""
    files = {}
    for top, dirs, names in os.walk(tree):
        for name in names + [d for d in dirs if os.path.islink(os.path.join(top, d))]:
            path = os.path.join(top, name)
            st = os.lstat(path)
            key = os.path.relpath(path, tree)
            if stat.S_ISLNK(st.st_mode):
                files[key] = ("link", os.readlink(path), False)
            else:
                with open(path, "rb") as f:
                    files[key] = ("file", f.read(), bool(st.st_mode & 0o100))
    return files


def difference(want, got):
    a, b = snapshot(want), snapshot(got)
    for path in sorted(set(a) | set(b)):
        if path not in b:
            return f"{path}: missing"
        if path not in a:
            return f"{path}: left behind"
        if a[path] != b[path]:
            what = "kind" if a[path][0] != b[path][0] else "contents" if a[path][1] != b[path][1] else "mode"
            return f"{path}: {what} differs"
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
    failures = commits = size = deltas = literals = 0
    scratch = tempfile.mkdtemp(prefix="binary-replay-")
    try:
        for bundle in bundles:
            repo = os.path.join(scratch, bundle)
            subprocess.run(["git", "clone", "-q", "--mirror", os.path.join(REPOS, bundle), repo], check=True)
            for commit, parent in binary_changes(repo):
                commits += 1
                patch_file = os.path.join(scratch, "commit.patch")
                with open(patch_file, "wb") as f:
                    f.write(git(repo, "diff", "--binary", "--full-index", "-M", parent, commit))
                size += os.path.getsize(patch_file)
                with open(patch_file, "rb") as f:
                    for line in f:
                        deltas += line.startswith(b"delta ")
                        literals += line.startswith(b"literal ")
                tree, want = os.path.join(scratch, "tree"), os.path.join(scratch, "want")
                checkout(repo, parent, tree)
                for reverse, rev in ((False, commit), (True, parent)):
                    status, output = apply(patch, tree, patch_file, reverse)
                    checkout(repo, rev, want)
                    problem = f"exit status {status}: {output}" if status else difference(want, tree)
                    if problem:
                        failures += 1
                        print(f"{bundle} {commit[:12]}{' reversed' if reverse else ''}: {problem}")
                        break
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{commits} commits ({literals} literal and {deltas} delta blocks, {size} bytes of patch), "
          f"forward and reversed: {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
