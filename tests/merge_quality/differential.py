#!/usr/bin/env python3
"""Differential test of --merge against three-way merge ground truth.

    differential.py --patch PATH [--cases N] [--seed S] [--jobs J]
                    [--show N] [--check-git] [--allow CLASS,...]
                    [--lines N] [--edits N] [--letters N] [--applied P]

Each case is a random base text, the file (the base with edits of its own)
and theirs (the base with other edits); the patch is `diff -u`, `-U1`, `-U0`
or `-c` of base and theirs, applied with --merge or --merge=diff3 to a copy
of the file by the binary given (run by its path). With --applied, that share
of the cases has a file made from theirs instead of the base: the patch
applied already, then edited on.

The result is judged by properties any sound merge has, not by one marker
layout. The base is lined up with the file and with theirs (every longest
common subsequence is tried); base lines both keep are stable, and between
them lies a region each side may have changed. A sound result keeps the
stable lines and, for each region, holds either its clean merge (the side
that changed it; the text both sides agree on; or both sides' changes when
they touch different lines) or a conflict block whose first side is the
file's text of the region and whose last side is theirs (in the diff3 style
the middle is the base text of the region); a block may span several regions
and, in the merge style, may leave common leading and trailing lines outside.
The exit status is 1 with a block and 0 without one, and no reject file is
written. The alignments tried are capped; a result none of them reads as
sound is judged again with far wider caps before it counts as a fault.

Results that fail are sorted into the classes of the report: "wrong block"
(a block that is not the region's two sides), "duplicated" (a clean result
holding theirs' added text too often), "lost" (a change missing or reported
applied that was not made), "misplaced" (the right lines in a wrong order),
"reject" (a reject file was written), "status" (the status does not match
the blocks). A "needless conflict" is a sound result with a block where the
two sides' changes touch different lines, so that a clean merge exists; the
same count is taken for `git merge-file` on the same cases as the reference
(git only merges; it applies no patch). `--check-git` also judges git's
results, which checks the judge itself.

A fault stays a fault, but the report says how many of them are sound for
another base that gives the very same patch with the same file: one whose
lines outside every hunk differ (the patch carries only their number). No
merger that sees only the patch and the file can tell such a case from the
one it was made from. It can still be right for both: for each such fault
the report looks for a result sound under both bases (made of the file's
lines and the patch's alone) and shows the one it finds.

Exit status 0 when no case fails (classes named by --allow excepted) and
the needless conflicts are no more frequent than git's; 1 otherwise.
"""
import argparse, collections, itertools, os, random, shutil, subprocess, sys, tempfile
from concurrent.futures import ProcessPoolExecutor

FORMATS = [["-u"], ["-U1"], ["-U0"], ["-c"]]
MARKERS = ("<<<<<<<", "|||||||", "=======", ">>>>>>>")
CAP = 64  # alignments tried per side
# With them, for a hunk placed on its own: stretches tried, alignments per
# piece of a stretch.
NARROW = (CAP, 60, 4)
# A result none of those alignments reads as sound is judged again with these
# many (alignments per side, stretches per hunk, alignments per piece of a
# stretch): the caps keep the common case fast, and a repeated line gives more
# alignments than they hold.
WIDE = (2000, 400, 40)


def make_case(rng, lines=12, edits=3, letters=8, applied=0.0):
    alphabet = "abcdefghijklmnopqrstuvwxyz"[: rng.randint(3, letters)]
    base = [rng.choice(alphabet) for _ in range(rng.randint(0, lines))]

    def edit(text, count):
        text = list(text)
        for _ in range(count):
            kind = rng.choice("idr") if text else "i"
            at = rng.randint(0, len(text))
            if kind == "i":
                text[at:at] = [rng.choice(alphabet.upper() + alphabet) for _ in range(rng.randint(1, 3))]
            else:
                at = min(at, len(text) - 1)
                span = rng.randint(1, 3)
                new = [rng.choice(alphabet.upper() + alphabet) for _ in range(rng.randint(1, 3))] if kind == "r" else []
                text[at:at + span] = new
        return text

    file = edit(base, rng.randint(0, edits))
    theirs = edit(base, rng.randint(1, edits))
    # (drawn only when asked for, so that the cases of a seed stay as they were)
    if applied and rng.random() < applied:
        # the patch applied already, then the file edited on
        file = edit(theirs, rng.randint(0, edits))
    if theirs == base or not (file or theirs):
        # (emptying an empty file is the driver's question, not a merge)
        theirs = base + ["Z"]
    return {"base": base, "file": file, "theirs": theirs,
            "format": rng.choice(FORMATS), "style": rng.choice(["merge", "diff3"])}


# ---- alignments

