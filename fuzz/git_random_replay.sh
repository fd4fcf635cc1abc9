#!/usr/bin/env bash
# The long run of the random-repository git replay: many random
# repositories, each patch written by git in one of twelve ways and applied
# forward, reversed, as a dry run and twice (see the script). Usage:
# fuzz/git_random_replay.sh PATH/TO/patch [CASES [SEED]]
set -euo pipefail
patch=${1:?usage: fuzz/git_random_replay.sh PATH/TO/patch [CASES [SEED]]}
exec python3 "$(dirname "$0")/../tests/git_replay/random_replay.py" --patch "$patch" \
  --cases "${2:-5000}" --seed "${3:-23}"
