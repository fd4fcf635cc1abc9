#!/usr/bin/env python3
"""Writes the round-trip fixtures: pairs of old/new text files and two trees.

The output is committed; rerun this only to change the fixtures. It is
deterministic (fixed seeds), so rerunning without edits changes nothing.
"""
import os, random, shutil, sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")

WORDS = ("the of and to in is was that for on with as by at from this which "
         "patch file line hunk context offset fuzz reader writer merge copy "
         "quiet river stone lantern harbour winter orchard signal engine "
         "ledger window meadow candle thunder pocket marble village archive "
         "silver garden morning copper valley shadow market bridge needle").split()


def sentence(rng):
    n = rng.randint(5, 14)
    s = " ".join(rng.choice(WORDS) for _ in range(n))
    return s[0].upper() + s[1:] + rng.choice([".", ".", ".", "?", "!"])


def wrap(text, width=72):
    out, cur = [], ""
    for w in text.split():
        if cur and len(cur) + 1 + len(w) > width:
            out.append(cur)
            cur = w
        else:
            cur = w if not cur else cur + " " + w
    if cur:
        out.append(cur)
    return out


def prose(rng, paragraphs):
    """Paragraphs with blank lines, headings, a refrain and separator lines
    that look like patch syntax ("---", "*** ... ***", a lone ".")."""
    lines = []
    for i in range(paragraphs):
        if i % 7 == 0:
            lines += ["*** Chapter %d ***" % (i // 7 + 1), "---", ""]
        lines += wrap(" ".join(sentence(rng) for _ in range(rng.randint(2, 6))))
        if i % 3 == 0:
            lines.append("And so it goes.")
        if i % 11 == 5:
            lines.append(".")
        lines.append("")
    return lines


def code(rng, functions):
    """C-like code: many near-identical functions, so a hunk's context only
    fits in one place; preprocessor lines start with '#'."""
    lines = ["/* generated module */", "#include <stdio.h>", "#include <stdlib.h>",
             "", "#define LIMIT 64", "#define TWICE(x) ((x) * 2)", ""]
    table = ", ".join(str(rng.randint(0, 99999)) for _ in range(2200))
    lines.append("static const int table[] = { %s };" % table)  # > 8 KiB line
    lines.append("")
    for f in range(functions):
        lines += [
            "static int",
            "step_%d(int value)" % f,
            "{",
            "\tint total = 0;",
            "",
            "\tfor (int i = 0; i < LIMIT; i++) {",
            "\t\tif (value & 1)",
            "\t\t\ttotal += TWICE(i);",
            "\t\telse",
            "\t\t\ttotal -= i;",
            "\t}",
            "\treturn total;   ",  # trailing blanks on purpose
            "}",
            "",
        ]
    lines += ["int", "main(void)", "{", "\treturn step_0(1) != 0;", "}"]
    return lines


def config(rng, sections):
    lines = ["# application settings", "; semicolon comment", ""]
    for s in range(sections):
        lines += ["[section_%d]" % s, "enabled = true", "name = %s_%d" % (rng.choice(WORDS), s),
                  "retries = %d" % rng.randint(1, 9), "\tindented = yes", "enabled = true", ""]
    return lines


def edit(rng, lines, count, make_line):
    """Scattered changes, insertions and deletions of small blocks."""
    out = list(lines)
    positions = sorted(rng.sample(range(len(out)), count), reverse=True)
    for k, p in enumerate(positions):
        kind = k % 3
        if kind == 0:
            out[p] = make_line(rng)
        elif kind == 1:
            out[p:p] = [make_line(rng) for _ in range(rng.randint(1, 4))]
        else:
            del out[p:p + rng.randint(1, 3)]
    return out


def text(lines, eol="\n", final=True):
    s = eol.join(lines)
    return s + eol if final and lines else s


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        f.write(data)


def pair(name, old, new):
    write(os.path.join(OUT, "files", name + ".old"), old)
    write(os.path.join(OUT, "files", name + ".new"), new)


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    rng = random.Random(1234)
    say = lambda r: sentence(r)

    p_old = prose(rng, 90)
    p_new = edit(rng, p_old, 30, say)
    p_new[0] = "*** Prologue ***"          # change at the very first line
    p_new += ["", "The end.", "."]         # growth at the very end
    pair("prose", text(p_old), text(p_new))

    c_old = code(rng, 40)
    c_new = edit(rng, c_old, 24, lambda r: "\ttotal ^= %d;" % r.randint(0, 999))
    long_line = next(i for i, l in enumerate(c_new) if l.startswith("static const"))
    c_new[long_line] = c_new[long_line].replace("5", "6")  # change inside the long line
    c_new[1:1] = ["#include <string.h>"]
    pair("code", text(c_old), text(c_new))

    g_old = config(rng, 60)
    g_new = edit(rng, g_old, 25, lambda r: "enabled = %s" % r.choice(["true", "false"]))
    pair("config", text(g_old), text(g_new))

    e_old = prose(rng, 40)[:-1]            # last line is text, not blank
    e_new = edit(rng, e_old, 10, say)
    pair("eol_lost", text(e_old), text(e_new, final=False))
    pair("eol_gained", text(e_old, final=False), text(e_new[:-3] + ["A changed last line."]))
    e_new2 = edit(rng, e_old, 10, say)
    e_new2[-1] = "Last line, still without a newline."
    pair("eol_none", text(e_old, final=False), text(e_new2, final=False))
    pair("eol_only", text(e_old), text(e_old, final=False))

    # Only changes and insertions: zero-context context diffs of it have no
    # hunk with an empty new side.
    a_old = prose(rng, 50)
    a_new = list(a_old)
    for k, p in enumerate(sorted(rng.sample(range(len(a_old)), 20), reverse=True)):
        if k % 2:
            a_new[p] = sentence(rng)
        else:
            a_new[p:p] = [sentence(rng) for _ in range(rng.randint(1, 3))]
    pair("additions", text(a_old), text(a_new))

    pair("emptied", text(config(rng, 45)), "")

    r_old = code(rng, 25)
    r_new = edit(rng, r_old, 15, lambda r: "\ttotal |= %d;" % r.randint(0, 999))
    pair("crlf", text(r_old, "\r\n"), text(r_new, "\r\n"))

    # Two trees: modified, unchanged, created (also in new directories),
    # deleted (emptying a directory), emptied, odd names, no final newline.
    tree = os.path.join(OUT, "tree")
    a = lambda p, d: write(os.path.join(tree, "a", p), d)
    b = lambda p, d: write(os.path.join(tree, "b", p), d)
    t = prose(rng, 30)
    a("README", text(t)); b("README", text(edit(rng, t, 8, say)))
    t = code(rng, 20)
    a("src/main.c", text(t)); b("src/main.c", text(edit(rng, t, 10, lambda r: "\t/* note %d */" % r.randint(0, 99))))
    t = code(rng, 12)
    a("src/util.c", text(t)); b("src/util.c", text(edit(rng, t, 6, lambda r: "\ttotal++;")))
    t = code(rng, 8)
    a("src/same.c", text(t)); b("src/same.c", text(t))
    b("src/new.c", text(code(rng, 6)))
    b("lib/extra/helper.c", text(code(rng, 5)))
    b("lib/extra/tail.txt", text(prose(rng, 6), final=False))
    t = prose(rng, 20)
    a("doc/guide.txt", text(t)); b("doc/guide.txt", text(edit(rng, t, 5, say)))
    b("doc/added.txt", text(prose(rng, 8)))
    a("doc/old/notes.txt", text(prose(rng, 10)))
    a("doc/old/history.txt", text(prose(rng, 12), final=False))
    t = config(rng, 20)
    a("conf/app.ini", text(t)); b("conf/app.ini", text(edit(rng, t, 6, lambda r: "retries = 0")))
    a("conf/empty_me.ini", text(config(rng, 10))); b("conf/empty_me.ini", "")
    t = prose(rng, 10)
    a("my notes.txt", text(t)); b("my notes.txt", text(edit(rng, t, 3, say)))
    t = prose(rng, 15)
    a("data/nonl.txt", text(t, final=False)); b("data/nonl.txt", text(edit(rng, t, 4, say), final=False))
    t = code(rng, 10)
    a("data/dos.txt", text(t, "\r\n")); b("data/dos.txt", text(edit(rng, t, 4, lambda r: "\tx = 1;"), "\r\n"))

    write(os.path.join(OUT, ".gitattributes"), "* -text\n")


if __name__ == "__main__":
    main()
