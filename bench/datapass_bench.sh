#!/usr/bin/env bash
# Benchmark of ZAV1's data passes: a data file of N records (default
# 1,000,000) with one trait, four class effects (10 to 100,000 levels) and
# one covariable is prepared by ZAV1 and, for comparison, summed column by
# column by awk. Both run on one core; the script reports the best of three
# elapsed times, the ratio and ZAV1's peak memory, and fails unless ZAV1
# takes less than three times the awk time and less than 1 GB.
#
#   bench/datapass_bench.sh [BUILD_DIR] [N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build}" && pwd)
n=${2:-1000000}
zav1=$build/bin/ZAV1
[[ -x $zav1 ]] || { echo "ZAV1 not found in $build/bin (build the project first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 -o "$work/gen_data" "$here/gen_data.cpp"
g++ -O2 -std=c++20 -o "$work/measure" "$here/measure.cpp"
[[ -n ${BENCH_BUILD_ONLY:-} ]] && exit 0  # bench/build_all.sh: build only
"$work/gen_data" "$work/data.txt" "$n"

cat > "$work/bench.dir" <<DIR
\$COMMENT
Data-pass benchmark: one trait, four class effects, one covariable
\$ANALYSE 11 1 0 0
\$DATA ASCII (4,2,-999) data.txt
\$VARIABLE
herd year group animal y x
\$MODEL
1
1 0 4 1 2 3 4
1 1
1 2
0
\$PRIOR
1 1 1 0.3
2 1 1 0.7
DIR

pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)
export OMP_NUM_THREADS=1 KMP_NUM_THREADS=1 MKL_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1

# run_measured STDIN COMMAND...: prints "<elapsed seconds> <peak kB>".
run_measured() {
  local in=$1; shift
  local report=$work/report.txt
  if [[ -x /usr/bin/time ]]; then
    if [[ $in == - ]]; then
      /usr/bin/time -v -o "$report" "${pin[@]}" "$@" >/dev/null
    else
      /usr/bin/time -v -o "$report" "${pin[@]}" "$@" <"$in" >/dev/null
    fi
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
                  for (i = 1; i <= n; i++) s = s * 60 + t[i]; e = s }
                /Maximum resident set size/ { m = $2 }
                END { printf "%.3f %d\n", e, m }' "$report"
  else
    "$work/measure" "$in" "${pin[@]}" "$@" >/dev/null 2>"$report"
    awk '/^elapsed_s/ { e = $2 } /^max_rss_kb/ { m = $2 } END { printf "%.3f %d\n", e, m }' "$report"
  fi
}

best() { sort -n | head -1; }

cat "$work/data.txt" >/dev/null  # both read the file from the page cache
awk_times=()
for _ in 1 2 3; do
  awk_times+=("$(run_measured - awk '{ for (i = 1; i <= NF; i++) s[i] += $i }
      END { for (i = 1; i <= 6; i++) printf "%s ", s[i]; print "" }' "$work/data.txt")")
done
zav_times=()
for _ in 1 2 3; do
  (cd "$work" && rm -f RCDATA_I RCDATA_R MODINF CODE_TABLE)
  zav_times+=("$(cd "$work" && run_measured "$work/bench.dir" "$zav1")")
  [[ -s $work/RCDATA_I ]] || { echo "ZAV1 wrote no RCDATA_I" >&2; exit 1; }
done

awk_best=$(printf '%s\n' "${awk_times[@]}" | best)
zav_best=$(printf '%s\n' "${zav_times[@]}" | best)
zav_peak=$(printf '%s\n' "${zav_times[@]}" | awk '$2 > m { m = $2 } END { print m }')
read -r awk_s _ <<<"$awk_best"
read -r zav_s _ <<<"$zav_best"
nr_rc=2  # covariable and observation
records=$(( $(stat -c %s "$work/RCDATA_R") / 4 / nr_rc ))

echo "records in data file      : $n"
echo "records in RCDATA_R       : $records"
echo "awk (sum of every column) : ${awk_s} s"
echo "ZAV1                      : ${zav_s} s"
awk -v a="$awk_s" -v z="$zav_s" 'BEGIN { printf "ratio ZAV1 / awk          : %.2f (limit 3)\n", z / a }'
echo "ZAV1 peak memory          : ${zav_peak} kB (limit 1048576)"
awk -v a="$awk_s" -v z="$zav_s" -v m="$zav_peak" \
  'BEGIN { ok = (z < 3 * a && m < 1048576); print (ok ? "PASS" : "FAIL"); exit !ok }'
