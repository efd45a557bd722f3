#!/usr/bin/env bash
# Benchmark of ZAV5 with PCG on a generated animal model (one record per
# animal; herd fixed, age covariable, animal random with a pedigree):
#   ANIMALS animals and records (default 10,000,000) in HERDS herds (2000),
#   ROUNDS PCG rounds (default 20) on 1 and on THREADS threads (8), each the
#   best of REPEATS runs (3), against sum_pass, the plain parallel pass
#   that sums the same bytes of records on 1 and THREADS threads: the data
#   records alone, and the data records with the relationship records
#   (the inverse-structure file), which every round reads as well; and
#   against the bound, the same bytes read at the machine's bandwidth (a
#   vectorised pass at -O3; the plain pass at -O2 reaches about half of it).
# PROFILE=1 records a perf profile of one run on 1 and on THREADS threads
# (perf.1.txt, perf.THREADS.txt in WORK).
# ZAV1 runs once with THREADS as the stored thread count, so both ZAV5
# runs do the same work; the 1-thread run processes all slices in one thread.
# REUSE=1 keeps the work files of an earlier run of the same size (in WORK,
# default build-bench-iod/work); ZAV5_BIN runs another ZAV5 on them.
#   bash bench/iod/run_bench.sh [ANIMALS] [HERDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
animals=${1:-10000000}
herds=${2:-2000}
threads=${THREADS:-8}
rounds=${ROUNDS:-20}
repeats=${REPEATS:-3}
work=${WORK:-$root/build-bench-iod/work}
tools=$root/build-bench-iod/tools
zav5=${ZAV5_BIN:-$root/build/bin/ZAV5}
unset KMP_NUM_THREADS MKL_NUM_THREADS

. "$root/bench/build_steps.sh"
build_programs 3 ZAV1 ZAV5
bash "$root/bench/iod/bench_build.sh" "$tools"

if [ "${REUSE:-0}" = 1 ] && [ -f "$work/MODINF" ]; then
  cd "$work"
else
rm -rf "$work"; mkdir -p "$work"; cd "$work"
"$tools/animal_gen" "$animals" "$herds" 7
{
  animal_directive 12 2
  printf '$ZAV5\n%s 1e-30\n20000\n' "$rounds"
} > model.dir
start=$(date +%s)
OMP_NUM_THREADS=$threads "$root/build/bin/ZAV1" < model.dir > zav1.lst
echo "ZAV1: $(( $(date +%s) - start )) s"
rm -f data.txt ped.txt
fi
printf ' %s 1e-30\n 20000\n' "$rounds" > ZAV5.dir

# Seconds per PCG round from the step timings of clock 2: (total - initialisation) / rounds.
per_round() {
  awk -v r="$rounds" '/PCG - initialization/ {i = $NF} /PCG Total/ {t = $NF} END {printf "%.4f", (t - i) / r}' ZAV5.log
}
# The machine may be shared: the load average (1 minute) at each measurement.
load() { cut -d' ' -f1 /proc/loadavg; }
best_zav5() {  # threads
  local best=""
  for _ in $(seq "$repeats"); do
    OMP_NUM_THREADS=$1 /usr/bin/time -f "%M" -o time.txt "$zav5" > zav5.lst
    local s; s=$(per_round)
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=$s; fi
  done
  echo "$best $(cat time.txt) $(load)"
}
read -r t1 m1 l1 < <(best_zav5 1)
read -r tn mn ln < <(best_zav5 "$threads")
# The relationship records of the model: the inverse-structure file(s) of ZAV1.
structure=$(ls AINV[0-9]* 2>/dev/null || true)
# shellcheck disable=SC2086
"$tools/sum_pass" 5 "1,$threads" $structure > sum.txt
ls=$(load)
bytes_d=$(awk '/^bytes/ {print $3}' sum.txt)
bytes_a=$(awk '/^bytes/ {print $5}' sum.txt)
s1=$(awk '$1 == "threads" && $2 == 1 {print $4}' sum.txt)
sn=$(awk -v t="$threads" '$1 == "threads" && $2 == t {print $4}' sum.txt)
a1=$(awk '$1 == "threads" && $2 == 1 {print $6}' sum.txt)
an=$(awk -v t="$threads" '$1 == "threads" && $2 == t {print $6}' sum.txt)
b1=$(awk '$1 == "bound" && $2 == 1 {print $4}' sum.txt)
bn=$(awk -v t="$threads" '$1 == "bound" && $2 == t {print $4}' sum.txt)
c1=$(awk '$1 == "bound" && $2 == 1 {print $6}' sum.txt)
cn=$(awk -v t="$threads" '$1 == "bound" && $2 == t {print $6}' sum.txt)
gb() { awk -v b="$1" -v s="$2" 'BEGIN {printf "%.1f GB/s", b / s / 1e9}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "records: $animals"
echo "bytes of records read per round: data records $bytes_d, data and relationship records ($structure) $bytes_a"
echo "machine: $(nproc) processors, $(lscpu | awk -F: '/Model name/ {gsub(/^ +/, "", $2); print $2}')"
echo "ZAV5 PCG seconds per round: 1 thread $t1 (load $l1), $threads threads $tn (load $ln), speed-up $(ratio "$t1" "$tn")"
echo "summing pass seconds, data records:                  1 thread $s1 ($(gb "$bytes_d" "$s1")), $threads threads $sn ($(gb "$bytes_d" "$sn")) (load $ls)"
echo "summing pass seconds, data and relationship records: 1 thread $a1 ($(gb "$bytes_a" "$a1")), $threads threads $an ($(gb "$bytes_a" "$an"))"
echo "bound seconds, data records:                         1 thread $b1 ($(gb "$bytes_d" "$b1")), $threads threads $bn ($(gb "$bytes_d" "$bn"))"
echo "bound seconds, data and relationship records:        1 thread $c1 ($(gb "$bytes_a" "$c1")), $threads threads $cn ($(gb "$bytes_a" "$cn"))"
echo "ratio round / summing pass of the data records:                  1 thread $(ratio "$t1" "$s1"), $threads threads $(ratio "$tn" "$sn")"
echo "ratio round / summing pass of the data and relationship records: 1 thread $(ratio "$t1" "$a1"), $threads threads $(ratio "$tn" "$an")"
echo "ratio round / bound of the data records:                         1 thread $(ratio "$t1" "$b1"), $threads threads $(ratio "$tn" "$bn")"
echo "ratio round / bound of the data and relationship records:        1 thread $(ratio "$t1" "$c1"), $threads threads $(ratio "$tn" "$cn")"
echo "peak memory of ZAV5 (kB): 1 thread $m1, $threads threads $mn"
if [ "${PROFILE:-0}" = 1 ]; then
  for n in 1 "$threads"; do
    OMP_NUM_THREADS=$n perf record -q -o perf.data "$zav5" > zav5.lst 2> /dev/null
    perf report -q -i perf.data --no-children --sort symbol > perf.report 2> /dev/null
    head -25 perf.report > "perf.$n.txt"
    echo "profile on $n thread(s): $work/perf.$n.txt"
  done
fi
