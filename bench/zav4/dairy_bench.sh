#!/usr/bin/env bash
# ZAV4 method 14 beside SuiteSparse CHOLMOD (AMD and METIS orderings,
# supernodal) on dairy-like pedigrees, all sizes in one run (default 100,000
# and 1,000,000 animals): the pedigree generator of bench/pedigree (sires
# with thousands of progeny, seed 7), one record per cow, herd fixed, animal
# random with PED 1. For each size:
#   - the whole ZAV4 method 14 run, shortest of RUNS (default 3), each after
#     a fresh ZAV1, with the load averages at its end;
#   - order_peer on the equations ZAV4 method 100 exports (COEF): SNLDL's
#     phases as method 14 runs them (ordering, symbolic and numeric
#     factorisation, solve), CHOLMOD's analyse, factorise and solve with AMD
#     and with METIS, shortest of REPEATS (default 3), the factor entries
#     and the ratios.
# THREADS (default 4) BLAS and OpenMP threads; JOBS (default 4) parallel
# build jobs. CHOLMOD is installed here (bench/install-peers.sh) and is no
# dependency of the package.
#   bash bench/zav4/dairy_bench.sh [ANIMALS ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/build_steps.sh"
bench_threads "${THREADS:-4}"
bench_sizes "$@"
work=$root/build-bench-zav4/dairy
bin=$root/build/bin
tools=$root/build-bench-zav4

build_peer_bench "${JOBS:-4}" "$root/bench/zav4" "$tools" order_peer
mkdir -p "$work"
g++ -std=c++20 -O2 -o "$work/gen_pedigree" "$root/bench/pedigree/gen_pedigree.cpp"
[[ -n ${BENCH_BUILD_ONLY:-} ]] && exit 0  # bench/build_all.sh: build only

# shellcheck source=bench/zav4/animal_model.sh
source "$root/bench/zav4/animal_model.sh"
dairy_directive() {
  cat <<DIR
\$ANALYSE 11 $1 0 0
\$DATA ASCII (2,1,-999) data.txt
\$VARIABLE
herd animal y
\$MODEL
1
1 0 2 1 2
1 1
0
0
\$VAR_STR 1 PED 1 ASCII ped.txt
\$PRIOR
1 1 1 1.0
2 1 1 2.0
DIR
}

echo "machine: $(nproc --all) processors, $(lscpu | sed -n 's/^Model name: *//p'), load $(load)"
for animals in "${sizes[@]}"; do
  dir=$work/d$animals
  rm -rf "$dir"
  mkdir -p "$dir/export"
  (cd "$dir/export" && "$work/gen_pedigree" "$animals" 7 ped.txt data.txt)
  echo "== dairy pedigree, $animals animals, $(wc -l <"$dir/export/data.txt") records"
  method14_beside_peers "$dir" dairy_directive
  a_line=$(echo "$cholmod" | grep '^CHOLMOD (AMD')
  m_line=$(echo "$cholmod" | grep '^CHOLMOD (METIS')
  awk -v s="$s_line" -v c="$a_line" -v m="$m_line" -v z="$best" 'BEGIN {
    split(s, a); split(c, b); split(m, d)
    printf "ratio SNLDL ordering / CHOLMOD AMD analyse: %.2f, / CHOLMOD METIS analyse: %.2f\n", a[4] / b[5], a[4] / d[5]
    printf "ratio SNLDL factorise / CHOLMOD AMD factorise: %.2f, / CHOLMOD METIS factorise: %.2f\n", a[6] / b[6], a[6] / d[6]
    printf "ratio SNLDL order+symbolic+factorise+solve / CHOLMOD AMD all: %.2f, / CHOLMOD METIS all: %.2f\n", a[8] / b[8], a[8] / d[8]
    printf "ratio ZAV4 method 14 whole run / CHOLMOD AMD all: %.2f, / CHOLMOD METIS all: %.2f\n", z / b[8], z / d[8] }'
done
