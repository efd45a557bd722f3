#!/usr/bin/env bash
# Benchmark of ZAV4 on generated animal models:
#   methods 21 (sparse direct solver, METIS), 15 (SNLDL with the METIS-bridge
#   ordering) and 9 (SPFAC with GENMMD, speed-optimised inverse) on
#   ANIMALS21 animals (default 1,000,000), all on the same model in one run
#   method 31 (dense Bunch-Kaufman)  on ANIMALS31 animals (default 5,000)
# Runs ZAV1 and ZAV4 in fresh folders under build-bench-zav4/work and prints the
# seconds of each program: whole runs with the prediction error variances
# (the diagonal of the inverse, written with the solutions to SOL), and the
# ratio of method 21's ZAV4 seconds to method 15's. The PEV columns of the
# SOL files of methods 15 and 9 are compared with method 21's. Method 9's
# ZAV4 run is stopped after LIMIT9 seconds (default 900) and reported as not
# finished. METHODS (default "21 15 9") picks the sparse methods to run.
# ZAV4 of the methods but 9 runs RUNS times (default 3), the shortest kept.
# For method 21 the equations are also exported
# (method 100) and factorised and solved with the method-21 settings and
# with SuiteSparse CHOLMOD side by side (coef_bench); method 31 prints its
# own step times in the ZAV4 listing. The set-up is timed by the export run.
# The thread count of all solvers is THREADS (default 4): the runtime
# default of one thread per processor makes them much slower here. The
# builds run JOBS parallel jobs (default one per processor). Every ZAV4
# time is followed by the load averages of the machine at its end.
# coef_bench keeps the shortest of REPEATS (default 3) factorisations and
# solves of each solver.
#   bash bench/zav4/run_bench.sh [ANIMALS21] [ANIMALS31]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/build_steps.sh"
bench_threads "${THREADS:-4}"
n21=${1:-1000000}
n31=${2:-5000}
work=$root/build-bench-zav4/work
bin=$root/build/bin

build_peer_bench "${JOBS:-$(nproc)}" "$root/bench/zav4" "$root/build-bench-zav4"
[[ -n ${BENCH_BUILD_ONLY:-} ]] && exit 0  # bench/build_all.sh: build only
tools=$root/build-bench-zav4

# shellcheck source=bench/zav4/animal_model.sh
source "$root/bench/zav4/animal_model.sh"

# Generates a model once into $work/aANIMALS; every method's folder links it.
generate() {  # animals herds
  rm -rf "$work/a$1"; mkdir -p "$work/a$1"
  (cd "$work/a$1" && "$tools/animal_gen" "$1" "$2" 7)
}

run_case() {  # method animals [time limit of ZAV4 in seconds] [runs of ZAV4]
  local dir=$work/m$1
  rm -rf "$dir"; mkdir -p "$dir"; cd "$dir"
  ln -s "$work/a$2/data.txt" data.txt
  ln -s "$work/a$2/ped.txt" ped.txt
  directive "$1" > model.dir
  local t0 rc=0 run best="" this
  for (( run = 1; run <= ${4:-1}; ++run )); do
    # ZAV4 uses up ZAV1's work files: every run of it gets a fresh ZAV1.
    t0=$(date +%s%N)
    "$bin/ZAV1" < model.dir > zav1.lst
    [ "$run" -eq 1 ] && echo "method $1, $2 animals: ZAV1 $(seconds "$t0") s"
    t0=$(date +%s%N)
    if [ -n "${3:-}" ]; then
      timeout "$3" "$bin/ZAV4" > zav4.lst || rc=$?
    else
      "$bin/ZAV4" > zav4.lst || rc=$?
    fi
    this=$(seconds "$t0")
    [ "${4:-1}" -gt 1 ] && echo "  run $run: $this s, load $(load)"
    [ "$rc" -ne 0 ] && break
    best=$(awk -v a="$this" -v b="$best" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }')
  done
  zav4_seconds=$best
  if [ "$rc" -eq 124 ]; then
    zav4_seconds=""
    echo "method $1, $2 animals: ZAV4 not finished within the limit of $3 s (stopped)"
  elif [ "$rc" -ne 0 ]; then
    zav4_seconds=""
    echo "method $1, $2 animals: ZAV4 failed with exit status $rc after $this s (see $dir/zav4.lst)"
  else
    echo "method $1, $2 animals: ZAV4 $zav4_seconds s, shortest of ${4:-1} (set-up, factorisation, solve and PEV), load $(load)"
  fi
}

# Largest relative difference of the standard errors (last column) and of
# the solutions (the column before) of two SOL files with the same lines.
compare_sol() {  # reference other label
  paste "$1" "$2" | awk -v what="$3" '
    function rel(a, b) { d = a - b; if (d < 0) d = -d; m = a < 0 ? -a : a; return m > 1e-12 ? d / m : d }
    { h = NF / 2; if (h != int(h) || h < 2) next
      es = rel($h, $NF); ex = rel($(h - 1), $(NF - 1)); if (es > se) se = es; if (ex > sx) sx = ex; n++ }
    END { printf "  %s: %d lines, largest relative difference of solutions %.2e, of standard errors %.2e\n", what, n, sx, se }'
}

generate "$n31" 50
run_case 31 "$n31"
grep -E "Factorization|Solving|Inverse coefficient" "$work/m31/zav4.lst" | sed 's/^ */  /'

generate "$n21" 2000
declare -A took
for m in ${METHODS:-21 15 9}; do
  if [ "$m" = 9 ]; then
    run_case 9 "$n21" "${LIMIT9:-900}" 1
  else
    run_case "$m" "$n21" "" "${RUNS:-3}"
  fi
  took[$m]=$zav4_seconds
done
if [ -n "${took[21]:-}" ] && [ -n "${took[15]:-}" ]; then
  awk -v a="${took[21]}" -v b="${took[15]}" \
    'BEGIN { printf "ratio ZAV4 method 21 / method 15: %.2f (target at least 4)\n", a / b }'
fi
for m in 15 9; do
  if [ -n "${took[21]:-}" ] && [ -n "${took[$m]:-}" ] && [ -f "$work/m21/SOL" ] && [ -f "$work/m$m/SOL" ]; then
    compare_sol "$work/m21/SOL" "$work/m$m/SOL" "SOL of method $m against method 21"
  fi
done
[[ " ${METHODS:-21} " == *" 21 "* ]] || exit 0
cd "$work/m21"
mkdir -p export && cd export
cp ../data.txt ../ped.txt .
directive 100 > model.dir
"$bin/ZAV1" < model.dir > zav1.lst
t0=$(date +%s%N)
"$bin/ZAV4" > zav4.lst
echo "method 100, $n21 animals: ZAV4 $(seconds "$t0") s (set-up and export of the equations to COEF)"
"$tools/coef_bench" COEF "${REPEATS:-3}"
