#!/usr/bin/env bash
# Runs the example animal model: ZAV1 prepares the work files from the
# directive file, ZAV4 solves the mixed-model equations; then ZAV1 prepares
# the same model for REML and ZAVAI estimates its variances. Everything
# happens in fresh folders; the listings and the results stay there.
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

# REML in a folder of its own: ZAV4 deleted the recoded records above.
reml=$run/reml
mkdir -p "$reml"
cp "$root"/examples/animal_model/* "$reml"/
cd "$reml"
if ! "$bin/ZAV1" < animal_model_reml.dir > zav1.lst; then
  echo "ZAV1 failed; see $reml/zav1.lst" >&2
  exit 1
fi
if ! "$bin/ZAVAI" > zavai.lst; then
  echo "ZAVAI failed; see $reml/zavai.lst" >&2
  exit 1
fi

echo "The example ran in $run:"
echo "  $run/SOL       solutions and their standard errors, one line per equation"
echo "  $run/zav1.lst  listing of the data preparation (ZAV1)"
echo "  $run/zav4.lst  listing of the solution (ZAV4), with the tables of the solutions"
echo "and the REML estimation in $reml:"
echo "  $reml/PAROUT     estimated (co)variances: matrix, row, column, value"
echo "  $reml/zavai.lst  listing of the estimation (ZAVAI), round by round"
