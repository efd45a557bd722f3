// Traits with a latent binary state per record.
//
// Mixture indicator traits (type code 5): each record belongs to one of two
// components; the probability of component 1 is a probit on the trait's
// own linear predictor, and in component 1 the record's other traits get
// their mixture entries (and, with two residual groups, the residual matrix
// of group 2). VELKO_MIX draws each record's component from its membership
// probability tau, switches the mixture entries, redraws the indicator's
// liability on the side of the component (MIXLIAB) and counts the records
// of component 1 into the mixing proportions M_PI.
//
// Cure models (codes 7 and 8): over the sequence of records of a subject a
// code-7 trait is the event of each record and a code-8 trait the
// subject's susceptibility. LIABSAMP78 decides at the last record of each
// sequence whether a subject without events is susceptible, then redraws
// the liabilities of all records of the sequence.
//
// WR_MIXZ writes per record its position in the data file and its
// posterior membership probabilities (mixz_prob), and in its second form
// also the last round's indicators and current values (mixz_last). The
// probabilities divide the membership counts by the stored rounds of this
// run; both files are written anew over an existing one.
#pragma once

#include <cstdint>

#include "common/fio/status.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// The mixture arrays of the run (some trait has code 5, 7 or 8) and the
// initial mixing proportions from the records' mixture entries.
void mixture_setup(QornState& st);
// The records whose mixture entries of trait t are switched on (component 1).
std::int32_t component_records(const QornState& st, std::int32_t t);

void VELKO_MIX(QornState& st, std::int32_t round, std::int32_t& status);
void LIABSAMP78(QornState& st, std::int32_t round, std::int32_t& status);

// e (NT) in as the record's residuals, out with the new liabilities of the
// observed mixture indicators in their places.
void MIXLIAB(QornState& st, Array1<double>& e, const Array1<double>& eta,
             const std::vector<std::uint8_t>& z, std::int32_t pattern, const Array2<double>& R);

// At a stored round: the mix_pi line and the running sums of M_PI.
void mixing_proportions_round(QornState& st, std::int32_t round);

// End of a chain: the posterior mixing proportions on the listing.
void mixing_proportions_summary(QornState& st, double N);
// End of a chain: taupostmean (this chain's block) and mixz_last, each with
// the status of its writes; a failure to read the records stops the run.
fio::IoStatus write_tau_post_mean(QornState& st, double N);
fio::IoStatus write_mixz_last(QornState& st, std::int32_t round);

// `written`, when given, takes the status of the file's writes (and of its
// close, for mixz_last).
void WR_MIXZ(QornState& st, std::int32_t icode, std::int32_t round, std::int32_t& status,
             fio::IoStatus* written = nullptr);

}  // namespace zav::gibbs
