/*
 * Turns the two record files into per-record arrays and the structure files into adjacency lists,
 * ending the run at a value out of range. READTOMXD drives it: after numbering the groups, sizing
 * the arrays and checking columns and file sizes, it passes each record through keys, trait
 * values, weights, design entries and sorting. The keys come first because they store the
 * observation bits that the trait values are judged by. RecordRead carries the two input rows and
 * the sort arrays between the steps, while XD and ZD hold one record's entries until they are
 * copied in equation order. SETGROUPS has to run before, since its count of plain regressions
 * fixes the group numbers used here.
 */
#include "gibbs/data_in_memory.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fio/stream.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/numeric/heapsort_int.h"
#include "gibbs/qorn_listing.h"
#include "mme/structure_diagonal.h"
#include "modelinfo/level_counts.h"

namespace zav::gibbs {

namespace {

std::string num(std::int64_t v) {
  return std::to_string(v);
}

[[noreturn]] void data_error(const std::string& line1, const std::string& line2 = "") {
  free_line(" ");
  free_line(line1);
  if (!line2.empty()) free_line(line2);
  qorn_terminates();
}

// Both ends belong to the range, so a caller passes lo as 0 where a zero level means "no entry"
// and as 1 where a level is required. With hi below lo every value is refused.
void check_range(std::int64_t value, std::int64_t lo, std::int64_t hi, const std::string& what,
                 std::string_view file, std::int64_t record) {
  if (value >= lo && value <= hi) return;
  data_error("ERROR - " + what + " " + num(value) + " outside " + num(lo) + " .. " + num(hi) +
                 " in " + std::string(file) + ", record " + num(record),
             "");
}

// A value of a work file that no round can use (NaN or infinite): the file,
// record and value, exit 16.
void check_finite(double x, const std::string& where) {
  // Callers mostly pass floats; NaN and infinity survive the widening to double, so one function
  // serves both widths.
  if (std::isfinite(x)) return;
  free_line(" ");
  free_line("ERROR - " + where + " is", x);
  qorn_terminates();
}

// Column numbers that the model names are checked once against the record lengths.
void check_column(std::int32_t col, std::int32_t n, const std::string& what,
                  std::string_view file) {
  if (col >= 1 && col <= n) return;
  data_error("ERROR - " + what + ": column " + num(col) + " outside 1 .. " + num(n) + " of " +
             std::string(file));
}

// Reads one structure file into adjacency lists; the number of elements.
std::int64_t read_structure(QornState& st, std::int32_t k, const std::string& name,
                            std::vector<AiLevel>& levels, std::string_view first_error) {
  const std::int32_t n = st.mi.NRALEV(k);
  // A level count of zero or less gives an empty list, and then the first element read fails its
  // range check.
  levels.assign(static_cast<std::size_t>(std::max(n, 0)), AiLevel{});
  // The 1-based level number is kept in the entry because the diagonal is looked up by it once the
  // file has been read.
  for (std::int32_t j = 1; j <= n; ++j) levels[static_cast<std::size_t>(j - 1)].index = j;
  if (!fio::file_exists(name)) {
    free_line(" ");
    free_line(std::string(first_error), k);
    free_line("       file " + name + " not found");
    qorn_terminates();
  }
  if (const fio::IoStatus s = fio::open(unit::kStructure, {.file = name,
                                                           .status = fio::Status::Old,
                                                           .form = fio::Form::Unformatted,
                                                           .access = fio::Access::Stream,
                                                           .action = fio::Action::Read});
      !s.ok()) {
    free_line(" ");
    free_line(std::string(first_error), k);
    free_line("       error code ", s.code);
    qorn_terminates();
  }
  // The off-diagonal elements are gathered first, so that every level's list
  // is allocated once at its final size: the lists then lie one after the
  // other in memory, in level order, as the rounds walk them.
  struct Element {
    std::int32_t i, j;
    double v;
  };
  std::vector<Element> off;
  mme::StructureDiagonal diagonal(st.run, name, n);
  std::int64_t e = 0;
  for (;;) {
    std::int32_t i = 0, j = 0;
    double v = 0.0;
    const fio::IoStatus s = fio::read_stream(unit::kStructure, i, j, v);
    if (!s.ok()) {
      // With e still 0 not one element was read, which ends the run; after at least one element a
      // failed read ends the list.
      if (e == 0) {
        free_line(" ");
        free_line(std::string(first_error), k);
        free_line("       error code ", s.code);
        free_line(" ");
        qorn_terminates();
      }
      break;
    }
    ++e;
    check_range(i, 1, n, "level", name, e);
    check_range(j, 1, n, "level", name, e);
    diagonal.add(e, i, j, v);
    // Diagonal elements go no further than the diagonal object; an off-diagonal one is held once
    // here and entered under both of its levels below.
    if (i != j) {
      off.push_back({i, j, v});
    }
  }
  (void)fio::close(unit::kStructure);
  diagonal.check();
  for (AiLevel& h : levels) h.diag = diagonal(h.index);
  std::vector<std::size_t> count(levels.size(), 0);
  for (const Element& x : off) {
    // An element (5, 2) adds one to the count of level 2 and one to that of level 5, matching the
    // two entries made for it below. If the two passes differed, the reserved sizes would be wrong
    // and lists could be reallocated.
    ++count[static_cast<std::size_t>(x.j - 1)];
    ++count[static_cast<std::size_t>(x.i - 1)];
  }
  for (std::size_t l = 0; l < levels.size(); ++l) levels[l].nodes.reserve(count[l]);
  for (const Element& x : off) {
    // Each side stores the other level's number with the same value, so a walk over one level's
    // list meets its neighbours on both sides of the diagonal.
    levels[static_cast<std::size_t>(x.j - 1)].nodes.push_back({x.i, x.v});
    levels[static_cast<std::size_t>(x.i - 1)].nodes.push_back({x.j, x.v});
  }
  // The most recently read element first in each list.
  for (AiLevel& h : levels) std::reverse(h.nodes.begin(), h.nodes.end());
  // The count includes diagonal elements, so it differs from the number of list nodes, where an
  // off-diagonal element appears twice.
  return e;
}

}  // namespace

bool check_record_count(const QornState& st) {
  // Records are unmarked runs of 4-byte values, so the file size alone tells their number: with 10
  // integer columns a record takes 40 bytes, and a file of 4000 bytes holds 100.
  const std::int64_t rec_i = 4 * std::int64_t{st.mi.NI_RC}, rec_r = 4 * std::int64_t{st.mi.NR_RC};
  if (rec_i <= 0 || rec_r <= 0) return true;  // the column checks report these
  const std::int64_t bytes_i = fio::file_size(unit::kRcdataI),
                     bytes_r = fio::file_size(unit::kRcdataR);
  // This test has to precede the remainder test: a file shorter than one record is reported to the
  // caller as having no data, not as holding a broken record.
  if (bytes_i < rec_i || bytes_r < rec_r) return false;
  if (bytes_i % rec_i != 0 || bytes_r % rec_r != 0)
    data_error("ERROR - RCDATA_I / RCDATA_R do not hold whole records (" + num(bytes_i) + " and " +
               num(bytes_r) + " bytes)");
  // Each file is compared with NOBS separately, which also makes the two agree with each other.
  // The divisions are exact because remainders were refused above.
  if (bytes_i / rec_i != st.NOBS || bytes_r / rec_r != st.NOBS)
    data_error("ERROR reading RCDATA. Expected no. of obsevations " + num(st.NOBS),
               "        RCDATA_I holds " + num(bytes_i / rec_i) + " records, RCDATA_R " +
                   num(bytes_r / rec_r));
  return true;
}

void ZAVgib_ALLOC(QornState& st, std::int32_t& status) {
  constexpr std::string_view r = "ZAVgib_ALLOC";
  const std::int32_t A = st.A;
  // Every random effect gets a full A by A matrix, whatever the order of its own covariance
  // matrix.
  checked_alloc_with(st.run, r, "GIF", static_cast<std::int64_t>(A) * A * st.NRAMAT, [&] {
    st.GIF.assign(static_cast<std::size_t>(st.NRAMAT), Array2<double>(A, A, 0.0));
  });
  checked_alloc(st.run, r, "GDET", st.GDET, st.NRAMAT, 0.0);
  checked_alloc_with(st.run, r, "riff", static_cast<std::int64_t>(st.NT) * st.NT,
                     [&] { st.riff.assign(st.NT, st.NT, 0.0); });
  // One place for each non-empty set of traits: NT = 3 gives 2^3 - 1 = 7. The shift is done in 64
  // bits because a 32-bit one would overflow from NT = 31 on.
  const std::int64_t patterns = (std::int64_t{1} << st.NT) - 1;
  checked_alloc(st.run, r, "RDET", st.RDET, patterns, 0.0);
  status = 0;
}

namespace {

// What every record of the pass is read with.
struct RecordRead {
  std::int32_t NT = 0, NI = 0, NR = 0;
  // True for a residual of type GROUP; otherwise every record is put in residual group 1.
  bool grouped = false;
  std::int32_t y_col = 0;     // first trait value in the real record
  std::int32_t nxd = 0;       // design entries a record may give
  std::int32_t groups = 0;    // regression groups (plain and nested)
  std::int64_t patterns = 0;  // last missing-trait pattern
  // Group number by trait and regression; it stays 0 for a regression whose type is neither 0 nor
  // 1.
  Array2<std::int32_t> freg_grp;
  // The integer and real rows of the current record, overwritten by the next one. trait_values
  // also changes rinp in place.
  Array1<std::int32_t> iinp;
  Array1<float> rinp;
  // Equation numbers to sort by, and the places in XD they came from.
  Array1<std::int32_t> keys, companion;
};

// Regression groups: the plain regressions share group 1, each nested one
// has its own. Returns the count.
std::int32_t regression_groups(QornState& st, Array2<std::int32_t>& freg_grp) {
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int32_t NT = st.NT;
  checked_alloc_with(st.run, "READTOMXD", "freg_grp", static_cast<std::int64_t>(NT) * mi.MAX_N_REG,
                     [&] { freg_grp.assign(NT, std::max(mi.MAX_N_REG, 1), 0); });
  // Nested groups start at 2 if there is a plain regression and at 1 if not; one or more plain and
  // two nested ones give groups 1, 2 and 3. The order must stay that of SETGROUPS, or the group
  // numbers in XD would point at other rows of GRP.
  std::int32_t c = st.NREG_PLAIN > 0 ? 1 : 0;
  for (std::int32_t t = 1; t <= NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    for (std::int32_t l = 1; l <= m.n_reg; ++l) {
      if (m.reg_type(l) == 1)
        freg_grp(t, l) = ++c;
      else if (m.reg_type(l) == 0)
        freg_grp(t, l) = 1;
    }
  }
  return c;
}

// Entry bound: the design entries one record may give.
std::int32_t entry_bound(const QornState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  std::int32_t nxd = 0;
  // Summed as if every trait were observed. Two traits with one regression and two class effects
  // each, and one random effect with two intercepts, give 2 * (1 + 2) + 2 = 8; a record with
  // missing traits gives fewer.
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    nxd += std::max(m.n_reg, 0);
    for (std::int32_t j = 1; j <= m.n_fixed; ++j) nxd += m.intercept(j) ? 1 : 0;
  }
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k)
    for (std::int32_t j = 1; j <= mi.RMAT(k).n_r_eff; ++j) nxd += mi.RMAT(k).intercept(j) ? 1 : 0;
  return nxd;
}

