/*
 * Reads the model information file on unit 53 into a ModelInfo. ZAVMRD passes a reader to
 * walk_modinf, which has it read record by record and size the arrays in between from counts
 * already read. Most counts are compared with the bytes left in the file before memory is
 * requested. A different version and an early end of file leave the walk as exceptions and become
 * status 1, while other read errors and inconsistent counts end the run. The run stamp is taken
 * over only after the counts have passed a final check.
 */
#include "modelinfo/zavmrd.h"

#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "modelinfo/alloc_report.h"
#include "modelinfo/modinf_schema.h"

namespace zav::modelinfo {

namespace {

// The file ended before its last record.
struct EndOfModinf {};
// R00 names another version or release.
struct OtherVersion {};

// Status an ALLOCATE gives for an array that is already allocated.
constexpr std::int32_t kAlreadyAllocated = 5014;

// Negative counts become zero both in the request and in the reported size, so a bad count gives
// an empty array here and is left for the check after the walk.
template <class T>
void alloc_array(RunContext& run, std::string_view routine, std::string_view variable, Array1<T>& a,
                 std::int64_t n) {
  alloc_or_report(run, routine, variable, nonneg(n), [&] { a.assign(nonneg(n)); });
}

template <class T>
void alloc_array(RunContext& run, std::string_view routine, std::string_view variable, Array2<T>& a,
                 std::int64_t n1, std::int64_t n2) {
  alloc_or_report(run, routine, variable, nonneg(n1) * nonneg(n2),
                  [&] { a.assign(nonneg(n1), nonneg(n2)); });
}

// The reading direction of walk_modinf: one record at a time from unit 53,
// with the allocations the walk asks for between the records.
class ModinfReader {
 public:
  // A compile-time constant, so code templated on the reader can select its reading branch without
  // a run-time test.
  static constexpr bool kReading = true;

  // Keeps references only, so both objects must outlive the reader.
  ModinfReader(RunContext& run, ModelInfo& mi) : run_(run), mi_(mi) {}

  // Opens the record that item and end work on. The id and label are kept as views for the
  // messages in end, so their text must stay valid until then.
  void begin(std::string_view id, std::string_view label) {
    id_ = id;
    label_ = label;
    record_.emplace(unit::kModinf);
  }
  template <class T>
  void item(T& value) {
    items::get(*record_, value);
  }
  // Closes the record and sorts its outcome: success returns, an early end of file throws, and
  // anything else stops the run.
  void end() {
    // The status is taken first and the record released before any exit, so no record stays open
    // when an exception leaves the walk.
    const fio::IoStatus st = record_->finish();
    record_.reset();
    if (st.ok()) return;
    // A record cut short can be reported as corrupt instead of as end of file. It counts as end of
    // file only when the stream has also reached the end; corruption earlier in the file is fatal.
    if (st.end_of_file() || (st.code == fio::kCorruptFile && at_end_of_file())) throw EndOfModinf{};
    // The label "-" suppresses this line on the listing; the stop message below is given either
    // way.
    if (label_ != "-") fio::write_list(fio::kStdout, std::string(label_) + " - ios = ", st.code);
    fatal_stop(run_, "Error reading the model information file MODINF (unit=53)",
               "Record " + std::string(id_) + ": " + st.message.substr(0, 80), "");
  }

  [[noreturn]] void layout_fault(std::string_view record, std::string_view what) {
    modinf_layout_fault(run_, record, what);
  }

