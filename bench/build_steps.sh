# Shell functions shared by the benchmark scripts (sourced; $root is the
# repository):
#   build_programs JOBS TARGET...      the package's release build of the
#                                      programs named
#   build_tools SOURCE BUILD JOBS [TARGET...]
#                                      a benchmark folder's tools built into
#                                      BUILD (all of them without targets)
#   animal_directive TASK METHOD       the ZAV1 directive of the generated
#                                      animal model (weight on herd, the age
#                                      covariable and the animal with PED 2)
#                                      for $ANALYSE TASK METHOD
build_programs() {
  local jobs=$1
  shift
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" -j "$jobs" --target "$@" >/dev/null
}

build_tools() {
  local source=$1 build=$2 jobs=$3
  shift 3
  cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$build" -j "$jobs" --target "$@" >/dev/null
  else
    cmake --build "$build" -j "$jobs" >/dev/null
  fi
}

animal_directive() {
  cat <<DIR
\$ANALYSE $1 $2 0 0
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
