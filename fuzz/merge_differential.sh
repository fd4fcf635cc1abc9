#!/usr/bin/env bash
# The long run of the --merge differential test: many random three-way
# cases against the binary given, with git merge-file's results judged too
# (which checks the judge). Usage: fuzz/merge_differential.sh PATH/TO/patch
# [CASES [SEED [OPTION...]]], the options passed on to the test (for
# example --lines 20 --edits 4 --letters 12 for longer texts).
set -euo pipefail
patch=${1:?usage: fuzz/merge_differential.sh PATH/TO/patch [CASES [SEED [OPTION...]]]}
exec python3 "$(dirname "$0")/../tests/merge_quality/differential.py" --patch "$patch" \
  --cases "${2:-10000}" --seed "${3:-24}" --check-git --show 5 "${@:4}"
