#!/usr/bin/env bash
# Builds every benchmark program without running a benchmark: each script
# stops right after its build step when BENCH_BUILD_ONLY is set. CI runs
# this so that the benchmarks keep compiling against the package.
#
#   bench/build_all.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
export BENCH_BUILD_ONLY=1

bash "$here/install-peers.sh"
cmake -S "$here/direct_solver" -B "$root/build-bench" >/dev/null
cmake --build "$root/build-bench" -j "$(nproc)" >/dev/null
echo "built bench/direct_solver"
bash "$here/datapass_bench.sh" "$build"
bash "$here/mme/mme_bench.sh" "$build"
bash "$here/pedigree/run_bench.sh" 1000 "$build"
bash "$here/pedigree/run_zav1_bench.sh" 1000 "$build"
bash "$here/zav4/run_bench.sh"
bash "$here/zav4/order_bench.sh"
bash "$here/zav4/dairy_bench.sh"
bash "$here/zav4/wait_policy.sh"
bash "$here/spfac/run_bench.sh"
bash "$here/snldl/run_bench.sh"
# A folder's bench_build.sh builds its programs into a folder of its own.
for script in "$here"/*/bench_build.sh; do
  [[ -f $script ]] || continue
  name=$(basename "$(dirname "$script")")
  bash "$script" "$root/build-bench-$name"
  echo "built bench/$name"
done
echo "all benchmark programs built"
