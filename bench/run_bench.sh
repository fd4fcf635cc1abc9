#!/usr/bin/env bash
# Runs the benchmarks against the binary given: run_bench.sh PATH/TO/patch [bench.py options]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 PATH/TO/patch [--rounds N] [--only big,tree,...] [--scale F] [--keep DIR]" >&2
  exit 2
fi
exec python3 "$(dirname "$0")/bench.py" "$@"
