#!/usr/bin/env python3
"""History replay of git patches: real commits that rename, copy or change
the mode of files (from the ninja and cJSON bundles), and commits made here
in a scratch repository for what those histories lack (symbolic links, empty
files, quoted names, a copy of a file changed in the same commit).

    run_replay.py --patch PATH [--repos DIR] [--limit N] [--keep]

Each commit's patch is made by git twice, with `git diff -M -C` and with
`git format-patch -M`, and applied by the program (run by the path given)
without -p to a tree checked out at the commit's parent; the result must be
the commit's tree: the same names, contents, symbolic link targets and
permission bits. The first is also applied with -R to the commit's tree,
which must give the parent's, and with --dry-run before, which must say the
same and change nothing. Series of commits, as one `git format-patch
--stdout` mailbox and as `git log -p`, must give the last commit's tree from
the first one's parent: a rename or copy there reads what the earlier
commits left; --dry-run first must say the same and change nothing. git makes the patches and the trees and nothing else
applies them. Commits with binary changes are left out (another feature).
Exits 77 (skipped) with a message when no bundle is found.
"""
import argparse, hashlib, os, re, shutil, subprocess, sys, tempfile

from replay_bundles import SKIP, bundles_or_skip, default_repos

ENV = dict(os.environ, LC_ALL="C", GIT_AUTHOR_NAME="replay", GIT_AUTHOR_EMAIL="replay@example.invalid",
           GIT_COMMITTER_NAME="replay", GIT_COMMITTER_EMAIL="replay@example.invalid",
           GIT_CONFIG_NOSYSTEM="1", HOME=tempfile.gettempdir())
for k in ("QUOTING_STYLE", "POSIXLY_CORRECT", "PATCH_GET", "SIMPLE_BACKUP_SUFFIX", "PATCH_VERSION_CONTROL",
          "VERSION_CONTROL", "GIT_DIR", "GIT_WORK_TREE"):
    ENV.pop(k, None)
EMPTY_BLOB = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"


def git(repo, *args, data=None):
    p = subprocess.run(["git", "-C", repo, "-c", "core.quotepath=true", *args], input=data,
                       capture_output=True, env=ENV)
    if p.returncode != 0:
        raise RuntimeError("git %s: %s" % (" ".join(args), p.stderr.decode(errors="replace")))
    return p.stdout


def kinds_of(raw_lines):
    kinds = set()
    for line in raw_lines:
        meta, _, _ = line.partition("\t")
        old_mode, new_mode, old_sha, new_sha, status = meta[1:].split()
        if status[0] in "RC":
            kinds.add({"R": "rename", "C": "copy"}[status[0]])
        if old_mode != "000000" and new_mode != "000000" and old_mode != new_mode:
            kinds.add("mode")
        if "120000" in (old_mode, new_mode):
            kinds.add("link")
        if EMPTY_BLOB in (old_sha, new_sha):
            kinds.add("empty")
    return kinds


def pick_commits(repo, per_kind):
    """Commits with a parent, no binary change, whose changes include a rename,
    copy, mode change, link or empty file: the first per_kind of each kind."""
    out = git(repo, "log", "--no-merges", "-M", "-C", "--raw", "--no-abbrev", "--format=@%H %P").decode(
        "utf-8", "surrogateescape")
    picked, counts = [], {}
    for block in out.split("@")[1:]:
        lines = block.strip("\n").split("\n")
        head = lines[0].split()
        if len(head) != 2:
            continue
        raw = [l for l in lines[1:] if l.startswith(":")]
        wanted = [k for k in sorted(kinds_of(raw)) if counts.get(k, 0) < per_kind]
        if not wanted or len(raw) > 60:
            continue
        numstat = git(repo, "diff", "--numstat", "-M", "-C", head[1], head[0]).decode(errors="replace")
        if re.search(r"^-\t-\t", numstat, re.M):
            continue
        for k in wanted:
            counts[k] = counts.get(k, 0) + 1
        picked.append((head[0], head[1], wanted))
    return picked


def checkout(repo, commit, directory):
    os.makedirs(directory)
    archive = git(repo, "-c", "tar.umask=022", "archive", "--format=tar", commit)
    subprocess.run(["tar", "-x", "-C", directory], input=archive, check=True)


