#!/usr/bin/env bash
# Runs the example animal model: ZAV1 prepares the work files from the
# directive file, ZAV4 solves the mixed-model equations. Everything happens
# in a fresh folder; the listings and the solutions stay there.
#   bash examples/run_demo.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
bin=$build/bin
run=$build/demo

rm -rf "$run"
mkdir -p "$run"
cp "$root"/examples/animal_model/* "$run"/
cd "$run"

if ! "$bin/ZAV1" < animal_model.dir > zav1.lst; then
  echo "ZAV1 failed; see $run/zav1.lst" >&2
  exit 1
fi
if ! "$bin/ZAV4" > zav4.lst; then
  echo "ZAV4 failed; see $run/zav4.lst" >&2
  exit 1
fi

echo "The example ran in $run:"
echo "  $run/SOL       solutions and their standard errors, one line per equation"
echo "  $run/zav1.lst  listing of the data preparation (ZAV1)"
echo "  $run/zav4.lst  listing of the solution (ZAV4), with the tables of the solutions"
