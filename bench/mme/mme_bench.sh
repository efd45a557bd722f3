#!/usr/bin/env bash
# Benchmark of the set-up of the mixed-model equations: an animal model
# with N records (default 1,000,000) and a pedigree of A animals (default
# 1,000,000), the work files generated in their documented layouts. Builds
# the bench program against the Release libraries, runs it on one core and
# fails unless allocation, set-up and conversion take under 10 seconds.
#
#   bench/mme/mme_bench.sh [BUILD_DIR] [N] [A]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
n=${2:-1000000}
a=${3:-1000000}
limit=10

if [[ ! -f $build/libzav_mme.a ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target zav_mme >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
libs=("$build/libzav_mme.a")
[[ -f $build/libzav_modelinfo.a ]] && libs+=("$build/libzav_modelinfo.a")
libs+=("$build/libzav_common.a")
g++ -O2 -ffp-contract=off -std=c++20 -I "$root" -o "$work/mme_bench" "$here/mme_bench.cpp" \
  "${libs[@]}" -fopenmp -lopenblas -llapack
[[ -n ${BENCH_BUILD_ONLY:-} ]] && exit 0  # bench/build_all.sh: build only

pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
"${pin[@]}" "$work/mme_bench" "$work" "$n" "$a" | tee "$work/out.txt"
secs=$(awk '/^MME_SETUP_SECONDS/ { print $2 }' "$work/out.txt")
if awk -v s="$secs" -v l="$limit" 'BEGIN { exit !(s < l) }'; then
  echo "PASS: set-up of the equations in $secs s (limit $limit s)"
else
  echo "FAIL: set-up of the equations took $secs s (limit $limit s)"
  exit 1
fi
