#!/usr/bin/env bash
# Builds the fuzz targets and runs each for FUZZ_SECONDS (default 60), from
# seed corpora made of the test data, at most FUZZ_PARALLEL (default 4) at
# once. Usage: fuzz/run_fuzz.sh BUILD_DIR [TARGET...]
# A target that finds a crash, a leak or a hang fails the run; the input is
# left in BUILD_DIR/findings/<target>/.
set -euo pipefail
mkdir -p "${1:?build directory}"
build=$(cd "$1" && pwd)
shift
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}
parallel=${FUZZ_PARALLEL:-4}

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
find "$data" -name '*.dir' -exec cp {} "$seeds/fuzz_directives/" \; 2>/dev/null || true
i=0
for f in $(find "$data" -name '*.dat' -o -name 'data.txt'); do
  i=$((i + 1)); { printf '\0'; cat "$f"; } > "$seeds/fuzz_data/text$i"
done
for f in $(find "$data" -name 'ped.txt'); do
  i=$((i + 1)); { printf '\0\001'; cat "$f"; } > "$seeds/fuzz_pedigree/text$i"
  cp "$f" "$seeds/fuzz_relationship/ped$i"
done
for f in $(find "$data" -type f -size -8k); do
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
    [ -f "$work/MODINF" ] && cp "$work/MODINF" "$seeds/fuzz_modinf/$(basename "$model")"
    rm -rf "$work"
  done
fi

# The targets run side by side, each on one core, at most $parallel at a
# time (the machine may be shared).
run_target() {
  local t=$1 corpus="$build/corpus/$1" findings="$build/findings/$1" tmp="$build/tmp/$1" rc=0
  mkdir -p "$corpus" "$findings" "$tmp"
  # The targets work in a directory of their own under TMPDIR; what they
  # find goes to $findings.
  (cd "$findings" && TMPDIR="$tmp" ASAN_OPTIONS=detect_leaks=1 "$build/$t" \
     -max_total_time="$seconds" -seed="${FUZZ_SEED:-1}" -timeout=20 -rss_limit_mb=4096 -max_len=16384 \
     -artifact_prefix="$findings/" -print_final_stats=1 \
     "$corpus" "$seeds/$t" > "$build/$t.log" 2>&1) || rc=$?
  rm -rf "$tmp"
  echo "$rc" > "$build/$t.rc"
}
for t in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= parallel )); do wait -n || true; done
  echo "== $t: ${seconds}s"
  rm -f "$build/$t.rc"
  run_target "$t" &
done
wait
status=0
for t in "${targets[@]}"; do
  if [ "$(cat "$build/$t.rc" 2>/dev/null)" != 0 ]; then
    echo "   $t FAILED (see $build/$t.log and $build/findings/$t)"
    tail -40 "$build/$t.log"
    status=1
  else
    echo "   $t: $(grep -E "stat::number_of_executed_units" "$build/$t.log" | tail -1)"
  fi
done
exit $status
