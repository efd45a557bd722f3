#!/usr/bin/env bash
# Benchmark of SNLDL beside SPFAC on an animal model with many small
# families without records: ANIMALS animals with records (default 100,000;
# the generator of bench/zav4/, one trait, weight with herd fixed and an age
# regression, the animal random with a pedigree) and as many again in the
# pedigree only, in unrelated trios (sire, dam and their offspring). Every
# trio is a root of the factor of its own. TRIOS sets another number of
# trios.
#   1. ZAVAI, methods ZAVAI_METHODS (default 1 SPFAC, 11 SNLDL with AMD,
#      21 SNLDL with METIS): the seconds per round (the wall time of ZAVAI
#      over its evaluations) and the peak resident memory;
#   2. ZAV4, methods ZAV4_METHODS (default 8 SPFAC, 14 SNLDL with AMD),
#      prediction error variances included: seconds and peak memory.
# Peak memory is the maximum resident set size of /usr/bin/time -v. Each
# figure is the best of REPEATS (default 2) runs; the programs run on
# THREADS (default 4) threads. BIN (default build/bin) names the programs'
# folder, so that a build of another commit can be measured the same way.
# The SNLDL methods are given as ratios to SPFAC's (ZAVAI: time per round
# and memory at most SPFAC's; ZAV4 method 14: memory within twice method
# 8's).
#   bash bench/reml/families_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bench/reml
repeats=${REPEATS:-2}
animals=${ANIMALS:-100000}
zavai_methods=(${ZAVAI_METHODS:-1 11 21})
zav4_methods=(${ZAV4_METHODS:-8 14})
bin=${BIN:-$root/build/bin}
work=$root/build-bench-reml/families
tools=$root/build-bench-reml/tools
machine="$(nproc --all) processors, $(lscpu | awk -F: '/Model name/ {gsub(/^ +/, "", $2); print $2}')"

. "$root/bench/build_steps.sh"
bench_threads "${THREADS:-4}"
if [ -z "${BIN:-}" ]; then
  build_programs 3 ZAV1 ZAV4 ZAVAI
fi
bash "$here/bench_build.sh" "$tools"
[ -n "${BENCH_BUILD_ONLY:-}" ] && exit 0

directive() {  # task method
  echo "\$COMMENT"
  echo "Animal model with small families without records"
  echo "\$ANALYSE $1 $2 0 0"
  printf '$DATA ASCII (2,2,-999) data.txt\n$VARIABLE\nanimal herd\nweight age\n$MODEL\n1\n1 0 2 2 1\n1 1\n1 2\n0\n'
  printf '$VAR_STR 1 PED 2 ASCII ped.txt\n$PRIOR\n1 1 1 12.0\n2 1 1 28.0\n'
}

smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
evaluations() { awk '/SUMMARY OF MINIMIZATION/ {on = 1} on && /\|/ && $1 ~ /^[0-9]+$/ {n = $1} END {print n + 0}' "$1"; }
# Runs ZAV1 and then PROGRAM REPEATS times, PROGRAM under /usr/bin/time -v
# (ZAV4 removes the record files of ZAV1); sets secs and mb (best of each).
measure() {  # program listing
  secs=""; mb=""
  for _ in $(seq "$repeats"); do
    "$bin/ZAV1" < model.dir > zav1.lst
    /usr/bin/time -v -o time.txt "$bin/$1" > "$2"
    secs=$(smaller "$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0
        for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' time.txt)" "$secs")
    mb=$(smaller "$(awk -F': ' '/Maximum resident set size/ { print $2 / 1024 }' time.txt)" "$mb")
  done
}

trios=${TRIOS:-$(( (animals + 2) / 3 ))}
dir=$work/a${animals}t$trios
mkdir -p "$dir"; cd "$dir"
[ -f ped.txt ] || "$tools/animal_gen" "$animals" $((animals / 100)) 7 "$trios"
echo "machine: $machine, load average $(cut -d' ' -f1-3 /proc/loadavg); $OMP_NUM_THREADS threads"
echo "== $animals animals with records, $trios trios ($((3 * trios)) animals) in the pedigree only"

declare -A round=() peak=()
for m in "${zavai_methods[@]}"; do
  directive 1 "$m" > model.dir
  measure ZAVAI zavai.lst
  e=$(evaluations zavai.lst)
  round[$m]=$(awk -v t="$secs" -v e="$e" 'BEGIN { print t / (e > 0 ? e : 1) }')
  peak[$m]=$mb
  printf "ZAVAI method %2d: %d rounds, %.2f s, %.3f s per round, peak %.0f MB\n" "$m" "$e" "$secs" \
    "${round[$m]}" "$mb"
  echo "    estimates: $(awk '{printf "%s(%s,%s) %s  ", $1, $2, $3, $4}' PAROUT)"
done
for m in "${zavai_methods[@]}"; do
  [ "$m" = 1 ] || [ -z "${round[1]:-}" ] && continue
  printf "ZAVAI method %d / method 1: time per round %.2f, peak memory %.2f (targets at most 1)\n" \
    "$m" "$(awk -v a="${round[$m]}" -v b="${round[1]}" 'BEGIN { print a / b }')" \
    "$(awk -v a="${peak[$m]}" -v b="${peak[1]}" 'BEGIN { print a / b }')"
done

declare -A zpeak=()
for m in "${zav4_methods[@]}"; do
  directive 11 "$m" > model.dir
  measure ZAV4 zav4.lst
  zpeak[$m]=$mb
  printf "ZAV4 method %2d: %.2f s, peak %.0f MB\n" "$m" "$secs" "$mb"
done
if [ -n "${zpeak[8]:-}" ] && [ -n "${zpeak[14]:-}" ]; then
  printf "ZAV4 method 14 / method 8: peak memory %.2f (target at most 2)\n" \
    "$(awk -v a="${zpeak[14]}" -v b="${zpeak[8]}" 'BEGIN { print a / b }')"
fi
