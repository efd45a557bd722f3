#!/usr/bin/env bash
# Pedigree benchmark of ZAV1: generates a pedigree of N animals (default
# 1,000,000) with one record per cow, and runs ZAV1 on an animal model with
# inbreeding (method 1 on one thread, method 11 on all cores). Reports the
# pedigree steps from ZAV1's step timings, the whole run's wall time and its
# peak memory.
#
#   bench/pedigree/run_zav1_bench.sh [N] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
n=${1:-1000000}
build=${2:-$root/build}
zav1="$build/bin/ZAV1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

g++ -std=c++20 -O2 -o "$work/gen_pedigree" "$here/gen_pedigree.cpp"
[[ -n ${BENCH_BUILD_ONLY:-} ]] && exit 0  # bench/build_all.sh: build only
"$work/gen_pedigree" "$n" 7 "$work/pedigree.txt" "$work/data.txt"
echo "pedigree of $(wc -l < "$work/pedigree.txt") animals, $(wc -l < "$work/data.txt") records"

for run in "1 1" "11 $cores"; do
  set -- $run
  dir="$work/method$1"
  mkdir "$dir"
  cat > "$dir/zav1.dir" <<DIR
\$ANALYSE 11 1 0 0
\$DATA ASCII (2,1,-999) $work/data.txt
\$VARIABLE
herd animal y
\$MODEL
1
1 0 2 1 2
1 1
0
0
\$VAR_STR 1 PED $1 ASCII $work/pedigree.txt
\$PRIOR
1 1 1 1.0
2 1 1 2.0
DIR
  echo "== method $1, $2 thread(s)"
  ( cd "$dir" && OMP_NUM_THREADS=$2 /usr/bin/time -f "%e %M" -o time.txt "$zav1" < zav1.dir > zav1.lst ) || true
  grep -E "Recoding effect codes|Checking \\\$VAR_STR|Processing pedigree|Writing A\^\(-1\)" "$dir/ZAV1.log" || true
  read -r wall kb < <(tail -n 1 "$dir/time.txt")
  echo "ZAV1 wall time ${wall} s, peak memory $((kb / 1024)) MB, AINV1 $(( $(stat -c %s "$dir/AINV1") / 16 )) elements"
done