// Columns the records are read at.
void check_record_columns(const QornState& st, const RecordRead& rr) {
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int32_t NT = rr.NT, NI = rr.NI, NR = rr.NR;
  const modelinfo::RmatRecord& res = st.residual();
  const std::string_view fi = unit::file::kRcdataI, fr = unit::file::kRcdataR;
  // The last three integers of a record are its observation bits, its pattern and its position, so
  // a shorter record would be indexed below column 1.
  if (NI < 3) data_error("ERROR - records of " + std::string(fi) + " hold fewer than 3 integers");
  check_column(rr.y_col, NR, "trait values", fr);
  // The trait values stand in NT consecutive columns, so testing both ends covers those between:
  // y_col = 5 with NT = 3 tests columns 5 and 7.
  check_column(rr.y_col + NT - 1, NR, "trait values", fr);
  if (rr.grouped) check_column(res.grp_rci, NI, "residual group", fi);
  for (std::int32_t t = 1; t <= NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    if (m.wgt_inp_no != 0) check_column(m.wgt_rci, NR, "weight of trait " + num(t), fr);
    for (std::int32_t l = 1; l <= m.n_reg; ++l) {
      // Other regression types produce no design entry, so their columns are not read and need no
      // check.
      if (m.reg_type(l) != 0 && m.reg_type(l) != 1) continue;
      check_column(m.reg_rci(l), NR, "covariable of trait " + num(t), fr);
      if (m.reg_type(l) == 1)
        check_column(m.reg_n_rci(l), NI, "nesting effect of trait " + num(t), fi);
    }
    for (std::int32_t j = 1; j <= m.n_fixed; ++j)
      if (m.intercept(j)) check_column(m.f_ef_rci(j), NI, "fixed effect of trait " + num(t), fi);
  }
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    for (std::int32_t l = 1; l <= r.n_cont; ++l) {
      check_column(r.cont_eff_rci(l), NI, "random effect " + num(k), fi);
      // The trait number later indexes the models and the observed traits. It comes from the model
      // information and not from a record, hence record 0 in the message.
      check_range(r.cont_t_no(l), 1, NT, "trait of random effect " + num(k), "MODINF", 0);
      if (r.cont_rr_eff(l)) check_column(r.cont_rr_rci(l), NR, "random regression " + num(k), fr);
    }
  }
}

