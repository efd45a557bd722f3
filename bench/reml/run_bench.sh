#!/usr/bin/env bash
# Benchmark of ZAVAI (AI-REML with EM crash recovery) on generated animal
# models (bench/zav4/animal_gen: one record per animal, weight with herd
# fixed, an age regression, the animal random with a pedigree):
#   1. time per round of the sparse methods METHODS (default 1 SPFAC and
#      21 SNLDL with METIS) on SIZES animals (default 100,000; add
#      1,000,000 with LARGE=1), one trait, and on TWO_TRAITS (default 100,000) animals with two
#      traits (TWO_TRAITS=0 leaves them out; the second trait 100 + 0.5 weight + its own
#      breeding value (variance 8) + noise (variance 20));
#      a round is the wall time of ZAVAI over its evaluations (set-up and
#      output included), and the step times of the first evaluation from
#      the listing;
#   The pedigree is taken with inbreeding (method 1), as by the R peers.
#   The CHOLMOD reference of each model: ZAV4 exports the same equations
#   (method 100, COEF: the same data, pedigree method and priors, so the
#   matrix of ZAVAI's first round), and bench/spfac/cholmod_inverse times
#   SuiteSparse CHOLMOD's factorisation (its default ordering choice,
#   supernodal) plus a sparse inverse on CHOLMOD's factor (the elements of
#   the inverse on the pattern of L), on one and on THREADS BLAS threads;
#   each method's time per round is given over twice the factorisation plus
#   the inverse on the thread count with the shorter sum. CHOLMOD is a
#   benchmark peer only.
#   2. the whole estimation on a 1,000-animal model (10 herds, the 200
#      base animals without records) by ZAVAI (method 1, ZAV1 included)
#      and by the R package pedigreemm (R's BLAS on one thread), side by
#      side: seconds, ratio and both estimates.
#   PEDIGREEMM=0 leaves out part 2.
# Each time is the best of REPEATS (default 2) runs; ZAVAI runs on THREADS
# (default 4) threads.
# The time per round of each SNLDL method is also given as a ratio to SPFAC's.
#   bash bench/reml/run_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bench/reml
repeats=${REPEATS:-2}
methods=(${METHODS:-1 21})
sizes=(${SIZES:-100000})
[ "${LARGE:-0}" = 1 ] && sizes+=(1000000)
work=$root/build-bench-reml/work
tools=$root/build-bench-reml/tools
machine="$(nproc --all) processors, $(lscpu | awk -F: '/Model name/ {gsub(/^ +/, "", $2); print $2}')"
export OMP_NUM_THREADS=${THREADS:-4}
unset KMP_NUM_THREADS MKL_NUM_THREADS

. "$root/bench/build_steps.sh"
build_programs 3 ZAV1 ZAV4 ZAVAI
bash "$here/bench_build.sh" "$tools"
bash "$root/bench/install-peers.sh"
build_tools "$root/bench/spfac" "$root/build-bench-spfac" 3 cholmod_inverse
reference_tool=$root/build-bench-spfac/cholmod_inverse
[ -n "${BENCH_BUILD_ONLY:-}" ] && exit 0

directive() {  # method traits [task, default 1 ZAVAI]
  echo "\$COMMENT"
  echo "Generated animal model for the REML benchmark"
  echo "\$ANALYSE ${3:-1} $1 0 0"
  if [ "$2" = 1 ]; then
    printf '$DATA ASCII (2,2,-999) data.txt\n$VARIABLE\nanimal herd\nweight age\n$MODEL\n1\n1 0 2 2 1\n1 1\n1 2\n0\n'
    printf '$VAR_STR 1 PED 1 ASCII ped.txt\n$PRIOR\n1 1 1 12.0\n2 1 1 28.0\n'
  else
    printf '$DATA ASCII (2,3,-999) data2.txt\n$VARIABLE\nanimal herd\nweight age y2\n$MODEL\n2\n'
    printf '1 0 2 2 1\n3 0 2 2 1\n1 1\n1 1\n1 2\n1 2\n0\n'
    printf '$VAR_STR 1 PED 1 ASCII ped.txt\n$PRIOR\n1 1 1 12.0\n1 2 1 6.0\n1 2 2 11.0\n2 1 1 28.0\n2 2 1 14.0\n2 2 2 27.0\n'
  fi
}

