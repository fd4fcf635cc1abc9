#!/usr/bin/env bash
# Builds the program three ways and runs the whole test suite against each:
# the earlier (default) profile, the later profile, and the earlier profile
# under the address, leak and undefined-behaviour sanitizers.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
status=0
for variant in earlier later sanitize; do
  case $variant in
    earlier) options=() ;;
    later) options=(-DPATCH_LATER_PROFILE=ON) ;;
    sanitize) options=(-DPATCH_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  esac
  dir=$root/build-test-$variant
  echo "=== $variant build"
  if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null ||
     ! cmake --build "$dir" -j"$jobs" >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" 2>/dev/null
    echo "=== $variant build FAILED"
    status=1
    continue
  fi
  # The sanitizer build checks for leaks too, so that a leak fails a test.
  leaks=0
  [ $variant = sanitize ] && leaks=1
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=$leaks ctest --output-on-failure --no-tests=error -j"$jobs") || status=1
done
exit $status