def matchings(a, b, cap=CAP):
    """Every longest common subsequence of a and b as a tuple of index pairs
    (at most cap of them)."""
    n, m = len(a), len(b)
    L = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n - 1, -1, -1):
        for j in range(m - 1, -1, -1):
            L[i][j] = L[i + 1][j + 1] + 1 if a[i] == b[j] else max(L[i + 1][j], L[i][j + 1])
    memo = {}

    def go(i, j):
        if (i, j) in memo:
            return memo[(i, j)]
        if L[i][j] == 0:
            out = [()]
        else:
            seen = []
            if a[i] == b[j] and L[i][j] == L[i + 1][j + 1] + 1:
                seen += [((i, j),) + rest for rest in go(i + 1, j + 1)]
            if L[i + 1][j] == L[i][j]:
                seen += go(i + 1, j)
            if L[i][j + 1] == L[i][j]:
                seen += go(i, j + 1)
            out = list(dict.fromkeys(seen))[:cap]
        memo[(i, j)] = out
        return out

    return go(0, 0)


def hunk_ranges(patch, side):
    """The lines each hunk covers on one side ("old": the base's, "new":
    theirs), as (start, end) indexes; an empty side is (gap, gap)."""
    unified_field = 1 if side == "old" else 2
    context_head = ("*** ", " ****") if side == "old" else ("--- ", " ----")
    out = []
    for line in patch.splitlines():
        if line.startswith("@@ -"):
            start, _, count = line.split()[unified_field][1:].partition(",")
            start, count = int(start), int(count or 1)
            out.append((start, start) if count == 0 else (start - 1, start - 1 + count))
        elif line.startswith(context_head[0]) and line.endswith(context_head[1]):
            first, _, last = line[4:-5].partition(",")
            first = int(first)
            last = int(last) if last else first
            out.append((first, first) if last < first or first == 0 else (first - 1, last))
    return out


def lcs_length(a, b):
    L = [0] * (len(b) + 1)
    for x in a:
        prev = 0
        for j, y in enumerate(b):
            cur = L[j + 1]
            L[j + 1] = prev + 1 if x == y else max(L[j + 1], L[j])
            prev = cur
    return L[len(b)]


def placed_matchings(base, file, ranges, caps=NARROW):
    """Alignments of base and file under which one hunk's old side lines up
    with a stretch of the file where it matches as many of its lines as it
    does anywhere (the patch describes no more than its own lines, so such a
    stretch is as good a place for it as the one the whole texts point to):
    the stretch from a matched line to a matched line, the longest common
    subsequences before and after it. A hunk none of whose old lines the
    file has may stand for any stretch."""
    out = []
    for s, e in ranges:
        if e <= s:
            continue
        old = base[s:e]
        best, windows = 0, []
        for lo in range(len(file)):
            if file[lo] not in old:
                continue
            for hi in range(lo + 1, len(file) + 1):
                if file[hi - 1] not in old:
                    continue
                m = lcs_length(old, file[lo:hi])
                if m > best:
                    best, windows = m, []
                if m == best:
                    windows.append((lo, hi))
        if best == 0:
            # none of its old lines is in the file: its text places it
            # nowhere, and any stretch may stand for it
            windows = [(lo, hi) for lo in range(len(file) + 1) for hi in range(lo, len(file) + 1)]
        cap, stretches, pieces = caps
        for lo, hi in windows[:stretches]:
            for inside in matchings(old, file[lo:hi], cap)[:pieces]:
                for before in matchings(base[:s], file[:lo], cap)[:pieces]:
                    for after in matchings(base[e:], file[hi:], cap)[:pieces]:
                        out.append(before + tuple((s + b, lo + x) for b, x in inside) +
                                   tuple((b + e, x + hi) for b, x in after))
    return out


def bare_insertions(patch):
    """Hunks with neither context nor old lines (`diff -U0` insertions): the
    lines they add. Only their line number places them, so where they land
    is not the patch's to know; the judge looks past their position."""
    out = []
    hunks = patch.split("\n@@ -")[1:]
    for hunk in hunks:
        head, _, body = hunk.partition("\n")
        old = head.split()[0]
        if "," in old and old.split(",")[1] == "0":
            out.append([line[1:] for line in body.splitlines() if line.startswith("+")])
    return out


def without_insertions(out, theirs, bare):
    """(result, theirs) pairs with the bare insertions taken out of theirs
    and out of the result wherever they stand whole in it."""
    variants = [(out, theirs)]
    for lines in bare:
        k = len(lines)
        nxt = [variants[0]]
        for o, t in variants:
            for q in range(len(t) - k + 1):
                if t[q:q + k] != lines:
                    continue
                for p in range(len(o) - k + 1):
                    if o[p:p + k] == lines:
                        nxt.append((o[:p] + o[p + k:], t[:q] + t[q + k:]))
        # (the same pair comes from many places of a repeated line: a cap
        # on the copies dropped distinct ones)
        variants = list(dict.fromkeys((tuple(o), tuple(t)) for o, t in nxt))[:128]
        variants = [(list(o), list(t)) for o, t in variants]
    return variants


