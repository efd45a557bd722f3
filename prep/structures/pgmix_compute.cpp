/*
 * Turns the animals marked in IDL into a numbered reduced pedigree and reduces A11 and G to the
 * matrix Gw^(-1) - A11^(-1). PGMIX_COMPUTE comes first: it sizes the arrays of PgmixWork, checks
 * the sort variable while the marks still stand, then replaces the marks by positions and fills
 * PEDMAT1. SETUP_A11 needs RPED_ID filled as well, and PGMIX_G_STEPS needs both A11 and G_MAT.
 * That last step works in place and changes RMAT(k)%ldet, so it can run once per filling of the
 * matrices.
 */
#include "prep/structures/pgmix_compute.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/listing/listing.h"
#include "common/memory/checked_alloc.h"
#include "prep/core/listing.h"

extern "C" {
// LAPACK's Fortran routines take their arguments by address; the trailing size_t is the hidden
// length of the character argument uplo, passed as 1 in the calls below.
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
}

namespace zav::prep::structures {

namespace {

constexpr std::int32_t kListedAnimals = 250;

// Lists each parent that does not sort strictly before its marked offspring, and stops the run
// only after the whole chain has been walked, so that one run shows all such pairs. It recognises
// the animals by the factor's mark and must therefore run before PGMIX_COMPUTE overwrites the
// marks with positions.
void sort_variable_check(PgmixRun& p, std::int32_t k) {
  RunContext& run = p.s.run;
  const auto& IDL = p.s.w.IDL;
  const std::int32_t mark = pgmix_mark(k);
  const std::int32_t head = p.s.dims.ITOPAS(k);
  std::int32_t pairs = 0;
  for (std::int32_t row = IDL(idl::kNext, head); row != 0; row = IDL(idl::kNext, row)) {
    if (std::abs(IDL(idl::kMark, row)) != mark) continue;
    for (const std::int32_t slot : {idl::kSireRow, idl::kDamRow}) {
      const std::int32_t parent = IDL(slot, row);
      if (parent < 1 || IDL(idl::kId, parent) <= 0) continue;
      // Equal values are reported too: offspring 5 with parent 5 fails, offspring 6 with parent 5
      // passes.
      if (IDL(idl::kSort, row) > IDL(idl::kSort, parent)) continue;
      if (++pairs == 1) {
        data::page_check(run, 67);
        blank_line();
        fio::write_formatted(kListing, "(1X,T18,A)", "Inconsistent sort variable in pedigree");
        blank_line();
        fio::write_formatted(kListing, "(1X,T18,A)",
                             "    ID    Sort var   Parent ID Parent Sort var ");
        blank_line();
        Listing(run).count(5);
      }
      if (run.line_count >= 76) BANNER(run);
      fio::write_formatted(kListing, "(1X,T12,4I12)", IDL(idl::kId, row), IDL(idl::kSort, row),
                           IDL(idl::kId, parent), IDL(idl::kSort, parent));
      Listing(run).count();
    }
  }
  if (pairs > 0) fatal_stop(run, "Inconsisten sort variable in pedigree file ", "", "");
}

void reduced_pedigree_listing(PgmixRun& p) {
  blank_line();
  screen_line(
      "              Pos. in  Pos. in  Pos. in Sire pos. Dam pos.       Sire        Dam Inbreeding "
      "  Typed");
  screen_line(
      "          ID full ped red. ped        G red. ped  red. ped         ID         ID "
      "coefficient       ");
  screen_line(
      " ----------- -------- -------- -------- --------- -------- ---------- ---------- "
      "-----------  -----");
  // Limits the listing to the first kListedAnimals rows; PEDMAT1 itself holds all n_red animals.
  const std::int32_t n = std::min(p.g.n_red, kListedAnimals);
  for (std::int32_t m = 1; m <= n; ++m) {
    const ReducedAnimal& a = p.g.PEDMAT1(m);
    fio::write_formatted(kListing, "(1X,I11,3I9,I10,I9,2I11,F11.7,2X,L1)", a.id, a.pos_full,
                         a.pos_red, a.pos_g, a.sire_pos, a.dam_pos, a.sire_id, a.dam_id, a.f,
                         a.pos_g > 0);
  }
}

// Cholesky factor (lower) and inverse from it of an n x n matrix; returns
// the log-determinant. `name` is the matrix in the reports.
double factorize_and_invert(PgmixRun& p, Array2<double>& a, bool gw) {
  RunContext& run = p.s.run;
  const int n = static_cast<int>(a.rows());
  int info = 0;
  dpotrf_("L", &n, a.data(), &n, &info, 1);
  if (info > 0)
    fatal_stop(run,
               gw ? "Routine potrf, Gw: Leading minor of order: " + INT_TO_TEXT(info) +
                        " is not positive-definite"
                  : "Routine potrf, A11: leading minor of order: " + INT_TO_TEXT(info) +
                        " is not positive-definite",
               "", "");
  if (info < 0)
    fatal_stop(run,
               (gw ? "Routine potrf, Gw: Wrong value for argument: "
                   : "Routine potrf, wrong value for argument: ") +
                   INT_TO_TEXT(info),
               "", "");
  pgmix_time(p, gw ? "Factorize of Gw" : "Factorize of A11");
  // The determinant is the squared product of the factor's diagonal, so its logarithm is twice the
  // sum of logs. For the rows (4, 2) and (2, 2) the factor has diagonal 2 and 1, giving 2 ln 2 =
  // ln 4. The sum has to be taken here, because dpotri overwrites the factor with the inverse.
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) sum += std::log(a(i, i));
  const double ln_det = 2.0 * sum;
  // With "L" only the lower triangle receives the inverse; the upper one keeps its earlier
  // elements and must not be read as part of it.
  dpotri_("L", &n, a.data(), &n, &info, 1);
  const std::string who = gw ? "Gw" : "A11";
  if (info > 0)
    fatal_stop(run,
               "Routine potri, " + who + ": Diagonal element in Cholesky factor " +
                   INT_TO_TEXT(info) + " is zero",
               "", "");
  if (info < 0)
    fatal_stop(run, "Routine potri, " + who + ": Wrong value for argument: " + INT_TO_TEXT(info),
               "", "");
  pgmix_time(p, gw ? "Compute Gw^(-1)" : "Compute A11^(-1) from the factor of A11");
  return ln_det;
}

}  // namespace

