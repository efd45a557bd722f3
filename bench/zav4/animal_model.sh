# Shell functions shared by the benchmarks of this folder (sourced):
#   directive METHOD   the ZAV1 directive of the generated animal model
#                      (weight on herd, the age covariable and the animal
#                      with PED 2) for ZAV4 method METHOD
#   seconds T0         seconds since T0 (nanoseconds of date +%s%N)
#   load               the three load averages of the machine
directive() {
  cat <<DIR
\$ANALYSE 11 $1 0 0
\$DATA ASCII (2,2,-999) data.txt
\$VARIABLE
animal herd
weight age
\$MODEL
1
1 0 2 2 1
1 1
1 2
0
\$VAR_STR 1 PED 2 ASCII ped.txt
\$PRIOR
1 1 1 12.0
2 1 1 28.0
DIR
}

seconds() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
