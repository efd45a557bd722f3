#include "iod/setup.h"

#include <algorithm>
#include <span>
#include <string>

#include "common/checked_alloc.h"
#include "common/stop.h"
#include "common/sweep_packed.h"
#include "iod/inv_varstr.h"
#include "iod/listing.h"

namespace zav::iod {

namespace {

// Whether the fixed pair (i, j) of entries is kept by the option.
bool kept(std::int32_t option, const Entries& e, std::int32_t i, std::int32_t j) {
  if (i == j) return true;
  const bool ri = i < e.nreg, rj = j < e.nreg;
  switch (option) {
    case 0:
      return true;
    case 1:
      return ri == rj;
    case 2:
      return (ri && rj) || (!ri && e.trait[i] == e.trait[j]) || (!rj && e.trait[i] == e.trait[j]);
    case 3:
    case 5:
      return ri && rj;
    case 4:
      return e.trait[i] == e.trait[j];
    default:
      return false;
  }
}

void print_structure(Zav5State& st) {
  const std::int32_t F = st.n.NFIX_EQ;
  st.out.page_after(66);
  free_line();
  free_line();
  fmt_line("(1X,T1,A64,I10)",
           std::string("SIZE AND STRUCTURE OF MODEL EQUATIONS") + std::string(9, ' '));
  free_line();
  label_line("No of equations in system ...........................", st.n.neq);
  label_line("No of fixed equations ...............................", F);
  label_line("No of random equations ..............................", st.n.NRAND_EQ);
  bool ped = false;
  std::int64_t elements = 0;
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    ped = ped || st.mi.RMAT(k).type == "PED";
    elements += st.INV_VARSTR[static_cast<std::size_t>(k)].file_elements;
  }
  if (ped) {
    label_line("No of Fixed Equations not in G-S ....................", F);
    label_line("No of non-zero elements in A-inverse ................", elements);
  }
  st.out.count(13);
  free_line();
  free_line("First Equation Number for Fixed Effects");
  for (std::int32_t t = 1; t <= st.NT(); ++t) {
    std::vector<std::int32_t> first;
    for (std::int32_t j = 1; j <= st.mi.MODEL(t).n_fixed; ++j)
      first.push_back(st.mi.NBEGF(t, j) + 1);
    fmt_line("(/,9X,I5,(T18,'$',6I16))", t, first);
    st.out.count(2);
  }
  if (st.NR() > 0) {
    free_line();
    free_line("First Equation Number for Random factors");
    free_line();
    std::vector<std::int32_t> first;
    for (std::int32_t k = 1; k <= st.NR(); ++k) first.push_back(st.mi.NBEGRA(k) + 1);
    fmt_line("(/,14X,(T18,'$',6I16))", first);
    st.out.count(4);
  }
}

void print_levels(const Zav5State& st) {
  for (std::int32_t k = 1; k <= st.NR(); ++k) {
    const std::int32_t b = st.mi.RMAT(k).n_rc;
    const std::size_t bs = static_cast<std::size_t>(b) * (b + 1) / 2;
    for (std::int32_t l = 1; l <= std::min<std::int32_t>(st.mi.NRALEV(k), 30); ++l) {
      const auto* d = st.D_BLOCK[static_cast<std::size_t>(k)].data() + (l - 1) * bs;
      free_line("k,l,d_block(k)%elem(:,l) : ", k, l, std::vector<double>(d, d + bs));
    }
  }
}

}  // namespace