  // The stamp is read before the version is compared, as it belongs to the same record, so it is
  // filled even when the version is refused.
  void version_record(std::array<std::int32_t, 6>& stamp) {
    FixedText<1> version;
    FixedText<3> release;
    begin("R00", "0");
    item(version);
    item(release);
    item(stamp);
    end();
    if (version.str() == kModinfVersion && release.str() == kModinfRelease) return;
    const std::string& id = run_.program_id;
    fio::write_list(fio::kStdout, " ");
    fio::write_list(fio::kStdout, "The file with model information (MODINF) ",
                    "has not been created by the version of ZAV1");
    fio::write_list(fio::kStdout, "corresponding to the version of this program");
    fio::write_list(fio::kStdout, "Version of zav1    : ", version.str());
    fio::write_list(fio::kStdout, "Release of zav1    : ", release.str());
    fio::write_list(fio::kStdout, "Version of ", id, ": ", kModinfVersion);
    fio::write_list(fio::kStdout, "Release of ", id, ": ", kModinfRelease);
    fio::write_list(fio::kStdout, " ");
    fio::write_list(fio::kStdout, "Rerun zav1 with the right version");
    // Leaves the walk before any later record is read, since their layout belongs to the other
    // version.
    throw OtherVersion{};
  }

  // ---- allocations between the records ----
  // Every array the reader sizes is filled from the file or is no larger than
  // one that is, so a count whose array could not fit in what is left of the
  // file is a corrupt count: refused before anything is allocated.
  void fits(std::string_view what, std::initializer_list<std::int64_t> extents) {
    // Multiplies the extents and compares the number of elements, not their size in bytes, with
    // the bytes left. This is a lower bound on the space needed, so passing it does not prove the
    // count right.
    std::int64_t n = 1;
    for (const std::int64_t e : extents) {
      if (e < 0) {
        n = 0;  // negative counts allocate nothing and are refused after the walk
        break;
      }
      // The division tests for overflow before multiplying; a product that would overflow becomes
      // the largest 64-bit value and is refused below. A zero extent makes the product 0, and it
      // stays 0 for the extents after it.
      n = e == 0 ? 0
                 : (n > std::numeric_limits<std::int64_t>::max() / e
                        ? std::numeric_limits<std::int64_t>::max()
                        : n * e);
    }
    // The stream position counts from 1. In a file of 1000 bytes at position 901, 100 bytes are
    // left: 100 elements pass and 101 are refused.
    const std::int64_t left =
        fio::file_size(unit::kModinf) - (fio::stream_position(unit::kModinf) - 1);
    if (n <= left) return;
    inconsistent(std::string(what) + " of " + std::to_string(n) + " elements; " +
                 std::to_string(left) + " bytes are left in the file");
  }
  [[noreturn]] void inconsistent(const std::string& what) {
    fatal_stop(run_, "The model information file MODINF is not consistent", what.substr(0, 200),
               "");
  }