// Record v's position, missing-trait pattern, residual group and CURE
// sequence.
void record_keys(QornState& st, const RecordRead& rr, std::int32_t v) {
  const modelinfo::ModelInfo& mi = st.mi;
  const modelinfo::RmatRecord& res = st.residual();
  RecordBuffersGibbs& b = st.rec;
  const std::string_view fi = unit::file::kRcdataI;
  const Array1<std::int32_t>& iinp = rr.iinp;
  const std::int32_t NI = rr.NI;
  // The position array may have been left without elements, in which case the position is dropped.
  if (b.OBS_POS_M.size() > 0) b.OBS_POS_M(v) = iinp(NI);
  b.ISIT_M(v) = iinp(NI - 2);
  b.C_ISIT_M(v) = iinp(NI - 1);
  // The bounds are those of the first dimension of hetgr_riif, so an accepted pattern is a valid
  // index there.
  check_range(b.C_ISIT_M(v), res.hetgr_riif.lo(1), rr.patterns, "missing-trait pattern", fi, v);
  b.IRESG_M(v) = rr.grouped ? iinp(res.grp_rci) : 1;
  check_range(b.IRESG_M(v), 1, st.G, "residual group", fi, v);
  for (std::int32_t t = 1; t <= rr.NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    const std::int32_t tt = m.trait_type;
    if (tt == 7 && b.SEQ_M.size() > 0) {
      // This column is not among those tested before the pass, so it is checked here, when a
      // sequence is actually needed.
      check_column(m.seq_rci, NI, "sequence of trait " + num(t), fi);
      b.SEQ_M(v) = iinp(m.seq_rci);
    }
  }
}