def expected_tree(repo, commit):
    """path -> (kind, bits or None, blob sha) from git's own listing."""
    tree = {}
    for entry in git(repo, "ls-tree", "-r", "-z", commit).split(b"\0"):
        if not entry:
            continue
        meta, _, path = entry.partition(b"\t")
        mode, kind, sha = meta.decode().split()
        if kind != "blob":
            continue  # submodules are not files
        tree[path] = ("link", None, sha) if mode == "120000" else ("file", 0o755 if mode == "100755" else 0o644, sha)
    return tree


def blob_sha(data):
    return hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()


def compare(directory, want):
    got = {}
    base = os.fsencode(directory)
    for root, dirs, files in os.walk(base):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, base)
            st = os.lstat(path)
            if os.path.islink(path):
                got[rel] = ("link", None, blob_sha(os.readlink(path)))
            else:
                with open(path, "rb") as f:
                    got[rel] = ("file", st.st_mode & 0o777, blob_sha(f.read()))
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(root, d))]
    problems = []
    for path in sorted(set(want) | set(got)):
        shown = path.decode(errors="replace")
        if path not in got:
            problems.append("missing: " + shown)
        elif path not in want:
            problems.append("unexpected: " + shown)
        elif got[path] != want[path]:
            w, g = want[path], got[path]
            what = "kind" if w[0] != g[0] else "contents" if w[2] != g[2] else "mode %o, want %o" % (g[1], w[1])
            problems.append("%s differs: %s" % (shown, what))
    return problems


def scratch_history(repo):
    """Commits of the kinds the bundles lack, made here."""
    os.makedirs(repo)
    git(repo, "init", "-q")
    def write(path, text, mode=0o644):
        full = os.path.join(repo, path)
        os.makedirs(os.path.dirname(full) or repo, exist_ok=True)
        with open(full, "wb") as f:
            f.write(text)
        os.chmod(full, mode)
    def link(path, target):
        full = os.path.join(repo, path)
        if os.path.lexists(full):
            os.remove(full)
        os.symlink(target, full)
    def commit(message):
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "--allow-empty", "-m", message)
        return git(repo, "rev-parse", "HEAD").decode().strip()
    lines = b"".join(b"line %d\n" % i for i in range(1, 40))
    write("src/main.c", lines)
    write("tool.sh", b"#!/bin/sh\necho tool\n", 0o755)
    write("docs/a.txt", b"alpha\nbeta\ngamma\n")
    link("current", "src/main.c")
    link("dangling", "no/such/file")
    commit("start")
    picked = []
    link("current", "docs/a.txt")
    link("dir link", "docs")
    os.remove(os.path.join(repo, "dangling"))
    write("empty", b"")
    picked.append((commit("links: retarget, create with a blank, delete; an empty file"), ["link", "empty"]))
    os.rename(os.path.join(repo, "current"), os.path.join(repo, "moved link"))
    os.remove(os.path.join(repo, "empty"))
    write("also empty", b"")
    picked.append((commit("a link renamed, an empty file deleted, another created"), ["link", "empty"]))
    write("src/main.c", lines.replace(b"line 5\n", b"line five\n"))
    write("src/copy.c", lines.replace(b"line 30\n", b"line thirty\n"))
    os.chmod(os.path.join(repo, "tool.sh"), 0o644)
    picked.append((commit("a copy of a file changed in the same commit; a mode change"), ["copy", "mode"]))
    os.makedirs(os.path.join(repo, "new dir/sub"))
    os.rename(os.path.join(repo, "docs/a.txt"), os.path.join(repo, "new dir/sub/\303\274 b.txt"))
    write("tab\tname.txt", b"tab\n")
    write("tool.sh", b"#!/bin/sh\necho tool 2\n", 0o755)
    picked.append((commit("a rename into a new directory, quoted names; mode and content"), ["rename", "quoted"]))
    os.rename(os.path.join(repo, "src/main.c"), os.path.join(repo, "src/renamed.c"))
    write("src/copy.c", lines.replace(b"line 31\n", b"line thirty-one\n"))
    picked.append((commit("a rename of a file an earlier commit changed"), ["rename"]))
    log = git(repo, "log", "--format=%H %P").decode().split("\n")
    parents = dict(l.split() for l in log if len(l.split()) == 2)
    return [(c, parents[c], kinds) for c, kinds in picked]


