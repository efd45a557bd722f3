#!/usr/bin/env bash
# The OpenMP wait policy on a quiet and on a busy machine: ZAV4 method 14 on
# a generated animal model of 100,000 animals with 14 threads and ZAVAI
# method 11 on 30,000 animals with 7 threads, under the programs' default
# (passive) and OMP_WAIT_POLICY=ACTIVE, shortest of RUNS (default 3), first
# alone and then beside BUSY (default 14) spinning processes.
#   bash bench/zav4/wait_policy.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$root/build-bench-zav4/policy
bin=$root/build/bin
tools=$root/build-bench-zav4

bash "$root/scripts/install-deps.sh"
. "$root/bench/build_steps.sh"
build_programs "${JOBS:-4}" ZAV1 ZAV4 ZAVAI
build_tools "$root/bench/zav4" "$tools" "${JOBS:-4}" animal_gen
[[ -n ${BENCH_BUILD_ONLY:-} ]] && exit 0  # bench/build_all.sh: build only

# shellcheck source=bench/zav4/animal_model.sh
source "$root/bench/zav4/animal_model.sh"
unset OMP_WAIT_POLICY GOMP_SPINCOUNT KMP_NUM_THREADS MKL_NUM_THREADS
for animals in 100000 30000; do
  rm -rf "$work/a$animals"
  mkdir -p "$work/a$animals"
  (cd "$work/a$animals" && "$tools/animal_gen" "$animals" $((animals / 100)) 7 >/dev/null)
done

# model DIR PROGRAM THREADS POLICY: the shortest whole run, each after a
# fresh ZAV1.
model() {
  local best="" this t0
  cd "$1"
  if [ "$2" = ZAV4 ]; then directive 14 >model.dir; else directive 11 | sed 's/^\$ANALYSE 11 /$ANALYSE 1 /' >model.dir; fi
  for ((run = 1; run <= ${RUNS:-3}; ++run)); do
    OMP_NUM_THREADS=$3 "$bin/ZAV1" <model.dir >zav1.lst
    t0=$(date +%s%N)
    if [ "$4" = passive ]; then
      OMP_NUM_THREADS=$3 "$bin/$2" >run.lst
    else
      OMP_WAIT_POLICY=ACTIVE OMP_NUM_THREADS=$3 "$bin/$2" >run.lst
    fi
    this=$(seconds "$t0")
    best=$(awk -v a="$this" -v b="$best" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }')
  done
  echo "  $2, $3 threads, $4: $best s (load $(load))"
}

echo "machine: $(nproc --all) processors, $(lscpu | sed -n 's/^Model name: *//p'), load $(load)"
for busy in 0 "${BUSY:-14}"; do
  pids=()
  for ((i = 0; i < busy; ++i)); do
    (while :; do :; done) &
    pids+=($!)
  done
  echo "== beside $busy spinning processes"
  for policy in passive active; do
    model "$work/a100000" ZAV4 14 "$policy"
    model "$work/a30000" ZAVAI 7 "$policy"
  done
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}"
done
