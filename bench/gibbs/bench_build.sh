#!/usr/bin/env bash
# Builds the benchmark programs of QORN (animal_gen) into BUILD_DIR.
#   bash bench/gibbs/bench_build.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: bench_build.sh BUILD_DIR}
root=$(cd "$here/../.." && pwd)
. "$root/bench/build_steps.sh"
build_tools "$here" "$build" "${JOBS:-4}"
