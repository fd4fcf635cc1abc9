#!/usr/bin/env python3
"""Random repositories replayed: git writes the patches and checks out the
answers, the program (run by the path given) applies them.

    random_replay.py --patch PATH [--seed N] [--cases N] [--jobs N]
                     [--style NAME] [--keep] [--stop]

Each case is a repository made from its own seed: files in nested
directories, symbolic links (to files, directories, nowhere), empty, binary
and executable files, names with blanks (at the ends too), tabs, quotes and
UTF-8; then 1-5 commits of edits, renames, copies, deletions, creations,
mode changes, file<->link and file<->directory changes. git writes the
patch from the first commit to the last in one of twelve ways (the STYLES
below), and four checks run on checkouts made by git:

  forward  applied to the first commit's tree: status 0, the last commit's tree
  reverse  applied with -R to the last commit's tree (`git log -p` newest
           commit first; the program turns a mailed series round itself):
           status 0, the first commit's tree
  dry-run  --dry-run on the first commit's tree: the forward run's output
           and status, the tree unchanged
  twice    the forward patch again over its result (of a series, its last
           mail or commit): every file of the last commit still as git has
           it; only .orig and .rej files added (not when renames swap
           names: applied again, they swap them back)

Trees compare as names, kinds, executable bits, link targets and contents
(directories are not compared: git has none of its own). TMPDIR must be left
empty. A style without binary data (--binary) gets it when the case changes
a binary file: no program can apply "Binary files differ".
"""
import argparse, concurrent.futures, os, random, shutil, subprocess, sys, tempfile

ENV = dict(os.environ, LC_ALL="C", GIT_AUTHOR_NAME="replay", GIT_AUTHOR_EMAIL="replay@example.invalid",
           GIT_COMMITTER_NAME="replay", GIT_COMMITTER_EMAIL="replay@example.invalid",
           GIT_AUTHOR_DATE="2001-01-01T00:00:00Z", GIT_COMMITTER_DATE="2001-01-01T00:00:00Z",
           GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=os.devnull)
for k in ("QUOTING_STYLE", "POSIXLY_CORRECT", "PATCH_GET", "SIMPLE_BACKUP_SUFFIX", "PATCH_VERSION_CONTROL",
          "VERSION_CONTROL", "GIT_DIR", "GIT_WORK_TREE", "TMPDIR"):
    ENV.pop(k, None)

# name -> (git diff arguments, series?, -p0?)
STYLES = {
    "diff": (["diff", "-M", "-C"], False, False),
    "binary": (["diff", "-M", "-C", "--binary"], False, False),
    "no-renames": (["diff", "--no-renames"], False, False),
    "break": (["diff", "-B", "-M", "-C", "-C"], False, False),
    "U0": (["diff", "-U0", "-M", "-C"], False, False),
    "full-index": (["diff", "--full-index", "--binary", "-M", "-C"], False, False),
    "mnemonic": (["diff", "-M", "-C"], False, False),
    "no-prefix": (["diff", "-M", "-C", "--no-prefix"], False, True),
    "diff-R": (["diff", "-R", "-M", "-C"], False, False),
    "text": (["diff", "-a", "-M", "-C"], False, False),
    "format-patch": (["format-patch", "-M", "-C", "--stdout"], True, False),
    "log": (["log", "-p", "-M", "-C", "--format=commit %H%n%n    %s%n"], True, False),
}
MNEMONIC = [("c/", "w/"), ("i/", "w/"), ("c/", "i/"), ("o/", "w/")]

COMPONENTS = ["a", "b", "c", "d", "src", "sub dir", "trail ", " lead", "tab\tname", 'quo"te', "it's",
              "\u00fcber", "\u65e5\u672c", "x y z", "f1", "f2", "back\\slash", "-dash", "#hash", "new"]
WORDS = ["alpha", "beta", "gamma", "delta", "eps", "zeta", "eta", "theta", "iota", "kappa", "lambda", "mu",
         "int x = 0;", "}", "{", "", "return;", "  indented", "\tx"]