void pgmix_time(PgmixRun& p, const char* label) {
  STEP_TIMING(p.s.run, p.timer, 1, 2, label);
}

// Depth-first walk through sire and dam. A row that already has the mark, with either sign, ends
// its branch, so shared ancestors are not walked again; a starting row that has it returns true at
// once with its parents unvisited. A row with another nonzero value is passed through unmarked.
bool TRACE_ANCESTORS(data::RowTable& IDL, std::int32_t mark, std::int32_t row, std::int32_t depth,
                     std::int32_t limit) {
  if (depth > limit) return false;
  if (row <= 0) return true;
  const std::int32_t e = IDL(idl::kMark, row);
  if (std::abs(e) == mark) return true;
  if (e == 0) IDL(idl::kMark, row) = -mark;
  // Both sides are traced before the results are combined; joining the calls directly with &&
  // would leave the dam's side unmarked whenever the sire's side hit the limit.
  const bool sire = TRACE_ANCESTORS(IDL, mark, IDL(idl::kSireRow, row), depth + 1, limit);
  const bool dam = TRACE_ANCESTORS(IDL, mark, IDL(idl::kDamRow, row), depth + 1, limit);
  return sire && dam;
}

// Walks the animal chain twice: the first pass gives every marked row its position, the second
// copies the rows to PEDMAT1 and looks up the parents' positions. Both passes follow the same
// order, so entry M of PEDMAT1 is the animal with position M.
void PGMIX_COMPUTE(PgmixRun& p, std::int32_t k, std::int32_t& status) {
  RunContext& run = p.s.run;
  PgmixWork& g = p.g;
  STEP_TIMING(run, p.timer, 0, 2, "PGMIX Computation - random factor " + INT_TO_TEXT(k));

  const std::int64_t nt = g.n_typed;
  checked_alloc_with(run, "PGMIX", "PEDMAT1", g.n_red,
                     [&] { g.PEDMAT1.assign(std::int64_t{g.n_red} + 1, {}, 0); });
  checked_alloc_with(run, "PGMIX", "A11", nt * nt, [&] { g.A11.assign(nt, nt, 0.0); });
  checked_alloc_with(run, "PGMIX", "G_MAT", nt * nt, [&] { g.G_MAT.assign(nt, nt, 0.0); });
  checked_alloc_with(run, "PGMIX", "G_MAT_CN", nt, [&] { g.G_MAT_CN.assign(nt, 0); });
  checked_alloc_with(run, "PGMIX", "RPED_ID", 2 * nt, [&] { g.RPED_ID.assign(nt, 2, 0); });
  status = 0;

  sort_variable_check(p, k);

  // Reduced-pedigree positions in chain order replace the marks.
  auto& IDL = p.s.w.IDL;
  const modelinfo::RmatRecord& r = p.s.RMAT(k);
  const std::int32_t mark = pgmix_mark(k);
  const std::int32_t head = p.s.dims.ITOPAS(k);
  // For these methods r.ad is read as the diagonal of A, which is 1 + F; a diagonal of 1.25 gives
  // f = 0.25. For other methods f stays 0.
  const bool inbred = r.method == 1 || r.method == 3;
  std::int32_t pos = 0;
  for (std::int32_t row = IDL(idl::kNext, head); row != 0; row = IDL(idl::kNext, row)) {
    const std::int32_t e = IDL(idl::kMark, row);
    if (e != mark && e != -mark) continue;
    ++pos;
    if (pos > g.n_red) break;  // cannot happen: n_red counted these rows
    // The sign survives the renumbering: plus still means typed and minus ancestor, which the
    // second pass needs to hand out the G positions.
    IDL(idl::kMark, row) = e > 0 ? pos : -pos;
    if (inbred) g.PEDMAT1(pos).f = r.ad(IDL(idl::kNumber, row)) - 1.0;
  }

  std::int32_t M = 0, j = 0;
  // Gives 0, the unknown-parent entry of PEDMAT1, when the parent has no positive ID, is unmarked,
  // or still holds a mark of the size pgmix_mark makes instead of a position.
  auto parent_pos = [&](std::int32_t prow, std::int32_t& id) {
    id = IDL(idl::kId, prow);
    if (id <= 0) return 0;
    const std::int32_t e = std::abs(IDL(idl::kMark, prow));
    return e < 2100000000 ? e : 0;
  };
  for (std::int32_t row = IDL(idl::kNext, head); row != 0; row = IDL(idl::kNext, row)) {
    const std::int32_t e = IDL(idl::kMark, row);
    if (e == 0 || std::abs(e) >= 2100000000 || M >= g.n_red) continue;
    ReducedAnimal& a = g.PEDMAT1(++M);
    a.id = IDL(idl::kId, row);
    a.pos_full = IDL(idl::kNumber, row);
    a.pos_red = std::abs(e);
    // G positions follow chain order, not the order of the typed-ID file. An ID repeated in that
    // file has one row here and gets one position, so n_g can end below n_typed.
    if (e > 0 && j < g.n_typed) {
      a.pos_g = ++j;
      g.G_MAT_CN(j) = a.pos_full;
    }
    a.sire_pos = parent_pos(IDL(idl::kSireRow, row), a.sire_id);
    a.dam_pos = parent_pos(IDL(idl::kDamRow, row), a.dam_id);
  }
  g.n_g = j;
  if (p.s.IPRINT >= 2) reduced_pedigree_listing(p);
}