def context_free_hunks(patch):
    """The hunks of a `diff -U0` patch that remove lines: (new start index,
    old lines, new lines)."""
    out = []
    for hunk in patch.split("\n@@ -")[1:]:
        head, _, body = hunk.partition("\n")
        old, new = head.split()[0], head.split()[1][1:]
        if "," in old and old.split(",")[1] == "0":
            continue
        start, _, count = new.partition(",")
        start, count = int(start), int(count or 1)
        lines = body.splitlines()
        out.append((start - 1 if count else start, [l[1:] for l in lines if l.startswith("-")],
                    [l[1:] for l in lines if l.startswith("+")]))
    return out


def without_blocks(out, theirs, hunks, style):
    """(result, theirs) pairs in which a conflict block of a context-free
    hunk is read as the file's side, and the hunk as not made: without
    context, nothing but its line number places such a hunk's block once
    its old lines are gone from the file."""
    variants = []
    for chosen in itertools.product([False, True], repeat=min(len(hunks), 4)):
        if not any(chosen):
            continue
        t = list(theirs)
        o = list(out)
        ok = True
        for (start, old, new), take in sorted(zip(hunks, chosen), reverse=True):
            if not take:
                continue
            if t[start:start + len(new)] != new:
                ok = False
                break
            t[start:start + len(new)] = old
            # the block whose last side is the hunk's new lines
            found = False
            for p in range(len(o)):
                if o[p] != "<<<<<<<":
                    continue
                q = o.index(">>>>>>>", p) if ">>>>>>>" in o[p:] else -1
                e = o.index("=======", p) if "=======" in o[p:] else -1
                if q < 0 or e < 0 or o[e + 1:q] != new:
                    continue
                r = o.index("|||||||", p) if style == "diff3" and "|||||||" in o[p:e] else e
                o[p:q + 1] = o[p + 1:r]
                found = True
                break
            if not found:
                ok = False
                break
        if ok:
            variants.append((o, t))
    return variants


def side_hunks(side, image, lo, hi):
    """The changes of one side inside the region of base lines lo..hi-1
    (between stable lines lo-1 and hi, both in image): (first base line
    dropped, line after the last, text put in their place)."""
    points = [lo - 1] + [k for k in range(lo, hi) if k in image] + [hi]
    hunks = []
    for p, q in zip(points, points[1:]):
        text = tuple(side[image[p] + 1:image[q]])
        if q > p + 1 or text:
            hunks.append((p + 1, q, text))
    return hunks


def combinations(hunks_f, hunks_t, strict):
    """Clean merges of a region both sides changed: the two sides' changes in
    base order. Changes that share a base line conflict (None), unless they
    are the same change; two that meet at one gap with an insertion among
    them have no order of their own: a conflict under strict, either order
    otherwise."""
    tagged = [(h, "f") for h in hunks_f] + [(h, "t") for h in hunks_t]
    same = set(hunks_f) & set(hunks_t)
    tagged = [(h, s) for h, s in tagged if not (s == "t" and h in same)]
    free = []
    for (p, sp), (q, sq) in itertools.combinations(tagged, 2):
        if sp == sq:
            continue
        if p[0] < q[1] and q[0] < p[1]:
            return None
        meet = p[1] == q[0] or q[1] == p[0]
        if meet and (p[0] == p[1] or q[0] == q[1]):
            if strict:
                return None
            free.append((p, q))
    order = sorted(tagged, key=lambda hs: (hs[0][0], hs[0][1]))
    out = [sum((list(h[2]) for h, _ in order), [])]
    if free and len(order) <= 6:
        for perm in itertools.permutations(order):
            ok = True
            for i, (a, _) in enumerate(perm):
                for b, _ in perm[i + 1:]:
                    # b stands after a unless the two meet at a gap
                    if (b[1] <= a[0] and b[0] < a[0] or b[1] < a[0]) and (a, b) not in free and (b, a) not in free:
                        ok = False
            if ok:
                text = sum((list(h[2]) for h, _ in perm), [])
                if text not in out:
                    out.append(text)
    return out


