#!/usr/bin/env bash
# Benchmark of SPFAC on the mixed-model equations of generated animal models
# (default 100,000 and 1,000,000 animals, the generator of bench/zav4/):
# ZAV1 prepares the data, ZAV4 exports the equations (method 100, COEF), and
# spfac_bench orders (GENMMD), factorises, solves and inverts (option 60)
# them with SPFAC and orders (AMD), factorises and solves them with
# SuiteSparse CHOLMOD in the same run. CHOLMOD is installed here only; it is
# no dependency of the package.
#   bash bench/spfac/run_bench.sh [ANIMALS ...]
# REPEATS (default 3) runs of each timed phase, the shortest kept;
# INVERSE_REPEATS (default REPEATS) for the inverse. THREADS (default 1) BLAS
# threads for CHOLMOD (SPFAC runs in one thread).
set -euo pipefail
export OMP_NUM_THREADS=${THREADS:-1} OPENBLAS_NUM_THREADS=${THREADS:-1}
unset KMP_NUM_THREADS MKL_NUM_THREADS
root=$(cd "$(dirname "$0")/../.." && pwd)
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100000 1000000)
work=$root/build-bench-spfac/work
bin=$root/build/bin

bash "$root/scripts/install-deps.sh"
bash "$root/bench/install-peers.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target ZAV1 ZAV4 >/dev/null
cmake -S "$root/bench/spfac" -B "$root/build-bench-spfac" >/dev/null
cmake --build "$root/build-bench-spfac" -j "$(nproc)" >/dev/null
[[ -n ${BENCH_BUILD_ONLY:-} ]] && exit 0  # bench/build_all.sh: build only
tools=$root/build-bench-spfac

echo "machine: $(nproc) processors"
lscpu | head -20 | grep -E "Model name|^CPU\(s\)|Thread|Core|Socket|L2|L3" || true

directive() {
  cat <<DIR
\$ANALYSE 11 100 0 0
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

for animals in "${sizes[@]}"; do
  herds=$(( animals / 500 )); [ "$herds" -lt 10 ] && herds=10
  dir=$work/a$animals
  rm -rf "$dir"; mkdir -p "$dir"; cd "$dir"
  "$tools/animal_gen" "$animals" "$herds" 7
  directive > model.dir
  "$bin/ZAV1" < model.dir > zav1.lst
  "$bin/ZAV4" > zav4.lst
  echo "== $animals animals, $herds herds"
  "$tools/spfac_bench" COEF "${REPEATS:-3}" "${INVERSE_REPEATS:-${REPEATS:-3}}"
done