  // The tables_allocated flag in ModelInfo makes a second read into the same object an allocation
  // error instead of a silent replacement.
  void allocate_after_r05(ModinfHeader& h) {
    fits("NTRAIT", {h.NTRAIT});
    if (mi_.tables_allocated) {
      ALLOC_ERROR4(run_, "zavmrd", "TraitIdWithWeight", static_cast<std::int32_t>(nonneg(h.NTRAIT)),
                   kAlreadyAllocated,
                   std::string_view("Attempting to allocate already allocated variable"));
    }
    mi_.tables_allocated = true;
    alloc_array(run_, "zavmrd", "TraitIdWithWeight", h.TraitIdWithWeight, h.NTRAIT);
  }
  void allocate_after_r07(ModinfHeader& h) {
    fits("MAX_N_ABSORB", {h.MAX_N_ABSORB});
    alloc_array(run_, "zavmrd", "NABGR", h.NABGR, h.MAX_N_ABSORB);
    alloc_array(run_, "zavmrd", "MN_ABGR", h.MN_ABGR, h.MAX_N_ABSORB);
  }
  // NORCOV gets nt(nt+1)/2 rows of two columns, so 3 traits give 6 rows. The trait count is
  // clamped first because it also enters that product.
  void allocate_after_r11(ModinfHeader& h) {
    const std::int64_t nt = nonneg(h.NTRAIT);
    fits("NLEV (NTRAIT, MAX_N_EF)", {nt, h.MAX_N_EF});
    fits("NORCOV", {nt, nt});
    alloc_array(run_, "ZAVMRD", "NLEV", h.NLEV, nt, h.MAX_N_EF);
    alloc_array(run_, "ZAVMRD", "NORCOV", h.NORCOV, nt * (nt + 1) / 2, 2);
    alloc_array(run_, "ZAVMDR", "SPRE", h.SPRE, nt);
    alloc_array(run_, "ZAVMDR", "H2", h.H2, nt);
  }
  void allocate_after_r14(ModinfHeader& h) {
    fits("NRALEV (NRANDOM)", {h.NRANDOM});
    alloc_array(run_, "ZAVMRD", "NRALEV", h.NRALEV, h.NRANDOM);
  }
  void allocate_model(ModelArray& MODEL, std::int32_t NTRAIT) {
    if (!MODEL.empty()) return;  // an existing MODEL is filled in place
    alloc_or_report(run_, "ZAVMDR", "MODEL", nonneg(NTRAIT),
                    [&] { MODEL.assign(nonneg(NTRAIT), ModelRecord{}); });
  }
  // All five counts are checked before the first array is sized. The a_ef arrays get a single
  // element here, and allocate_absorbed assigns them again from n_absorb.
  void allocate_trait(ModelRecord& m) {
    constexpr std::string_view R = "ZAVINT";
    for (const auto& [what, n] : {std::pair{"n_ef", m.n_ef},
                                  {"n_fixed", m.n_fixed},
                                  {"n_random", m.n_random},
                                  {"n_reg", m.n_reg},
                                  {"n_dif_reg", m.n_dif_reg}})
      fits(std::string("MODEL%") + what, {n});
    alloc_array(run_, R, "MODEL%A_EF_INP", m.a_ef_inp, 1);
    alloc_array(run_, R, "MODEL%A_EF_RCI", m.a_ef_rci, 1);
    alloc_array(run_, R, "MODEL(I)%EF_INP", m.ef_inp, m.n_ef);
    alloc_array(run_, R, "MODEL(I)%EF_RCI", m.ef_rci, m.n_ef);
    alloc_array(run_, R, "MODEL(I)%INTERCEPT", m.intercept, m.n_ef);
    alloc_array(run_, R, "MODEL(I)%EF_COEFF", m.ef_coeff, m.n_ef);
    alloc_array(run_, R, "MODEL(I)%F_INTERCEPT", m.f_intercept, m.n_fixed);
    alloc_array(run_, R, "MODEL(I)%F_EF_COEFF", m.f_ef_coeff, m.n_fixed);
    alloc_array(run_, R, "MODEL(I)%R_INTERCEPT", m.r_intercept, m.n_random);
    alloc_array(run_, R, "MODEL(I)%R_EF_COEFF", m.r_ef_coeff, m.n_random);
    alloc_array(run_, R, "MODEL(I)%MERGE_PREV", m.merge_prev, m.n_random);
    alloc_array(run_, R, "MODEL(:)%f_ef_inp", m.f_ef_inp, m.n_fixed);
    alloc_array(run_, R, "MODEL(:)%f_ef_rci", m.f_ef_rci, m.n_fixed);
    alloc_array(run_, R, "MODEL(:)%F_EF_NAME", m.f_ef_name, m.n_fixed);
    alloc_array(run_, R, "MODEL(:)%r_ef_inp", m.r_ef_inp, m.n_random);
    alloc_array(run_, R, "MODEL(:)%r_ef_rci", m.r_ef_rci, m.n_random);
    alloc_array(run_, R, "MODEL(:)%R_EF_NAME", m.r_ef_name, m.n_random);
    alloc_array(run_, R, "MODEL(i)%REG_TYPE", m.reg_type, m.n_reg);
    alloc_array(run_, R, "MODEL(i)%REG_N_LEVEL", m.reg_n_level, m.n_reg);
    alloc_array(run_, R, "MODEL(i)%REG_INP", m.reg_inp, m.n_reg);
    alloc_array(run_, R, "MODEL(i)%REG_RCI", m.reg_rci, m.n_reg);
    alloc_array(run_, R, "MODEL(i)%REG_NAME", m.reg_name, m.n_reg);
    alloc_array(run_, R, "MODEL(i)%REG_NAME_N", m.reg_name_n, m.n_reg);
    alloc_array(run_, R, "MODEL(i)%REG_MIXTURE", m.reg_mixture, m.n_reg);
    alloc_array(run_, R, "model(i)%n_times", m.n_times, m.n_dif_reg);
    alloc_array(run_, R, "MODEL(i)%REG_N_INP", m.reg_n_inp, m.n_reg);
    alloc_array(run_, R, "MODEL(i)%REG_N_RCI", m.reg_n_rci, m.n_reg);
    alloc_array(run_, R, "MODEL(i)%REG_N_EF_INP", m.reg_n_ef_no, m.n_reg);
    alloc_array(run_, R, "MODEL(i)%REG_R_MATNO", m.reg_r_matno, m.n_reg);
    alloc_array(run_, R, "MODEL(:)%r_ef_matno", m.r_ef_matno, m.n_random);
    alloc_array(run_, R, "MODEL(:)%ass_rf", m.ass_rf, m.n_random);
    alloc_array(run_, R, "MODEL(I)%REDUCE", m.reduce, m.n_ef);
  }
  void allocate_absorbed(ModelRecord& m) {
    fits("MODEL%n_absorb", {m.n_absorb});
    alloc_array(run_, "ZAVINT", "MODEL%A_EF_INP", m.a_ef_inp, m.n_absorb);
    alloc_array(run_, "ZAVINT", "MODEL%A_EF_RCI", m.a_ef_rci, m.n_absorb);
    alloc_array(run_, "ZAVINT", "MODEL%A_EF_NAME", m.a_ef_name, m.n_absorb);
  }
  // NRANDOM is widened before 1 is added for the residual entry, so the largest 32-bit value
  // cannot overflow.
  void allocate_rmat(RmatArray& RMAT, std::int32_t NRANDOM) {
    const std::int64_t n = nonneg(std::int64_t{NRANDOM} + 1);
    fits("RMAT (NRANDOM+1)", {n});
    alloc_or_report(run_, "ZAVMRD", "RMAT", n, [&] { RMAT.assign(n, RmatRecord{}); });
  }
  // With no groups phg_list is not touched.
  void allocate_phg(RmatRecord& r) {
    fits("RMAT%n_phg", {r.n_phg, 2});
    if (r.n_phg > 0) alloc_array(run_, "ZAVMRD", "PHG_LIST", r.phg_list, r.n_phg, 2);
  }
  // Needs the MODEL entries to have been read, as the limit on n_cont is computed from their
  // counts.
  void rmat_alloc1(RmatRecord& r) {
    // A contribution is a random effect or a regression of a trait's model.
    std::int64_t most = 0;
    // Each trait contributes the larger of its own count and the overall maximum, for effects and
    // for regressions. Two traits with n_ef 3 and n_reg 1, under maxima of 4 and 2, give 2 * (4 +
    // 2) = 12, so an n_cont of 13 is refused.
    for (std::int64_t i = 1; i <= mi_.MODEL.size(); ++i)
      most += nonneg(std::max(mi_.MODEL(i).n_ef, mi_.MAX_N_EF)) +
              nonneg(std::max(mi_.MODEL(i).n_reg, mi_.MAX_N_REG));
    if (r.n_cont < 0 || r.n_cont > most)
      inconsistent("RMAT%n_cont = " + std::to_string(r.n_cont) + ", not within 0 .. " +
                   std::to_string(most));
    fits("RMAT%n_traits", {r.n_traits});
    fits("RMAT%n_r_eff", {r.n_r_eff});
    RMAT_ALLOC1(run_, r, status_);
  }
  void rmat_alloc2a(RmatRecord& r) {
    fits("RMAT%n_cont", {r.n_cont});
    RMAT_ALLOC2A(run_, r, status_);
  }
  void rmat_alloc2(RmatRecord& r) {
    fits("RMAT%n_random_id", {r.n_random_id});
    RMAT_ALLOC2(run_, r, status_);
  }
  void rmat_alloc4(RmatRecord& r) { RMAT_ALLOC4(run_, r, status_); }
  void rmat_alloc5(RmatRecord& r) {
    fits("RMAT%COV_MAT (n_rc, n_rc)", {r.n_rc, r.n_rc});
    RMAT_ALLOC5(run_, r, status_);
  }
  void rmat_alloc6(RmatRecord& r) { RMAT_ALLOC6(run_, r, status_); }
  // Of the arrays with a group index, HETGR_RIIF has the most elements, so this one check covers
  // the others. Each added 1 is for index 0, and the sums are done in 64 bits.
  void rmat_alloc7(RmatRecord& r, std::int32_t NTRAIT) {
    fits("RMAT%HETGR_RIIF",
         {std::int64_t{r.grp_nlev} + 1, std::int64_t{r.n_isit} + 1, NTRAIT, NTRAIT});
    RMAT_ALLOC7(run_, r, NTRAIT, status_);
  }
  // NBEGF has the same shape as NLEV, which allocate_after_r11 has its own check for, so only the
  // other two shapes are checked here.
  void allocate_offsets(ModinfHeader& h, std::int64_t max_cont) {
    const std::int64_t nt = nonneg(h.NTRAIT);
    const std::int64_t entries = nonneg(std::int64_t{h.NRANDOM} + 1);
    fits("NBEGREG (NTRAIT, MAX_N_REG)", {nt, h.MAX_N_REG});
    fits("NBEGRAT", {max_cont, entries});
    alloc_array(run_, "ZAVMRD", "NBEGREG", h.NBEGREG, nt, h.MAX_N_REG);
    alloc_array(run_, "ZAVINT", "NBEGRA", h.NBEGRA, entries);
    alloc_array(run_, "ZAVINT", "NBEGRAT", h.NBEGRAT, max_cont, entries);
    alloc_array(run_, "ZAVMRD", "NBEGF", h.NBEGF, nt, h.MAX_N_EF);
  }
  void allocate_solutions(ModinfHeader& h) {
    fits("SOL_CV%EQ_NO (NSPEC_SOL)", {h.NSPEC_SOL});
    alloc_array(run_, "ZAVMRD", "SOL_CV%EQ_NO", h.SOL_CV_EQ_NO, h.NSPEC_SOL);
  }

