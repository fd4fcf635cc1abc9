#!/usr/bin/env python3
"""Cross-check of the manual page against the program it describes.

    doc_options_test.py PATCH_BINARY [MANUAL]

Checks that every option listed by `PATCH_BINARY --help` is documented in the
OPTIONS section of the manual (doc/patch.1 by default), and every option the
manual documents is listed by --help; that both agree on which options take an
argument; that the options the manual names only under BUGS are really refused
by the program; that the bash completion offers exactly the long options of
--help; that the manual renders without warnings (groff, else mandoc; the
check is skipped, visibly, when neither is installed); and that a fresh
`cmake --install` of the build tree holding the binary puts a working program,
the manual and the completion under the prefix.

Prints one line per check and ends with "N passed, M failed"; the exit status
is 1 when a check failed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# An option word: one dash and a letter, or two dashes and a name, not glued
# to a preceding word (so "bad-Prereq" and "if-then-else" are not options).
OPTION = re.compile(r"(?<![\w-])(--[a-z0-9][a-z0-9-]*|-[A-Za-z0-9])(?![\w-])")

passed = 0
failed = 0


def check(ok, what, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("ok    " + what)
    else:
        failed += 1
        print("FAIL  " + what + (": " + detail if detail else ""))


def help_options(binary):
    """Options of --help, each mapped to whether it takes an argument."""
    run = subprocess.run([binary, "--help"], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"{binary} --help exited with {run.returncode}")
    options = {}
    for line in run.stdout.splitlines():
        # "  -p NUM  --strip=NUM  Strip NUM ...": the fields before the
        # description are the option's names, each with its argument.
        for field in re.split(r"\s{2,}", line.strip()):
            # (An optional word list, "--merge[=merge|diff3]", is no argument.)
            # ("--report=json FILE": a fixed word, then the argument.)
            m = re.fullmatch(r"(--?[A-Za-z0-9][\w-]*)(?:=[a-z]+)?(?:[= ]([A-Z]+)|\[=[\w|]+\])?", field)
            if not m or not OPTION.fullmatch(m.group(1)):
                break
            options[m.group(1)] = m.group(2) is not None
    return run.stdout, options


def roff_plain(text):
    """The text of a roff line without font escapes and with plain dashes."""
    text = re.sub(r"\\f[BIRP]", "", text)
    text = text.replace("\\-", "-").replace("\\&", "")
    return text


def manual_sections(path):
    sections, name = {}, None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for line in lines:
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            sections[name] = []
        elif name:
            sections[name].append(line)
    return sections


def manual_options(section_lines):
    """Options named in the tags (.TP) of a section, with whether they take a
    required argument (an italic word right after them, not in brackets)."""
    options = {}
    for i, line in enumerate(section_lines):
        if line.strip() != ".TP" or i + 1 >= len(section_lines):
            continue
        tag = section_lines[i + 1]
        for m in re.finditer(r"\\fB(\\-[^\\]*(?:\\-[^\\]*)*)\\fR(?:=\\fB[a-z]+\\fR)?(=| )?(\\fI)?", tag):
            word = roff_plain(m.group(1))
            if OPTION.fullmatch(word):
                options[word] = bool(m.group(3)) and m.group(2) is not None
    return options


def completion_words(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"long_options=\"([^\"]*)\"", text)
    return set(m.group(1).split()) if m else set()


def install_check(binary):
    """A fresh install from the build tree that holds the binary: the program,
    the manual and the completion land under the prefix, and work there."""
    build = os.path.dirname(binary)
    if not os.path.exists(os.path.join(build, "cmake_install.cmake")) or not shutil.which("cmake"):
        print("SKIP  installation: the binary is not in a CMake build tree")
        return
    with tempfile.TemporaryDirectory() as prefix:
        run = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
        check(run.returncode == 0, "cmake --install into a fresh prefix", run.stderr.strip())
        installed = os.path.join(prefix, "bin", "patch")
        run = subprocess.run([installed, "--version"], capture_output=True, text=True) \
            if os.path.exists(installed) else None
        check(run is not None and run.returncode == 0 and run.stdout.startswith("patch "),
              "the installed program answers --version", "" if run is None else run.stdout + run.stderr)
        page = os.path.join(prefix, "share", "man", "man1", "patch.1")
        check(os.path.exists(page), "manual installed as PREFIX/share/man/man1/patch.1")
        if os.path.exists(page) and shutil.which("groff"):
            run = subprocess.run(["groff", "-man", "-Tutf8", page], capture_output=True, text=True)
            text = re.sub(r".\x08", "", run.stdout)  # overstruck bold
            check(run.returncode == 0 and "SYNOPSIS" in text, "installed manual renders", run.stderr.strip())
        check(os.path.exists(os.path.join(prefix, "share", "bash-completion", "completions", "patch")),
              "completion installed as PREFIX/share/bash-completion/completions/patch")


def render_check(manual):
    if shutil.which("groff"):
        run = subprocess.run(["groff", "-ww", "-z", "-man", manual], capture_output=True, text=True)
        check(run.returncode == 0 and not run.stderr.strip(), "manual renders without warnings (groff -ww)",
              run.stderr.strip())
    elif shutil.which("mandoc"):
        run = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", manual], capture_output=True, text=True)
        out = (run.stdout + run.stderr).strip()
        check(run.returncode == 0 and not out, "manual renders without warnings (mandoc -T lint)", out)
    else:
        print("SKIP  manual rendering: neither groff nor mandoc is installed")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    manual = sys.argv[2] if len(sys.argv) == 3 else os.path.join(ROOT, "doc", "patch.1")
    # Only the binary this project builds is ever run.
    if not (os.path.isfile(binary) and os.access(binary, os.X_OK)):
        sys.exit(f"not an executable: {binary}")
    print(f"checking {manual} against {binary}")

    help_text, in_help = help_options(binary)
    check(len(in_help) > 30, "--help lists the options", f"found only {sorted(in_help)}")

    sections = manual_sections(manual)
    check("OPTIONS" in sections, "manual has an OPTIONS section")
    in_manual = manual_options(sections.get("OPTIONS", []))
    bugs_text = roff_plain("\n".join(sections.get("BUGS", [])))

    # Options --help shows but the program refuses are named under BUGS
    # instead of being documented as options.
    refused = set()
    for word in sorted(set(in_help) - set(in_manual)):
        if word.startswith("--") or word not in OPTION.findall(bugs_text):
            continue
        run = subprocess.run([binary, word, "--dry-run"], capture_output=True, text=True,
                             stdin=subprocess.DEVNULL)
        check(run.returncode == 2 and "invalid option" in run.stderr,
              f"{word}: listed by --help, named under BUGS, refused by the program",
              f"status {run.returncode}: {run.stderr.strip()} (document it under OPTIONS now)")
        refused.add(word)

    missing = sorted(set(in_help) - set(in_manual) - refused)
    check(not missing, "every option of --help is documented in the manual", " ".join(missing))
    extra = sorted(set(in_manual) - set(in_help))
    check(not extra, "every option the manual documents is listed by --help", " ".join(extra))

    differ = sorted(w for w in set(in_help) & set(in_manual) if in_help[w] != in_manual[w])
    check(not differ, "manual and --help agree on which options take an argument",
          ", ".join(f"{w} (help: {'arg' if in_help[w] else 'none'})" for w in differ))

    # The synopsis names the operands the usage line names.
    usage = help_text.splitlines()[0] if help_text else ""
    synopsis = roff_plain(" ".join(sections.get("SYNOPSIS", []))).lower()
    check("[ORIGFILE [PATCHFILE]]" in usage and "origfile" in synopsis and "patchfile" in synopsis,
          "synopsis names the operands of the usage line", usage)

    completion = os.path.join(ROOT, "completion", "patch.bash")
    if os.path.exists(completion):
        words = completion_words(completion)
        longs = {w for w in in_help if w.startswith("--")}
        check(words == longs, "bash completion offers exactly the long options of --help",
              f"missing {sorted(longs - words)}, extra {sorted(words - longs)}")
        if shutil.which("bash"):
            script = ('source "$1"; COMP_WORDS=(patch --dry); COMP_CWORD=1; _patch; echo "${COMPREPLY[*]}";'
                      'COMP_WORDS=(patch --reject-format = u); COMP_CWORD=3; _patch; echo "${COMPREPLY[*]}"')
            run = subprocess.run(["bash", "-c", script, "bash", completion], capture_output=True, text=True)
            check(run.stdout == "--dry-run\nunified\n" and not run.stderr,
                  "bash completion completes an option and its word", repr(run.stdout + run.stderr))

    render_check(manual)
    install_check(binary)

    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
