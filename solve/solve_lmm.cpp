/*
 * Takes a linear mixed model through a single pass: set-up, size report, conversion to compressed
 * rows, restrictions, solve and the optional QTL step. The steps hand their results on through the
 * store in the set-up context, and a positive status from the restrictions ends the pass before
 * the solve. front_end_equations gives the solvers pointers and spans into that store, so its
 * arrays must not be reallocated while such a view is in use.
 */
#include "solve/solve_lmm.h"

#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "mme/ll_to_csr.h"
#include "mme/setup_dense.h"
#include "mme/setup_ll.h"
#include "solve/finite_checks.h"
#include "solve/listing.h"

namespace zav::solve {

namespace {

// Labels of the size report, stored blank-padded to 46 characters.
std::string size_label(std::string_view text) {
  return label(text, 46);
}

void size_report(const LmmDriver& d) {
  mme::SetupContext& cx = d.setup;
  RunContext& run = cx.run;
  Listing(run).page_after(61);
  // The residual's entry follows those of the random effects, at NRANDOM + 1.
  const auto& residual = cx.RMAT(cx.tab.NRANDOM + 1);
  if (residual.type == "GROUP") {
    label_line(" ");
    label_line(" ");
    label_line(size_label("Model with heterogeneous residual varians"));
    label_int(size_label("Number of residual variance groups ..........."), residual.grp_nlev);
    Listing(run).count(4);
  }
  label_line(" ");
  label_line(" ");
  label_line(size_label("SIZE AND STRUCTURE OF MODEL EQUATIONS"));
  label_line(" ");
  label_int(size_label("No of equations in system ...................."), cx.store.neq);
  label_int(size_label("No of fixed equations ........................"), cx.store.NFIXEQ);
  label_int(size_label("No of random equations ......................."), cx.tab.n_random_eq);
  if (d.method.form != MmeForm::dense)
    label_int(size_label("No of non-zero elements in MME................"), cx.out.NZE_MME);
  Listing(run).count(11);
}

}  // namespace

FrontEndEquations front_end_equations(mme::MmeStore& store, const SolutionMethod& method) {
  FrontEndEquations eq;
  eq.rhs = &store.rhs;
  eq.sol = &store.sol;
  eq.pev = &store.PEV;
  // The dense form sets no compressed-row views; system and matrix keep their defaults.
  if (method.form == MmeForm::dense) {
    eq.zhz_f = &store.zhz_f;
    eq.dsol = &store.dsol;
    return eq;
  }
  const std::int32_t n = store.neq;
  // Row starts count from 1 and ifirst(n + 1) is one past the last element: with n = 3 and ifirst
  // = 1, 3, 5, 6 there are 5 elements. With n = 0 the count is 0 and ifirst is not read.
  const auto nze = static_cast<std::size_t>(n > 0 ? store.ifirst(n + 1) - 1 : 0);
  eq.system = {n, &store.ifirst, &store.ivcol, &store.zhz, &store.rhs, &store.sol, &store.PEV};
  eq.matrix = {n,
               std::span<const std::int32_t>(store.ifirst.data(), static_cast<std::size_t>(n) + 1),
               std::span<const std::int32_t>(store.ivcol.data(), nze),
               std::span<const double>(store.zhz.data(), nze)};
  return eq;
}

void SOLVE_LMM(LmmDriver& d, std::int32_t& status) {
  mme::SetupContext& cx = d.setup;
  if (d.method.form == MmeForm::dense)
    mme::ZAVBMMD(cx, 1);
  else
    mme::ZAVBMM(cx, 1);
  size_report(d);
  if (d.method.form != MmeForm::dense) (void)mme::MME_TO_CSR(cx.store);

  status = 0;
  d.restrict(1, status);
  if (status > 0) return;
  d.restrict(2, status);
  if (status > 0) return;

  // A copy, so the driver's own settings stay unchanged; restricted() is read only now because the
  // two steps above make its list.
  FrontEndSettings settings = d.settings;
  settings.restricted = d.restricted();
  check_equations(cx, d.method, front_end_equations(cx.store, d.method));
  if (d.before_solve) d.before_solve();
  solve_by_method(cx.run, d.method, front_end_equations(cx.store, d.method), settings, d.state, 0,
                  status);
  // The sparse direct packages put the diagonal of the inverse into PEV
  // in a call of its own.
  if (d.method.front_end == FrontEnd::spfac || d.method.front_end == FrontEnd::snldl)
    solve_by_method(cx.run, d.method, front_end_equations(cx.store, d.method), settings, d.state,
                    -1, status);
  // A negative status does not hold back the QTL iteration; a positive one does.
  if (d.abs_qtl && status <= 0) d.abs_qtl(status);
}

}  // namespace zav::solve