# The pedigree with inbreeding needs parents sorted strictly before their
# progeny: the animal number (parents come first) replaces the birth year,
# which parents and progeny share.
sort_key() { awk '{print $1, $2, $3, $1}' ped.txt > ped.sorted && mv ped.sorted ped.txt; }

now() { date +%s%N; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
evaluations() { awk '/SUMMARY OF MINIMIZATION/ {on = 1} on && /\|/ && $1 ~ /^[0-9]+$/ {n = $1} END {print n + 0}' "$1"; }

# The CHOLMOD reference on the model's equations, exported by ZAV4 in the
# folder export/; sets ref_threads, ref_factor, ref_inverse and ref_sum (the
# BLAS thread count with the shortest sum and its seconds).
reference() {  # traits data-file
  mkdir -p export
  (
    cd export
    ln -sf ../"$2" "$2"; ln -sf ../ped.txt ped.txt
    directive 100 "$1" 11 > model.dir
    "$root/build/bin/ZAV1" < model.dir > zav1.lst
    "$root/build/bin/ZAV4" > zav4.lst
    local list=1; [ "$OMP_NUM_THREADS" != 1 ] && list=1,$OMP_NUM_THREADS
    "$reference_tool" COEF "$repeats" "$list" > reference.txt
    rm -f COEF
  )
  sed 's/^/    /' export/reference.txt
  read -r ref_threads ref_factor ref_inverse ref_sum < <(awk '$1 == "reference" {
      gsub(/,/, ""); if (best == "" || $13 + 0 < best) { best = $13 + 0; line = $3 " " $7 " " $10 " " $13 } }
      END { print line }' export/reference.txt)
}

# Runs ZAV1 and ZAVAI REPEATS times; sets zav1_s and zavai_s (best seconds of each).
estimate() {  # method traits
  directive "$1" "$2" > model.dir
  zav1_s=""; zavai_s=""
  for _ in $(seq "$repeats"); do
    local t0; t0=$(now)
    "$root/build/bin/ZAV1" < model.dir > zav1.lst
    zav1_s=$(smaller "$(since "$t0")" "$zav1_s")
    t0=$(now)
    "$root/build/bin/ZAVAI" > zavai.lst
    zavai_s=$(smaller "$(since "$t0")" "$zavai_s")
  done
}

echo "machine: $machine, ZAVAI on $OMP_NUM_THREADS threads"
cases=()
for n in "${sizes[@]}"; do cases+=("$n 1"); done
[ "${TWO_TRAITS:-100000}" != 0 ] && cases+=("${TWO_TRAITS:-100000} 2")
for c in "${cases[@]}"; do
  read -r n traits <<<"$c"
  dir=$work/a$n
  mkdir -p "$dir"; cd "$dir"
  [ -f ped.txt ] || { "$tools/animal_gen" "$n" $((n / 100)) 7 && sort_key; }
  if [ "$traits" = 2 ] && [ ! -f data2.txt ]; then
    # y2 = 100 + 0.5 weight + a2 + e2: a2 a breeding value of variance 8 down the same
    # pedigree, e2 of variance 20 (G = 12 6 11, R = 28 14 27).
    awk 'BEGIN { srand(7) }
         function z() { return sqrt(-2 * log(1 - rand())) * cos(6.283185307 * rand()) }
         NR == FNR { k = ($2 > 0) + ($3 > 0); a[$1] = 0.5 * (a[$2] + a[$3]) + sqrt(8 * (1 - 0.25 * k)) * z(); next }
         { printf "%s %s %s %s %.1f\n", $1, $2, $3, $4, 100 + 0.5 * $3 + a[$1] + sqrt(20) * z() }' ped.txt data.txt > data2.txt
  fi
  echo
  echo "== $n animals, $((n / 100)) herds, $traits trait(s); load average $(load)"
  echo "CHOLMOD reference (ZAV4 export of the same equations):"
  data=data.txt; [ "$traits" = 2 ] && data=data2.txt
  reference "$traits" "$data"
  printf "CHOLMOD on %d BLAS thread(s) (the shorter sum): factorisation %.3f s, sparse inverse %.3f s, sum %.3f s\n" \
    "$ref_threads" "$ref_factor" "$ref_inverse" "$ref_sum"
  declare -A per_round=()
  for m in "${methods[@]}"; do
    estimate "$m" "$traits"
    e=$(evaluations zavai.lst)
    per_round[$m]=$(awk -v t="$zavai_s" -v e="$e" 'BEGIN { print t / (e > 0 ? e : 1) }')
    label=$(awk '/Method to update parameters/ {getline; gsub(/^ +| +$/, ""); print; exit}' zavai.lst)
    printf "method %2d %s: %d rounds, ZAVAI %.2f s, %.2f s per round (ZAV1 %.2f s)\n" "$m" "$label" "$e" "$zavai_s" \
      "$(awk -v t="$zavai_s" -v e="$e" 'BEGIN { print t / (e > 0 ? e : 1) }')" "$zav1_s"
    sed -n '/TIMING (IN SEC.)/,/Total time/p' zavai.lst | grep -i 'time' | sed 's/^ */    /'
    echo "    estimates: $(awk '{printf "%s(%s,%s) %s  ", $1, $2, $3, $4}' PAROUT)"
    echo "    load average after: $(load)"
  done
  for m in "${methods[@]}"; do
    [ "$m" -ge 11 ] && [ -n "${per_round[1]:-}" ] &&
      printf "time per round, method %d / method 1 (SPFAC): %.2f (target below 0.5)\n" "$m" \
        "$(awk -v a="${per_round[$m]}" -v b="${per_round[1]}" 'BEGIN { print a / b }')"
  done
  for m in "${methods[@]}"; do
    printf "time per round, method %d / (2 x (CHOLMOD factorisation + sparse inverse)): %.2f (target below 1)\n" \
      "$m" "$(awk -v a="${per_round[$m]}" -v b="$ref_sum" 'BEGIN { print a / (2 * b) }')"
  done
  unset per_round
done

[ "${PEDIGREEMM:-1}" = 0 ] && exit 0
echo
echo "== 1000 animals, 10 herds, 800 records: ZAVAI beside pedigreemm"
bash /work/shared/peers/install-r-peers.sh >/dev/null
dir=$work/a1000; rm -rf "$dir"; mkdir -p "$dir"; cd "$dir"
"$tools/animal_gen" 1000 10 7
sort_key
awk 'NR > 200' data.txt > records.txt && mv records.txt data.txt
estimate 1 1
z=$(awk -v a="$zav1_s" -v b="$zavai_s" 'BEGIN { printf "%.3f", a + b }')
ps=""
for _ in $(seq "$repeats"); do
  OPENBLAS_NUM_THREADS=1 Rscript "$here/pedigreemm_run.R" > pedigreemm.txt 2>/dev/null
  ps=$(smaller "$(awk '/^seconds/ {print $2}' pedigreemm.txt)" "$ps")
done
printf "seconds: ZAV1 + ZAVAI %.3f (%d rounds), pedigreemm %.3f; ratio pedigreemm/ZAVAI %.0f (target at least 100)\n" \
  "$z" "$(evaluations zavai.lst)" "$ps" "$(awk -v a="$ps" -v b="$z" 'BEGIN { print a / b }')"
echo "ZAVAI      animal $(awk '$1 == 1 {print $4}' PAROUT)  residual $(awk '$1 == 2 {print $4}' PAROUT)  -2logL $(awk '/-2LogL/ {print $3; exit}' zavai.lst) + constant"
read -r _ pa pe < <(grep '^estimates' pedigreemm.txt)
echo "pedigreemm animal $pa  residual $pe  -2logL $(awk '/^minus2logL/ {print $2}' pedigreemm.txt)"
