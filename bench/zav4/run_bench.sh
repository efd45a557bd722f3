#!/usr/bin/env bash
# Benchmark of ZAV4 on generated animal models:
#   method 21 (sparse direct solver) on ANIMALS21 animals (default 1,000,000)
#   method 31 (dense Bunch-Kaufman)  on ANIMALS31 animals (default 5,000)
# Runs ZAV1 and ZAV4 in fresh folders under build-bench-zav4/work and prints the
# seconds of each program. For method 21 the equations are also exported
# (method 100) and factorised and solved with the method-21 settings and
# with SuiteSparse CHOLMOD side by side (coef_bench); method 31 prints its
# own step times in the ZAV4 listing. The set-up is timed by the export run.
# The thread count of both solvers is THREADS (default 4): the runtime
# default of one thread per processor makes both of them much slower here.
# coef_bench keeps the shortest of REPEATS (default 3) factorisations and
# solves of each solver.
#   bash bench/zav4/run_bench.sh [ANIMALS21] [ANIMALS31]
set -euo pipefail
export OMP_NUM_THREADS=${THREADS:-4} OPENBLAS_NUM_THREADS=${THREADS:-4}
unset KMP_NUM_THREADS MKL_NUM_THREADS
root=$(cd "$(dirname "$0")/../.." && pwd)
n21=${1:-1000000}
n31=${2:-5000}
work=$root/build-bench-zav4/work
bin=$root/build/bin

bash "$root/scripts/install-deps.sh"
bash "$root/bench/install-peers.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target ZAV1 ZAV4 >/dev/null
cmake -S "$root/bench/zav4" -B "$root/build-bench-zav4" >/dev/null
cmake --build "$root/build-bench-zav4" -j "$(nproc)" >/dev/null
[[ -n ${BENCH_BUILD_ONLY:-} ]] && exit 0  # bench/build_all.sh: build only
tools=$root/build-bench-zav4

directive() {  # method
  cat <<DIR
\$ANALYSE 11 $1 0 0
\$DATA ASCII (2,2,-999) data.txt
\$VARIABLE
animal herd
weight age
\$MODEL
1
1 0 2 2 1
1 1
1 2
0
\$VAR_STR 1 PED 2 ASCII ped.txt
\$PRIOR
1 1 1 12.0
2 1 1 28.0
DIR
}

seconds() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

run_case() {  # method animals herds
  local dir=$work/m$1
  rm -rf "$dir"; mkdir -p "$dir"; cd "$dir"
  "$tools/animal_gen" "$2" "$3" 7
  directive "$1" > model.dir
  local t0; t0=$(date +%s%N)
  "$bin/ZAV1" < model.dir > zav1.lst
  echo "method $1, $2 animals: ZAV1 $(seconds "$t0") s"
  t0=$(date +%s%N)
  "$bin/ZAV4" > zav4.lst
  zav4_seconds=$(seconds "$t0")
  echo "method $1, $2 animals: ZAV4 $zav4_seconds s (set-up, factorisation, solve and PEV)"
}

run_case 31 "$n31" 50
grep -E "Factorization|Solving|Inverse coefficient" "$work/m31/zav4.lst" | sed 's/^ */  /'

run_case 21 "$n21" 2000
cd "$work/m21"
mkdir -p export && cd export
cp ../data.txt ../ped.txt .
directive 100 > model.dir
"$bin/ZAV1" < model.dir > zav1.lst
t0=$(date +%s%N)
"$bin/ZAV4" > zav4.lst
echo "method 100, $n21 animals: ZAV4 $(seconds "$t0") s (set-up and export of the equations to COEF)"
"$tools/coef_bench" COEF "${REPEATS:-3}"
