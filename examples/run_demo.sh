#!/usr/bin/env bash
# Runs the example animal model: ZAV1 prepares the work files from the
# directive file, ZAV4 solves the mixed-model equations; then ZAV1 prepares
# the same model for REML and ZAVAI estimates its variances, ZAV5 solves it
# beside ZAV4 and QORN samples its variances. Everything happens in fresh
# folders; the listings and the results stay there.
#   bash examples/run_demo.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
bin=$build/bin
run=$build/demo

# In a fresh folder $1 with the example's files: ZAV1 reads directive file
# $2, then program $3 runs with its listing in $4.
prepare_and_run() {
  mkdir -p "$1"
  cp "$root"/examples/animal_model/* "$1"/
  cd "$1"
  if ! "$bin/ZAV1" < "$2" > zav1.lst; then
    echo "ZAV1 failed; see $1/zav1.lst" >&2
    exit 1
  fi
  if ! "$bin/$3" > "$4"; then
    echo "$3 failed; see $1/$4" >&2
    exit 1
  fi
}

rm -rf "$run"
prepare_and_run "$run" animal_model.dir ZAV4 zav4.lst

# REML in a folder of its own: ZAV4 deleted the recoded records above.
reml=$run/reml
prepare_and_run "$reml" animal_model_reml.dir ZAVAI zavai.lst

echo "The example ran in $run:"
echo "  $run/SOL       solutions and their standard errors, one line per equation"
echo "  $run/zav1.lst  listing of the data preparation (ZAV1)"
echo "  $run/zav4.lst  listing of the solution (ZAV4), with the tables of the solutions"
echo "and the REML estimation in $reml:"
echo "  $reml/PAROUT     estimated (co)variances: matrix, row, column, value"
echo "  $reml/zavai.lst  listing of the estimation (ZAVAI), round by round"

# ZAV5: the same model solved by iteration on data (preconditioned conjugate
# gradients), side by side with ZAV4. ZAV5 takes the pedigree methods
# without inbreeding (2, 4, 6), so both read the pedigree by method 2 here.
iod=$run/zav5
for program in ZAV4 ZAV5; do
  dir=$iod/$program
  mkdir -p "$dir"
  cp "$root"/examples/animal_model/* "$dir"/
  cd "$dir"
  sed -i 's/^\$VAR_STR 1 PED 1 /$VAR_STR 1 PED 2 /' animal_model.dir
  if [ "$program" = ZAV5 ]; then
    # Task 12, method 2; the options: rounds, criterion, memory (MB), restrictions.
    sed -i 's/^\$ANALYSE 11 21 0 0/$ANALYSE 12 2 0 0/' animal_model.dir
    printf '$ZAV5\n1000 1e-13\n2000\nREST\n' >> animal_model.dir
  fi
  lst=$(echo "$program" | tr 'A-Z' 'a-z').lst
  if ! "$bin/ZAV1" < animal_model.dir > zav1.lst || ! "$bin/$program" > "$lst"; then
    echo "$program failed; see $dir" >&2
    exit 1
  fi
done
# SOL: class, trait, effect, effect, code, records, equation, solution, ...
if ! awk 'FNR == 1 { next } NR == FNR { s[$1" "$2" "$3" "$4" "$5" "$7] = $8; next }
          { k = $1" "$2" "$3" "$4" "$5" "$7; n++; if (!(k in s) || s[k] != $8) bad++ }
          END { if (bad || n == 0) { print bad " of " n " solutions differ"; exit 1 }
                print "ZAV5 (PCG) gives the " n " solutions of ZAV4 to the printed digit" }' \
    "$iod/ZAV4/SOL" "$iod/ZAV5/SOL"; then
  echo "ZAV5's solutions differ from ZAV4's; see $iod" >&2
  exit 1
fi
echo "  $iod/ZAV5/SOL  ZAV5's solutions, $iod/ZAV4/SOL ZAV4's (pedigree without inbreeding)"

# Gibbs sampling of the same variances with QORN, in a folder of its own,
# and the posterior means beside ZAVAI's REML estimates.
qorn=$run/qorn
prepare_and_run "$qorn" animal_model_qorn.dir QORN qorn.lst
echo "and the Gibbs sampling in $qorn:"
echo "  $qorn/gparout      posterior means and SDs of the (co)variances: matrix, row, column, mean, SD"
echo "  $qorn/gib.samples  the sampled (co)variances, one line per element and round"
echo "  $qorn/qorn.lst     listing of the sampler (QORN)"
echo
echo "Variance             REML (ZAVAI)   posterior mean (QORN)   posterior SD"
awk 'NR == FNR { reml[$1] = $4; next }
     { name = $1 == 1 ? "additive genetic" : "residual"
       printf "%-20s %12.4f %23.4f %14.4f\n", name, reml[$1], $4, $5 }' "$run/reml/PAROUT" gparout
