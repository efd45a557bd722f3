/*
 * Builds the inverse for animals treated as not inbred, so a row's contributions depend only on
 * which of its parents are known or are groups. Both entry points check the code and then share
 * build, which clears ln_sum, walks the chain and sends code 6 to group_rows and the other codes
 * to known_parent_rows. The contributions collect in one batch that has reached the store by the
 * time build returns.
 */
#include "prep/pedigree/ainv_noinbreed.h"

#include <cmath>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/run/run_services.h"
#include "prep/pedigree/contribution_batch.h"

namespace zav::prep::pedigree {

namespace {

// One row of a coefficient table: the contributions of an animal i with
// parents s and t and the logarithm of its Mendelian-sampling variance.
struct TableRow {
  double tt, ts, ti, ss, si, ii, ln_d;
};

// code 2 and code 4, by known parents
constexpr TableRow kBoth2{0.5, 0.5, -1.0, 0.5, -1.0, 2.0, 0.0};
// The variance is 3/4, hence 4/3 for ii. The t and s entries are equal, so this row serves
// whichever parent is known.
constexpr TableRow kOne2{1.0 / 3.0, 0.0, -2.0 / 3.0, 1.0 / 3.0, -2.0 / 3.0, 4.0 / 3.0, 0.0};
// The variance is 11/16, so v = 16/11. s passes on half: ss = v/4 = 4/11 and si = -v/2 = -8/11. t
// passes on a quarter: tt = v/16 = 1/11 and ti = -v/4 = -4/11.
constexpr TableRow kBoth4{1.0 / 11.0,  2.0 / 11.0,  -4.0 / 11.0, 4.0 / 11.0,
                          -8.0 / 11.0, 16.0 / 11.0, 0.0};
constexpr TableRow kGrandsire4{1.0 / 15.0, 0.0, -4.0 / 15.0, 0.0, 0.0, 16.0 / 15.0, 0.0};

void known_parent_rows(ContributionBatch& out, const ChainRow& r, std::int32_t code,
                       double& ln_sum) {
  const std::int32_t i = r.number, s = r.first, t = r.second;
  const bool has_s = s >= 1, has_t = t >= 1;
  if (has_s && has_t) {
    const TableRow& c = code == 2 ? kBoth2 : kBoth4;
    out.add(t, t, c.tt);
    out.add(t, s, c.ts);
    out.add(t, i, c.ti);
    out.add(s, s, c.ss);
    out.add(s, i, c.si);
    out.add(i, i, c.ii);
    ln_sum += code == 2 ? std::log(0.5) : std::log(11.0 / 16.0);
  } else if (has_s) {
    out.add(s, s, kOne2.ss);
    out.add(s, i, kOne2.si);
    out.add(i, i, kOne2.ii);
    ln_sum += std::log(0.75);
  } else if (has_t) {
    const TableRow& c = code == 2 ? kOne2 : kGrandsire4;
    out.add(t, t, c.tt);
    out.add(t, i, c.ti);
    out.add(i, i, c.ii);
    ln_sum += code == 2 ? std::log(0.75) : std::log(15.0 / 16.0);
  } else {
    // The variance is 1 and its logarithm 0, so ln_sum needs no term.
    out.add(i, i, 1.0);
  }
}

void group_rows(SparseStore& store, ContributionBatch& out, const ChainRow& r, double& ln_sum,
                std::optional<bool> flag, double value) {
  if (r.id <= 0) {
    // The presence of flag decides, not what it holds: a flag of false adds value as well.
    if (flag.has_value()) out.add(r.number, r.number, value);
    return;
  }
  const std::int32_t i = r.number, s = r.first, t = r.second;
  if (s < 1 || t < 1) {
    out.flush();
    fatal_stop(store.run, "ERROR computing A**(-1) with phantom parent groups",
               "Animal with an unknown parent outside every group, ID: " + INT_TO_TEXT(r.id),
               "Give its unknown parents a phantom parent group in the pedigree file");
  }
  const int g = (r.first_is_group ? 1 : 0) + (r.second_is_group ? 1 : 0);
  const double v = g == 0 ? 2.0 : g == 1 ? 4.0 / 3.0 : 1.0;
  out.add(t, t, v / 4.0);
  out.add(t, s, v / 4.0);
  out.add(t, i, -v / 2.0);
  out.add(s, s, v / 4.0);
  out.add(s, i, -v / 2.0);
  out.add(i, i, v);
  // When both parents are the same row, (s,s) needs v in total. For one group on both sides v = 1:
  // the three quarters added above and this one make 1.
  if (s == t) out.add(s, t, v / 4.0);
  ln_sum += g == 0 ? std::log(0.5) : g == 1 ? std::log(0.75) : 0.0;
}

void build(SparseStore& store, const ChainRows& rows, double& ln_sum, std::int32_t code,
           std::optional<bool> flag, double value, bool parents_only) {
  ln_sum = 0.0;
  ContributionBatch out(store);
  for (const ChainRow& r : rows) {
    // Skipped rows add nothing to ln_sum either, and group rows without references are skipped
    // too.
    if (parents_only && r.progeny_refs <= 0) continue;
    if (code == 6)
      group_rows(store, out, r, ln_sum, flag, value);
    else
      known_parent_rows(out, r, code, ln_sum);
  }
}

// known_parent_rows only tells 2 from the rest, so without this check a code of 3 would be handled
// as 4.
bool legal(std::int32_t code) {
  return code == 2 || code == 4 || code == 6;
}

}  // namespace

void AINV_NOINBREED(SparseStore& store, const ChainRows& rows, double& ln_sum, std::int32_t code,
                    std::optional<bool> flag, double value) {
  if (!legal(code)) fatal_stop(store.run, "Error computing A**(-1)", "", "");
  build(store, rows, ln_sum, code, flag, value, false);
}

void ZAVA24(SparseStore& store, const ChainRows& rows, double& ln_sum, std::int32_t code,
            std::optional<bool> flag, double value) {
  if (!legal(code)) {
    fio::write_list(fio::kStdout, "ZAVA24-ERROR ICODE=", code);
    DIRECTIVE_ERROR_STOP(store.run, false);
  }
  build(store, rows, ln_sum, code, flag, value, true);
}

}  // namespace zav::prep::pedigree
