/*
 * Takes the recoded data one record at a time and turns each into a sparse design row, a residual
 * inverse and additions to the right-hand side and YRY. begin_setup comes first: it checks the
 * model's column numbers, clears the sums and sizes the work arrays. RecordPass then copies each
 * record into the shared RecordBuffers, where form_design_row, residual_inverse and
 * sort_design_row build the equations, coefficients and riff that rhs_products and add_yry
 * multiply out. Nothing is kept per record, so these steps must finish before the next read
 * overwrites the buffers. Bad input ends the run through work_file_error.
 */
#include "mme/setup_records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "common/fio/list_output.h"
#include "common/fio/stream.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/numeric/heapsort_int.h"
#include "common/process/stop.h"
#include "mme/setup_listing.h"

namespace zav::mme {

namespace {

// A unit without a name of its own is reported under its default file name, so a message can still
// point at a file.
std::string unit_file(int unit) {
  const fio::UnitInfo info = fio::inquire(unit);
  return info.name.empty() ? fio::default_file_name(unit) : info.name;
}

std::string num(std::int64_t v) {
  return std::to_string(v);
}

[[noreturn]] void bad_column(const std::string& what, std::int64_t column, std::int64_t last) {
  work_file_error("ERROR - column out of range in the model information: " + what,
                  "        column " + num(column) + ", record columns 1 .. " + num(last));
}

// Columns count from 1. With zero_allowed, 0 passes as "no such column", which the weight column
// uses.
void check_column(const std::string& what, std::int32_t column, std::int32_t last,
                  bool zero_allowed = false) {
  if ((zero_allowed && column == 0) || (column >= 1 && column <= last)) return;
  bad_column(what, column, last);
}

// A level read from RCDATA_I that indexes an effect's equations: 0 is a
// missing level, 1..levels a level, anything else an error.
void check_level(const SetupContext& cx, std::int32_t level, std::int32_t levels,
                 std::int32_t column) {
  if (level >= 0 && level <= levels) return;
  work_file_error(
      "ERROR - level number out of range in " + unit_file(unit::kRcdataI) + ", record " +
          num(cx.out.NREC_READ),
      "        column " + num(column) + ": level " + num(level) + ", levels 1 .. " + num(levels));
}

void append(SetupContext& cx, DesignRow& row, std::int32_t eq, std::int32_t trait, double z) {
  // XD and ZD hold MAXDES entries, so the test comes before row.m grows. A full buffer ends the
  // run instead of writing past its end.
  if (row.m >= cx.buf.MAXDES)
    work_file_error("ERROR - record " + num(cx.out.NREC_READ) + " of " + unit_file(unit::kRcdataI) +
                        " gives more design entries than",
                    "        the model allows (" + num(cx.buf.MAXDES) + ")");
  row.m += 1;
  cx.buf.XD(row.m, 1) = eq;
  cx.buf.XD(row.m, 2) = trait;
  cx.buf.ZD(row.m) = z;
}

// The residual record is stored directly after the NRANDOM random effects, so the index uses
// NRANDOM and not NRAND_EQ, the count the equation loops use.
const modelinfo::RmatRecord& residual(const SetupContext& cx) {
  return cx.RMAT(cx.tab.NRANDOM + 1);
}

// Records read at a time by a record pass.
constexpr std::int64_t kBatchRecords = 4096;

// ln x, taken again only when x differs (in its bits) from the last one.
double row_log(const DesignRow& row, double x) {
  // Successive records with the same determinant reuse the stored logarithm. Comparing bits rather
  // than values lets a NaN match itself and keeps 0.0 apart from -0.0; log_known covers the first
  // call, when log_of holds nothing usable.
  if (!row.log_known ||
      std::bit_cast<std::uint64_t>(x) != std::bit_cast<std::uint64_t>(row.log_of)) {
    row.log_value = std::log(x);
    row.log_of = x;
    row.log_known = true;
  }
  return row.log_value;
}

// The equations of each regression and fixed class effect, from NBEGREG,
// NBEGF and NLEV of MODINF, lie within 1..neq: checked in 64 bits once, so
// that the equation numbers formed per record in 32 bits cannot overflow.
// (Random effects are checked per record: the GLM phase solves only the
// fixed part.)
void check_fixed_offsets(const SetupContext& cx) {
  const SetupTables& t = cx.tab;
  const std::int64_t neq = cx.store.neq;
  const auto check = [neq](const std::string& what, std::int64_t first, std::int64_t count) {
    // NBEGREG and NBEGF are offsets, one below the first equation. An offset of 10 with 5 levels
    // gives first 11 and last 11 + 5 - 1 = 15, which passes when neq is at least 15.
    if (first >= 1 && first + count - 1 <= neq) return;
    work_file_error("ERROR - model information: the equations of " + what + " (" + num(first) +
                        " .. " + num(first + count - 1) + ") lie outside 1 .. " + num(neq),
                    "");
  };
  for (std::int32_t i = 1; i <= t.NTRAIT; ++i) {
    const modelinfo::ModelRecord& m = cx.MODEL(i);
    const std::string tr = " of trait " + num(i);
    for (std::int32_t k = 1; k <= m.n_reg; ++k) {
      std::int64_t levels = 1;
      if (m.reg_type(k) == 1) {
        const std::int32_t e = m.reg_n_ef_no(k);
        levels = e >= 1 && e <= m.n_fixed ? std::max<std::int64_t>(t.NLEV(i, e), 1) : 1;
      }
      // Covariables of other types get no equations in form_design_row, so their offsets are not
      // tested.
      if (m.reg_type(k) == 0 || m.reg_type(k) == 1)
        check("covariable " + num(k) + tr, std::int64_t{t.NBEGREG(i, k)} + 1, levels);
    }
    for (std::int32_t j = 1; j <= m.n_fixed; ++j)
      if (m.intercept(j) && t.NLEV(i, j) > 0)
        check("fixed effect " + num(j) + tr, std::int64_t{t.NBEGF(i, j)} + 1, t.NLEV(i, j));
  }
}

}  // namespace

// Callers count on this not returning: they go on to use the checked value with no branch of their
// own. An empty line2 prints nothing.
void work_file_error(const std::string& line1, const std::string& line2) {
  fio::write_list(fio::kStdout, line1);
  if (!line2.empty()) fio::write_list(fio::kStdout, line2);
  stop_run(16);
}

// Gives the capacity for the entries of one record, summed over the traits as if none were
// missing. Two traits with 3 effects and 1 covariable each, one of them also absorbed, give 4 + 4
// + 1 = 9.
std::int32_t setup_maxdes(const modelinfo::ModelArray& MODEL, const SetupTables& tab) {
  std::int32_t m = 0;
  for (std::int32_t i = 1; i <= tab.NTRAIT; ++i) {
    m += MODEL(i).n_ef + MODEL(i).n_reg;
    if (tab.NABS_GROUPS >= 1 && MODEL(i).n_absorb > 0) m += 1;
  }
  return m;
}

void alloc_record_buffers(RunContext& run, RecordBuffers& buf, const SetupTables& tab,
                          std::int32_t maxdes, std::string_view routine) {
  const std::int32_t nt = tab.NTRAIT;
  buf.MAXDES = maxdes;
  checked_alloc(run, routine, "iinp", buf.iinp, tab.NI);
  checked_alloc(run, routine, "rinp", buf.rinp, tab.NR);
  // Column 1 of XD holds the equation number and column 2 the trait; ZD holds the coefficient at
  // the same index.
  checked_alloc_with(run, routine, "XD", 2LL * maxdes, [&] { buf.XD.assign(maxdes, 2, 0); });
  checked_alloc(run, routine, "ZD", buf.ZD, maxdes);
  checked_alloc_with(run, routine, "riff", 1LL * nt * nt, [&] { buf.riff.assign(nt, nt, 0.0); });
  checked_alloc(run, routine, "weight_vec", buf.weight_vec, nt, 1.0);
  checked_alloc(run, routine, "weight_vec_sqrt", buf.weight_vec_sqrt, nt, 1.0);
}

void alloc_setup_work(RunContext& run, SetupWork& work, const RecordBuffers& buf,
                      const SetupTables& tab, std::string_view routine) {
  // Arrays that already have the right size are kept with their old contents, so repeated set-ups
  // do not allocate again. Code reading them must rely only on the rows filled for the current
  // record.
  const std::int32_t md = buf.MAXDES;
  if (work.IW1.size() != md) checked_alloc(run, routine, "IW1", work.IW1, md);
  if (work.IW2.size() != md) checked_alloc(run, routine, "IW2", work.IW2, md);
  if (work.ZDRII.rows() != md || work.ZDRII.cols() != tab.NTRAIT)
    checked_alloc_with(run, routine, "ZDRII", 1LL * md * tab.NTRAIT,
                       [&] { work.ZDRII.assign(md, tab.NTRAIT, 0.0); });
}

// Checking every column once here lets the per-record code index iinp and rinp without tests.
// Level numbers are data, so they can only be checked as each record is read.
void check_model_columns(const SetupContext& cx) {
  const SetupTables& t = cx.tab;
  if (t.NI < 3 || t.NR < 1)
    work_file_error("ERROR - records of " + num(t.NI) + " integers and " + num(t.NR) +
                        " reals cannot hold the trait pattern and observations",
                    "");
  for (std::int32_t i = 1; i <= t.NTRAIT; ++i) {
    const modelinfo::ModelRecord& m = cx.MODEL(i);
    const std::string tr = " of trait " + num(i);
    check_column("observation" + tr, m.trait_rci, t.NR);
    check_column("weight" + tr, m.wgt_rci, t.NR, true);
    // An effect without its intercept flag is skipped when the design row is formed, so its column
    // is never read and may hold anything.
    for (std::int32_t j = 1; j <= m.n_fixed; ++j)
      if (m.intercept(j)) check_column("fixed effect " + num(j) + tr, m.f_ef_rci(j), t.NI);
    for (std::int32_t k = 1; k <= m.n_reg; ++k) {
      check_column("covariable " + num(k) + tr, m.reg_rci(k), t.NR);
      if (m.reg_type(k) == 1) check_column("nesting class " + num(k) + tr, m.reg_n_rci(k), t.NI);
    }
  }
  for (std::int32_t k = 1; k <= t.NRAND_EQ; ++k) {
    const modelinfo::RmatRecord& r = cx.RMAT(k);
    for (std::int32_t c = 1; c <= r.n_cont; ++c) {
      const std::string what = "contribution " + num(c) + " of random effect " + num(k);
      check_column(what + " (trait)", r.cont_t_no(c), t.NTRAIT);
      // An SNP effect takes its equation from the model alone and reads no level from the record,
      // so it has no integer column to check.
      if (!(r.type == "SNP")) check_column(what, r.cont_eff_rci(c), t.NI);
      if (r.cont_rr_eff(c)) check_column(what + " (covariable)", r.cont_rr_rci(c), t.NR);
    }
  }
  const modelinfo::RmatRecord& res = residual(cx);
  if (res.type == "GROUP") check_column("residual group", res.grp_rci, t.NI);
  check_fixed_offsets(cx);
}

// One trait with a weight column makes the whole pass weighted. The vectors are reset to 1 because
// residual_inverse leaves the entries of traits without a weight column untouched.
bool start_weights(SetupContext& cx) {
  bool weighted = false;
  for (std::int32_t i = 1; i <= cx.tab.NTRAIT; ++i) weighted = weighted || cx.MODEL(i).wgt_rci != 0;
  if (weighted) {
    cx.buf.weight_vec.fill(1.0);
    cx.buf.weight_vec_sqrt.fill(1.0);
  }
  return weighted;
}

bool begin_setup(SetupContext& cx, std::int32_t list_switch, std::string_view routine) {
  // Both are running sums added to record by record; without the reset a second set-up would add
  // to the first.
  cx.out.LOGDET_R = 0.0;
  cx.out.YRY = 0.0;
  check_model_columns(cx);
  const bool weighted = start_weights(cx);
  if (list_switch == 1 && cx.tab.IPRINT >= 1) print_equation_counts(cx);
  alloc_setup_work(cx.run, cx.work, cx.buf, cx.tab, routine);
  return weighted;
}

RecordPass::RecordPass(SetupContext& cx) : cx_(cx) {
  const int units[] = {unit::kRcdataI, unit::kRcdataR};
  const std::int64_t bytes[] = {4LL * cx.tab.NI, 4LL * cx.tab.NR};
  // -1 marks "no file measured yet". After the loop records_ is the smaller count of the two
  // files, so a pass stops where either one runs out.
  records_ = -1;
  for (int f = 0; f < 2; ++f) {
    const fio::IoStatus st = fio::rewind(units[f]);
    if (!st.ok()) work_file_error("ERROR - " + unit_file(units[f]) + ": " + st.message, "");
    const std::int64_t size = fio::file_size(units[f]);
    // With NI = 10 a record takes 40 bytes: 4000 bytes are 100 records, 4010 are an error. NI and
    // NR must be nonzero before this division, which check_model_columns ensures.
    if (size < 0 || size % bytes[f] != 0)
      work_file_error("ERROR - " + unit_file(units[f]) + " ends inside a record", "");
    const std::int64_t n = size / bytes[f];
    // A negative NOBS turns this test off. Files longer than NOBS are accepted, and the extra
    // records are read too.
    if (cx.tab.NOBS >= 0 && n < cx.tab.NOBS)
      work_file_error("ERROR - " + unit_file(units[f]) + " holds " + num(n) + " records,",
                      "        the model information expects " + num(cx.tab.NOBS));
    if (records_ < 0 || n < records_) records_ = n;
  }
  // NREC_READ is also the read position used by next(), so resetting it is what restarts the pass.
  cx.out.NREC_READ = 0;
  cx.out.NREC_USED = 0;
}

void RecordPass::load_batch() {
  // next() calls this only when the current batch is used up, so the count of delivered records is
  // also the position of both streams. 10000 records load as 4096, 4096 and 1808.
  const std::int64_t first = cx_.out.NREC_READ;
  const std::int64_t k = std::min(kBatchRecords, records_ - first);
  const std::int64_t ni = cx_.tab.NI, nr = cx_.tab.NR;
  const auto count = static_cast<std::size_t>(k);
  ibatch_.resize(static_cast<std::size_t>(k * ni));
  rbatch_.resize(static_cast<std::size_t>(k * nr));
  std::size_t done_i = 0, done_r = 0;
  const fio::IoStatus si = fio::read_stream_records(unit::kRcdataI, count, ibatch_, done_i);
  const fio::IoStatus sr = fio::read_stream_records(unit::kRcdataR, count, rbatch_, done_r);
  batch_first_ = first;
  // Only records complete in both streams count. The ones before a failure are still delivered,
  // and next() reports the failure when it reaches the first incomplete one.
  batch_count_ = static_cast<std::int64_t>(std::min(done_i, done_r));
  // Record by record the integer part is read first: its failure comes
  // first where both fail at the same record.
  batch_status_ = done_i <= done_r ? si : sr;
}

bool RecordPass::next() {
  const std::int64_t n = cx_.out.NREC_READ;
  if (n >= records_) return false;
  // After a failed read no further batch is loaded; the next test then stops the run with the
  // stored message.
  if (n >= batch_first_ + batch_count_ && batch_status_.ok()) load_batch();
  if (n >= batch_first_ + batch_count_)
    work_file_error(
        "ERROR - reading record " + num(n + 1) + " of the data: " + batch_status_.message, "");
  const std::int64_t at = n - batch_first_, ni = cx_.tab.NI, nr = cx_.tab.NR;
  std::copy_n(ibatch_.data() + at * ni, ni, cx_.buf.iinp.data());
  std::copy_n(rbatch_.data() + at * nr, nr, cx_.buf.rinp.data());
  // Raised only once the record is in the buffers, so from here NREC_READ is the 1-based number of
  // the current record, as the messages print it.
  cx_.out.NREC_READ = n + 1;
  return true;
}

void form_design_row(SetupContext& cx, DesignRow& row, bool random_effects) {
  const SetupTables& t = cx.tab;
  const RecordBuffers& b = cx.buf;
  const std::int32_t NT = t.NTRAIT;
  const modelinfo::RmatRecord& res = residual(cx);
  // The type strings are compared once per DesignRow and the answer kept, so a DesignRow must not
  // be carried over to a different model.
  if (!row.kinds_known) {
    row.grouped = res.type == "GROUP";
    row.kinds_known = true;
  }
  if (row.grouped) row.g = b.iinp(res.grp_rci);
  cx.buf.ZD.fill(0.0);
  row.m = 0;

  // Absorbed traits get equation neq + i, beyond the system. rhs_products still fills their ZDRII
  // rows but adds nothing to rhs for them.
  if (t.NABS_GROUPS >= 1)
    for (std::int32_t i = 1; i <= NT; ++i)
      if (cx.MODEL(i).n_absorb > 0 && row.present(i, NT)) append(cx, row, cx.store.neq + i, i, 1.0);

  for (std::int32_t i = 1; i <= NT; ++i) {
    if (!row.present(i, NT)) continue;
    const modelinfo::ModelRecord& m = cx.MODEL(i);
    for (std::int32_t k = 1; k <= m.n_reg; ++k) {
      const float x = b.rinp(m.reg_rci(k));
      // A zero covariable would add nothing, so it gets no entry and claims no place in the matrix
      // pattern.
      if (x == 0.0f) continue;
      std::int32_t eq = 0;
      if (m.reg_type(k) == 0) {
        eq = t.NBEGREG(i, k) + 1;
      } else if (m.reg_type(k) == 1) {
        const std::int32_t l = b.iinp(m.reg_n_rci(k));
        const std::int32_t e = m.reg_n_ef_no(k);
        const std::int32_t levels = e >= 1 && e <= m.n_fixed ? t.NLEV(i, e) : cx.store.neq;
        check_level(cx, l, levels, m.reg_n_rci(k));
        if (l == 0) continue;  // nesting class absent in the record
        eq = t.NBEGREG(i, k) + l;
      } else {
        continue;
      }
      append(cx, row, eq, i, static_cast<double>(x));
    }
  }

  for (std::int32_t i = 1; i <= NT; ++i) {
    const modelinfo::ModelRecord& m = cx.MODEL(i);
    if (!row.present(i, NT)) continue;
    for (std::int32_t j = 1; j <= m.n_fixed; ++j) {
      if (!m.intercept(j)) continue;
      const std::int32_t l = b.iinp(m.f_ef_rci(j));
      check_level(cx, l, t.NLEV(i, j), m.f_ef_rci(j));
      if (l > 0) append(cx, row, t.NBEGF(i, j) + l, i, 1.0);
    }
  }

  if (!random_effects) return;
  // The SNP flags are kept between records and rebuilt only when the number of effects changes.
  if (row.snp.size() != static_cast<std::size_t>(std::max(t.NRAND_EQ, 0))) {
    row.snp.assign(static_cast<std::size_t>(std::max(t.NRAND_EQ, 0)), 0);
    for (std::int32_t k = 1; k <= t.NRAND_EQ; ++k) row.snp[k - 1] = cx.RMAT(k).type == "SNP";
  }
  for (std::int32_t k = 1; k <= t.NRAND_EQ; ++k) {
    const modelinfo::RmatRecord& r = cx.RMAT(k);
    const bool snp = row.snp[k - 1] != 0;
    for (std::int32_t c = 1; c <= r.n_cont; ++c) {
      const std::int32_t tr = r.cont_t_no(c);
      if (!row.present(tr, NT)) continue;
      // In 64 bits, then checked: counts from the work files never make an
      // equation number outside the system.
      std::int64_t eq64;
      if (snp) {
        eq64 = (std::int64_t{r.cont_rc1(c)} - 1) * r.n_rc + t.NBEGRA(k) + r.cont_rc(c);
      } else {
        const std::int32_t l = b.iinp(r.cont_eff_rci(c));
        check_level(cx, l, t.NRALEV(k), r.cont_eff_rci(c));
        if (l == 0) continue;
        // Levels follow one another in blocks of n_rc equations after the offset NBEGRA. Level 5
        // with n_rc 3, offset 100, cont_rc 2 and cont_rc1 1 gives 4 * 3 + 100 + 2 + 1 - 1 = 114.
        // In the SNP form cont_rc1 takes the place of the level.
        eq64 = (std::int64_t{l} - 1) * r.n_rc + t.NBEGRA(k) + r.cont_rc(c) + r.cont_rc1(c) - 1;
      }
      if (eq64 < 1 || eq64 > cx.store.neq)
        work_file_error("ERROR - record " + num(cx.out.NREC_READ) + " of " +
                            unit_file(unit::kRcdataI) + " gives equation " + num(eq64) +
                            " for random effect " + num(k),
                        "        the system has equations 1 .. " + num(cx.store.neq));
      const auto eq = static_cast<std::int32_t>(eq64);
      double z = r.cont_coeff(c);
      if (r.cont_rr_eff(c)) {
        const float x = b.rinp(r.cont_rr_rci(c));
        if (x == 0.0f) continue;
        // The covariable scales the fixed coefficient, and a zero covariable drops the entry, as
        // for the regressions above.
        z = static_cast<double>(x) * r.cont_coeff(c);
      }
      append(cx, row, eq, tr, z);
    }
  }
}

void residual_inverse(SetupContext& cx, const DesignRow& row, bool weighted) {
  const modelinfo::RmatRecord& res = residual(cx);
  const std::int32_t NT = cx.tab.NTRAIT;
  // The residual inverses are held for groups and patterns from 0 up.
  const auto& riif = res.hetgr_riif;
  // Last valid index from lower bound and extent: bound 0 and extent 4 give 3. The group and
  // pattern come from the data, so both are tested before they index the tables.
  const std::int64_t groups = riif.lo(0) + riif.extent(0) - 1;
  const std::int64_t patterns = riif.lo(1) + riif.extent(1) - 1;
  if (row.g < riif.lo(0) || row.g > groups)
    work_file_error("ERROR - residual group out of range in " + unit_file(unit::kRcdataI) +
                        ", record " + num(cx.out.NREC_READ),
                    "        group " + num(row.g) + ", groups 0 .. " + num(groups));
  if (row.p < riif.lo(1) || row.p > patterns)
    work_file_error("ERROR - missing-trait pattern out of range in " + unit_file(unit::kRcdataI) +
                        ", record " + num(cx.out.NREC_READ),
                    "        pattern " + num(row.p) + ", patterns 0 .. " + num(patterns));
  RecordBuffers& b = cx.buf;
  const double rdet = res.hetgr_rdet(row.g, row.p);
  if (!weighted) {
    cx.out.LOGDET_R += row_log(row, rdet);
    for (std::int32_t j = 1; j <= NT; ++j)
      for (std::int32_t i = 1; i <= NT; ++i) b.riff(i, j) = res.hetgr_riif(row.g, row.p, i, j);
    return;
  }
  double w = 1.0;
  for (std::int32_t i = 1; i <= NT; ++i) {
    const std::int32_t col = cx.MODEL(i).wgt_rci;
    if (col == 0) continue;
    const float v = b.rinp(col);
    // Zero, negative and NaN values all fail this test and take the branch with weight 1.
    if (v > 0.0f) {
      b.weight_vec(i) = v;
      // The root is taken in single precision and then widened, so its square matches weight_vec
      // only to about seven digits.
      b.weight_vec_sqrt(i) = static_cast<double>(std::sqrt(v));
      w = w * v;
    } else {  // no usable weight: the record counts with weight 1 for this trait
      b.weight_vec(i) = 1.0;
      b.weight_vec_sqrt(i) = 1.0;
    }
  }
  // Scaling rows and columns by the roots multiplies the determinant by the product of the
  // weights. Weights 4 and 9 scale the diagonal by 4 and 9, the off-diagonal by 2 * 3 = 6 and the
  // determinant by 36.
  cx.out.LOGDET_R += row_log(row, w * rdet);
  for (std::int32_t j = 1; j <= NT; ++j)
    for (std::int32_t i = 1; i <= NT; ++i)
      b.riff(i, j) =
          res.hetgr_riif(row.g, row.p, i, j) * b.weight_vec_sqrt(i) * b.weight_vec_sqrt(j);
}

// Must run before rhs_products, since the rows of ZDRII follow the order of XD.
void sort_design_row(SetupContext& cx, const DesignRow& row) {
  RecordBuffers& b = cx.buf;
  SetupWork& w = cx.work;
  const std::int32_t m = row.m;
  bool ascending = true;  // strictly: then the sort leaves every entry in place
  for (std::int32_t r = 1; r <= m; ++r) {
    // IW1 is filled even when no sort is needed, because add_record_block passes it on as the list
    // of equations.
    w.IW1(r) = b.XD(r, 1);
    w.IW2(r) = r;
    if (r > 1 && w.IW1(r) <= w.IW1(r - 1)) ascending = false;
  }
  if (ascending) return;
  // Afterwards IW2(r) is the old position of the entry now at r. Equations 7, 2, 5 give IW1 = 2,
  // 5, 7 and IW2 = 2, 3, 1.
  HEAPSORT_INT(m, w.IW1, w.IW2);
  // Reorder the trait and coefficient columns by the permutation.
  w.sort_trait.resize(static_cast<std::size_t>(m));
  w.sort_coeff.resize(static_cast<std::size_t>(m));
  for (std::int32_t r = 1; r <= m; ++r) {
    w.sort_trait[r - 1] = b.XD(r, 2);
    w.sort_coeff[r - 1] = b.ZD(r);
  }
  // Traits and coefficients are read from the copies, since writing XD and ZD in place would
  // overwrite entries still to be moved.
  for (std::int32_t r = 1; r <= m; ++r) {
    const std::int32_t from = w.IW2(r);
    b.XD(r, 1) = w.IW1(r);
    b.XD(r, 2) = w.sort_trait[from - 1];
    b.ZD(r) = w.sort_coeff[from - 1];
  }
}

// The trait pattern is not consulted: the stored value goes into the products as it is, and riff
// alone decides its share.
double observation(const SetupContext& cx, std::int32_t trait) {
  return static_cast<double>(cx.buf.rinp(cx.MODEL(trait).trait_rci));
}

// Row r of ZDRII is the coefficient times the riff column of its trait. The same product serves
// the right-hand side here and the matrix elements in add_record_block. With coefficient 2, riff
// 0.5 and observation 10, ZDRII is 1 and rhs grows by 10. residual_inverse must have set riff for
// this record.
void rhs_products(SetupContext& cx, const DesignRow& row) {
  RecordBuffers& b = cx.buf;
  const std::int32_t NT = cx.tab.NTRAIT, neq = cx.store.neq;
  for (std::int32_t r = 1; r <= row.m; ++r) {
    const std::int32_t e = b.XD(r, 1), t = b.XD(r, 2);
    // A row skipped here keeps what an earlier record left in ZDRII.
    if (e <= 0) continue;
    const bool in_system = e <= neq;
    for (std::int32_t j = 1; j <= NT; ++j) {
      const double zr = b.riff(j, t) * b.ZD(r);
      cx.work.ZDRII(r, j) = zr;
      if (in_system) cx.store.rhs(e) += observation(cx, j) * zr;
    }
  }
}

// Meant for after a pass, when a zero NREC_READ shows that no record was delivered; before one,
// the counter says nothing about the data.
void require_records(const SetupContext& cx) {
  if (cx.out.NREC_READ != 0) return;
  fio::write_list(fio::kStdout, "NO INPUT DATA FOUND");
  stop_run(16);
}

void add_yry(SetupContext& cx) {
  const std::int32_t NT = cx.tab.NTRAIT;
  for (std::int32_t i = 1; i <= NT; ++i) {
    const double yi = observation(cx, i);
    for (std::int32_t j = 1; j <= NT; ++j)
      cx.out.YRY += observation(cx, j) * cx.buf.riff(j, i) * yi;
  }
}

}  // namespace zav::mme