void SETUP_DIAG_RHS(Zav5State& st, const Batch& batch) {
  const DesignPlan& dp = st.plan;
  const std::int32_t NT = dp.NT, NI = dp.NI, NR = dp.NR;
  const std::int32_t option = st.par.IPRECOND;
  Entries e;
  e.reserve(dp.maxent);
  std::vector<double> R(static_cast<std::size_t>(NT) * NT), s(static_cast<std::size_t>(NT)),
      y(static_cast<std::size_t>(NT));
  std::vector<std::int32_t> lev(static_cast<std::size_t>(dp.maxent)),
      pos(static_cast<std::size_t>(dp.maxent));
  const bool rhs = st.RHS.size() > 0;
  for (std::int64_t r = 0; r < batch.count; ++r) {
    const std::int32_t* I = batch.I + r * NI;
    const float* V = batch.R + r * NR;
    build_entries(dp, I, V, e);
    residual_inverse(dp, I, V, R.data(), s.data());
    for (std::int32_t t = 0; t < NT; ++t)
      y[static_cast<std::size_t>(t)] = V[dp.trait_rci[static_cast<std::size_t>(t)] - 1];
    for (std::int32_t q = 0; q < e.n; ++q) {
      const std::int32_t tq = e.trait[q] - 1;
      if (rhs) {
        double sum = 0.0;
        for (std::int32_t j = 0; j < NT; ++j)
          sum += y[static_cast<std::size_t>(j)] * (R[tq * NT + j] * e.coef[q]);
        st.RHS(e.eq[q]) += sum;
      }
      if (e.factor[q] > 0)
        level_of(st, e.factor[q], e.eq[q], lev[static_cast<std::size_t>(q)],
                 pos[static_cast<std::size_t>(q)]);
    }
    // Fixed block.
    for (std::int32_t i = 0; i < e.nfix; ++i)
      for (std::int32_t j = 0; j <= i; ++j) {
        if (option == 6 ? i != j : !kept(option, e, i, j)) continue;
        double v = R[(e.trait[i] - 1) * NT + (e.trait[j] - 1)] * e.coef[i] * e.coef[j];
        if (i != j && e.eq[i] == e.eq[j]) v += v;
        st.fixed.add(e.eq[i], e.eq[j], v);
      }
    // Random level blocks.
    for (std::int32_t i = e.nfix; i < e.n; ++i)
      for (std::int32_t j = e.nfix; j <= i; ++j) {
        const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
        if (e.factor[i] != e.factor[j] || lev[ui] != lev[uj]) continue;
        const std::int32_t k = e.factor[i];
        const std::int32_t b = k > st.NR() ? st.plan.NA : st.mi.RMAT(k).n_rc;
        double w = R[(e.trait[i] - 1) * NT + (e.trait[j] - 1)] * e.coef[i] * e.coef[j];
        if (i != j && e.eq[i] == e.eq[j]) w += w;
        const std::int64_t at =
            static_cast<std::int64_t>(lev[ui] - 1) * b * (b + 1) / 2 + ipos(pos[ui], pos[uj]) - 1;
        st.D_BLOCK[static_cast<std::size_t>(k)][static_cast<std::size_t>(at)] += w;
      }
  }
}