 private:
  // A record that the end of the file cut short.
  static bool at_end_of_file() {
    return fio::stream_position(unit::kModinf) - 1 >= fio::file_size(unit::kModinf);
  }

  RunContext& run_;
  ModelInfo& mi_;
  // Holds a value only between begin and end; item dereferences it without a test, so it must be
  // called between those two.
  std::optional<fio::RecordReader> record_;
  std::string_view id_, label_;
  std::int32_t status_ = 0;
};

}  // namespace

// With status 1 the ModelInfo may be partly filled: whatever was read before the walk broke off
// stays in it, and the caller must not use it as a complete model.
void ZAVMRD(RunContext& run, ModelInfo& mi, std::int32_t& status) {
  status = 0;
  ModinfReader reader(run, mi);
  try {
    walk_modinf(reader, mi, mi.MODEL, mi.RMAT);
  } catch (const OtherVersion&) {
    status = 1;
    return;
  } catch (const EndOfModinf&) {
    fio::write_list(fio::kStdout, " Unexpected end of file on model information");
    fio::write_list(fio::kStdout, "dataset (unit=53).");
    status = 1;
    return;
  }
  // Runs on the finished tables and refuses the negative counts that the allocations treated as
  // zero.
  const std::string fault = modinf_count_fault(mi);
  if (!fault.empty()) {
    fatal_stop(run, "The model information file MODINF is not consistent", fault.substr(0, 200),
               "");
  }
  // Reached only after a complete and consistent read, so a failed one leaves the stamp of the run
  // unchanged.
  run.run_stamp = mi.RUN_STAMP;
  (void)fio::rewind(unit::kModinf);
}

}  // namespace zav::modelinfo
