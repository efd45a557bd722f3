#!/bin/bash
# Builds and runs the supernodal solver's benchmark, with CHOLMOD as a peer
# (bench/install-peers.sh), on one and on four BLAS threads. The comparison
# with SPFAC on the same matrices is bench/spfac/run_bench.sh.
#   bash bench/snldl/run_bench.sh [animals]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
animals=${1:-1000000}
bash "$root/bench/install-peers.sh"
. "$root/bench/build_steps.sh"
build_tools "$here" "$root/build-bench-snldl" "$(nproc)"
[[ -n ${BENCH_BUILD_ONLY:-} ]] && exit 0  # bench/build_all.sh: build only
for threads in 1 4; do
  echo "== $threads BLAS thread(s)"
  OPENBLAS_NUM_THREADS=$threads OMP_NUM_THREADS=$threads "$root/build-bench-snldl/snldl_bench" "$animals"
done
