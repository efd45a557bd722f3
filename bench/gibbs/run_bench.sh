#!/usr/bin/env bash
# Benchmark of QORN (analysis type 3: samples of the effects and of the
# (co)variances) against the R package MCMCglmm on the same generated
# animal models (bench/zav4/animal_gen: one record per animal, weight with
# herd fixed, an age regression and the animal random with a pedigree),
# the pedigree with inbreeding (method 1) as in MCMCglmm,
# with the same inverse-Wishart priors (NU degrees of freedom, default 5,
# around the generating variances 12 and 28). For each size:
#   QORN     ROUNDS_Q rounds after BURNIN (default 10% of them) burn-in
#   MCMCglmm ROUNDS_M rounds after the same burn-in (fewer at 100,000
#            animals, where MCMCglmm is slow); R's BLAS on one thread
# The seconds per 1,000 rounds of each program come from a long and a
# short chain (SHORT rounds, default 10): (long - short) / (difference of
# rounds), so that the set-up of both is left out; each chain is the best
# of REPEATS (default 2) runs. Then the posterior means of the two
# variances with their Monte Carlo errors (compare.R).
#   bash bench/gibbs/run_bench.sh [ANIMALS ...]        (default 10000 100000)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bench/gibbs
sizes=("$@")
((${#sizes[@]})) || sizes=(10000 100000)
work=$root/build-bench-gibbs/work
# shellcheck source=bench_setup.sh
. "$here/bench_setup.sh"

directive() {  # burn-in rounds
  cat <<DIR
\$COMMENT
Generated animal model for the Gibbs benchmark
\$ANALYSE 2 0 0 0
\$DATA ASCII (2,2,-999) data.txt
\$VARIABLE
animal herd
weight age
\$MODEL
1 1 0 0 0
1 0 2 2 1
1 1
1 2
0
0
0
\$VAR_STR 1 PED 1 ASCII ped.txt
\$PRIOR
1 1 1 12.0
2 1 1 28.0
\$QORN
3 0
1234 5678
$1 $2 1
1 $nu
2 $nu
DIR
}

# The pedigree with inbreeding needs parents sorted strictly before their
# progeny: the animal number (parents come first) replaces the birth year,
# which parents and progeny share.
sort_key() { awk '{print $1, $2, $3, $1}' ped.txt > ped.sorted && mv ped.sorted ped.txt; }

qorn_seconds() {  # burn-in rounds -> best wall seconds of QORN (after its ZAV1)
  directive "$1" "$2" > model.dir
  qorn_best
}

mcmc_seconds() {  # burn-in rounds -> best seconds of the MCMCglmm call
  mcmc_best mcmcglmm_run.R "$2" "$1" 12 28 "$nu"
}

echo "machine: $(nproc) processors, $(lscpu | awk -F: '/Model name/ {gsub(/^ +/, "", $2); print $2}')"
for n in "${sizes[@]}"; do
  dir=$work/a$n
  rm -rf "$dir"; mkdir -p "$dir"; cd "$dir"
  "$tools/animal_gen" "$n" $((n / 100)) 7
  sort_key
  if ((n >= 100000)); then rq=${ROUNDS_Q:-1000}; rm_=${ROUNDS_M:-200}; else rq=${ROUNDS_Q:-5000}; rm_=${ROUNDS_M:-2000}; fi
  burn=${BURNIN:-$((rq / 10))}
  echo
  echo "== $n animals, $((n / 100)) herds: QORN $rq rounds, MCMCglmm $rm_ rounds, burn-in $burn, prior df $nu"
  qs=$(qorn_seconds 0 "$short")
  ql=$(qorn_seconds "$burn" "$rq")
  cp gib.samples qorn.samples
  ms=$(mcmc_seconds 0 "$short")
  ml=$(mcmc_seconds "$burn" "$rm_")
  report_rates "$qs" "$ql" "$ms" "$ml" $((burn + rq)) $((burn + rm_))
  Rscript "$here/compare.R" qorn.samples mcmc.txt
done