def git(repo, *args, data=None):
    p = subprocess.run(["git", "-C", repo, *args], input=data, capture_output=True, env=ENV)
    if p.returncode != 0:
        raise RuntimeError("git %s: %s" % (" ".join(args), p.stderr.decode(errors="replace")))
    return p.stdout


class Tree:
    """The working tree of a case as a dict: path -> ("f", bytes, exec) or ("l", target)."""

    def __init__(self, rng):
        self.rng, self.entries = rng, {}

    def dirs(self):
        out = set()
        for p in self.entries:
            parts = p.split("/")
            for i in range(1, len(parts)):
                out.add("/".join(parts[:i]))
        return out

    def free(self, path):
        """No entry at path, none below it, and no file on its way."""
        if path in self.entries or path in self.dirs():
            return False
        parts = path.split("/")
        return all("/".join(parts[:i]) not in self.entries for i in range(1, len(parts)))

    def new_path(self, depth=None):
        rng = self.rng
        for _ in range(50):
            existing = sorted(self.dirs())
            if existing and rng.random() < 0.5:
                base = rng.choice(existing) + "/"
            else:
                base = ""
            n = rng.choice([1, 1, 2]) if depth is None else depth
            path = base + "/".join(rng.choice(COMPONENTS) for _ in range(n))
            if self.free(path):
                return path
        return None

    def text(self):
        rng = self.rng
        lines = [rng.choice(WORDS) + ("" if rng.random() < 0.7 else " %d" % rng.randrange(100))
                 for _ in range(rng.randrange(1, 25))]
        data = "\n".join(lines).encode()
        return data + (b"" if rng.random() < 0.15 else b"\n")

    def binary(self):
        rng = self.rng
        return bytes(rng.randrange(256) for _ in range(rng.randrange(8, 300))) + b"\0"

    def content(self):
        r = self.rng.random()
        return b"" if r < 0.12 else self.binary() if r < 0.22 else self.text()

    def link_target(self, path):
        rng = self.rng
        depth = path.count("/")
        choices = [p for p in list(self.entries) + sorted(self.dirs()) if p != path]
        if choices and rng.random() < 0.7:
            return "../" * depth + rng.choice(choices)
        return rng.choice(["nowhere", "missing/x", "../" * depth + "gone file"])

    def add(self, path):
        rng = self.rng
        if rng.random() < 0.15:
            self.entries[path] = ("l", self.link_target(path))
        else:
            self.entries[path] = ("f", self.content(), rng.random() < 0.2)

    def edit(self, data):
        rng = self.rng
        if b"\0" in data:
            b = bytearray(data)
            for _ in range(rng.randrange(1, 4)):
                b[rng.randrange(len(b))] = rng.randrange(256)
            return bytes(b)
        lines = data.split(b"\n")
        for _ in range(rng.randrange(1, 4)):
            i = rng.randrange(len(lines) + 1)
            r = rng.random()
            if r < 0.4 and i < len(lines):
                lines[i] = rng.choice(WORDS).encode() + b" edited"
            elif r < 0.7:
                lines.insert(i, rng.choice(WORDS).encode())
            elif i < len(lines) and len(lines) > 1:
                del lines[i]
        return b"\n".join(lines)

    def files(self, kind=None):
        return sorted(p for p, e in self.entries.items() if kind is None or e[0] == kind)

    def step(self):
        """One random change; False when it could not be made."""
        rng = self.rng
        op = rng.choice(["edit", "edit", "rename", "rename", "copy", "delete", "create", "mode", "file-link",
                         "link-file", "file-dir", "dir-file", "link-target", "rename-edit", "swap"])
        files, regular = self.files(), self.files("f")
        if op == "create":
            path = self.new_path()
            if not path:
                return False
            self.add(path)
        elif not files:
            return False
        elif op == "edit" and regular:
            p = rng.choice(regular)
            kind, data, x = self.entries[p]
            self.entries[p] = ("f", self.edit(data) if data else self.text(), x)
        elif op in ("rename", "rename-edit", "copy"):
            src = rng.choice(files)
            dst = self.new_path()
            if not dst:
                return False
            entry = self.entries[src]
            if op != "copy":
                del self.entries[src]
                if not self.free(dst):
                    self.entries[src] = entry
                    return False
            if op != "rename" and entry[0] == "f" and entry[1]:
                entry = ("f", self.edit(entry[1]), entry[2])
            self.entries[dst] = entry
            if op == "copy" and rng.random() < 0.5 and self.entries[src][0] == "f" and self.entries[src][1]:
                e = self.entries[src]
                self.entries[src] = ("f", self.edit(e[1]), e[2])
        elif op == "swap" and len(files) >= 2:
            p, q = rng.sample(files, 2)
            self.entries[p], self.entries[q] = self.entries[q], self.entries[p]
        elif op == "delete":
            del self.entries[rng.choice(files)]
        elif op == "mode" and regular:
            p = rng.choice(regular)
            k, data, x = self.entries[p]
            self.entries[p] = ("f", data, not x)
        elif op == "file-link" and regular:
            p = rng.choice(regular)
            self.entries[p] = ("l", self.link_target(p))
        elif op == "link-file" and self.files("l"):
            p = rng.choice(self.files("l"))
            self.entries[p] = ("f", self.text(), rng.random() < 0.2)
        elif op == "link-target" and self.files("l"):
            p = rng.choice(self.files("l"))
            self.entries[p] = ("l", self.link_target(p) + rng.choice(["", "2"]))
        elif op == "file-dir":
            p = rng.choice(files)
            del self.entries[p]
            for _ in range(rng.randrange(1, 3)):
                self.entries[p + "/" + rng.choice(COMPONENTS)] = ("f", self.text(), False)
        elif op == "dir-file" and self.dirs():
            d = rng.choice(sorted(self.dirs()))
            for p in [p for p in self.entries if p.startswith(d + "/")]:
                del self.entries[p]
            self.entries[d] = ("f", self.text(), False) if rng.random() < 0.8 else ("l", "nowhere")
        else:
            return False
        return True

    def write(self, root):
        for name in os.listdir(root):
            if name != ".git":
                p = os.path.join(root, name)
                if os.path.isdir(p) and not os.path.islink(p):
                    shutil.rmtree(p)
                else:
                    os.unlink(p)
        for path, e in sorted(self.entries.items()):
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if e[0] == "l":
                os.symlink(e[1], full)
            else:
                with open(full, "wb") as f:
                    f.write(e[1])
                os.chmod(full, 0o755 if e[2] else 0o644)