def chunks_for(base, file, theirs, mf, mt):
    imf = dict(mf)
    imt = dict(mt)
    n = len(base)
    stable = [k for k in range(n) if k in imf and k in imt]
    imf[-1] = imt[-1] = -1
    imf[n] = len(file)
    imt[n] = len(theirs)
    chunks = []
    strict_clean = True
    for s1, s2 in zip([-1] + stable, stable + [n]):
        b = base[s1 + 1:s2]
        f = file[imf[s1] + 1:imf[s2]]
        t = theirs[imt[s1] + 1:imt[s2]]
        if b or f or t:
            if f == b:
                cleans = [t]
            elif t == b or f == t:
                cleans = [f]
            else:
                hf = side_hunks(file, imf, s1 + 1, s2)
                ht = side_hunks(theirs, imt, s1 + 1, s2)
                strict = combinations(hf, ht, True)
                if strict is None:
                    strict_clean = False
                    cleans = combinations(hf, ht, False) or []
                else:
                    cleans = strict
            chunks.append((b, f, t, cleans))
        if s2 < n:
            line = [base[s2]]
            chunks.append((line, line, line, [line]))
    return chunks, strict_clean


# ---- judging

def cut_points(base, side, image):
    """For each gap c of the base (before line c), the positions in the side's
    text that may stand for it: anywhere in the text the side has between its
    last kept line before c and its first kept line from c on."""
    n = len(base)
    kept = sorted(k for k in image if 0 <= k < n)
    out = []
    for c in range(n + 1):
        p = max([k for k in kept if k < c], default=-1)
        q = min([k for k in kept if k >= c], default=n)
        out.append(range(image[p] + 1, image[q] + 1))
    return out


def parses(out, base, file, theirs, mf, mt, style):
    """Whether out reads as a sound merge under these two alignments: a run
    of segments, each a clean merge of its stretch of the base or a conflict
    block of the two sides' text of it. A segment runs between two cuts
    (base gap, file position, theirs position); it is clean when one side
    left it as the base has it (the other side's text), or both made it the
    same (that text)."""
    imf = dict(mf)
    imt = dict(mt)
    n = len(base)
    imf[-1] = imt[-1] = -1
    imf[n] = len(file)
    imt[n] = len(theirs)
    fpos = cut_points(base, file, imf)
    tpos = cut_points(base, theirs, imt)
    cuts = [(c, xf, xt) for c in range(n + 1) for xf in fpos[c] for xt in tpos[c]]
    index = {cut: i for i, cut in enumerate(cuts)}
    goal = (n, len(file), len(theirs))
    if goal not in index or (0, 0, 0) not in index:
        return False
    L = len(out)
    plain = [line not in MARKERS for line in out]
    # plain_until[p]: the first marker at or after p
    plain_until = [L] * (L + 1)
    for p in range(L - 1, -1, -1):
        plain_until[p] = p if not plain[p] else plain_until[p + 1]

    def find(marker, p):
        for q in range(p, L):
            if out[q] == marker:
                return q
            if out[q] in MARKERS:
                return -1
        return -1

    seen = {(0, 0)}
    frontier = [(0, 0)]
    while frontier:
        i, p = frontier.pop()
        c1, f1, t1 = cuts[i]
        for j in range(i + 1, len(cuts)):
            c2, f2, t2 = cuts[j]
            if c2 < c1 or f2 < f1 or t2 < t1:
                continue
            B, F, T = base[c1:c2], file[f1:f2], theirs[t1:t2]
            nxt = []
            for text in ((F if T == B else None), (T if F == B else None), (F if F == T else None)):
                if text is not None and plain_until[p] >= p + len(text) and out[p:p + len(text)] == text:
                    nxt.append(p + len(text))
                    break
            # a conflict block, its common leading lines (merge style) first
            q = find("<<<<<<<", p)
            if q >= 0:
                a = q - p
                if style == "diff3":
                    r = find("|||||||", q + 1)
                    e = find("=======", r + 1) if r >= 0 else -1
                    g = find(">>>>>>>", e + 1) if e >= 0 else -1
                    if a == 0 and g >= 0 and out[q + 1:r] == F and out[r + 1:e] == B and out[e + 1:g] == T:
                        nxt.append(g + 1)
                else:
                    e = find("=======", q + 1)
                    g = find(">>>>>>>", e + 1) if e >= 0 else -1
                    if g >= 0 and out[p:q] == F[:a] == T[:a]:
                        z = len(F) - a - (e - q - 1)
                        if (z >= 0 and len(T) - a - (g - e - 1) == z and out[q + 1:e] == F[a:len(F) - z] and
                                out[e + 1:g] == T[a:len(T) - z] and F[len(F) - z:] == T[len(T) - z:] and
                                out[g + 1:g + 1 + z] == F[len(F) - z:]):
                            nxt.append(g + 1 + z)
            for np in nxt:
                if (j, np) not in seen:
                    seen.add((j, np))
                    frontier.append((j, np))
    return (index[goal], L) in seen