// Record v's trait values: binary and categorical ones on the liability
// scale, censored ones with their interval, all of them finite where
// observed.
void trait_values(QornState& st, RecordRead& rr, std::int32_t v) {
  const modelinfo::ModelInfo& mi = st.mi;
  RecordBuffersGibbs& b = st.rec;
  const std::string_view fi = unit::file::kRcdataI, fr = unit::file::kRcdataR;
  const std::int32_t NT = rr.NT, NI = rr.NI, NR = rr.NR, y_col = rr.y_col;
  const Array1<std::int32_t>& iinp = rr.iinp;
  Array1<float>& rinp = rr.rinp;
  for (std::int32_t t = 1; t <= NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    const std::int32_t tt = m.trait_type;
    // Trait 1 is the highest of the NT bits. With NT = 3 and a value of 5 (binary 101), the shifts
    // by 2, 1 and 0 give 1, 0 and 1: traits 1 and 3 are observed, trait 2 is missing.
    const bool obs = ((static_cast<std::uint32_t>(b.ISIT_M(v)) >> (NT - t)) & 1u) != 0;
    const float y = rinp(y_col + t - 1);
    // Taken from the raw value, before the rescaling below moves the zero point: a raw 0.3 counts
    // as 1 here but becomes -0.04 on the new scale.
    if (tt == 7) b.CURE_Y[static_cast<std::size_t>(t - 1)](v) = y > 0.0f ? 1 : 0;
    if (tt > 3 && obs) {
      // A raw 0 becomes -0.1 and a raw 1 becomes 0.1, so the sign tells the class and BIN_OBS is 1
      // for raw values above 0.5. The result goes back into the row because Y_M is filled from
      // there afterwards. For a missing trait BIN_OBS keeps its initial 0.
      rinp(y_col + t - 1) = 0.2f * y - 0.1f;
      st.BIN_OBS(t, v) = rinp(y_col + t - 1) > 0.0f ? 1 : 0;
    }
    if (tt == 2) {
      check_column(m.cens_rci, NI, "censoring code of trait " + num(t), fi);
      const std::int32_t code = iinp(m.cens_rci);
      b.CENS_M(t, v) = code;
      if (code == -1) {
        // The value lies at or below y; the open lower end is written as -999999, so an observed y
        // below that fails the interval test further down.
        b.Y_MMIN(t, v) = -999999.0f;
        b.Y_MMAX(t, v) = y;
      } else if (code == 0) {
        // An uncensored value has an interval of width zero.
        b.Y_MMIN(t, v) = b.Y_MMAX(t, v) = y;
      } else if (code == 1) {
        b.Y_MMIN(t, v) = y;
        b.Y_MMAX(t, v) = 999999.0f;
      } else if (code == 2) {
        // Code 2 is the one case with a second real column, so the column is checked only when a
        // record uses it.
        check_column(m.int_max_rci, NR, "upper end of the censoring interval of trait " + num(t),
                     fr);
        b.Y_MMIN(t, v) = y;
        b.Y_MMAX(t, v) = rinp(m.int_max_rci);
      } else if (obs) {
        // An unknown code matters only for an observed trait; for a missing one it is replaced by
        // 0 just below.
        data_error("ERROR - record " + num(v) + ": censoring code " + num(code) + " of trait " +
                   num(t) + " is not -1, 0, 1 or 2");
      }
      // A missing value is imputed, never drawn inside a censoring interval.
      if (!obs) b.CENS_M(t, v) = 0;
      // Equal ends pass, as an uncensored value needs. A NaN end compares false and passes too;
      // the finiteness checks below stop it.
      if (obs && b.Y_MMAX(t, v) < b.Y_MMIN(t, v))
        data_error("ERROR - record " + num(v) + ": the censoring interval of trait " + num(t) +
                   " ends below its start");
    }
  }
  // This copy has to follow the loop above, which rescales the row. Missing traits are copied as
  // well, with whatever the file holds for them.
  for (std::int32_t t = 1; t <= NT; ++t) b.Y_M(t, v) = rinp(y_col + t - 1);
  for (std::int32_t t = 1; t <= NT; ++t) {
    // The contents of a missing trait are not tested, so a file may mark it with any value.
    if (!st.observed(v, t)) continue;
    const std::string where = "record " + num(v) + " of RCDATA_R: ";
    check_finite(b.Y_M(t, v), where + "the value of trait " + num(t));
    if (mi.MODEL(t).trait_type == 2) {
      check_finite(b.Y_MMIN(t, v), where + "the lower end of the interval of trait " + num(t));
      check_finite(b.Y_MMAX(t, v), where + "the upper end of the interval of trait " + num(t));
    }
  }
}