def listing(root):
    out = {}
    for d, dirs, files in os.walk(root):
        for name in files + [x for x in dirs if os.path.islink(os.path.join(d, x))]:
            full = os.path.join(d, name)
            rel = os.path.relpath(full, root)
            if os.path.islink(full):
                out[rel] = ("l", os.readlink(full))
            else:
                with open(full, "rb") as f:
                    out[rel] = ("f", f.read(), bool(os.stat(full).st_mode & 0o100))
    return out


def differences(want, got, extra_ok=False):
    diffs = []
    for p in sorted(set(want) | set(got)):
        if p not in got:
            diffs.append("missing %r" % p)
        elif p not in want:
            if not (extra_ok and (p.endswith(".orig") or p.endswith(".rej"))):
                diffs.append("extra %r" % p)
        elif want[p] != got[p]:
            w, g = want[p], got[p]
            what = "kind" if w[0] != g[0] else "target" if w[0] == "l" else "mode" if w[1] == g[1] else "contents"
            diffs.append("%s of %r" % (what, p))
    return diffs


def checkout(repo, commit, dest):
    os.makedirs(dest)
    tar = git(repo, "-c", "tar.umask=022", "archive", commit)
    subprocess.run(["tar", "-x", "-C", dest], input=tar, check=True)


class Case:
    def __init__(self, args, number):
        self.args, self.number = args, number
        self.seed = args.seed * 1000003 + number
        self.rng = random.Random(self.seed)

    def run_patch(self, cwd, patch_file, *options):
        tmp = os.path.join(self.work, "tmp")
        env = dict(ENV, TMPDIR=tmp)
        p = subprocess.run([self.args.patch, *options, "-i", patch_file], cwd=cwd, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        left = os.listdir(tmp)
        for name in left:
            os.unlink(os.path.join(tmp, name))
        return p.returncode, (p.stdout + p.stderr).decode(errors="replace"), left

    def make_repo(self):
        rng = self.rng
        repo = os.path.join(self.work, "repo")
        os.makedirs(repo)
        git(repo, "init", "-q")
        git(repo, "config", "core.quotepath", rng.choice(["true", "false"]))
        tree = Tree(rng)
        for _ in range(rng.randrange(3, 9)):
            path = tree.new_path()
            if path:
                tree.add(path)
        tree.write(repo)
        git(repo, "add", "-A")
        git(repo, "commit", "-q", "--allow-empty", "-m", "start")
        commits = 0
        for c in range(rng.randrange(1, 6)):
            for _ in range(100):
                before = dict(tree.entries)
                for _ in range(rng.randrange(1, 4)):
                    tree.step()
                if tree.entries != before:
                    break
            tree.write(repo)
            git(repo, "add", "-A")
            if git(repo, "status", "--porcelain"):
                git(repo, "commit", "-q", "-m", "commit %d" % c)
                commits += 1
        return repo, commits

    def run(self):
        self.work = tempfile.mkdtemp(prefix="random-replay-")
        os.makedirs(os.path.join(self.work, "tmp"))
        try:
            return self.check()
        finally:
            if not self.args.keep:
                shutil.rmtree(self.work, ignore_errors=True)

    def check(self):
        rng = self.rng
        repo, commits = self.make_repo()
        style = self.args.style or rng.choice(sorted(STYLES))
        self.label = "case %d (seed %d, %s, %d commits)" % (self.number, self.seed, style, commits)
        if commits == 0:
            return None
        command, series, p0 = STYLES[style]
        command = list(command)
        first, last = "HEAD~%d" % commits, "HEAD"
        numstat = git(repo, "diff", "--numstat", "--no-renames", first, last)
        if b"-\t-\t" in numstat and not any(a in command for a in ("--binary", "-a", "format-patch")):
            command.append("--binary")
        if style == "mnemonic":
            src, dst = rng.choice(MNEMONIC)
            command += ["--src-prefix=" + src, "--dst-prefix=" + dst]
        if style == "log":
            if "--binary" not in command:
                command.append("--binary")
            forward = git(repo, *command, "--reverse", "%s..%s" % (first, last))
            backward = git(repo, *command, "%s..%s" % (first, last))
        elif style == "format-patch":
            # -R turns a mailed series round itself.
            forward = backward = git(repo, *command, "%s..%s" % (first, last))
        elif style == "diff-R":
            forward = backward = git(repo, *command, last, first)
        else:
            forward = backward = git(repo, *command, first, last)
        options = ["-p0"] if p0 else []
        # git diff -B renames or copies onto a file it broke (rewrote whole)
        # and says nothing of its old text: the program refuses that
        # without -f, and nothing can take it back.
        replaces = False
        if "-B" in command:
            raw = git(repo, "diff", "--raw", "-z", "-B", "-M", "-C", "-C", first, last).split(b"\0")
            old_names = set(git(repo, "ls-tree", "-r", "-z", "--name-only", first).split(b"\0"))
            moves, freed, i = [], set(), 0
            while i + 1 < len(raw):
                status = raw[i].split()[-1][:1]
                if status in (b"R", b"C"):
                    src, dst = raw[i + 1], raw[i + 2]
                    i += 3
                    moves.append(dst)
                    if status == b"R":
                        freed.add(src)
                else:
                    if status == b"D":
                        freed.add(raw[i + 1])
                    i += 2
            replaces = any(dst in old_names and dst not in freed for dst in moves)
            if replaces:
                options.append("-f")
        for name, data in (("forward.diff", forward), ("backward.diff", backward)):
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(data)
        fwd, bwd = os.path.join(self.work, "forward.diff"), os.path.join(self.work, "backward.diff")
        old_dir, new_dir = os.path.join(self.work, "old"), os.path.join(self.work, "new")
        checkout(repo, first, old_dir)
        checkout(repo, last, new_dir)
        old, new = listing(old_dir), listing(new_dir)
        failures = []

        def expect(check, status, output, left, got, want, extra_ok=False, want_status=(0,)):
            problems = differences(want, got, extra_ok)
            if status not in want_status:
                problems.insert(0, "status %d" % status)
            if left:
                problems.append("left in TMPDIR: %r" % left)
            if "runtime error" in output or "AddressSanitizer" in output or "LeakSanitizer" in output:
                problems.append("sanitizer report")
            if problems:
                failures.append("%s: %s\n%s" % (check, "; ".join(problems[:6]), output))

        work = os.path.join(self.work, "w1")
        checkout(repo, first, work)
        status, output, left = self.run_patch(work, fwd, *options)
        expect("forward", status, output, left, listing(work), new)
        # A series applied again makes anew what a later mail removed, and
        # a file a later mail changes back may change twice: the last mail
        # (commit) is what is applied again. No -f: it would force it.
        again = fwd
        if series:
            again = os.path.join(self.work, "again.diff")
            with open(again, "wb") as f:
                f.write(git(repo, *command, "-1", last))
        # Names swapped by renames swap back: nothing in the patch tells
        # that it is applied already.
        with open(again, "rb") as f:
            lines = f.read().split(b"\n")
        sources = {l[12:] for l in lines if l.startswith(b"rename from ")}
        targets = {l[10:] for l in lines if l.startswith(b"rename to ")}
        if not sources & targets:
            status2, output2, left = self.run_patch(work, again, *[o for o in options if o != "-f"])
            expect("twice", status2, output2, left, listing(work), new, extra_ok=True, want_status=(0, 1, 2))

        if not replaces:
            work = os.path.join(self.work, "w2")
            checkout(repo, last, work)
            s, o, left = self.run_patch(work, bwd, "-R", *options)
            expect("reverse", s, o, left, listing(work), old)

        work = os.path.join(self.work, "w3")
        checkout(repo, first, work)
        s, o, left = self.run_patch(work, fwd, "--dry-run", *options)
        expect("dry-run", s, o, left, listing(work), old, want_status=(status,))
        if o != output:
            failures.append("dry-run: output differs from the real run's\n--- real\n%s--- dry run\n%s" % (output, o))
        return failures


def run_case(args, number):
    case = Case(args, number)
    try:
        failures = case.run()
    except Exception as e:  # a broken case is a failure of the harness, shown as such
        failures = ["harness: %r" % e]
    return number, getattr(case, "label", "case %d" % number), failures or [], case.work


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--patch", required=True)
    ap.add_argument("--seed", type=int, default=23)
    ap.add_argument("--cases", type=int, default=300)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--style", choices=sorted(STYLES))
    ap.add_argument("--keep", action="store_true", help="keep the work directories of failed cases")
    ap.add_argument("--stop", action="store_true", help="stop after the first failed case")
    ap.add_argument("--quiet", action="store_true")
    args = ap.parse_args()
    args.patch = os.path.abspath(args.patch)
    if shutil.which("git") is None:
        print("skipped: needs git")
        return 77
    os.umask(0o22)
    failed = 0
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        jobs = [pool.submit(run_case, args, n) for n in range(args.first, args.first + args.cases)]
        for job in jobs:
            number, label, failures, work = job.result()
            if failures:
                failed += 1
                print("FAIL %s%s" % (label, (" in " + work) if args.keep else ""))
                for f in failures:
                    print("  " + f.replace("\n", "\n    ").rstrip())
                if args.stop:
                    for j in jobs:
                        j.cancel()
                    break
            elif args.keep:
                shutil.rmtree(work, ignore_errors=True)
    print("%d cases, %d failed (seed %d)" % (args.cases, failed, args.seed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
