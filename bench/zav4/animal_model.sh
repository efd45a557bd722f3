# Shell functions shared by the benchmarks of this folder (sourced):
#   directive METHOD   the ZAV1 directive of the generated animal model
#                      (weight on herd, the age covariable and the animal
#                      with PED 2) for ZAV4 method METHOD
#   seconds T0         seconds since T0 (nanoseconds of date +%s%N)
#   load               the three load averages of the machine
#   method14_runs DIR  the whole ZAV4 run of DIR's model.dir, shortest of
#                      RUNS (default 3), each after a fresh ZAV1; sets best
#   peer_phases COEF   SNLDL's phases and CHOLMOD's on the exported
#                      equations (order_peer of $tools), shortest of
#                      REPEATS (default 3); sets snldl and cholmod
#   method14_beside_peers DIR DIRECTIVE
#                      the model of DIR/export (data.txt, ped.txt; its
#                      directive from the function DIRECTIVE METHOD):
#                      ZAV4 method 100 exports its equations there,
#                      method14_runs in DIR/m14 on the same files, then
#                      peer_phases on the equations; sets best, snldl,
#                      cholmod and s_line (SNLDL's line of method 14)
# shellcheck source=bench/build_steps.sh
. "$root/bench/build_steps.sh"
directive() { animal_directive 11 "$1"; }

seconds() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

method14_runs() {
  cd "$1"
  best=""
  for ((run = 1; run <= ${RUNS:-3}; ++run)); do
    # ZAV4 uses up ZAV1's work files: every run of it gets a fresh ZAV1.
    "$bin/ZAV1" <model.dir >zav1.lst
    t0=$(date +%s%N)
    "$bin/ZAV4" >zav4.lst
    this=$(seconds "$t0")
    echo "  ZAV4 method 14 run $run: $this s, load $(load)"
    best=$(awk -v a="$this" -v b="$best" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }')
  done
  echo "ZAV4 method 14, whole run: $best s (shortest of ${RUNS:-3})"
}

peer_phases() {
  snldl=$("$tools/order_peer" "$1" "${REPEATS:-3}" snldl)
  echo "$snldl"
  echo "  load $(load)"
  # CHOLMOD's BLAS threads crawl beside spinning OpenMP threads on a busy
  # machine: its process lets them sleep.
  cholmod=$(OMP_WAIT_POLICY=PASSIVE "$tools/order_peer" "$1" "${REPEATS:-3}" cholmod)
  echo "$cholmod" | tail -n +3
  echo "  load $(load)"
}

method14_beside_peers() {
  local dir=$1 model=$2
  cd "$dir/export"
  "$model" 100 >model.dir
  "$bin/ZAV1" <model.dir >zav1.lst
  "$bin/ZAV4" >zav4.lst
  mkdir -p "$dir/m14"
  ln -s ../export/data.txt "$dir/m14/data.txt"
  ln -s ../export/ped.txt "$dir/m14/ped.txt"
  "$model" 14 >"$dir/m14/model.dir"
  method14_runs "$dir/m14"
  peer_phases "$dir/export/COEF"
  s_line=$(echo "$snldl" | grep '^SNLDL (method 14)')
}
