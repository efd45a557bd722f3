// The pedigree steps on ZAV1's state object.
#pragma once

#include <cstdint>

#include "prep/pedigree/pedigree_run.h"
#include "prep/zav1_state.h"

namespace zav::prep::pedigree {

// The pedigree steps' view of the run: its listing, work arrays, dimension
// arrays, structure records and settings.
inline PedigreeRun pedigree_run(Zav1State& st) {
  return PedigreeRun{st.run,        st.data.work,  st.dims,      st.model.RMAT,
                     st.info.ITASK, st.dv.IMETHOD, st.dv.IPRINT, st.NTHREADS};
}

// The recoded pedigree file of PED factor k (PEDFILEk), for the work-file
// writer at the end of the run.
void write_pedigree_file(Zav1State& st, std::int32_t k);

}  // namespace zav::prep::pedigree
