# Sequential MUMPS (symmetric indefinite sparse factorisation) and METIS
# (nested-dissection ordering), the back end of the sparse direct solver
# layer in solve/. Gives the interface target zav_mumps and
# zav_link_mumps(target), which links it whatever kind of library the
# target is at this stage of the tree.
find_path(MUMPS_INCLUDE_DIR dmumps_c.h REQUIRED)
find_path(METIS_INCLUDE_DIR metis.h REQUIRED)
foreach(lib dmumps_seq mumps_common_seq pord_seq mpiseq_seq metis)
  find_library(ZAV_LIB_${lib} ${lib} REQUIRED)
  list(APPEND ZAV_MUMPS_LIBRARIES ${ZAV_LIB_${lib}})
endforeach()

add_library(zav_mumps INTERFACE)
target_include_directories(zav_mumps INTERFACE ${MUMPS_INCLUDE_DIR} ${METIS_INCLUDE_DIR})
target_link_libraries(zav_mumps INTERFACE ${ZAV_MUMPS_LIBRARIES} LAPACK::LAPACK BLAS::BLAS)
# The static archives are Fortran code and need the Fortran runtime.
if(ZAV_LIB_dmumps_seq MATCHES "\\.a$")
  find_library(ZAV_LIB_gfortran NAMES gfortran libgfortran.so.5 REQUIRED)
  target_link_libraries(zav_mumps INTERFACE ${ZAV_LIB_gfortran})
endif()

function(zav_link_mumps target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE zav_mumps)
  else()
    target_link_libraries(${target} PUBLIC zav_mumps)
  endif()
endfunction()