def judge(case, out, style, patch):
    """(sound, strict clean merge exists, clean candidates) for an output."""
    base, file, theirs = case["base"], case["file"], case["theirs"]
    strict_exists = False
    candidates = []
    lcs_f = matchings(base, file)
    for mf in lcs_f:
        for mt in matchings(base, theirs):
            chunks, strict = chunks_for(base, file, theirs, mf, mt)
            strict_exists = strict_exists or strict
            if len(candidates) < 50:
                for combo in itertools.islice(itertools.product(*[c[3] for c in chunks]), 20):
                    candidates.append(sum(combo, []))
    sound = reads_sound(case, out, style, patch, lcs_f, CAP, NARROW)
    if not sound:
        wide = WIDE[0]
        sound = reads_sound(case, out, style, patch, matchings(base, file, wide), wide, WIDE)
    return sound, strict_exists, candidates


def reads_sound(case, out, style, patch, lcs_f, cap, placed_caps):
    base, file, theirs = case["base"], case["file"], case["theirs"]
    alignments = list(dict.fromkeys(lcs_f + placed_matchings(base, file, hunk_ranges(patch, "old"), placed_caps)))
    # Blocks are read as not made first: their hunks' places are indexes
    # into theirs as the patch has it, before any insertion is taken out.
    pairs = [(out, theirs)]
    if "\n@@ " in patch and all(line[:1] != " " for line in patch.splitlines()[2:]):
        pairs += without_blocks(out, theirs, context_free_hunks(patch), style)
    bare = bare_insertions(patch)
    pairs = [v for o, t in pairs for v in without_insertions(o, t, bare)]
    for o, t in pairs:
        for mt in matchings(base, t, cap):
            for mf in alignments:
                if parses(o, base, file, t, mf, mt, style):
                    return True
    return False


def anchor_cuts(base, file, theirs, out):
    """Lines that stand once in each of the four texts, outside every block of
    out, and in the same order in all four: (base, file, theirs, out) index
    tuples, the longest such chain. Each is a line both sides kept; a
    reading of the whole text passes through them."""
    inside = [False] * len(out)
    in_block = False
    for k, line in enumerate(out):
        if line == "<<<<<<<":
            in_block = True
        inside[k] = in_block
        if line == ">>>>>>>":
            in_block = False
    counts = [collections.Counter(t) for t in (base, file, theirs, out)]
    where = [{}, {}, {}, {}]
    for t, w in zip((base, file, theirs, out), where):
        for k, line in enumerate(t):
            w[line] = k
    lines = [line for line in counts[0]
             if line not in MARKERS and all(c[line] == 1 for c in counts) and not inside[where[3][line]]]
    points = sorted(tuple(w[line] for w in where) for line in lines)
    # the longest chain increasing in every coordinate (patience: base
    # order first, then a chain over the other three)
    best = []
    for p in points:
        best.append((1, None))
        for i in range(len(best) - 1):
            q = points[i]
            if q[1] < p[1] and q[2] < p[2] and q[3] < p[3] and best[i][0] + 1 > best[-1][0]:
                best[-1] = (best[i][0] + 1, i)
    chain = []
    i = max(range(len(best)), key=lambda k: best[k][0], default=None)
    while i is not None:
        chain.append(points[i])
        i = best[i][1]
    return chain[::-1]


def judge_by_segments(base, file, theirs, out, style, diff_format, longest=400):
    """For texts too long to judge whole: out cut at the lines of
    anchor_cuts, each piece judged with the piece of each text and the patch
    diff makes of the two pieces. "sound" when every piece is, "unsound"
    when one is not, "too long" when a piece that differs has a text longer
    than longest. A piece read as sound is a reading of the whole (its
    alignments joined at the cut lines), though not always a longest one."""
    cuts = [(-1, -1, -1, -1)] + anchor_cuts(base, file, theirs, out) + [(len(base), len(file), len(theirs), len(out))]
    verdict = "sound"
    with tempfile.TemporaryDirectory() as d:
        for a, b in zip(cuts, cuts[1:]):
            pieces = [t[x + 1:y] for t, x, y in zip((base, file, theirs, out), a, b)]
            pb, pf, pt, po = pieces
            if pt == pb and po == pf:
                continue
            if max(map(len, pieces)) > longest:
                verdict = "too long"
                continue
            case = {"base": pb, "file": pf, "theirs": pt}
            patch = write_case(d, case, diff_format).decode(errors="replace")
            if not judge(case, po, style, patch)[0]:
                return "unsound"
    return verdict


