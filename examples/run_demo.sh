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

# Gibbs sampling of the same variances with QORN, in a folder of its own,
# and the posterior means beside ZAVAI's REML estimates.
qorn=$run/qorn
mkdir -p "$qorn"
cp "$root"/examples/animal_model/* "$qorn"/
cd "$qorn"
if ! "$bin/ZAV1" < animal_model_qorn.dir > zav1.lst; then
  echo "ZAV1 failed; see $qorn/zav1.lst" >&2
  exit 1
fi
if ! "$bin/QORN" > qorn.lst; then
  echo "QORN failed; see $qorn/qorn.lst" >&2
  exit 1
fi
echo "and the Gibbs sampling in $qorn:"
echo "  $qorn/gparout      posterior means and SDs of the (co)variances: matrix, row, column, mean, SD"
echo "  $qorn/gib.samples  the sampled (co)variances, one line per element and round"
echo "  $qorn/qorn.lst     listing of the sampler (QORN)"
echo
echo "Variance             REML (ZAVAI)   posterior mean (QORN)   posterior SD"
awk 'NR == FNR { reml[$1] = $4; next }
     { name = $1 == 1 ? "additive genetic" : "residual"
       printf "%-20s %12.4f %23.4f %14.4f\n", name, reml[$1], $4, $5 }' "$run/reml/PAROUT" gparout
