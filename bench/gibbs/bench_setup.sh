# Shared set-up of the Gibbs benchmarks, sourced by run_bench.sh and
# run_latent_bench.sh after they set root and here: builds ZAV1, QORN and
# the generator (tools), installs the R peers unless BENCH_BUILD_ONLY is
# set (then the caller's run ends here), and gives the timing helpers.
nu=${NU:-5}
repeats=${REPEATS:-2}
short=${SHORT:-10}
tools=$root/build-bench-gibbs/tools

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "${JOBS:-4}" --target ZAV1 QORN >/dev/null
bash "$here/bench_build.sh" "$tools"
[ -n "${BENCH_BUILD_ONLY:-}" ] && exit 0
bash /work/shared/peers/install-r-peers.sh >/dev/null
export OPENBLAS_NUM_THREADS=1

now() { date +%s%N; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
