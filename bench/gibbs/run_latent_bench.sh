#!/usr/bin/env bash
# Benchmark of QORN (analysis type 3) on latent traits against the R
# package MCMCglmm (family "threshold", the residual variance fixed at 1)
# on the same generated animal models: the animal-model generator of
# bench/zav4/animal_gen (one record per animal, herd fixed, an age
# regression, the animal random with a pedigree) whose weight is turned
# into a binary trait (above 150) and into a three-category trait (below
# 145, below 155, above). Both programs take the inverse-Wishart prior
# with NU degrees of freedom (default 5) around 0.4 for the animal
# variance. For each trait and size:
#   QORN     ROUNDS_Q rounds (default 2000) after BURNIN (default 10%)
#   MCMCglmm ROUNDS_M rounds (default 500) after the same burn-in
# The seconds per 1,000 rounds of each program come from a long and a
# short chain (SHORT rounds, default 10): (long - short) / (difference of
# rounds), so that the set-up of both is left out; each chain is the best
# of REPEATS (default 2) runs; R's BLAS on one thread. Then the posterior
# means of the animal variance on MCMCglmm's scale (compare_latent.R).
#   bash bench/gibbs/run_latent_bench.sh [ANIMALS ...]        (default 10000)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bench/gibbs
sizes=("$@")
((${#sizes[@]})) || sizes=(10000)
work=$root/build-bench-gibbs/latent
# shellcheck source=bench_setup.sh
. "$here/bench_setup.sh"

directive() {  # type counts, burn-in rounds, rounds
  cat <<DIR
\$COMMENT
Generated animal model with a latent trait for the Gibbs benchmark
\$ANALYSE 2 0 0 0
\$DATA ASCII (2,2,-999) data.txt
\$VARIABLE
animal herd
y age
\$MODEL
$1
1 0 2 2 1
1 1
1 2
0
0
0
\$VAR_STR 1 PED 1 ASCII ped.txt
\$PRIOR
1 1 1 0.4
2 1 1 1.0
\$QORN
3 0
1234 5678
$2 $3 1
1 $nu
2 $nu
DIR
}

qorn_seconds() {  # type counts, burn-in, rounds -> best wall seconds of QORN (after its ZAV1)
  directive "$1" "$2" "$3" > model.dir
  qorn_best
}

mcmc_seconds() {  # burn-in, rounds -> best seconds of the MCMCglmm call
  mcmc_best mcmcglmm_latent_run.R "$2" "$1" 0.4 "$nu"
}

echo "machine: $(nproc) processors, $(lscpu | awk -F: '/Model name/ {gsub(/^ +/, "", $2); print $2}')"
for n in "${sizes[@]}"; do
  for trait in binary three-category; do
    dir=$work/$trait-$n
    rm -rf "$dir"; mkdir -p "$dir"; cd "$dir"
    "$tools/animal_gen" "$n" $((n / 100)) 7
    # Parents sorted before their progeny (the animal number as the key);
    # age centred.
    awk '{print $1, $2, $3, $1}' ped.txt > ped.sorted && mv ped.sorted ped.txt
    if [ "$trait" = binary ]; then
      counts="1 0 0 0 1"
      awk '{print $1, $2, ($3 > 150 ? 1 : 0), $4 - 210}' data.txt > y.txt
    else
      counts="1 0 0 1 0"
      awk '{print $1, $2, ($3 < 145 ? 1 : ($3 < 155 ? 2 : 3)), $4 - 210}' data.txt > y.txt
    fi
    mv y.txt data.txt
    rq=${ROUNDS_Q:-2000}; rm_=${ROUNDS_M:-500}
    burn=${BURNIN:-$((rq / 10))}
    echo
    echo "== $trait trait, $n animals, $((n / 100)) herds: QORN $rq rounds, MCMCglmm $rm_ rounds, burn-in $burn, prior df $nu"
    qs=$(qorn_seconds "$counts" 0 "$short")
    ql=$(qorn_seconds "$counts" "$burn" "$rq")
    cp gib.samples qorn.samples
    ms=$(mcmc_seconds 0 "$short")
    ml=$(mcmc_seconds "$burn" "$rm_")
    report_rates "$qs" "$ql" "$ms" "$ml" $((burn + rq)) $((burn + rm_))
    Rscript "$here/compare_latent.R" qorn.samples mcmc.txt
  done
done
