# The settings every benchmark build shares, included after its project():
# C++20, a release build at -O2 without contracted multiply-adds (as the
# package builds), ZAV_ROOT the repository, and OpenBLAS for BLAS and LAPACK
# where a benchmark asks for them (zav_bench_find_blas).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
set(CMAKE_CXX_FLAGS_RELEASE "-O2")
add_compile_options(-ffp-contract=off)
get_filename_component(ZAV_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

macro(zav_bench_find_blas)
  set(BLA_VENDOR OpenBLAS)
  find_package(BLAS REQUIRED)
  find_package(LAPACK REQUIRED)
endmacro()

macro(zav_bench_find_metis)
  find_path(METIS_INCLUDE_DIR metis.h REQUIRED)
  find_library(METIS_LIB metis REQUIRED)
endmacro()

# SuiteSparse CHOLMOD, the peer of the sparse solvers (bench/install-peers.sh).
macro(zav_bench_find_cholmod)
  find_path(CHOLMOD_INCLUDE_DIR cholmod.h PATH_SUFFIXES suitesparse REQUIRED)
  find_library(CHOLMOD_LIBRARY cholmod REQUIRED)
endmacro()