def other_base(case, out, style, patch, tries=400):
    """A base, other than the case's, that gives the same patch with the
    same file and under which the result is sound: one whose lines outside
    every hunk differ. The patch carries only the number of those lines, so
    a merger that sees the patch and the file cannot tell the two bases
    apart. The case with that base, and its patch; None when no such base
    is found among random ones."""
    base, theirs = case["base"], case["theirs"]
    olds, news = hunk_ranges(patch, "old"), hunk_ranges(patch, "new")
    if len(olds) != len(news):
        return None
    gaps = []
    for k in range(len(base)):
        if any(s <= k < e for s, e in olds):
            continue
        at = k
        for (s, e), (ns, ne) in zip(olds, news):
            if e <= k:
                at = k - e + ne
        if at >= len(theirs) or theirs[at] != base[k]:
            return None
        gaps.append((k, at))
    if not gaps:
        return None
    pool = sorted(set(base) | set(case["file"]) | {"Z"})
    rng = random.Random(" ".join(base + ["/"] + case["file"] + ["/"] + theirs))
    body = patch.splitlines()[2:]
    with tempfile.TemporaryDirectory() as d:
        for _ in range(tries):
            b, t = list(base), list(theirs)
            for k, at in gaps:
                if rng.random() < 0.5:
                    b[k] = t[at] = rng.choice(pool)
            if b == base:
                continue
            for name, text in (("base", b), ("theirs", t)):
                with open(os.path.join(d, name), "w") as f:
                    f.write("".join(line + "\n" for line in text))
            again = subprocess.run(["diff"] + case["format"] + ["--label", "f", "--label", "f", "base", "theirs"],
                                   cwd=d, capture_output=True).stdout.decode()
            if again.splitlines()[2:] != body:
                continue
            other = dict(case, base=b, theirs=t)
            if judge(other, out, style, again)[0]:
                return other, again
    return None


def readings(base, file, theirs, patch, style, known):
    """The results the judge can read as sound, and more, as a graph: cuts
    wherever any alignment it tries puts one, each step a clean stretch or a
    conflict block. Steps that spell a line outside known are left out: a
    merger has no lines but the file's and the patch's."""
    n = len(base)
    fp = [set() for _ in range(n + 1)]
    tp = [set() for _ in range(n + 1)]
    for side, image_sets, alignments in (
            (file, fp, matchings(base, file) + placed_matchings(base, file, hunk_ranges(patch, "old"))),
            (theirs, tp, matchings(base, theirs))):
        for m in alignments:
            image = dict(m)
            image[-1], image[n] = -1, len(side)
            for c, places in enumerate(cut_points(base, side, image)):
                image_sets[c] |= set(places)
    cuts = [(c, xf, xt) for c in range(n + 1) for xf in sorted(fp[c]) for xt in sorted(tp[c])]
    steps = collections.defaultdict(list)
    for c1, f1, t1 in cuts:
        for c2, f2, t2 in cuts:
            if (c2, f2, t2) == (c1, f1, t1) or c2 < c1 or f2 < f1 or t2 < t1:
                continue
            B, F, T = tuple(base[c1:c2]), tuple(file[f1:f2]), tuple(theirs[t1:t2])
            texts = set()
            clean = F if T == B else T if F == B else F if F == T else None
            if clean is not None:
                texts.add(clean)
            if style == "diff3":
                texts.add(("<<<<<<<",) + F + ("|||||||",) + B + ("=======",) + T + (">>>>>>>",))
            else:
                for a in range(min(len(F), len(T)) + 1):
                    if F[:a] != T[:a]:
                        break
                    for z in range(min(len(F), len(T)) - a + 1):
                        if z and F[len(F) - z:] != T[len(T) - z:]:
                            break
                        texts.add(F[:a] + ("<<<<<<<",) + F[a:len(F) - z] + ("=======",) + T[a:len(T) - z] +
                                  (">>>>>>>",) + F[len(F) - z:])
            # (in order: a set's order changes from run to run with the hash seed)
            steps[(c1, f1, t1)] += [((c2, f2, t2), x) for x in sorted(texts) if all(line in known for line in x)]
    return (0, 0, 0), (n, len(file), len(theirs)), steps