// Record v's weights and their roots, 1 where a trait has none or is not
// observed.
void record_weights(QornState& st, const RecordRead& rr, std::int32_t v) {
  const modelinfo::ModelInfo& mi = st.mi;
  RecordBuffersGibbs& b = st.rec;
  const Array1<float>& rinp = rr.rinp;
  for (std::int32_t t = 1; t <= rr.NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    const bool obs = st.observed(v, t);
    if (m.wgt_inp_no != 0 && obs) {
      const float w = rinp(m.wgt_rci);
      // A NaN is not below zero, so the finiteness test is needed beside the sign test. A weight
      // of 0 is accepted and gives a root of 0.
      if (w < 0.0f || !std::isfinite(w)) {
        free_line(" ");
        free_line(
            "ERROR - record " + num(v) + " of RCDATA_R: the weight of trait " + num(t) + " is", w);
        qorn_terminates();
      }
      b.WV_M(t, v) = rinp(m.wgt_rci);
      b.WV_SQRT_M(t, v) = std::sqrt(rinp(m.wgt_rci));
    } else {
      b.WV_M(t, v) = 1.0f;
      b.WV_SQRT_M(t, v) = 1.0f;
    }
  }
}

// Design entries of record v in XD and ZD, in model order: regressions,
// fixed class effects, random effects. Returns their count.
std::int32_t design_entries(QornState& st, const RecordRead& rr, std::int32_t v) {
  const modelinfo::ModelInfo& mi = st.mi;
  RecordBuffersGibbs& b = st.rec;
  const std::string_view fi = unit::file::kRcdataI;
  const Array1<std::int32_t>& iinp = rr.iinp;
  const Array1<float>& rinp = rr.rinp;
  const std::int32_t nxd = rr.nxd;
  // Clears the previous record's entries; the count returned tells how many are filled.
  b.XD.fill(0);
  b.ZD.fill(0.0);
  std::int32_t n = 0;
  // The seven XD fields are equation, trait, group, level in the group, position in the level's
  // block, mixture trait (0 for none) and random effect (0 for none). ZD holds the coefficient.
  auto add = [&](std::int32_t eq, std::int32_t t, std::int32_t grp, std::int32_t lev,
                 std::int32_t pos, std::int32_t mix, std::int32_t ranef, double z) {
    // Tested before the count goes up, so entry nxd still fits and the next one ends the run
    // before it can write past the arrays.
    if (n == nxd)
      data_error("ERROR - record " + num(v) + " of RCDATA has more design entries than " +
                 num(nxd));
    check_finite(z, "record " + num(v) + " of RCDATA_R: the covariable of equation " + num(eq));
    ++n;
    b.XD(1, n) = eq;
    b.XD(2, n) = t;
    b.XD(3, n) = grp;
    b.XD(4, n) = lev;
    b.XD(5, n) = pos;
    b.XD(6, n) = mix;
    b.XD(7, n) = ranef;
    b.ZD(n) = z;
  };
  for (std::int32_t t = 1; t <= rr.NT; ++t) {
    if (!st.observed(v, t)) continue;
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    for (std::int32_t l = 1; l <= m.n_reg; ++l) {
      const std::int32_t mix = m.reg_mixture(l) ? m.mix_t_no : 0;
      const double z = rinp(m.reg_rci(l));
      if (m.reg_type(l) == 0) {
        // Plain regressions share one group of a single level. That group begins at equation 1,
        // which SETGROUPS verifies, so the position in the block equals the equation number.
        add(mi.NBEGREG(t, l) + 1, t, rr.freg_grp(t, l), 1, mi.NBEGREG(t, l) + 1, mix, 0, z);
      } else if (m.reg_type(l) == 1) {
        const std::int32_t L = iinp(m.reg_n_rci(l));
        const std::int32_t e = m.reg_n_ef_no(l);
        // The limit is the level count of the nesting effect if its number is one of the trait's
        // fixed effects; otherwise only the total number of equations bounds the level.
        check_range(L, 1, e >= 1 && e <= m.n_fixed ? mi.NLEV(t, e) : st.NEQ, "nesting level", fi,
                    v);
        add(mi.NBEGREG(t, l) + L, t, rr.freg_grp(t, l), L, 1, mix, 0, z);
      }
    }
  }
  std::int32_t f = rr.groups;
  for (std::int32_t t = 1; t <= rr.NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    for (std::int32_t j = 1; j <= m.n_fixed; ++j) {
      if (!m.intercept(j)) continue;
      // Counted before the test for a missing trait, so an effect has the same group number in
      // every record.
      ++f;
      if (!st.observed(v, t)) continue;
      const std::int32_t L = iinp(m.f_ef_rci(j));
      // Level 0 is allowed and means that the record has no entry for this effect.
      check_range(L, 0, mi.NLEV(t, j), "level of fixed effect " + num(j) + " of trait " + num(t),
                  fi, v);
      if (L > 0) add(mi.NBEGF(t, j) + L, t, f, L, 1, 0, 0, 1.0);
    }
  }
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    ++f;
    for (std::int32_t l = 1; l <= r.n_cont; ++l) {
      const std::int32_t L = iinp(r.cont_eff_rci(l));
      const std::int32_t t = r.cont_t_no(l);
      if (L == 0 || !st.observed(v, t)) continue;
      check_range(L, 1, mi.NRALEV(k), "level of random effect " + num(k), fi, v);
      // The equations of one level are consecutive. With NBEGRA = 100, n_rc = 2, L = 3, cont_rc =
      // 2 and cont_rc1 = 1 the equation is 100 + 4 + 2 + 1 - 1 = 106.
      const std::int32_t eq = mi.NBEGRA(k) + (L - 1) * r.n_rc + r.cont_rc(l) + r.cont_rc1(l) - 1;
      const std::int32_t lev = r.cont_lc(l) ? r.cont_rc1(l) : L;
      if (!r.cont_rr_eff(l)) {
        add(eq, t, f, lev, r.cont_rc(l), 0, k, r.cont_coeff(l));
      } else {
        const float x = rinp(r.cont_rr_rci(l));
        // A zero covariable contributes nothing, so its entry is dropped for an ordinary trait;
        // for a trait with a mixture the entry is kept even at zero.
        if (mi.MODEL(t).l_mixture)
          add(eq, t, f, lev, r.cont_rc(l), mi.MODEL(t).mix_t_no, k, x * r.cont_coeff(l));
        else if (x != 0.0f)
          add(eq, t, f, lev, r.cont_rc(l), 0, k, x * r.cont_coeff(l));
      }
    }
  }
  return n;
}

