#!/usr/bin/env bash
# Builds the fuzz targets and runs each from seed corpora made of the test
# data, at most FUZZ_PARALLEL (default 4) at once.
# Usage: fuzz/run_fuzz.sh BUILD_DIR [TARGET...]
#
# Two modes:
#   fixed (the default, what CI runs): each target makes a fixed number of
#     executions (its entry in `runs` below, or FUZZ_RUNS for all) from the
#     fixed seed FUZZ_SEED (default 1), starting from an empty corpus. The
#     inputs it tries then depend only on the commit, not on the speed or
#     load of the machine, so a finding of CI shows again in a local run of
#     the same commit, and a local pass is CI's pass. FUZZ_CAP (default 180)
#     seconds only caps a target on a slow machine; a target stopped by it
#     is named in the summary.
#   exploratory (FUZZ_SECONDS set): each target runs for FUZZ_SECONDS, its
#     corpus kept and grown in BUILD_DIR/corpus from one run to the next;
#     time rules, not runs. For finding new faults with other seeds and
#     longer runs; a finding is then replayed from its input.
# A target that finds a crash, a leak, a hang or undefined behaviour fails
# the run; the input is left in BUILD_DIR/findings/<target>/.
set -euo pipefail
# One collation and number format for the seed names and the targets.
export LC_ALL=C
mkdir -p "${1:?build directory}"
build=$(cd "$1" && pwd)
shift
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-}
cap=${FUZZ_CAP:-180}
seed=${FUZZ_SEED:-1}
jobs=${JOBS:-$(nproc)}
parallel=${FUZZ_PARALLEL:-4}
# The executions of each target in fixed mode, each about 60 s or less on
# the machine of the development (15 cores, shared, four targets at once);
# CI's machine made these in 60 s: relationship 12,330, zav4_files 12,616,
# zav5_files 5,817, zavai_options 1,460, qorn_options 12,041, snldl_state
# 40,309.
declare -A runs=(
  [fuzz_directives]=12000 [fuzz_data]=800 [fuzz_pedigree]=750
  [fuzz_list_input]=55000 [fuzz_modinf]=28000 [fuzz_relationship]=11000
  [fuzz_zav4_files]=9000 [fuzz_zav5_files]=4200 [fuzz_zavai_options]=1400
  [fuzz_qorn_options]=10000 [fuzz_snldl_state]=50000)
# One thread per target, whatever the caller's environment: the seeds (the
# MODINF files hold the thread count ZAV1 ran with) and the runs are then
# the same everywhere.
export OMP_NUM_THREADS=1 KMP_NUM_THREADS=1 MKL_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >/dev/null
all=(fuzz_directives fuzz_data fuzz_pedigree fuzz_list_input fuzz_modinf fuzz_relationship
     fuzz_zav4_files fuzz_zav5_files fuzz_zavai_options fuzz_qorn_options fuzz_snldl_state)
# These write their own seeds (the work files of the small model they
# prepare, the states of a small factorisation).
self_seeded=(fuzz_zav4_files fuzz_zav5_files fuzz_zavai_options fuzz_qorn_options
             fuzz_snldl_state)
targets=("${@:-${all[@]}}")
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# Seeds: the directive files, data, pedigrees of tests/data, and the MODINF
# files of ZAV1 runs on them (a release build of ZAV1 when one is there).
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"/{fuzz_directives,fuzz_data,fuzz_pedigree,fuzz_list_input,fuzz_modinf,fuzz_relationship}
for t in "${self_seeded[@]}"; do
  [[ " ${targets[*]} " == *" $t "* ]] || continue
  mkdir -p "$build/tmp/seeds"
  (cd "$seeds" && TMPDIR="$build/tmp/seeds" ZAV_FUZZ_SEEDS="$seeds/$t" "$build/$t" \
     > "$build/$t.seeds.log" 2>&1) ||
    { echo "   $t could not write its seeds"; cat "$build/$t.seeds.log"; exit 1; }
  rm -rf "$build/tmp/seeds"
done
data="$root/tests/data"
i=0
# Sorted, so each seed gets the same name on every machine (and the many
# model.dir files one name each).
for f in $(find "$data" -name '*.dir' | sort); do
  i=$((i + 1)); cp "$f" "$seeds/fuzz_directives/dir$i"
done
for f in $(find "$data" -name '*.dat' -o -name 'data.txt' | sort); do
  i=$((i + 1)); { printf '\0'; cat "$f"; } > "$seeds/fuzz_data/text$i"