def common_result(case, patch, other, other_patch, most_states=200000, most_tries=20):
    """A result sound under both the case's base and another one that gives
    the same patch, or None when none is found: the two graphs are walked
    together, the one behind catching up with the text the other spelt. The
    walk and the results it has the judge read are capped (long texts)."""
    known = set(case["file"]) | set(MARKERS)
    for side, text in (("old", case["base"]), ("new", case["theirs"])):
        known |= {line for s, e in hunk_ranges(patch, side) for line in text[s:e]}
    (s1, e1, steps1), (s2, e2, steps2) = (readings(c["base"], c["file"], c["theirs"], p, c["style"], known)
                                          for c, p in ((case, patch), (other, other_patch)))
    # (place in the first graph, in the second, which one is ahead, the
    # text it spelt beyond the other)
    start = (s1, s2, 0, ())
    came = {start: None}
    todo = collections.deque([start])
    while todo and len(came) < most_states and most_tries:
        state = todo.popleft()
        a, b, ahead, extra = state
        if a == e1 and b == e2 and not extra:
            most_tries -= 1
            out = []
            while came[state] is not None:
                state, side, text = came[state]
                if side == 1:
                    out = list(text) + out
            if (judge(case, out, case["style"], patch)[0] and
                    judge(other, out, other["style"], other_patch)[0]):
                return out
            continue
        side = 2 if ahead == 1 or (ahead == 0 and a == e1) else 1
        for nxt, text in (steps1[a] if side == 1 else steps2[b]):
            k = min(len(text), len(extra))
            if ahead == 0:
                moved = (side, text) if text else (0, ())
            elif text[:k] != extra[:k]:
                continue
            elif len(extra) > len(text):
                moved = (ahead, extra[k:])
            else:
                moved = (side, text[k:]) if len(text) > k else (0, ())
            new = (nxt, b, *moved) if side == 1 else (a, nxt, *moved)
            if new not in came:
                came[new] = (state, side, text)
                todo.append(new)
    return None


def classify(case, out, has_blocks, candidates):
    if has_blocks:
        return "wrong block"
    if not candidates:
        return "lost"
    o = collections.Counter(out)
    best = min(candidates, key=lambda c: sum(((o - collections.Counter(c)) + (collections.Counter(c) - o)).values()))
    extra = o - collections.Counter(best)
    missing = collections.Counter(best) - o
    if not extra and not missing:
        return "misplaced"
    added = collections.Counter(case["theirs"]) - collections.Counter(case["base"])
    if any(added[line] for line in extra):
        return "duplicated"
    return "lost"


def blocks_in(lines):
    return any(line == "<<<<<<<" for line in lines)


def write_case(d, case, diff_format):
    """The case's texts written into d, and the patch diff makes of base
    and theirs."""
    for name in ("base", "file", "theirs"):
        with open(os.path.join(d, name), "w") as f:
            f.write("".join(line + "\n" for line in case[name]))
    return subprocess.run(["diff"] + diff_format + ["--label", "f", "--label", "f", "base", "theirs"],
                          cwd=d, capture_output=True).stdout


