/*
 * Decodes the batch in memory once into flat arrays with one row per record. The plan becomes a
 * list of terms; a first pass in slices finds each record's sort key, a counting sort turns the
 * keys into places, and a second pass writes each record at its place. Both passes call
 * build_entries, whose slot numbers index the terms.
 */
#include "iod/packed_records.h"

#include <algorithm>

#include "common/memory/checked_alloc.h"
#include "iod/slices.h"

namespace zav::iod {

namespace {

// The order regressions, fixed, random, GS must match the slots of build_entries, since
// pack_records looks terms up by slot. Only terms with a covariate advance n_val: if the first and
// last of three terms carry one, their value columns are 0, -1, 1.
std::vector<PackedRecords::Term> terms_of(const DesignPlan& plan, std::int32_t& n_val) {
  using Coef = PackedRecords::Coef;
  std::vector<PackedRecords::Term> terms;
  n_val = 0;
  for (const DesignPlan::Reg& r : plan.regs)
    terms.push_back({r.trait - 1, n_val++, r.rci, Coef::kValue, 1.0});
  for (const DesignPlan::Fix& f : plan.fixes)
    terms.push_back({f.trait - 1, -1, 0, Coef::kConst, 1.0});
  for (const DesignPlan::Ran& r : plan.rans) {
    if (r.rr)
      terms.push_back({r.trait - 1, n_val++, r.rr_rci, Coef::kValueCoeff, r.coeff});
    else
      terms.push_back({r.trait - 1, -1, 0, Coef::kConst, r.coeff});
  }
  for (const std::int32_t t : plan.gs_traits) terms.push_back({t - 1, -1, 0, Coef::kConst, 1.0});
  return terms;
}

}  // namespace

PackedRecords pack_records(RunContext& run, std::string_view routine, const DesignPlan& plan,
                           const Batch& mem, std::int64_t neq, std::int32_t T) {
  PackedRecords pk;
  pk.terms = terms_of(plan, pk.n_val);
  for (const std::int32_t c : plan.wgt_rci) pk.n_wgt += c != 0 ? 1 : 0;
  const std::int64_t n = mem.count;
  const auto nt = static_cast<std::int64_t>(pk.terms.size());
  pk.count = n;
  if (n == 0) return pk;  // every record in the scratch blocks
  auto I_of = [&](std::int64_t r) { return mem.I + r * plan.NI; };
  auto V_of = [&](std::int64_t r) { return mem.R + r * plan.NR; };

  // Stable counting sort of the records by their last equation: the key
  // of every record, the first place of every key, then each record's
  // place, in stored order.
  std::vector<std::int64_t> at, place;
  checked_alloc_with(run, routine, "packed records", n * (nt + pk.n_val + pk.n_wgt + 3), [&] {
    at.assign(static_cast<std::size_t>(neq) + 2, 0);
    place.resize(static_cast<std::size_t>(n));
    // Zero filled because the second pass writes only the terms a record has.
    pk.eq.assign(static_cast<std::size_t>(n * nt), 0);
    pk.val.assign(static_cast<std::size_t>(n * pk.n_val), 0.0f);
    pk.riif_no.resize(static_cast<std::size_t>(n));
    pk.wgt.resize(static_cast<std::size_t>(n * pk.n_wgt));
  });
  for_slices(T, n, [&](std::int32_t, Slice sl) {
    Entries e;
    e.reserve(plan.maxent);
    for (std::int64_t r = sl.lo; r < sl.hi; ++r) {
      build_entries(plan, I_of(r), V_of(r), e);
      place[static_cast<std::size_t>(r)] = last_equation(e.n, e.eq.data());
    }
  });
  // Counting one element up makes at[k], once summed, the number of records with a smaller key.
  // Keys 5, 2, 5 give places 1, 0, 2.
  for (const std::int64_t k : place) ++at[static_cast<std::size_t>(k) + 1];
  for (std::size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
  for (std::int64_t& d : place) d = at[static_cast<std::size_t>(d)]++;

  // Each record has its own place, so no two slices write the same elements.
  for_slices(T, n, [&](std::int32_t, Slice sl) {
    Entries e;
    e.reserve(plan.maxent);
    for (std::int64_t r = sl.lo; r < sl.hi; ++r) {
      const std::int32_t* I = I_of(r);
      const float* V = V_of(r);
      const std::int64_t d = place[static_cast<std::size_t>(r)];
      build_entries(plan, I, V, e);
      std::int32_t* eq = pk.eq.data() + d * nt;
      float* val = pk.val.data() + d * pk.n_val;
      for (std::int32_t a = 0; a < e.n; ++a) {
        const PackedRecords::Term& t = pk.terms[static_cast<std::size_t>(e.slot[a])];
        eq[e.slot[a]] = e.eq[a];
        if (t.value >= 0) val[t.value] = V[t.rci - 1];
      }
      const std::int32_t g = plan.groups ? I[plan.grp_rci - 1] : 1;
      // With P = 3, group 2 and pattern 1 give 2 * 4 + 1 = 9; without groups g is 1.
      pk.riif_no[static_cast<std::size_t>(d)] = g * (plan.P + 1) + I[plan.NI - 2];
      float* w = pk.wgt.data() + d * pk.n_wgt;
      for (const std::int32_t c : plan.wgt_rci)
        if (c != 0) *w++ = V[c - 1];
    }
  });
  return pk;
}

}  // namespace zav::iod