// Record v's subject of the trait-deviation effect, counted per trait.
void trait_deviation_subject(QornState& st, const RecordRead& rr, std::int32_t v) {
  const modelinfo::ModelInfo& mi = st.mi;
  const modelinfo::RmatRecord& r = mi.RMAT(mi.TD_PTD_EFFECT);
  const std::int32_t d = rr.iinp(r.r_id_rci(1));
  check_range(d, 0, mi.NRALEV(mi.TD_PTD_EFFECT), "level of the trait-deviation effect",
              unit::file::kRcdataI, v);
  st.TD_REC_ID(v) = d;
  // Subject 0 is stored but not counted. The counts add up over the records and are not cleared
  // here.
  if (d > 0)
    for (std::int32_t t = 1; t <= std::min(r.n_rc, rr.NT); ++t)
      if (st.observed(v, t)) st.td.SUBJ(d).N_TD(t) += 1;
}

// Record v's n design entries kept in memory, sorted by equation.
void keep_sorted_entries(QornState& st, RecordRead& rr, std::int32_t v, std::int32_t n) {
  RecordBuffersGibbs& b = st.rec;
  for (std::int32_t i = 1; i <= n; ++i) {
    // Later code indexes equation arrays by these numbers, so one outside 1 .. NEQ has to stop the
    // run here.
    check_range(b.XD(1, i), 1, st.NEQ, "equation number", unit::file::kRcdataI, v);
    rr.keys(i) = b.XD(1, i);
    rr.companion(i) = i;
  }
  // companion moves with its key, so companion(i) becomes the place in XD of the i-th smallest
  // equation: equations 40, 7, 19 give 2, 3, 1.
  HEAPSORT_INT(n, rr.keys, rr.companion);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t p = rr.companion(i);
    // Places beyond n are not written, so a walk over the record must stop at M_M(v). Two entries
    // for the same equation both remain.
    for (int fld = 1; fld <= 7; ++fld) b.xd(fld, i, v) = b.XD(fld, p);
    b.ZD_M(i, v) = b.ZD(p);
  }
}

