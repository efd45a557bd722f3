# Shell functions shared by the benchmark scripts (sourced; $root is the
# repository):
#   build_programs JOBS TARGET...      the package's release build of the
#                                      programs named
#   build_tools SOURCE BUILD JOBS [TARGET...]
#                                      a benchmark folder's tools built into
#                                      BUILD (all of them without targets)
#   build_peer_bench JOBS SOURCE BUILD [TARGET...]
#                                      the package's dependencies and the
#                                      peers installed, ZAV1 and ZAV4 built
#                                      and the folder's tools (build_tools)
#   bench_threads N                    N BLAS and OpenMP threads, the other
#                                      thread variables unset
#   bench_sizes [ANIMALS...]           sets sizes to the animals given, by
#                                      default 100,000 and 1,000,000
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

build_peer_bench() {
  local jobs=$1
  shift
  bash "$root/scripts/install-deps.sh"
  bash "$root/bench/install-peers.sh"
  build_programs "$jobs" ZAV1 ZAV4
  build_tools "$1" "$2" "$jobs" "${@:3}"
}

bench_threads() {
  export OMP_NUM_THREADS=$1 OPENBLAS_NUM_THREADS=$1
  unset KMP_NUM_THREADS MKL_NUM_THREADS
}

bench_sizes() {
  sizes=("$@")
  [ ${#sizes[@]} -eq 0 ] && sizes=(100000 1000000)
  return 0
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