// Multiplies by A without forming it, in two sweeps over the pedigree. Parents must have lower
// positions than their offspring, and out and x need n + 1 elements. With founders 1 and 2, their
// offspring 3 and x = (0, 0, 1), the first sweep gives t = (0.5, 0.5, 1) and the second out =
// (0.5, 0.5, 1), which is column 3 of A.
void PED_A_TIMES_VECTOR(const Array1<ReducedAnimal>& ped, std::vector<double>& out,
                        const std::vector<double>& x, std::int32_t n) {
  std::vector<double> t(static_cast<std::size_t>(n) + 1, 0.0);
  // Runs from youngest to oldest, so that t[m] has collected all its offspring's shares before
  // half of it passes to each parent.
  for (std::int32_t m = n; m >= 1; --m) {
    t[m] = t[m] + x[m];
    const ReducedAnimal& a = ped(m);
    if (a.sire_pos != 0) t[a.sire_pos] += 0.5 * t[m];
    if (a.dam_pos != 0) t[a.dam_pos] += 0.5 * t[m];
  }
  for (std::int32_t m = 1; m <= n; ++m) {
    const ReducedAnimal& a = ped(m);
    // Builds the Mendelian sampling variance times 4: with non-inbred parents it is 1 for no known
    // parent, 0.75 for one and 0.5 for two. Inbred parents lower it by a quarter of their f; entry
    // 0 has f = 0, so unknown parents need no test.
    double e = 4.0;
    double s = 0.0;
    if (a.sire_pos != 0) {
      e -= 1.0;
      s += out[a.sire_pos];
    }
    if (a.dam_pos != 0) {
      e -= 1.0;
      s += out[a.dam_pos];
    }
    out[m] = (e - ped(a.sire_pos).f - ped(a.dam_pos).f) * 0.25 * t[m] + 0.5 * s;
  }
}

