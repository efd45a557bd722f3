// The residual inverse st.riff that a record's equations take in the record
// passes of a round.
#pragma once

#include <cstdint>

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// st.riff from the inverse residual matrix r (NT x NT) of a record's group.
void riff_from(QornState& st, const Array2<double>& r);
// st.riff of record v times the record's weights: the diagonal by each
// trait's weight, the others by the roots of the two traits' weights.
void weight_riff(QornState& st, std::int32_t v);

}  // namespace zav::gibbs
