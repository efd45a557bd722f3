# Shared set-up of the Gibbs benchmarks, sourced by run_bench.sh and
# run_latent_bench.sh after they set root and here: builds ZAV1, QORN and
# the generator (tools), installs the R peers unless BENCH_BUILD_ONLY is
# set (then the caller's run ends here), and gives the timing helpers.
nu=${NU:-5}
repeats=${REPEATS:-2}
short=${SHORT:-10}
tools=$root/build-bench-gibbs/tools

. "$root/bench/build_steps.sh"
build_programs "${JOBS:-4}" ZAV1 QORN
bash "$here/bench_build.sh" "$tools"
[ -n "${BENCH_BUILD_ONLY:-}" ] && exit 0
bash /work/shared/peers/install-r-peers.sh >/dev/null
export OPENBLAS_NUM_THREADS=1

now() { date +%s%N; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# Seconds of the short and the long runs of QORN and MCMCglmm, and the
# rounds of the long runs: both runs' seconds and the rate per 1,000 rounds
# of the rounds between them.
report_rates() {  # qorn-short qorn-long mcmc-short mcmc-long qorn-rounds mcmc-rounds
  awk -v qs="$1" -v ql="$2" -v ms="$3" -v ml="$4" -v rq="$5" -v rm="$6" -v s="$short" 'BEGIN {
    q = 1000 * (ql - qs) / (rq - s); m = 1000 * (ml - ms) / (rm - s)
    printf "seconds: QORN %.2f (%d rounds), %.2f (%d rounds); MCMCglmm %.2f (%d rounds), %.2f (%d rounds)\n", ql, rq, qs, s, ml, rm, ms, s
    printf "seconds per 1,000 rounds: QORN %.2f, MCMCglmm %.2f, ratio MCMCglmm/QORN %.2f (target at least 5)\n", q, m, m / q }'
}

# The best wall seconds of QORN over REPEATS runs on model.dir, each after
# its own ZAV1.
qorn_best() {
  local best=""
  for _ in $(seq "$repeats"); do
    "$root/build/bin/ZAV1" < model.dir > zav1.lst
    local t0; t0=$(now)
    "$root/build/bin/QORN" > qorn.lst
    best=$(smaller "$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')" "$best")
  done
  echo "$best"
}

# The best seconds of the MCMCglmm call of R script $1 (in this folder)
# over REPEATS runs; its arguments follow, then the run's seed and output.
mcmc_best() {
  local best="" script=$1
  shift
  for r in $(seq "$repeats"); do
    local s; s=$(Rscript "$here/$script" "$@" "$r" mcmc.txt | awk '/^seconds/ {print $2}')
    best=$(smaller "$s" "$best")
  done
  echo "$best"
}