def run_case(args):
    patch, index, case, scratch, check_git = args
    d = os.path.join(scratch, "c%05d" % index)
    os.makedirs(d)
    try:
        diff = write_case(d, case, case["format"])
        with open(os.path.join(d, "p.diff"), "wb") as f:
            f.write(diff)
        shutil.copy(os.path.join(d, "file"), os.path.join(d, "f"))
        opt = "--merge" if case["style"] == "merge" else "--merge=diff3"
        with open(os.path.join(d, "p.diff"), "rb") as f:
            run = subprocess.run([patch, opt, "f"], cwd=d, stdin=f, capture_output=True, timeout=60)
        with open(os.path.join(d, "f")) as f:
            out = f.read().splitlines()
        rejected = os.path.exists(os.path.join(d, "f.rej"))
        git = subprocess.run(["git", "merge-file", "-p", "file", "base", "theirs"], cwd=d, capture_output=True)
        git_out = git.stdout.decode().splitlines()
        git_out = [line[:7] if line[:7] in MARKERS else line for line in git_out]
        result = {"index": index, "case": case, "out": out, "status": run.returncode,
                  "stdout": run.stdout.decode(errors="replace"), "stderr": run.stderr.decode(errors="replace"),
                  "patch": diff.decode(), "git_conflict": blocks_in(git_out), "faults": []}
        has_blocks = blocks_in(out)
        sound, strict, candidates = judge(case, out, case["style"], result["patch"])
        result["strict_clean"] = strict
        if "would empty out the file" in result["stdout"]:
            # the driver's question before any merge (an empty file and a
            # first hunk that leaves nothing), not the merger's doing
            result["faults"].append("empty-file question")
        elif run.returncode not in (0, 1) or run.stderr:
            result["faults"].append("error")
        elif rejected:
            result["faults"].append("reject")
        elif not sound:
            result["faults"].append(classify(case, out, has_blocks, candidates))
            found = other_base(case, out, case["style"], result["patch"])
            if found:
                result["other_base"] = found[0]["base"]
                result["common"] = common_result(case, result["patch"], *found)
        elif (run.returncode == 1) != has_blocks:
            result["faults"].append("status")
        result["needless"] = has_blocks and strict and not result["faults"]
        result["git_needless"] = result["git_conflict"] and strict
        result["ours_only"] = has_blocks and not result["git_conflict"]
        result["git_only"] = result["git_conflict"] and not has_blocks
        if check_git:
            result["git_sound"] = judge(case, git_out, "merge", result["patch"])[0]
        return result
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--patch", required=True)
    ap.add_argument("--cases", type=int, default=300)
    ap.add_argument("--seed", type=int, default=24)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--show", type=int, default=3, help="failing cases printed per class")
    ap.add_argument("--check-git", action="store_true")
    ap.add_argument("--lines", type=int, default=12, help="most lines of a base text")
    ap.add_argument("--edits", type=int, default=3, help="most edits each side makes")
    ap.add_argument("--letters", type=int, default=8, help="most distinct lines (at most 26)")
    ap.add_argument("--applied", type=float, default=0.0,
                    help="share of cases whose file is theirs with edits of its own (the patch applied already)")
    ap.add_argument("--show-ours-only", type=int, default=0,
                    help="cases printed where ours conflicts and git merge-file does not")
    ap.add_argument("--allow", default="empty-file question", help="fault classes that do not fail the run")
    args = ap.parse_args()
    patch = os.path.abspath(args.patch)
    if not os.access(patch, os.X_OK):
        sys.exit("no program at %s" % patch)
    rng = random.Random(args.seed)
    cases = [make_case(rng, args.lines, args.edits, args.letters, args.applied) for _ in range(args.cases)]
    scratch = tempfile.mkdtemp(prefix="merge-differential-")
    env_ok = dict(os.environ, LC_ALL="C")
    os.environ.update(env_ok)
    try:
        with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            results = list(pool.map(run_case, [(patch, i, c, scratch, args.check_git) for i, c in enumerate(cases)],
                                    chunksize=8))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    faults = collections.defaultdict(list)
    for r in results:
        for f in r["faults"]:
            faults[f].append(r)
    counts = collections.Counter()
    for key in ("needless", "git_needless", "ours_only", "git_only", "git_conflict"):
        counts[key] = sum(1 for r in results if r[key])
    counts["conflicts"] = sum(1 for r in results if blocks_in(r["out"]))
    print("%d cases (seed %d)" % (len(results), args.seed))
    for cls in ("wrong block", "duplicated", "lost", "misplaced", "reject", "status", "error",
                "empty-file question"):
        print("  %-12s %d" % (cls, len(faults[cls])))
    print("  conflicts: ours %d, git merge-file %d" % (counts["conflicts"], counts["git_conflict"]))
    print("  needless conflicts (a clean merge exists): ours %d, git merge-file %d" %
          (counts["needless"], counts["git_needless"]))
    print("  conflict in ours only %d, in git's only %d" % (counts["ours_only"], counts["git_only"]))
    if args.check_git:
        print("  git results the judge finds unsound: %d" % sum(1 for r in results if not r["git_sound"]))
    merged_faults = [r for cls in ("wrong block", "duplicated", "lost", "misplaced") for r in faults[cls]]
    if merged_faults:
        print("  of those faults, sound for another base that gives the same patch: %d" %
              sum(1 for r in merged_faults if r.get("other_base")))
        print("  of those, with a result found that is sound for both bases: %d" %
              sum(1 for r in merged_faults if r.get("common")))
    for cls, rs in sorted(faults.items()):
        for r in rs[:args.show]:
            c = r["case"]
            print("\n--- %s: case %d, %s %s, status %d" % (cls, r["index"], " ".join(c["format"]), c["style"],
                                                           r["status"]))
            print("base:   %s\nfile:   %s\ntheirs: %s\nresult: %s" % (" ".join(c["base"]), " ".join(c["file"]),
                                                                      " ".join(c["theirs"]), " ".join(r["out"])))
            if r.get("other_base"):
                print("sound for the base %s (the same patch)" % " ".join(r["other_base"]))
            if r.get("common"):
                print("sound for both: %s" % " ".join(r["common"]))
            print(r["stdout"] + r["stderr"], end="")
    for r in [r for r in results if r["ours_only"] and not r["faults"]][:args.show_ours_only]:
        c = r["case"]
        print("\n--- conflict where git merge-file merges: case %d, %s %s" % (r["index"], " ".join(c["format"]),
                                                                         c["style"]))
        print("base:   %s\nfile:   %s\ntheirs: %s\nresult: %s" % (" ".join(c["base"]), " ".join(c["file"]),
                                                                  " ".join(c["theirs"]), " ".join(r["out"])))
    allowed = set(filter(None, args.allow.split(",")))
    failed = any(rs for cls, rs in faults.items() if cls not in allowed)
    if counts["needless"] > counts["git_needless"]:
        print("\nmore needless conflicts than git merge-file")
        failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