// Structures: the variance structure of every random effect not of type
// I, and the RAM pedigree's where a PED effect asks for it.
void read_structures(QornState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  st.CV_STR.assign(static_cast<std::size_t>(st.NRAMAT), {});
  st.CV_STR_RAM.assign(static_cast<std::size_t>(st.NRAMAT), {});
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    if (r.type == "I") continue;
    const std::string file = modelinfo::structure_file_name(r.type, k);
    if (file.empty()) {
      free_line(" ");
      free_line("ERROR - Variance structure " + std::string(r.type.trimmed()) +
                " of random effect " + num(k) + " is not available in QORN");
      qorn_terminates();
    }
    label_int("Reading variance structure for random effect ......", k);
    st.out.count(3);
    const std::int64_t e = read_structure(st, k, file, st.CV_STR[static_cast<std::size_t>(k - 1)],
                                          "ERROR  reading 1st record for variance structure ");
    label_line(" ");
    label_int("Number of elements in variance structure ..........", e);
    label_line(" ");
    st.out.count(4);
    // The reduced pedigree is read in addition to the full one, into its own lists.
    if (r.type == "PED" && r.l_ram) {
      label_line("Reduced Animal Model for sampling dispersion parm..");
      label_int("Reading RAM pedigree for random effect ............", k);
      const std::int64_t er =
          read_structure(st, k, "AINV_RAM" + num(k), st.CV_STR_RAM[static_cast<std::size_t>(k - 1)],
                         "ERROR  reading 1st record for RAM variance structure ");
      label_int("Number of elements read in RAM A-inverse ..........", er);
      label_line(" ");
      st.out.count(4);
    }
  }
}

}  // namespace

