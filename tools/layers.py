#!/usr/bin/env python3
"""Draws the program's dependency graph and prints its levels and cycles.

    tools/layers.py BUILD_DIR

A module is a .cpp file of lib/ or src/ (tests left out). A module depends on
another when it includes that one's header (x.hpp for x.cpp; x_part.cpp
implements part of x.hpp and depends on nothing by including it) or calls a
function the other defines (read from the object files with nm; shared data
such as the settings record is state, not a call). A function lib/ declares
for the program to define, like fatal_out_of_memory, is a dependency of the
program on lib/.
Level 0 modules depend on no other; a module's level is one above the highest
of those it depends on, a cycle counting as one. lib/ must depend on nothing
in src/. Exits 1 when a cycle (printed with the dependencies that close it)
or an upward dependency of lib/ is found; the suite runs it on each build.
"""
import glob, os, re, subprocess, sys


def modules(root):
    found = {}
    for path in sorted(glob.glob(os.path.join(root, "lib", "*.cpp")) + glob.glob(os.path.join(root, "src", "*.cpp"))):
        if not path.endswith("_test.cpp"):
            found[os.path.relpath(path, root)] = path
    return found


def symbols(build, name):
    obj = os.path.join(build, "CMakeFiles", "patch_lib.dir" if name.startswith("lib/") else "patch_modules.dir",
                       name + ".o")
    if name == "src/main.cpp":
        obj = os.path.join(build, "CMakeFiles", "patch.dir", name + ".o")
    out = subprocess.run(["nm", "--defined-only", "-g", obj], capture_output=True, text=True, check=True).stdout
    defined = {line.split()[-1] for line in out.splitlines() if line.split() and line.split()[-2] in "T"}
    out = subprocess.run(["nm", "-u", obj], capture_output=True, text=True, check=True).stdout
    used = {line.split()[-1] for line in out.splitlines() if line.strip()}
    return defined, used


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
    mods = modules(root)
    by_header = {}
    for name in mods:
        by_header[os.path.splitext(os.path.basename(name))[0] + ".hpp"] = name
    definer = {}
    uses = {}
    for name in mods:
        defined, used = symbols(build, name)
        for s in defined:
            definer[s] = name
        uses[name] = used
    edges = {name: {} for name in mods}
    for name, path in mods.items():
        with open(path, encoding="utf-8") as f:
            for header in re.findall(r'^#include "([^"]+)"', f.read(), re.M):
                target = by_header.get(os.path.basename(header))
                # merge_diff.cpp implements part of merge.hpp: including it
                # is no dependency on merge.cpp (its calls would be).
                own = os.path.basename(name).startswith(os.path.basename(header)[:-4] + "_")
                if target and target != name and not own:
                    edges[name].setdefault(target, "includes %s" % header)
        own = lib_declarations(root) if name.startswith("lib/") else set()
        for s in uses[name]:
            target = definer.get(s)
            if target and target != name:
                called = demangle(s)
                # A function lib/ declares for the program to define (a hook,
                # like running out of memory) makes the definer depend on lib/.
                if called.split("(")[0] in own:
                    continue
                edges[name].setdefault(target, "calls %s" % called)

    # Strongly connected components (Tarjan), then levels over them.
    index, low, stack, on, comps, comp_of = {}, {}, [], set(), [], {}
    sys.setrecursionlimit(10000)

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in edges[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            for w in comp:
                comp_of[w] = len(comps)
            comps.append(sorted(comp))

    for v in sorted(mods):
        if v not in index:
            visit(v)
    level = {}
    for c, comp in enumerate(comps):  # Tarjan yields components dependencies first
        deps = {comp_of[w] for v in comp for w in edges[v]} - {c}
        level[c] = 1 + max((level[d] for d in deps), default=-1)
    problems = 0
    top = max(level.values(), default=-1)
    print("%d modules on %d levels" % (len(mods), top + 1))
    for lv in range(top + 1):
        names = sorted(v for v in mods if level[comp_of[v]] == lv)
        print("level %d: %s" % (lv, " ".join(names)))
    for comp in comps:
        if len(comp) > 1:
            problems += 1
            print("cycle of %d: %s" % (len(comp), " ".join(comp)))
            for v in comp:
                for w, why in sorted(edges[v].items()):
                    if w in comp:
                        print("  %s -> %s (%s)" % (v, w, why))
    for v in sorted(mods):
        if v.startswith("lib/"):
            for w, why in sorted(edges[v].items()):
                if not w.startswith("lib/"):
                    problems += 1
                    print("lib depends on the program: %s -> %s (%s)" % (v, w, why))
    if "--edges" in sys.argv:
        for v in sorted(mods):
            for w, why in sorted(edges[v].items()):
                print("%s -> %s (%s)" % (v, w, why))
    return 1 if problems else 0


def lib_declarations(root):
    names = set()
    for header in glob.glob(os.path.join(root, "lib", "*.hpp")):
        with open(header, encoding="utf-8") as f:
            names |= set(re.findall(r"\b(\w+)\s*\(", f.read()))
    return names


def demangle(symbol):
    out = subprocess.run(["c++filt", symbol], capture_output=True, text=True).stdout.strip()
    return out or symbol


if __name__ == "__main__":
    sys.exit(main())
