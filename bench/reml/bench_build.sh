#!/usr/bin/env bash
# Builds the benchmark programs of ZAVAI (animal_gen) into BUILD_DIR.
#   bash bench/reml/bench_build.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: bench_build.sh BUILD_DIR}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 3 >/dev/null
