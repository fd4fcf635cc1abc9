#!/usr/bin/env python3
"""report_schema.py REPORT.json: checks a --report=json document.

The document is parsed with Python's json module and checked against the
table of fields below: every required field present with a value of its type
(or one of its words), no field the table does not know. Then one line is
printed per patch, file and hunk, from the parsed values, for the transcript
to compare:

    patch KIND SUBJECT
    file OLD -> NEW ACTION backup=NAME reject=NAME
      hunk N OUTCOME line=L offset=O fuzz=F [reason=KIND@LINE ...]
    status S

Errors are printed as "schema: PATH: what is wrong" and make the exit status 1.
"""
import json
import sys

NULL = type(None)


def words(*allowed):
    return ("words", set(allowed))


# field: (types or words, required)
REASON = {
    "kind": (words("already applied", "white space", "line ends", "best place", "no match"), True),
    "line": ((int,), False),
    "file_has_cr_lf": ((bool,), False),
    "agree": ((int,), False),
    "total": ((int,), False),
    "patch_line": ((str,), False),
    "file_line": ((str, NULL), False),
}
HUNK = {
    "number": ((int,), True),
    "outcome": (words("applied", "merged", "merged three ways", "conflict", "already applied", "failed", "ignored"),
                True),
    "line": ((int,), True),
    "offset": ((int,), True),
    "fuzz": ((int,), True),
    "reason": (REASON, False),
}
FORMATS = words("unified", "context", "normal", "ed", "git", "none")
FILE = {
    "old": ((str, NULL), True),
    "new": ((str, NULL), True),
    "format": (FORMATS, True),
    "action": (words("patched", "created", "deleted", "renamed", "copied", "mode changed", "skipped",
                     "already applied", "failed"), True),
    "backup": ((str, NULL), True),
    "reject": ((str, NULL), True),
    "hunks": ([HUNK], True),
}
PATCH = {
    "kind": (FORMATS, True),
    "subject": ((str, NULL), True),
    "files": ([FILE], True),
}
DOCUMENT = {
    "format": (words("patch-report"), True),
    "version": ((int,), True),
    "dry_run": ((bool,), True),
    "patches": ([PATCH], True),
    "status": (words(0, 1, 2), True),
}

errors = []


def check(value, shape, path):
    if isinstance(shape, dict):
        if not isinstance(value, dict):
            errors.append(f"{path}: not an object")
            return
        for key, (sub, required) in shape.items():
            if key in value:
                check(value[key], sub, f"{path}.{key}")
            elif required:
                errors.append(f"{path}: no field {key!r}")
        for key in value:
            if key not in shape:
                errors.append(f"{path}: unknown field {key!r}")
    elif isinstance(shape, list):
        if not isinstance(value, list):
            errors.append(f"{path}: not an array")
            return
        for i, item in enumerate(value):
            check(item, shape[0], f"{path}[{i}]")
    elif isinstance(shape, tuple) and shape and shape[0] == "words":
        if value not in shape[1] or isinstance(value, bool):
            errors.append(f"{path}: {value!r} is none of {sorted(map(str, shape[1]))}")
    else:
        # bool is an int in Python: an int field must not hold true or false.
        if not any(isinstance(value, t) and not (t is int and isinstance(value, bool)) for t in shape):
            errors.append(f"{path}: {value!r} is not {'/'.join(t.__name__ for t in shape)}")


def reason_text(r):
    text = f"reason={r['kind']}"
    if "line" in r:
        text += f"@{r['line']}"
    if "file_has_cr_lf" in r:
        text += f" file_has_cr_lf={str(r['file_has_cr_lf']).lower()}"
    if "agree" in r:
        text += f" agree={r['agree']}/{r['total']} patch={r['patch_line']!r} file={r['file_line']!r}"
    return text


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        document = json.load(f)
    check(document, DOCUMENT, "$")
    for e in errors:
        print("schema: " + e)
    if errors:
        return 1
    for p in document["patches"]:
        print(f"patch {p['kind']} {p['subject']}")
        for f in p["files"]:
            print(f"file {f['old']} -> {f['new']} {f['action']} backup={f['backup']} reject={f['reject']}")
            for h in f["hunks"]:
                line = f"  hunk {h['number']} {h['outcome']} line={h['line']} offset={h['offset']} fuzz={h['fuzz']}"
                if "reason" in h:
                    line += " " + reason_text(h["reason"])
                print(line)
    print(f"status {document['status']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
