#!/usr/bin/env bash
# Benchmark of SPFAC and SNLDL on the mixed-model equations of generated
# animal models (default 100,000 and 1,000,000 animals, the generator of
# bench/zav4/): ZAV1 prepares the data, ZAV4 exports the equations (method
# 100, COEF), and spfac_bench, on each matrix in one run,
#   - orders (METIS), factorises, solves and inverts (selected inverse) it
#     with SNLDL on one and on four BLAS threads,
#   - orders (AMD) and factorises it with SuiteSparse CHOLMOD's supernodal
#     factorisation, and factorises it with SNLDL's ordering, on one and on
#     four BLAS threads,
#   - factorises, solves and inverts (option 60) it with SPFAC (one
#     thread) in SNLDL's ordering, read through option 70 (ORDERING=genmmd:
#     SPFAC's own GENMMD, option 10),
# and prints the ratios SPFAC/SNLDL, SNLDL/CHOLMOD and SNLDL inverse /
# factorisation. CHOLMOD is installed here only; it is no dependency of the
# package.
#   bash bench/spfac/run_bench.sh [ANIMALS ...]
# REPEATS (default 3) runs of each timed phase, the shortest kept;
# INVERSE_REPEATS (default REPEATS) for the inverses.
set -euo pipefail
# The benchmark sets one or four BLAS threads itself: the pool gets four.
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/build_steps.sh"
bench_threads 4
bench_sizes "$@"
work=$root/build-bench-spfac/work
bin=$root/build/bin

build_peer_bench "${JOBS:-3}" "$root/bench/spfac" "$root/build-bench-spfac"
[[ -n ${BENCH_BUILD_ONLY:-} ]] && exit 0  # bench/build_all.sh: build only
tools=$root/build-bench-spfac

echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
lscpu | grep -E "Model name|^CPU\(s\)|Thread|Core|Socket|L2|L3" || true

# shellcheck source=bench/zav4/animal_model.sh
source "$root/bench/zav4/animal_model.sh"

for animals in "${sizes[@]}"; do
  herds=$(( animals / 500 )); [ "$herds" -lt 10 ] && herds=10
  dir=$work/a$animals
  rm -rf "$dir"; mkdir -p "$dir"; cd "$dir"
  "$tools/animal_gen" "$animals" "$herds" 7
  directive 100 > model.dir
  "$bin/ZAV1" < model.dir > zav1.lst
  "$bin/ZAV4" > zav4.lst
  echo "== $animals animals, $herds herds"
  "$tools/spfac_bench" COEF "${REPEATS:-3}" "${INVERSE_REPEATS:-${REPEATS:-3}}" "${ORDERING:-snldl}"
done
