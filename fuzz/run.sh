#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds, in parallel.
# Usage: fuzz/run.sh SECONDS [TARGET...]
# Corpora live in fuzz/corpus-NAME/ (not kept in git), started from the kept
# seeds in fuzz/seeds/NAME/ and the patches in the test fixtures; findings
# land in fuzz/findings-NAME/, logs in build-fuzz/NAME.log.
# JOBS (default 1) runs that many worker processes per target (libFuzzer's
# fork mode), which go on after a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(patch_reader_fuzz quote_name_fuzz whole_program_fuzz parse_date_fuzz binary_patch_fuzz git_header_fuzz git_objects_fuzz)
jobs=${JOBS:-1}

[[ -x build-fuzz/whole_program_fuzz ]] || fuzz/build.sh
export PATCH_FUZZ_BINARY=$PWD/build-fuzz/patch-sanitized
# A small quarantine keeps the forks of the child-running targets cheaper.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=8}

pids=()
for t in "${targets[@]}"; do
  corpus=fuzz/corpus-$t
  if [[ ! -d $corpus ]]; then
    mkdir -p "$corpus"
    [[ -d fuzz/seeds/$t ]] && cp fuzz/seeds/$t/* "$corpus"/
    python3 fuzz/gather_seeds.py "$t" "$corpus" >/dev/null
  fi
  mkdir -p "fuzz/findings-$t"
  extra=()
  [[ $t == whole_program_fuzz ]] && extra=(-timeout=60)
  # The reader forks a child per input: without libFuzzer's memory-watching
  # thread no lock can be held across the fork; a per-allocation limit stays.
  [[ $t == patch_reader_fuzz ]] && extra=(-rss_limit_mb=0 -malloc_limit_mb=2048)
  dict=()
  [[ -f fuzz/$t.dict ]] && dict=(-dict=fuzz/$t.dict)
  if [[ $jobs -gt 1 ]]; then
    extra+=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  (cd "fuzz/findings-$t" && exec ../../build-fuzz/$t -max_total_time="$seconds" -print_final_stats=1 \
      "${extra[@]}" "${dict[@]/#-dict=/-dict=../../}" ../corpus-$t ) >"build-fuzz/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
for t in "${targets[@]}"; do
  echo "== $t"
  grep -a -E '^stat::number_of_executed_units|^#[0-9]+ +DONE|^#[0-9]+: cov|==fuzz==' "build-fuzz/$t.log" | tail -3
  ls "fuzz/findings-$t" | grep -E '^(crash|leak|timeout|oom)-' || true
done
exit $status
