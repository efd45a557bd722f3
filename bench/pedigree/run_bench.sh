#!/usr/bin/env bash
# Pedigree benchmark: generates a pedigree of N animals (default 1,000,000)
# and times inbreeding with the inverse relationship matrix, method 1 on one
# thread and method 11 on all cores.
#
#   bench/pedigree/run_bench.sh [N] [BUILD_DIR]
#
# Needs a release build of the package (cmake --build BUILD_DIR); the
# generator and the timing program are compiled here against its libraries.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
n=${1:-1000000}
build=${2:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

cxx="g++ -std=c++20 -O2 -ffp-contract=off -fopenmp -I$root"
$cxx -o "$work/gen_pedigree" "$here/gen_pedigree.cpp"
$cxx -o "$work/bench_inbreeding" "$here/bench_inbreeding.cpp" \
  "$build/libzav_prep.a" $(ls "$build"/libzav_modelinfo.a 2>/dev/null) "$build/libzav_common.a" -llapack -lopenblas
[[ -n ${BENCH_BUILD_ONLY:-} ]] && exit 0  # bench/build_all.sh: build only

"$work/gen_pedigree" "$n" 7 "$work/pedigree.txt"
cd "$work"
for run in "1 1" "11 $cores"; do
  set -- $run
  echo "== method $1, $2 thread(s)"
  start=$(date +%s.%N)
  OMP_NUM_THREADS=$2 ./bench_inbreeding pedigree.txt "$1" "$2"
  echo "wall time of the whole program: $(echo "$(date +%s.%N) - $start" | bc) s"
done
