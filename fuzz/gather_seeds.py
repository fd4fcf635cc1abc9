#!/usr/bin/env python3
"""Writes seed inputs for one fuzz target into a directory.

    gather_seeds.py TARGET DIR [--small]

The patches come from the test fixtures: here-documents in tests/cli/*.t,
`diff` output over the pairs in tests/roundtrip/fixtures (every format diff
makes), and a few hand-written shapes (indented, mailed, CR LF, git headers).
Each target gets them in its own input layout. --small keeps a few short
ones, for the seed directories kept in the repository.
"""
import hashlib, os, re, subprocess, sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "roundtrip", "fixtures")

HAND_WRITTEN = [
    # git-style headers, a file name with a prefix and a missing final newline
    b"diff --git a/f b/f\nindex 1234567..89abcde 100644\n--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n one\n-two\n+TWO\n three\n\\ No newline at end of file\n",
    # indented, with Index: and Prereq:
    b"  Index: f\n  Prereq: 1.2\n  --- f\t2009-10-01 12:00:00.000000000 +0000\n  +++ f\t2009-10-01 12:00:01.000000000 +0000\n  @@ -1 +1 @@\n  -$Revision: 1.2 $\n  +$Revision: 1.3 $\n",
    # mailed, with "- " escapes and CR LF endings
    b"- --- f\r\n- +++ f\r\n@@ -1,2 +1,2 @@\r\n a\r\n-b\r\n+c\r\n",
    # new-style context diff with an omitted new side
    b"*** f\n--- f\n***************\n*** 1,3 ****\n  one\n! two\n  three\n--- 1,3 ----\n  one\n! TWO\n  three\n",
    b"*** f\n--- f\n***************\n*** 2,3 ****\n  b\n- c\n--- 2 ----\n",
    # old-style context diff
    b"*** f\tMon Oct  1 12:00:00 2009\n--- f\tMon Oct  1 12:00:01 2009\n***************\n*** 1,2\n  a\n! b\n--- 1,2\n  a\n! c\n",
    # normal diff and an ed script
    b"2c2\n< two\n---\n> TWO\n4a5\n> five\n",
    b"3a\nnew line\n.\n1,2d\ns/.//\n",
    # creation and removal of a file
    b"--- /dev/null\n+++ b/f\n@@ -0,0 +1,2 @@\n+x\n+y\n",
    b"--- a/f\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-one\n-two\n",
    # binary git patches for f: literal blocks both ways, then delta blocks
    b'diff --git a/f b/f\nindex f384549cbeb481e437091320de6d1f2e15e11b4a..b80f223d08e2bf5eded81bcf6783e702a30a5560 100644\nGIT binary patch\nliteral 24\nfcmd1LOXVsl&*uv92y%7hO3N=T;!4XbOXUIpVjBmo\n\nliteral 19\nacmd1LOXVsl&*v)1C`wJ`O3N=T;sO9f1_qe`\n\n',
    b'diff --git a/f b/f\nindex 2027885a6ec73eba1e6c4082d3d70be2ff89c228..6bc73c7a5ae79308cc844bc548d0ad37c050f089 100644\nGIT binary patch\ndelta 10\nRcmeyt`kZycQzoVgE&v+i1O)&9\n\ndelta 11\nScmaFP`h#`DQ>MuVjKTmQGXz)w\n\n',
    b"diff --git a/f b/f\nindex f384549..b80f223 100644\nBinary files a/f and b/f differ\n",
    # two patches in a row with trailing garbage
    b"--- f\n+++ f\n@@ -1 +1 @@\n-one\n+ONE\n--- f\n+++ f\n@@ -3 +3 @@\n-three\n+THREE\ntrailing text\n",
]

# Extended git headers: renames, copies, modes, links, quoted names.
GIT_HEADERS = [
    b"diff --git a/old.txt b/sub/new.txt\nold mode 100644\nnew mode 100755\nsimilarity index 90%\n"
    b"rename from old.txt\nrename to sub/new.txt\nindex 1234567..89abcde\n",
    b"diff --git a/x b/y\ndissimilarity index 3%\ncopy from x\ncopy to y\n",
    b"diff --git a/l b/l\nnew file mode 120000\nindex 0000000..e69de29\nGIT binary patch\n",
    b'diff --git "a/\\303\\274 x" "b/\\303\\274 x"\ndeleted file mode 100644\nindex e69de29..0000000\n',
    b'diff --git a/p q b/p q\nrename from "t\\tab"\nrename to "q\\"uote\\\\"\n',
    b'--- "sp ace.txt"\t2024-01-01 00:00:00 +0000\n+++ "bad\\q"\n*** "unterminated\n',
]

# Blocks written by `git diff --binary`: a literal pair, a delta pair, the
# empty literal.
BINARY_BLOCKS = [
    b"literal 60\nzcmV-C0K@+P1`Ze`GD1{newMJz>Iy7ScAm)eB2t97?j~TI+8SJ-<}P@|5@NInUbYZy\nS$|{WTR=y~d0&?V7&PKrS+#1yY\n\n",
    b"literal 100\nzcmV-q0Gs~+1PT%yC^kk|Y=WA!(C!W}RC=P!_$F3}yz(k!pxz!}r0Oz!$QEX}3}U(z\n"
    b"zaLz7}^jg9!m<D#}T+&L!K)yb}M9Na!X!eE}tU}s!5Ux(}lse*!IOdi}{IY5!;GSL}\nG<f?Mxo-m;R\n\n",
    b"delta 40\nwcmZ1=zeIk+3uXxqS05k$aQ`457r)$|)u&!^sJo@MEI#yb!vb!WlElm$07P>Tga7~l\n\n",
    b"delta 12\nTcmZ1?zd(Ky%L4Aj3s_hH9)kog\n\n",
    b"literal 0\nHcmV?d00001\n\n",
]