void ZAVBMM5(Zav5State& st, std::int32_t& status) {
  status = 0;
  const std::int32_t F = st.n.NFIX_EQ;
  const std::int32_t NR = st.NR();
  if (st.mi.IPRINT >= 1) print_structure(st);
  fixed_block_alloc(st.run, st.fixed, F, st.par.IPRECOND);
  st.D_BLOCK.assign(static_cast<std::size_t>(NR + 2), {});
  if (st.plan.NA > 0) {
    const std::int64_t a = st.plan.NA;
    checked_alloc(st.run, "ZAVBMM5", "D_BLOCK", st.D_BLOCK[static_cast<std::size_t>(NR + 1)],
                  a * (a + 1) / 2 * st.plan.gs_levels, 0.0);
  }
  for (std::int32_t k = 1; k <= NR; ++k) {
    const std::int64_t b = st.mi.RMAT(k).n_rc;
    const std::int64_t count = b * (b + 1) / 2 * st.mi.NRALEV(k);
    checked_alloc(st.run, "ZAVBMM5", "D_BLOCK", st.D_BLOCK[static_cast<std::size_t>(k)], count,
                  0.0);
  }
  if (st.RHS.size() > 0) st.RHS.fill(0.0);
  for_each_batch(st.rec, [&](const Batch& b) { SETUP_DIAG_RHS(st, b); });

  if (F >= 1) {
    if (st.par.L_REST) {
      fmt_line("(1X,T1,A64,I10)",
               std::string("Impose restriction on fixed equations") + std::string(31, ' '));
      free_line();
      std::int32_t ierr = 0;
      modelinfo::SET_EQ_RESTRICTIONS(st.run, st.mi, st.eqc, st.rest, 1, ierr);
      if (st.rest.NREST < 1) {
        st.par.L_REST = false;
      } else {
        for (std::int32_t i = 1; i <= st.rest.NREST; ++i) {
          const std::int32_t g = st.rest.I_EQ_REST(i);
          if (g < 1 || g > F) continue;
          fixed_block_restrict(st.fixed, g);
          if (st.RHS.size() > 0) st.RHS(g) = 0.0;
        }
      }
    }
    std::int32_t empty = 0;
    for (std::int32_t i = 1; i <= F; ++i) {
      if (st.fixed.diag(i) >= 1e-12) continue;
      if (empty == 0) {
        free_line("WARNING !!!!!!!");
        free_line();
        free_line("   Sum of Square for covariable = null");
        free_line();
      }
      free_line("   Covariable no. ", i);
      ++empty;
    }
    if (empty > 0) {
      free_line();
      free_line("No. of equations for covariables with SSQ = null :", empty);
      free_line();
      free_line("CHECK DATA AND MODEL TO VERIFY THIS");
      free_line(std::string(35, '-'));
      free_line();
    }
    if (st.mi.IPRINT >= 1) {
      free_line();
      label_line("Number of non-zeros in fixed diagonal block .........", st.fixed.nonzeros());
      free_line();
    }
    FIX_BLOCK_FACTOR(st.run, st.fixed, st.mi.IFSPWSP);
  }
  if (st.mi.IPRINT >= 2) print_levels(st);

  for (std::int32_t k = 1; k <= NR; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    const std::int32_t b = r.n_rc;
    const std::size_t bs = static_cast<std::size_t>(b) * (b + 1) / 2;
    const bool related = r.type == "PED" || r.type == "COR" || r.type == "GREL" ||
                         r.type == "DOM" || r.type == "PGMIX";
    const std::vector<double>& ad = st.A_DIAG[static_cast<std::size_t>(k)];
    std::vector<double> tmp(bs);
    std::vector<std::uint8_t> swept(static_cast<std::size_t>(b));
    for (std::int32_t l = 1; l <= st.mi.NRALEV(k); ++l) {
      double* blk = st.D_BLOCK[static_cast<std::size_t>(k)].data() + (l - 1) * bs;
      const double d = related && !ad.empty() ? ad[static_cast<std::size_t>(l)] : 1.0;
      for (std::size_t i = 0; i < bs; ++i)
        tmp[i] = blk[i] + d * st.GI(static_cast<std::int64_t>(i) + 1, k);
      std::fill(swept.begin(), swept.end(), 0);
      for (std::int32_t j = 1; j <= b; ++j) {
        double pivot = 0;
        std::int32_t ier = 0;
        SWEEP_PACKED(j, tmp, b, 1e-12, swept, pivot, ier);
        if (ier != 0)
          run_log_message(st.run, LogMessage::Warning, "Diagonal block singular",
                          "Random effect no. " + INT_TO_TEXT(k),
                          "Consecutive block no. " + INT_TO_TEXT(l));
      }
      std::copy(tmp.begin(), tmp.end(), blk);
    }
  }
  // Gauss-Seidel level blocks: a trait without records at a level keeps a
  // zero row and column.
  if (st.plan.NA > 0) {
    const std::int32_t a = st.plan.NA;
    const std::size_t bs = static_cast<std::size_t>(a) * (a + 1) / 2;
    std::vector<std::uint8_t> swept(static_cast<std::size_t>(a));
    for (std::int32_t l = 1; l <= st.plan.gs_levels; ++l) {
      double* blk = st.D_BLOCK[static_cast<std::size_t>(NR + 1)].data() + (l - 1) * bs;
      std::fill(swept.begin(), swept.end(), 0);
      for (std::int32_t j = 1; j <= a; ++j) {
        if (blk[j * (j + 1) / 2 - 1] <= 1e-12) continue;
        double pivot = 0;
        std::int32_t ier = 0;
        SWEEP_PACKED(j, std::span<double>(blk, bs), a, 1e-12, swept, pivot, ier);
        if (ier != 0)
          run_log_message(st.run, LogMessage::Warning, "Diagonal block singular",
                          "Random effect no. " + INT_TO_TEXT(NR + 1),
                          "Consecutive block no. " + INT_TO_TEXT(l));
      }
    }
  }
  if (st.mi.IPRINT >= 2) {
    free_line("After adding inverse variance structure");
    print_levels(st);
  }
  if (st.mi.IPRINT >= 1 && st.RHS.size() > 0) {
    free_line();
    free_line("First max. 250 RHS");
    free_line();
    free_line("      EQ-NO.     RHS");
    for (std::int32_t i = 1; i <= std::min<std::int64_t>(250, st.RHS.size()); ++i)
      fmt_line("(I10,T15,G15.8)", i, st.RHS(i));
  }
}

}  // namespace zav::iod