// Each typed animal costs one product of A with a unit vector, from which the typed positions are
// picked as a row of A11. The vector s is set and cleared at one element per round, which keeps it
// a unit vector without refilling it.
void SETUP_A11(PgmixWork& g) {
  const std::int32_t n = g.n_red;
  std::vector<double> r(static_cast<std::size_t>(n) + 1, 0.0),
      s(static_cast<std::size_t>(n) + 1, 0.0);
  for (std::int32_t i = 1; i <= g.n_typed; ++i) {
    const std::int32_t pi = g.RPED_ID(i, 2);
    if (pi < 1 || pi > n) continue;  // a G position never given (the run stops later)
    s[pi] = 1.0;
    PED_A_TIMES_VECTOR(g.PEDMAT1, r, s, n);
    for (std::int32_t j = 1; j <= g.n_typed; ++j) {
      const std::int32_t pj = g.RPED_ID(j, 2);
      g.A11(i, j) = pj >= 1 && pj <= n ? r[pj] : 0.0;
    }
    s[pi] = 0.0;
  }
}

void PGMIX_G_STEPS(PgmixRun& p, std::int32_t k) {
  RunContext& run = p.s.run;
  PgmixWork& g = p.g;
  modelinfo::RmatRecord& r = p.s.RMAT(k);
  const std::int64_t n = g.n_typed;
  // A single animal has no off-diagonal pair, and the mean below would divide by zero.
  if (n < 2)
    RUN_LOG(run, "Variance structure PGMIX for random factor " + INT_TO_TEXT(k),
            "needs at least 2 typed animals; the file with ID's for typed individuals holds " +
                INT8_TO_TEXT(n),
            "", 16);

  auto& A = g.A11;
  auto& G = g.G_MAT;
  double sdA = 0.0, sdG = 0.0, soA = 0.0, soG = 0.0;
  for (std::int64_t i = 1; i <= n; ++i) {
    sdA += A(i, i);
    sdG += G(i, i);
    for (std::int64_t j = 1; j < i; ++j) {
      soA += A(i, j);
      soG += G(i, j);
    }
  }
  const double pairs = static_cast<double>(n * (n - 1) / 2);
  const double dA = sdA / static_cast<double>(n), dG = sdG / static_cast<double>(n);
  const double oA = soA / pairs, oG = soG / pairs;
  blank_line();
  fio::write_formatted(kListing, "(1X,T18,A)", "Statistics for A11 and G matrices");
  fio::write_formatted(kListing, "(1X,T18,A,T60,G12.5)", "Average diagonal element in A11", dA);
  fio::write_formatted(kListing, "(1X,T18,A,T60,G12.5)", "Average off-diagonal element in A11", oA);
  fio::write_formatted(kListing, "(1X,T18,A,T60,G12.5)", "Average diagonal element in G", dG);
  fio::write_formatted(kListing, "(1X,T18,A,T60,G12.5)", "Average off-diagonal element in G", oG);
  Listing(run).count(6);

  if (r.l_adjust_g) {
    // The adjusted G has the diagonal and off-diagonal means of A11; equal
    // means in either matrix leave no such scaling.
    if (dA - oA == 0.0 || dG - oG == 0.0)
      fatal_stop(run, "G-ADJUST for random factor " + INT_TO_TEXT(k) + " is not possible:",
                 dA - oA == 0.0 ? "the diagonal and off-diagonal means of A11 are equal"
                                : "the diagonal and off-diagonal means of G are equal",
                 "");
    // Solves the two conditions on the means. With G means 1.2 and 0.2 and A11 means 1.0 and 0.5,
    // Beta is 2 and Alfa 0.8; then (1.2 + 0.8) / 2 = 1.0 and (0.2 + 0.8) / 2 = 0.5.
    const double Beta = (dG - oG) / (dA - oA);
    const double Alfa = Beta * dA - dG;
    for (double& x : G.vec()) x = (x + Alfa) / Beta;
    fio::write_formatted(kListing, "(1X,T18,A)", "Adjusting the G-matrix");
    fio::write_formatted(kListing, "(1X,T18,A,T60,G12.5)", "Alfa", Alfa);
    fio::write_formatted(kListing, "(1X,T18,A,T60,G12.5)", "Beta", Beta);
    Listing(run).count(3);
  }
  blank_line();
  Listing(run).count();
  pgmix_time(p, "Adjustment of G");

  const double w = r.blend_w;
  if (w > 0.0) {
    std::vector<double>& gv = G.vec();
    const std::vector<double>& av = A.vec();
    // Same as (1-w)G + wA11: G = 1.2, A11 = 1.0 and w = 0.25 give 1.15. It must precede the
    // factorization, which destroys A11.
    for (std::size_t i = 0; i < gv.size(); ++i) gv[i] = (av[i] - gv[i]) * w + gv[i];
    pgmix_time(p, "Compute Gw=(1-w)G + wA11");
  }

  const double ln_a11 = factorize_and_invert(p, A, false);
  // Together with the addition below this turns ln|A| into ln|H| = ln|A| - ln|A11| + ln|Gw|. The
  // difference is also kept in ln_gw_a11, which STORE_DIFFERENCE writes out.
  r.ldet -= ln_a11;
  const double ln_gw = factorize_and_invert(p, G, true);
  r.ldet += ln_gw;
  g.ln_gw_a11 = ln_gw - ln_a11;

  std::vector<double>& gv = G.vec();
  const std::vector<double>& av = A.vec();
  // Runs over the full storage, but only the lower triangle holds the difference of the inverses.
  for (std::size_t i = 0; i < gv.size(); ++i) gv[i] = gv[i] - av[i];
  pgmix_time(p, "Compute Gw^(-1) - A11^(-1)");
}

}  // namespace zav::prep::structures