NAMES = [b"f", b"a/f", b"my file.txt", b"it's", b"tab\there", b"#x", b"~y", b"{", b"\x01ctl", b"caf\xc3\xa9",
         b"new\nline", b'q"uote', b"back\\slash", b""]

DATES = [b"2009-10-01 12:00:00.000000000 +0000", b"Mon Oct  1 12:00:00 2009", b"2009-10-01 12:00:00 -0700",
         b"Thu, 01 Oct 2009 12:00:00 GMT", b"1970-01-01 00:00:00 +0000", b"@1254398400", b"tomorrow 3pm",
         b"Sat Feb 29 23:59:60 2020 +1400"]


def here_documents():
    """Bodies of `cat > X <<'EOF'` blocks in the transcripts."""
    docs = []
    for name in sorted(os.listdir(os.path.join(ROOT, "tests", "cli"))):
        if not name.endswith(".t"):
            continue
        with open(os.path.join(ROOT, "tests", "cli", name), "rb") as f:
            lines = f.read().split(b"\n")
        i = 0
        while i < len(lines):
            m = re.match(rb"  \$ .*<<-?'?(\w+)'?", lines[i])
            i += 1
            if not m:
                continue
            body = []
            while i < len(lines) and lines[i].startswith(b"  >"):
                text = lines[i][4:] if lines[i].startswith(b"  > ") else b""
                i += 1
                if text == m.group(1):
                    break
                body.append(text + b"\n")
            if body:
                docs.append(b"".join(body))
    return docs


def diff(args, old, new):
    r = subprocess.run(["diff"] + args + [old, new], capture_output=True)
    return r.stdout


def fixture_pairs():
    """(old text, patch) pairs made by diff over the fixture files."""
    pairs = []
    files = os.path.join(FIXTURES, "files")
    if os.path.isdir(files):
        for name in sorted(os.listdir(files)):
            if not name.endswith(".old"):
                continue
            old = os.path.join(files, name)
            new = old[:-4] + ".new"
            with open(old, "rb") as f:
                old_text = f.read()
            for args in (["-u"], ["-c"], [], ["-e"], ["-U0"], ["-C0"], ["-U1"]):
                patch = diff(args, old, new)
                if args and args[0] in ("-u", "-c", "-U0", "-C0", "-U1"):
                    # name the file "f", as the whole-program runs expect
                    patch = re.sub(rb"^(---|\+\+\+|\*\*\*) \S+", rb"\1 f", patch, count=2, flags=re.M)
                pairs.append((old_text, patch))
    tree = os.path.join(FIXTURES, "tree")
    if os.path.isdir(tree):
        r = subprocess.run(["diff", "-ruN", "a", "b"], cwd=tree, capture_output=True)
        pairs.append((b"", r.stdout))
    return pairs


def inputs(target, small):
    pairs = fixture_pairs()
    docs = here_documents()
    patches = HAND_WRITTEN + [p for _, p in pairs] + docs
    if small:
        patches = sorted(HAND_WRITTEN + [p for _, p in pairs], key=len)[:24]
    if target == "patch_reader_fuzz":
        for i, p in enumerate(patches):
            yield bytes([(i * 37) % 256, (i * 11) % 256]) + p
            if not small:
                yield b"\x00\x00" + p
    elif target == "whole_program_fuzz":
        old_f = b"one\ntwo\nthree\nfour\n"
        items = [(old_f, p) for p in HAND_WRITTEN] + pairs
        if not small:
            items += [(old_f, p) for p in docs]
        else:
            items = sorted(items, key=lambda t: len(t[0]) + len(t[1]))[:26]
        for i, (old, p) in enumerate(items):
            yield bytes([i % 24]) + old + b"\0" + p
    elif target == "quote_name_fuzz":
        for n in NAMES:
            yield n
    elif target == "parse_date_fuzz":
        for i, d in enumerate(DATES):
            yield bytes([i % 4]) + d
        if not small:
            for p in patches:
                for m in re.finditer(rb"^(?:---|\+\+\+|\*\*\*) [^\t\n]*\t([^\n]*)", p, re.M):
                    yield b"\x00" + m.group(1)
    elif target == "binary_patch_fuzz":
        import zlib
        source = bytes((i * 31) % 256 for i in range(40))
        for block in BINARY_BLOCKS:
            lines = block.split(b"\n", 1)[1]
            yield b"\x00" + lines[:1] + lines[1:]
            yield b"\x03" + bytes([len(source)]) + source + block
        for text in (b"", b"hello\n", bytes(range(256)) * 3):
            yield b"\x01\x00" + zlib.compress(text)
            yield b"\x01\x05" + text
        # copy 10 from offset 4, insert "xyz", copy with size 0 (0x10000)
        yield b"\x02\x28" + source + b"\x28\x0d\x91\x04\x0a\x03xyz"
        yield b"\x02\x28" + source + b"\x28\x03\x80"
    elif target == "git_header_fuzz":
        for p in GIT_HEADERS:
            yield p
        if not small:
            for p in patches:
                if b"diff --git" in p or b'"' in p:
                    yield p
    elif target == "git_objects_fuzz":
        pass  # the kept seeds (packs made by git) are its corpus
    else:
        sys.exit("unknown target " + target)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    target, out = sys.argv[1], sys.argv[2]
    small = "--small" in sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    count = 0
    for data in inputs(target, small):
        name = hashlib.sha1(data).hexdigest()
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        count += 1
    print(f"{target}: {count} seeds in {out}")


if __name__ == "__main__":
    main()