void READTOMXD(QornState& st, std::int32_t& status) {
  status = 0;
  const modelinfo::ModelInfo& mi = st.mi;
  const modelinfo::RmatRecord& res = st.residual();
  RecordRead rr;
  rr.NT = st.NT;
  rr.NI = mi.NI_RC;
  rr.NR = mi.NR_RC;
  rr.grouped = res.type == "GROUP";
  const std::int32_t NT = rr.NT, NI = rr.NI, NR = rr.NR;
  rr.groups = regression_groups(st, rr.freg_grp);
  rr.nxd = entry_bound(st);
  const std::int32_t nxd = rr.nxd;

  MME_ALLOC_DATA(st.run, st.rec, mi.MODEL, NT, nxd, st.NOBS, mi.ITASK, mi.L_RESIDUAL,
                 mi.MAX_SEQ_RECORDS, status);
  if (status != 0) {
    free_line(" ", "ERROR - reading data into memory. Code= ", status);
    free_line(" ", "Program terminates");
    qorn_stop(16);
  }
  checked_alloc_with(st.run, "READTOMXD", "ZDRII", static_cast<std::int64_t>(nxd) * NT,
                     [&] { st.ZDRII.assign(std::max(nxd, 1), NT, 0.0); });
  // A packed triangle including the diagonal: nxd = 4 needs 4 * 5 / 2 = 10 places. The product is
  // formed in 64 bits.
  checked_alloc(st.run, "READTOMXD", "ZMATLOW", st.ZMATLOW,
                static_cast<std::int64_t>(nxd) * (nxd + 1) / 2, 0.0);

  // Trait values are addressed from the column of trait 1, so this must be set before the columns
  // are checked.
  rr.y_col = mi.MODEL(1).trait_rci;
  check_record_columns(st, rr);

  checked_alloc_with(st.run, "READTOMXD", "BIN_OBS", static_cast<std::int64_t>(NT) * st.NOBS,
                     [&] { st.BIN_OBS.assign(NT, st.NOBS, 0); });
  if (st.mi.L_TD_PTD) {
    const modelinfo::RmatRecord& r = mi.RMAT(mi.TD_PTD_EFFECT);
    if (r.n_random_id < 1) data_error("ERROR - the trait-deviation effect has no subject column");
    check_column(r.r_id_rci(1), NI, "subject of the trait-deviation effect", unit::file::kRcdataI);
  }
  rr.iinp.assign(NI, 0);
  rr.rinp.assign(NR, 0.0f);
  rr.keys.assign(std::max(nxd, 1), 0);
  rr.companion.assign(std::max(nxd, 1), 0);
  (void)fio::rewind(unit::kRcdataI);
  (void)fio::rewind(unit::kRcdataR);

  rr.patterns = res.hetgr_riif.lo(1) + res.hetgr_riif.extent(1) - 1;
  // On this return the arrays are allocated but hold no records, and no structure file has been
  // read; the caller has to look at status.
  if (!check_record_count(st)) {
    free_line(" ", "ERROR  reading 1st record from RCDATA. Error code= ", fio::kEndOfFile);
    free_line(" ");
    status = 1;
    return;
  }
  std::int32_t v = 0;
  while (v < st.NOBS) {
    const fio::IoStatus si = fio::read_stream(unit::kRcdataI, rr.iinp);
    const fio::IoStatus sr = fio::read_stream(unit::kRcdataR, rr.rinp);
    if (!si.ok() || !sr.ok())
      data_error("ERROR - reading record " + num(v + 1) + " of RCDATA_I / RCDATA_R failed",
                 "        " + (si.ok() ? sr.message : si.message));
    // Raised only after both halves were read, so v is the number of complete records.
    ++v;
    record_keys(st, rr, v);
    trait_values(st, rr, v);
    record_weights(st, rr, v);
    const std::int32_t n = design_entries(st, rr, v);
    st.rec.M_M(v) = n;
    if (st.mi.L_TD_PTD) trait_deviation_subject(st, rr, v);
    keep_sorted_entries(st, rr, v, n);
  }
  (void)fio::close(unit::kRcdataI);
  (void)fio::close(unit::kRcdataR);

  free_line(" ");
  label_int("No of observations read ...........................", v);
  if (v != st.NOBS) {
    free_line(" ", "ERROR reading RCDATA. Expected no. of obsevations ", st.NOBS);
    free_line(" ");
    qorn_terminates();
  }
  read_structures(st);
}

}  // namespace zav::gibbs
