// The state of one ZAV5 run: the model read from MODINF, the run
// parameters and derived counts, the buffer plan and the record store, the
// inverse variance structures, the preconditioner blocks, the solution
// vectors and the tables the shared output routines of mme/ read. One
// object per run, passed to every step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/listing/listing.h"
#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "common/run/step_timing.h"
#include "iod/fixed_block.h"
#include "iod/packed_records.h"
#include "iod/record_entries.h"
#include "iod/record_store.h"
#include "iod/slices.h"
#include "mme/mme_store.h"
#include "mme/post_context.h"
#include "mme/setup_input.h"
#include "modelinfo/count_equations.h"
#include "modelinfo/eq_restrictions.h"
#include "modelinfo/model_info.h"

namespace zav::iod {

// The program id: names the run log and shows in every page header.
inline constexpr std::string_view kProgramId = "ZAV5    ";

struct RunParameters {
  std::int32_t IMETHOD = 0;  // 1 Gauss-Seidel (refused), 2 PCG, 3 MINRES
  std::int32_t MAXROUND = 1000;
  double CD_CRIT = 1e-8;
  std::int32_t MEM_MB = 2000;
  bool L_REST = false;        // restrictions on fixed equations
  std::int32_t IPRECOND = 0;  // preconditioner option of the fixed block, 0..6
  std::int32_t NTHREADS = 1;  // slices of every parallel region
  double RELAX[4] = {0.0, 0.5, 0.8, 0.0};
  std::int32_t RELAX_START[4] = {1001, 3, 3, 1001};
  std::int32_t NL_START = 1001, NL_INTERVAL = 1001;
};

struct Counts {
  std::int32_t NFIX_EQ = 0;   // fixed equations not in G-S
  std::int32_t NRAND_EQ = 0;  // random equations, animal equations included
  std::int32_t NANIM_EQ = 0;  // equations of PED and PGMIX factors
  std::int32_t NTR_ABS = 0, MAX_ABSORB = 0, NGS_EQ = 0;
  std::int32_t neq = 0;       // NFIX_EQ + NRAND_EQ
  std::int32_t IRELMETH = 0;  // method of the first PED or PGMIX factor, 0 none
};

// One factor's inverse structure K^-1 by rows of levels, both triangles
// (each stored element of the file once in the row of each of its two
// levels, a diagonal element once), in the order of the file: level l's
// elements are start[l-1] .. start[l]-1 (0-based levels in `level`). The
// product then gives every level's equations from its own row, so the
// rows can be cut into slices without two slices writing one equation.
//
// A structure has few distinct values (a pedigree's inverse a few dozen):
// with at most 65536 of them the values are kept as numbers into `table`
// and `val` is empty. When the number and the column level fit in 32 bits
// together (`code_shift` bits for the level), both are one word of `word`
// and `level` is empty too, so each element costs 4 bytes a product reads
// instead of 12; otherwise the number is in `code` (2 bytes).
struct InvVarStr {
  std::vector<std::int64_t> start;  // levels + 1
  std::vector<std::int32_t> level;  // 0-based column level
  std::vector<double> val;
  std::vector<std::uint16_t> code;  // in place of val: val[e] = table[code[e]]
  std::vector<std::uint32_t> word;  // in place of level and code: level | number << code_shift
  std::int32_t code_shift = 0;
  std::vector<double> table;
  std::int64_t file_elements = 0;  // elements of the file
  std::int32_t column(std::size_t e) const {
    return word.empty()
               ? level[e]
               : static_cast<std::int32_t>(word[e] & ((std::uint32_t{1} << code_shift) - 1));
  }
  double value(std::size_t e) const {
    if (!word.empty()) return table[word[e] >> code_shift];
    return code.empty() ? val[e] : table[code[e]];
  }
};

struct Zav5State {
  RunContext run{kProgramId};
  Listing out{run};  // page control of the listing
  StepTimer timer;
  modelinfo::ModelInfo mi;
  modelinfo::EquationCounts eqc;
  modelinfo::EqRestrictions rest;

  RunParameters par;
  Counts n;
  std::string current_routine;  // first line of failure reports

  DesignPlan plan;       // how a record becomes design entries
  RecordStore rec;       // buffered records (memory and scratch blocks)
  PackedRecords packed;  // the records in memory as the product reads them (product.h)

  Array2<double> GI;                         // packed gif of every factor, (m(m+1)/2, NRANDOM)
  std::vector<std::vector<double>> A_DIAG;   // per factor, empty when not built
  std::vector<InvVarStr> INV_VARSTR;         // per factor
  std::vector<std::vector<double>> D_BLOCK;  // per factor: packed level blocks, level after level
  FixedBlock fixed;                          // preconditioner of the fixed equations

  // The residual inverse (NT x NT, by columns) of the last record of the
  // last record pass that formed one, as the test listings show it.
  std::vector<double> riif;
  Array1<double> SOL, GSOL, RHS;
  Array1<double> work;      // A x of the solution check (Z_VEC or v of the solver)
  Array1<double> previous;  // second vector of SOL: the previous round's solution
  std::vector<double> voo;  // partial products of the record slices (product.h)
  // Per record slice t: the equations after the fixed ones that its records
  // touch lie in [win_lo[t], win_hi[t]) (0-based); its part of voo is the
  // F fixed equations and that window, from voo_at[t].
  std::vector<std::int64_t> win_lo, win_hi, voo_at;
  // The T + 1 cuts of the row slices of the product and the solvers'
  // passes: those of slice_of, moved back so that no level of a factor or
  // of the Gauss-Seidel effect is split; rows_canonical when none moved.
  std::vector<std::int64_t> row_cut;
  bool rows_canonical = true;
  // The equations of the random factors and the Gauss-Seidel effect, by levels.
  std::vector<LevelSpan> level_spans;

  float MEM_USED_MB = 0;

  // The tables and store the shared output routines of mme/ read.
  mme::SetupTables tab;
  mme::PostTables post;
  mme::RecordBuffers buf;
  mme::SetupWork setup_work;
  mme::SetupCounters counters;
  mme::MmeStore store;
  mme::SetupContext setup() {
    return {run, store, mi.MODEL, mi.RMAT, tab, buf, setup_work, counters};
  }

  std::int32_t NT() const { return mi.NTRAIT; }
  std::int32_t NR() const { return mi.NRANDOM; }
};

}  // namespace zav::iod