done
for f in $(find "$data" -name 'ped.txt' | sort); do
  i=$((i + 1)); { printf '\0\001'; cat "$f"; } > "$seeds/fuzz_pedigree/text$i"
  cp "$f" "$seeds/fuzz_relationship/ped$i"
done
for f in $(find "$data" -type f -size -8k | sort); do
  i=$((i + 1)); cp "$f" "$seeds/fuzz_list_input/seed$i"
done
printf '&ZAVDIM MFL=10, MDL=3 /\n&ZAVDIM MAXNRM=5, CRIT=1e-3, NAME="ab" /\n' > "$seeds/fuzz_list_input/namelist"
printf '1 1 2.5\n1 2 0.5\n2 2 2.5\n' > "$seeds/fuzz_relationship/cor"
zav1="$root/build/bin/ZAV1"
if [ -x "$zav1" ]; then
  for model in "$data"/zav4/*; do
    work=$(mktemp -d)
    cp "$model"/* "$work/"
    (cd "$work" && "$zav1" < model.dir > /dev/null 2>&1) || true
    if [ -f "$work/MODINF" ]; then
      # The run stamp (after the record length, version and release) set to
      # 1 January 2000, as the self-seeded targets set theirs: the seeds
      # then do not depend on the time of the run.
      printf '\001\0\0\0\001\0\0\0\320\007\0\0\0\0\0\0\0\0\0\0\0\0\0\0' |
        dd of="$work/MODINF" bs=1 seek=8 conv=notrunc status=none
      cp "$work/MODINF" "$seeds/fuzz_modinf/$(basename "$model")"
    fi
    rm -rf "$work"
  done
fi

# The comparisons the fuzzer learns from include addresses (pointer
# comparisons are traced like any other), so in fixed mode the targets run
# without address randomisation where the system allows it: two runs of
# one commit then try the same inputs byte for byte.
fixed_addresses=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed_addresses=(setarch "$(uname -m)" -R)
elif [ -z "$seconds" ]; then
  echo "   (setarch -R is refused here: addresses are random, the runs may differ)"
fi

# The targets run side by side, each on one core, at most $parallel at a
# time (the machine may be shared).
run_target() {
  local t=$1 corpus="$build/corpus/$1" findings="$build/findings/$1" tmp="$build/tmp/$1" rc=0
  local limit launch=()
  if [ -n "$seconds" ]; then
    limit=(-max_total_time="$seconds")
  else
    # Fixed mode starts from the seeds alone, as a clean clone does, and
    # reads no corpus back while it runs (-reload=0, a timed step).
    corpus="$build/corpus-fixed/$1"
    rm -rf "$corpus"
    limit=(-runs="${FUZZ_RUNS:-${runs[$t]}}" -max_total_time="$cap" -reload=0)
    launch=("${fixed_addresses[@]}")
  fi
  mkdir -p "$corpus" "$findings" "$tmp"
  # The targets work in a directory of their own under TMPDIR; what they
  # find goes to $findings.
  local start=$SECONDS
  (cd "$findings" && TMPDIR="$tmp" ASAN_OPTIONS=detect_leaks=1 "${launch[@]}" "$build/$t" \
     "${limit[@]}" -seed="$seed" -timeout=20 -rss_limit_mb=4096 -max_len=16384 \
     -artifact_prefix="$findings/" -print_final_stats=1 \
     "$corpus" "$seeds/$t" > "$build/$t.log" 2>&1) || rc=$?
  echo "$((SECONDS - start))" > "$build/$t.time"
  rm -rf "$tmp"
  echo "$rc" > "$build/$t.rc"
}
for t in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= parallel )); do wait -n || true; done
  if [ -n "$seconds" ]; then
    echo "== $t: ${seconds}s, seed $seed"
  else
    echo "== $t: ${FUZZ_RUNS:-${runs[$t]}} runs, seed $seed"
  fi
  rm -f "$build/$t.rc"
  run_target "$t" &
done
wait
status=0
for t in "${targets[@]}"; do
  done_runs=$(grep -E "stat::number_of_executed_units" "$build/$t.log" | tail -1 | awk '{print $2}')
  if [ "$(cat "$build/$t.rc" 2>/dev/null)" != 0 ]; then
    echo "   $t FAILED (see $build/$t.log and $build/findings/$t)"
    tail -40 "$build/$t.log"
    status=1
  else
    note=""
    if [ -z "$seconds" ] && [ "${done_runs:-0}" -lt "${FUZZ_RUNS:-${runs[$t]}}" ]; then
      note=" (stopped by the ${cap} s cap before its runs)"
    fi
    echo "   $t: ${done_runs:-?} runs in $(cat "$build/$t.time") s$note"
  fi
done
exit $status
