// Model selection over the covariance dimension of the random effects.
//
// A model vector holds, per random effect k, the number m_k of covariance
// components in force (1..n_rc: the effect and its first m_k - 1 random
// regressions) and, for the residual, its full order. The equations do not
// move with the model: every level keeps its n_rc equations, and the round
// draws the first m_k of them and holds the others at 0 (gibbs_round.h).
//
//   SETMODEL      entry k of the model vector onto the random regressions of
//                 effect k (model_vector.h)
//   rplus/rminus  the probabilities of proposing a move up/down from m
//   RJINFO_SETUP  the start model (1 for every random effect), its prior
//                 inverses, the file rjinfo; no effect with n_rc >= 2 ends
//                 the run
//   RJCHAIN       the sampling rounds of analysis types above 5: one round,
//                 then one proposed move of one component of one effect
//                 (structure I: covariance_proposals.h, PED:
//                 pedigree_proposals.h), weighed (RJACCEPT) and logged in
//                 rjinfo (RJMOVE: the move after the round)
//   SWAPBLOCK     exchanges effect k's first mv(k) solutions per level with
//                 the conversion vector
//   SSQRA_WORK    residual log-determinants and quadratic forms of the model
//                 in force
//   RJACCEPT      the log ratio of the move from the smaller to the larger
//                 model; restores the model, solutions and sscp it changes
//   G0KAINV       a log density of the added rows and columns of W given its
//                 old block (written to rjinfo only)
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "gibbs/model_vector.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

double rplus(std::int32_t m, std::int32_t m_min, std::int32_t m_max);
double rminus(std::int32_t m, std::int32_t m_min, std::int32_t m_max);
void RJINFO_SETUP(QornState& st, std::int32_t type, std::int32_t& status);
void RJCHAIN(QornState& st, std::int32_t& status);
// The proposed, larger and smaller model vectors (chain.mv[1..3]) of a move
// of effect k from the current one (chain.mv[0]).
void propose_model(QornState& st, std::int32_t k, bool down);
// One move after the round: the proposals, their weight, the decision and
// its rjinfo record; an accepted move becomes the current model. pu, pd:
// the probabilities of the move up and down from the current model.
bool RJMOVE(QornState& st, std::int32_t r, std::int32_t k, bool down, double pu, double pd,
            std::int32_t& status);
void SWAPBLOCK(QornState& st, std::int32_t k, const Array1<std::int32_t>& mv, Array1<double>& conv,
               std::int32_t& status);
void SSQRA_WORK(QornState& st, double& Dm, double& Qm, std::int32_t& status);
double RJACCEPT(QornState& st, std::int32_t round, const Array1<std::int32_t>& proposed,
                const Array1<std::int32_t>& current, std::int32_t k, bool down,
                const Array2<double>& W, const Array2<double>& S, std::int32_t df_q, std::int32_t D,
                std::int32_t& status);
double G0KAINV(std::int32_t mL, std::int32_t mS, const Array2<double>& W, std::int32_t df,
               const Array2<double>& S);

// The rjinfo record "starting" is replaced by the first record of the chain.
void rjinfo_begin_records(QornState& st);

}  // namespace zav::gibbs
