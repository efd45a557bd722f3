#!/bin/bash
# Builds and runs the supernodal solver's benchmark, with CHOLMOD as a peer
# (Debian's libsuitesparse-dev, installed here when missing), on one and on
# four BLAS threads.
#   bash bench/snldl/run_bench.sh [animals]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
animals=${1:-1000000}
if ! dpkg -s libsuitesparse-dev >/dev/null 2>&1; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q libsuitesparse-dev >/dev/null
fi
cmake -S "$here" -B "$root/build-bench-snldl" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-bench-snldl" -j "$(nproc)" >/dev/null
for threads in 1 4; do
  echo "== $threads BLAS thread(s)"
  OPENBLAS_NUM_THREADS=$threads OMP_NUM_THREADS=$threads "$root/build-bench-snldl/snldl_bench" "$animals"
done
