#!/usr/bin/env bash
# ZAV4 method 14 (SNLDL with its approximate minimum degree ordering) beside
# SuiteSparse CHOLMOD (AMD, supernodal) on generated animal models, all
# sizes in one run (default 100,000 and 1,000,000 animals, one herd per 100
# animals, the generator of this folder):
#   - the whole ZAV4 method 14 run (set-up, ordering, factorisation, solve
#     and standard errors), shortest of RUNS (default 3), each after a fresh
#     ZAV1, with the load averages at its end;
#   - order_peer on the equations ZAV4 method 100 exports (COEF): the
#     phases of SNLDL as method 14 runs them (ordering, symbolic and numeric
#     factorisation, solve) and CHOLMOD's analyse, factorise and solve,
#     shortest of REPEATS (default 3), with their ratios and the factor
#     entries of both orderings;
#   - the ratio of the whole method 14 run to CHOLMOD's analyse + factorise
#     + solve.
# The listing of ZAV4 gives no phase times, so the phases are timed by
# order_peer on the same equations; CHOLMOD runs in a process of its own
# with OMP_WAIT_POLICY=PASSIVE. THREADS (default 4) BLAS and OpenMP
# threads for both solvers; JOBS (default 4) parallel build jobs. CHOLMOD is
# installed here (bench/install-peers.sh) and is no dependency of the
# package.
#   bash bench/zav4/order_bench.sh [ANIMALS ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/build_steps.sh"
bench_threads "${THREADS:-4}"
bench_sizes "$@"
work=$root/build-bench-zav4/order
bin=$root/build/bin
tools=$root/build-bench-zav4

build_peer_bench "${JOBS:-4}" "$root/bench/zav4" "$tools" order_peer animal_gen
[[ -n ${BENCH_BUILD_ONLY:-} ]] && exit 0  # bench/build_all.sh: build only

# shellcheck source=bench/zav4/animal_model.sh
source "$root/bench/zav4/animal_model.sh"

echo "machine: $(nproc --all) processors, $(lscpu | sed -n 's/^Model name: *//p'), load $(load)"
for animals in "${sizes[@]}"; do
  herds=$((animals / 100))
  [ "$herds" -lt 10 ] && herds=10
  dir=$work/a$animals
  rm -rf "$dir"
  mkdir -p "$dir/export"
  (cd "$dir/export" && "$tools/animal_gen" "$animals" "$herds" 7)
  echo "== $animals animals, $herds herds"
  method14_beside_peers "$dir" directive
  c_line=$(echo "$cholmod" | grep '^CHOLMOD (AMD')
  awk -v s="$s_line" -v c="$c_line" -v z="$best" 'BEGIN {
    split(s, a); split(c, b)
    printf "ratio SNLDL ordering / CHOLMOD analyse: %.2f (target at most 1)\n", a[4] / b[5]
    printf "ratio SNLDL factorise / CHOLMOD factorise: %.2f\n", a[6] / b[6]
    printf "ratio SNLDL order+symbolic+factorise+solve / CHOLMOD analyse+factorise+solve: %.2f\n", a[8] / b[8]
    printf "ratio ZAV4 method 14 whole run / CHOLMOD analyse+factorise+solve: %.2f (target at most 1)\n", z / b[8] }'
done
