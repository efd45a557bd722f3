/*
 * Lends the shared solution and trait-deviation routines a context made from the sampler's state.
 * Each entry point builds its own Context, adds the trait-deviation request where it is needed and
 * drops the context on return, so nothing in it carries over between calls. What lasts goes to
 * files, to st.td or to the caller's arguments.
 */
#include "gibbs/solution_output.h"

#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "gibbs/qorn_listing.h"
#include "mme/setup_tables.h"
#include "mme/solution_file.h"
#include "mme/td_ptd.h"

namespace zav::gibbs {

namespace {

// The tables the writer reads, as the analysis programs fill them; QORN
// keeps its own test level and sets up no absorbed groups.
void fill_tables(const QornState& st, mme::SetupTables& t, mme::PostTables& p) {
  const modelinfo::ModelInfo& mi = st.mi;
  mme::FILL_SETUP_TABLES(mi, st.eq, t);
  t.NABS_GROUPS = 0;
  t.IPRINT = st.IPRINT;
  p.ITASK = mi.ITASK;
  p.scaling = mi.ISCALE;
  p.SPRE = mi.SPRE;
  p.n_fix_reg_eq = mi.NEQ_REG;
  p.I_EQ_REST.assign(st.IREST.begin(), st.IREST.end());
  p.td = false;
}

// Kept apart from fill_tables, which sets td to false, so that gibsol is written without the
// request; it must therefore run after the Context is built.
void request_trait_deviations(const QornState& st, mme::PostTables& p) {
  p.td = st.mi.L_TD_PTD;
  p.ptd = st.mi.L_TD_PTD_PED;
  p.td_effect = st.mi.TD_PTD_EFFECT;
}

// The writer's context, built from the model information for one call.
struct Context {
  mme::SetupTables tab;
  mme::PostTables post;
  mme::MmeStore store;
  mme::RecordBuffers buf;
  mme::SetupWork work;
  mme::SetupCounters counters;
  mme::SetupContext setup;
  mme::PostContext cx;
  // Members are built in the order declared, so setup exists before cx takes it; the tables are
  // filled only after both.
  explicit Context(QornState& st)
      : setup{st.run, store, st.mi.MODEL, st.mi.RMAT, tab, buf, work, counters},
        cx{setup, post, nullptr, nullptr} {
    fill_tables(st, tab, post);
    store.neq = st.NEQ;
  }
};

}  // namespace

fio::IoStatus write_gibsol(QornState& st, std::int32_t option, Array1<double>& mean,
                           Array1<double>& var, std::int32_t samples, std::int32_t& status) {
  Context c(st);
  mme::PostContext& cx = c.cx;
  // A failed open returns before SOLWRITE, leaving status as the caller passed it.
  if (fio::IoStatus s = mme::open_solution_file(unit::file::kGibsol); !s.ok()) return s;
  mme::SOLWRITE(cx, option, status, mean, var, samples);
  return fio::close(unit::kQornSolution);
}

void read_pedigree(QornState& st) {
  Context c(st);
  request_trait_deviations(st, c.post);
  std::int32_t status = 0;
  mme::READ_PEDFILE(c.cx, st.td, status);
}

void write_trait_deviations(QornState& st, double N, std::int32_t& status) {
  Context c(st);
  request_trait_deviations(st, c.post);
  mme::TD_PTD_WRITE(c.cx, st.td, status, st.opt.type, N);
}

}  // namespace zav::gibbs