def replay(patch, env, tmpdir, repo, work, text, options, dry_run, start, goal):
    """Applies text in work (checked out at start), after a --dry-run when
    asked; returns what differs from the tree of goal and from the dry run."""
    problems = []
    if dry_run:
        dry = subprocess.run([patch, "--dry-run"] + options, cwd=work, input=text, capture_output=True, env=env,
                             timeout=120)
        problems += ["--dry-run changed the tree: " + x for x in compare(work, expected_tree(repo, start))]
    p = subprocess.run([patch] + options, cwd=work, input=text, capture_output=True, env=env, timeout=120)
    if dry_run and (dry.stdout != p.stdout or dry.returncode != p.returncode):
        problems.append("--dry-run said otherwise: %r" % dry.stdout[-300:])
    if p.returncode != 0:
        problems.append("exit status %d: %s" % (p.returncode, (p.stdout + p.stderr)[-400:]))
    problems += compare(work, expected_tree(repo, goal))
    problems += ["temporary file left: " + f for f in os.listdir(tmpdir)]
    for f in os.listdir(tmpdir):
        os.remove(os.path.join(tmpdir, f))
    return problems


def tell(name, problems, work):
    """Prints the outcome of one run; a passed run's tree goes."""
    if problems:
        print("FAIL " + name)
        for x in problems[:10]:
            print("       " + x)
        return False
    print("ok   " + name)
    shutil.rmtree(work)
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--patch", required=True)
    ap.add_argument("--repos", default=default_repos())
    ap.add_argument("--limit", type=int, default=20, help="commits of each kind per bundle")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    patch = os.path.abspath(args.patch)
    bundles = bundles_or_skip(args.repos, "the patches and the trees")
    if bundles is None:
        return SKIP
    os.umask(0o022)
    scratch = tempfile.mkdtemp(prefix="git-replay-")
    tmpdir = os.path.join(scratch, "tmp")
    os.makedirs(tmpdir)
    env = dict(ENV, TMPDIR=tmpdir)
    passed = failed = 0
    sources = []
    for bundle in bundles:
        repo = os.path.join(scratch, os.path.basename(bundle).split(".")[0])
        subprocess.run(["git", "clone", "-q", bundle, repo], check=True, env=ENV)
        sources.append((os.path.basename(repo), repo, pick_commits(repo, args.limit)))
    own = os.path.join(scratch, "own")
    sources.append(("own", own, scratch_history(own)))
    counter = 0
    for label, repo, commits in sources:
        series = [(commits[0][1], commits[-1][0])] if label == "own" else []
        if label == "ninja":
            # the commits up to and around a rename of files changed just before
            series = [(c + "~6", c) for c, _, kinds in commits[:3] if "rename" in kinds]
        for (start, last), style in [(r, st) for r in series for st in ("format-patch", "log -p")]:
            counter += 1
            work = os.path.join(scratch, "w%03d" % counter)
            checkout(repo, start, work)
            span = "%s..%s" % (start, last)
            if style == "format-patch":
                text = git(repo, "format-patch", "-M", "--stdout", span)
            else:
                text = git(repo, "log", "--reverse", "--no-merges", "-p", "-M", "--format=commit %H%n%n    %s%n", span)
            problems = replay(patch, env, tmpdir, repo, work, text, [], True, start, last)
            ok = tell("%s series %s %s" % (label, style, span), problems, work)
            passed, failed = passed + ok, failed + (not ok)
        for commit, parent, kinds in commits:
            diff = git(repo, "diff", "-M", "-C", parent, commit)
            runs = [("diff", parent, commit, [], diff),
                    ("format-patch", parent, commit, [], git(repo, "format-patch", "-M", "-1", "--stdout", commit)),
                    ("diff -R", commit, parent, ["-R"], diff)]
            for style, start, goal, options, text in runs:
                counter += 1
                work = os.path.join(scratch, "w%03d" % counter)
                checkout(repo, start, work)
                problems = replay(patch, env, tmpdir, repo, work, text, options, style == "diff", start, goal)
                ok = tell("%s %s %s (%s)" % (label, commit[:10], style, ", ".join(kinds)), problems, work)
                passed, failed = passed + ok, failed + (not ok)
    if not args.keep and not failed:
        shutil.rmtree(scratch, ignore_errors=True)
    else:
        print("scratch directory: " + scratch)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
