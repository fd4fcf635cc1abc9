#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/, and the program itself with
# sanitizers (build-fuzz/patch-sanitized) for the whole-program target.
# Usage: fuzz/build.sh   (from anywhere; needs clang++ with libFuzzer)
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-fuzz
mkdir -p "$out/obj"

cxx=${CXX:-clang++}
version=$(sed -n 's/^project(patch VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I lib -I src -include fuzz/clang14_compat.hpp
       "-DPATCH_VERSION=\"$version\"")
fuzz_flags=(-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
program_flags=(-fsanitize=address,undefined -fno-sanitize-recover=all)

# The program's modules: everything but the entry point and the tests.
sources=()
for f in lib/*.cpp src/*.cpp; do
  case "$f" in
    *_test.cpp | src/main.cpp) ;;
    *) sources+=("$f") ;;
  esac
done

# Modules are compiled once per kind of instrumentation, in parallel.
compile() {  # kind source
  local kind=$1 src=$2 obj
  obj="$out/obj/$kind-$(echo "$src" | tr / _).o"
  if [[ ! -e "$obj" || "$src" -nt "$obj" || -n "$(find lib src -name '*.hpp' -newer "$obj" -print -quit)" || fuzz/build.sh -nt "$obj" ]]; then
    if [[ $kind == fuzz ]]; then
      "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -c "$src" -o "$obj"
    else
      "$cxx" "${flags[@]}" "${program_flags[@]}" -c "$src" -o "$obj"
    fi
  fi
  echo "$obj"
}
export -f compile
export cxx out
jobs=${BUILD_JOBS:-$(nproc 2>/dev/null || echo 4)}
objects_of() {  # kind
  printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} bash -c "$(declare -p flags program_flags); compile $1 {}" | sort
}
mapfile -t fuzz_objects < <(objects_of fuzz)
mapfile -t program_objects < <(objects_of program)

libs=(-lnettle -lz)
"$cxx" "${flags[@]}" "${program_flags[@]}" src/main.cpp "${program_objects[@]}" "${libs[@]}" -o "$out/patch-sanitized"

# Targets that run the program's modules in a forked child catch its exit().
for target in patch_reader_fuzz quote_name_fuzz parse_date_fuzz binary_patch_fuzz git_header_fuzz git_objects_fuzz; do
  wrap=()
  [[ $target == patch_reader_fuzz ]] && wrap=(-Wl,--wrap=exit -Wl,--wrap=__sanitizer_cov_8bit_counters_init)
  "$cxx" "${flags[@]}" "${fuzz_flags[@]}" "${wrap[@]}" "fuzz/$target.cpp" "${fuzz_objects[@]}" "${libs[@]}" -o "$out/$target"
done
# The whole-program target only runs the binary.
"$cxx" "${flags[@]}" "${fuzz_flags[@]}" fuzz/whole_program_fuzz.cpp -o "$out/whole_program_fuzz"
echo "built: $(cd "$out" && find . -maxdepth 1 -type f -perm -u+x -printf "%f ")"
