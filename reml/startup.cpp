/*
 * Prepares a run: connects its files, takes optional limits and criteria from two small input
 * files, brings the residual matrices into one state and sizes the work arrays. Apart from the
 * first opening, which only hands back a status, failures end the run through fatal_stop. The
 * routines share no locals, only ZavaiState, so their order matters: read_zavdim has to come
 * before ZAVAI_ALLOC, which uses MAXZHZ, and the equation count, the parameter count and the
 * record table must be set before the allocation.
 */
#include "reml/startup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>

#include "common/fio/format.h"
#include "common/fio/list_input.h"
#include "common/fio/namelist.h"
#include "common/fio/stream.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/listing/input_refusal.h"
#include "common/listing/listing.h"
#include "common/memory/checked_alloc.h"
#include "common/process/stop.h"
#include "mme/solution_file.h"
#include "mme/structure_diagonal.h"
#include "mme/structure_file.h"
#include "mme/work_files.h"

namespace zav::reml {

// Leaves status 0 when the files are open, 1 when the analysis inputs are not all present (nothing
// is opened then, and failure stays untouched) and 2 when an opening failed. The run is not
// stopped here; the caller must test status. failure may be null.
void ZAVAI_OPEN_FILES(std::int32_t& status, std::string* failure) {
  status = 0;
  if (!mme::analysis_inputs_present()) {
    status = 1;
    return;
  }
  const auto anew = [](const char* name, fio::Form form = fio::Form::Formatted) {
    // A result of the run: removed when the run fails.
    return fio::OpenSpec{
        .file = name, .status = fio::Status::Unknown, .form = form, .anew = true, .result = true};
  };
  // The first file that cannot be opened ends the opening: listed
  // ("Cannot open file "NAME": why") and named in `failure`.
  const auto open = [&](int unit, const fio::OpenSpec& spec) {
    // After a first failure the later calls do nothing, so the openings below need no test between
    // them and failure keeps the text of the file that caused it.
    if (status != 0) return;
    const fio::IoStatus s = fio::open(unit, spec);
    if (s.ok()) return;
    const std::string text = "Cannot open file \"" + spec.file + "\": " + s.message;
    (void)fio::write_list(fio::kStdout, text);
    if (failure != nullptr) *failure = text;
    status = 2;
  };
  // k counts from 0 in kAnalysisInputs. Status Old makes a vanished input an error instead of
  // creating an empty file.
  const auto input = [&](int k) {
    const mme::WorkFile& f = mme::kAnalysisInputs[k];
    open(f.unit, {.file = f.name, .status = fio::Status::Old, .form = f.form, .access = f.access});
  };
  input(0);
  input(1);
  open(unit::kParout, anew(unit::file::kParout));
  open(unit::kParoutStd, anew(unit::file::kParoutStd));
  input(2);
  input(3);
  open(unit::kLeval, anew(unit::file::kLeval, fio::Form::Unformatted));
  // The scratch file has no name to report, so it bypasses the lambda and needs its own test of
  // status to keep an earlier failure's text.
  if (status == 0 && !fio::open_scratch(unit::kZavaiScratch).ok()) {
    if (failure != nullptr) *failure = "Cannot open the scratch file of the run";
    status = 2;
  }
}

namespace {

[[noreturn]] void cannot_open(ZavaiState& st, const char* file, const fio::IoStatus& s) {
  const std::string text = "Cannot open file \"" + std::string(file) + "\": " + s.message;
  (void)fio::write_list(fio::kStdout, text);
  fatal_stop(st.run, "Error(s) occurred when opening files", text, "");
}

}  // namespace

// Methods 1 to 4 get SPFAC's print file, 11 to 24 the unformatted scratch file that holds the
// SNLDL state between factorisation and later solves. Other methods open nothing.
void open_method_files(ZavaiState& st) {
  const std::int32_t m = st.mi.IMETHOD;
  if (m >= 1 && m <= 4) {
    const fio::IoStatus s = fio::open(unit::kSpfacwk, {.file = unit::file::kSpfacwk,
                                                       .status = fio::Status::Unknown,
                                                       .anew = true,
                                                       .result = true});
    if (!s.ok()) cannot_open(st, unit::file::kSpfacwk, s);
  } else if (m >= 11 && m <= 24) {
    const fio::IoStatus s = fio::open_scratch(unit::kSnldlState, fio::Form::Unformatted);
    if (!s.ok()) cannot_open(st, "the scratch file of the SNLDL state", s);
  }
}

void open_solution_file(ZavaiState& st) {
  const fio::IoStatus s = mme::open_solution_file(unit::file::kSol);
  if (!s.ok()) cannot_open(st, unit::file::kSol, s);
}

// Buffered output may reach the disk only at the close, so a full disk can show up first in this
// status.
void close_result_file(ZavaiState& st, int unit, const char* file) {
  check_result_write(st, fio::close(unit), file);
}

// For files that already held content before this write: the file is kept on failure, unlike in
// check_result_write. The system's message is cut to 100 characters.
void check_appended_write(ZavaiState& st, const fio::IoStatus& s, const char* file) {
  if (s.ok()) return;
  fatal_stop(st.run, "Error writing " + std::string(file), s.message.substr(0, 100), "");
}

// The incomplete file is removed before the stop, because fatal_stop does not return and a
// truncated result could be mistaken for a finished one.
void check_result_write(ZavaiState& st, const fio::IoStatus& s, const char* file) {
  if (s.ok()) return;
  std::remove(file);
  check_appended_write(st, s, file);
}

void read_zavdim(ZavaiState& st) {
  if (!fio::file_exists(unit::file::kZavdim)) return;
  // MAXZHZ and IFSPWSP start from their current values, so a group that omits them changes
  // nothing. The other names are accepted in the group but their values are dropped.
  std::int32_t MFL = 0, MDL = 0, MAXNRM = 0, MAXZHZ = st.mi.MAXZHZ, IFSPWSP = st.mi.IFSPWSP;
  std::string MGSGR(8, ' ');
  fio::IoStatus s =
      fio::open(unit::kZavdim, {.file = unit::file::kZavdim, .status = fio::Status::Old});
  if (s.ok()) {
    fio::Namelist group("ZAVDIM");
    group.add("MFL", MFL)
        .add("MDL", MDL)
        .add("MAXNRM", MAXNRM)
        .add("MAXZHZ", MAXZHZ)
        .add("IFSPWSP", IFSPWSP)
        .add("MGSGR", fio::fixed(MGSGR, 8));
    // Reads group after group until a read fails; with two groups in the file, the later one wins
    // for the names it sets.
    do s = fio::read_namelist(unit::kZavdim, group);
    while (s.ok());
  }
  // End of file is the regular way out of the loop. A failed opening also arrives here, since s
  // still holds its status, and stops the run like a malformed group.
  if (!s.end_of_file()) fatal_stop(st.run, "ERROR READING ZAVDIM", "", "");
  st.mi.MAXZHZ = MAXZHZ;
  st.mi.IFSPWSP = IFSPWSP;
}

// The items are read by position, not by name: step size, the two criteria, the print switch, the
// inverse option.
void read_optional_input(ZavaiState& st) {
  const std::string name(st.mi.OPTIONAL_INPUT_FILE[2].trimmed());
  if (name == "DUMMY") return;
  // A named file that is not there keeps the defaults; it is reported and
  // not created.
  if (!fio::file_exists(name)) {
    free_line("File with optional input to zavai not found: " + name);
    RUN_LOG(st.run, "File with optional input to zavai not found", name, "defaults are used", -9);
    return;
  }
  const fio::IoStatus o =
      fio::open(unit::kZavaiOptionalInput, {.file = name, .status = fio::Status::Old});
  if (!o.ok())
    fatal_stop(st.run, "Cannot open the file with optional input to zavai", name, o.message);
  Settings& s = st.set;
  // Returns false at end of file and true when a value was read; a read error does not return.
  auto item = [&](int number, auto& value) {
    const fio::IoStatus r = fio::read_list(unit::kZavaiOptionalInput, value);
    if (r.error()) {
      (void)fio::write_list(fio::kStdout, "Error reading item ", number,
                            " of the optional input to zavai: ", r.message);
      fatal_stop(st.run, "Error reading the optional input to zavai",
                 "item " + std::to_string(number), name);
    }
    // A NaN or infinite criterion would never compare as met: refused.
    if constexpr (std::is_floating_point_v<std::remove_reference_t<decltype(value)>>) {
      if (r.ok() && !std::isfinite(value)) {
        (void)fio::write_list(fio::kStdout,
                              "Item " + std::to_string(number) +
                                  " of the optional input to zavai is not a finite number");
        fatal_stop(st.run, "Error reading the optional input to zavai",
                   "item " + std::to_string(number) + " not finite", name);
      }
    }
    return !r.end_of_file();
  };
  auto unexpected_end = [&] {
    fatal_stop(st.run, "Unexpected EOF on file with optional input to zavai", "", "");
  };
  // An empty file keeps all defaults. Once item 1 is there, items 2 to 4 are required: a file with
  // two values stops at item 3. Item 5 may be missing, so its result is ignored.
  if (!item(1, s.EM_STEP_SIZE)) return;
  if (!item(2, s.CRIT_UPDATE)) unexpected_end();
  if (!item(3, s.CRIT_GRADIENT)) unexpected_end();
  if (!item(4, s.PRINT_SOLUTIONS)) unexpected_end();
  (void)item(5, s.SPFAC_INV_OPTION);
}

// Makes the lock flags long enough for both n_cont and n_rc, whichever is larger, so that later
// code can index them without a test of the size.
void apply_reader_rulings(ZavaiState& st) {
  modelinfo::ModelInfo& mi = st.mi;
  for (std::int32_t k = 1; k <= mi.NRANDOM + 1; ++k) {
    modelinfo::RmatRecord& r = mi.RMAT(k);
    const std::int32_t n = std::max(r.n_cont, r.n_rc);
    if (r.l_var_locked.size() < n) r.l_var_locked.resize(n, false);
  }
  modelinfo::RmatRecord& res = st.residual();
  if (res.grp_nlev < 1 || res.hetgr_cov_mat.size() == 0) return;
  for (std::int32_t i = 1; i <= res.n_rc; ++i)
    for (std::int32_t j = 1; j <= res.n_rc; ++j) {
      // Group 1 stands for the residual matrix as a whole: cov_mat and slot 0 of the group
      // matrices repeat it. bend_starting_matrices keeps the same three copies equal when it
      // changes group 1.
      res.cov_mat(i, j) = res.hetgr_cov_mat(1, i, j);
      res.hetgr_cov_mat(0, i, j) = res.hetgr_cov_mat(1, i, j);
    }
}

// Tests lengths only, at 4 bytes a value; longer files pass. The 4LL keeps the product in 64 bits:
// 600,000,000 values are 2,400,000,000 bytes, beyond a 4-byte integer.
bool records_present(const ZavaiState& st) {
  return fio::file_size(unit::kRcdataI) >= 4LL * st.tab.NI &&
         fio::file_size(unit::kRcdataR) >= 4LL * st.tab.NR;
}

mme::MmeAllocInput mme_alloc_input(const ZavaiState& st) {
  const modelinfo::ModelInfo& mi = st.mi;
  mme::MmeAllocInput in;
  in.ITASK = mi.ITASK;
  in.IMETHOD = mi.IMETHOD;
  in.NTRAIT = mi.NTRAIT;
  // Stops at NRANDOM, so the residual record at NRANDOM + 1 is left out.
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    in.random.push_back({std::string(r.type.trimmed()), r.n_rc, r.n_elem(1), mi.NRALEV(k)});
  }
  return in;
}

void ZAVAI_ALLOC(ZavaiState& st) {
  RunContext& run = st.run;
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int64_t NT = mi.NTRAIT;
  // NTP is the length of a packed triangle over the traits, NPAT the number of non-empty trait
  // subsets: 3 traits give 6 and 7. The shift is capped at 30.
  const std::int64_t NTP = NT * (NT + 1) / 2,
                     NPAT = (std::int64_t{1} << std::min<std::int64_t>(NT, 30)) - 1;
  std::int64_t NX = 0;
  for (std::int32_t t = 1; t <= NT; ++t) NX += mi.MODEL(t).n_ef + mi.MODEL(t).n_reg;
  std::int64_t m = 0;
  // Includes the residual, so MAXP fits the packed triangle of the largest matrix of either kind.
  for (std::int32_t k = 1; k <= mi.NRANDOM + 1; ++k) m = std::max<std::int64_t>(m, mi.RMAT(k).n_rc);
  const std::int64_t MAXP = m * (m + 1) / 2, NRAN = mi.NRANDOM;
  // At least one block, so the arrays per residual group also exist when there are no groups.
  const std::int64_t g = std::max(st.residual().grp_nlev, 1);
  const std::int64_t ncv = st.ncv_parm, neq = st.eq.neq;
  // Packed lengths for order ncv and for order ncv + 1: with 4 parameters, 10 and 15.
  const std::int64_t P0 = ncv * (ncv + 1) / 2, P1 = (ncv + 1) * (ncv + 2) / 2;

  // The MME store.
  mme::MmeStore& s = st.store;
  s.neq = st.eq.neq;
  s.NFIXEQ = st.eq.neq_fixed;
  const mme::MmeAllocInput in = mme_alloc_input(st);
  if (st.dense()) {
    mme::MME_ALLOC(run, s, in, {mme::MmeAllocKind::dense}, st.memory_mb);
  } else {
    // The user's MAXZHZ is only a lower limit here: 1000 equations get at least 2000 elements.
    s.MAXZHZ = std::max(mi.MAXZHZ, 2 * st.eq.neq);
    mme::MME_ALLOC(run, s, in, {mme::MmeAllocKind::lists}, st.memory_mb);
  }
  // A PEV array that already has the right length is left as it is, content included.
  if (s.PEV.size() != s.neq) s.PEV.assign(s.neq, 0.0);

  WorkArrays& w = st.w;
  auto a1 = [&](const char* name, auto& arr, std::int64_t n) {
    checked_alloc(run, "ZAVAI_ALLOC", name, arr, n);
  };
  auto a2 = [&](const char* name, auto& arr, std::int64_t n1, std::int64_t n2) {
    // The element count is formed in 64 bits and handed over with the allocation, so that a
    // failure is reported under the array's name.
    checked_alloc_with(run, "ZAVAI_ALLOC", name, n1 * n2, [&] { arr.assign(n1, n2); });
  };
  // iinp, rinp and the set-up's own work arrays come with the record buffers (below).
  a2("XD", w.XD, NX, 5);
  a1("ZD", w.ZD, NX);
  a2("riif", w.riif, NT, NT);
  a1("weight_vec", w.weight_vec, NT);
  a1("weight_vec_sqrt", w.weight_vec_sqrt, NT);
  a1("LNCOV", w.LNCOV, NTP);
  a1("ASD", w.ASD, ncv);
  a1("ACORR", w.ACORR, P1);
  a2("IPG0", w.IPG0, NRAN + 1, MAXP);
  a1("IPR0", w.IPR0, NTP);
  a2("G", w.G, MAXP, NRAN);
  a2("GI", w.GI, MAXP, NRAN);
  a1("GDET", w.GDET, NRAN);
  checked_alloc_with(run, "ZAVAI_ALLOC", "RIIF1", NT * NT * NTP, [&] {
    w.RIIF1.assign({NT, NT, NTP}, {1, 1, 1}, 0.0);
  });
  a1("RDET", w.RDET, NPAT);
  a1("WE", w.WE, NT);
  a2("FPAR", w.FPAR, ncv, NT);
  a1("EHAT", w.EHAT, NT);
  // Shared scratch for vectors over the parameters and for packed matrices, hence the larger of
  // the two: 7 parameters and a largest order of 4 give 10.
  a1("FDWK", w.FDWK, std::max(ncv, MAXP));
  a1("FDWK1", w.FDWK1, std::max(ncv, MAXP));
  a1("FDWK2", w.FDWK2, std::max(ncv, MAXP));
  a1("WV", w.WV, MAXP * MAXP);
  a1("FDEV", w.FDEV, ncv);
  a1("GRAD", w.GRAD, ncv);
  a1("THETA", w.THETA, ncv);
  a2("THETA_TRAIT", w.THETA_TRAIT, 2, ncv);
  a2("THETA_RIJ", w.THETA_RIJ, 3, ncv);
  a1("OTHETA", w.OTHETA, ncv);
  a1("GTHETA", w.GTHETA, ncv);
  a1("DELTA", w.DELTA, ncv);
  a1("L_DIAG", w.L_DIAG, P0);
  a1("L_VAR_LOCKED", w.L_VAR_LOCKED, P0);
  a1("L_CV_NOINFO", w.L_CV_NOINFO, ncv);
  a1("L_CV_USERREST", w.L_CV_USERREST, ncv);
  a1("L_CV_RESTRICT", w.L_CV_RESTRICT, ncv);
  a1("L_CV_REST_ZERO", w.L_CV_REST_ZERO, ncv);
  a1("AI", w.AI, P0);
  a1("AI_I", w.AI_I, P1);
  a2("AIF", w.AIF, ncv, ncv);
  a2("AIF_I", w.AIF_I, ncv, ncv);
  a1("EMI", w.EMI, P0);
  a1("EMI_I", w.EMI_I, P0);
  a1("ACT_INFO", w.ACT_INFO, P0);
  a1("RHS1", w.RHS1, ncv);
  a1("ITRT", w.ITRT, ncv);
  a1("AICOR", w.AICOR, P1);
  // One packed trait triangle per residual group; 2 groups and 3 traits give 12, and RTR3 below
  // becomes 12 x 12.
  a1("RTR1", w.RTR1, g * NTP);
  a1("RTR2", w.RTR2, g * NTP);
  a1("RYPY", w.RYPY, g * NTP);
  // One entry per parameter; the number of equations does not enter here.
  w.FRHS.assign(ncv);
  w.FSOL.assign(ncv);
  a2("RTR3", w.RTR3, g * NTP, g * NTP);
  a1("INV_W_VEC", w.INV_W_VEC, NT);
  a1("INV_W_VEC_SQRT", w.INV_W_VEC_SQRT, NT);
  a1("IW10", w.IW10, neq);
  a1("IW20", w.IW20, neq);
  a1("A", w.A, neq);
  checked_alloc(run, "ZAVBMM", "IW1", w.IW1, NX);
  checked_alloc(run, "ZAVBMM", "IW2", w.IW2, NX);
  mme::alloc_record_buffers(run, st.buf, st.tab, mme::setup_maxdes(mi.MODEL, st.tab), "ZAVBMM");
}

// Streams each structure file once. Effects whose type has no such file are skipped.
void check_structure_values(ZavaiState& st) {
  modelinfo::ModelInfo& mi = st.mi;
  mme::SetupContext cx = st.setup();
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const std::string name = mme::structure_file_name(mi.RMAT(k).type, k);
    if (name.empty()) continue;
    mme::StructureFile f(cx, k, name);
    if (!f.found()) continue;  // reported by the set-up
    mme::StructureDiagonal diagonal(st.run, name, st.tab.NRALEV(k));
    std::int32_t a = 0, b = 0;
    double v = 0.0;
    while (f.next(a, b, v)) diagonal.add(f.read(), a, b, v);
    // Judged after the last record, when all elements of the file have been added.
    diagonal.check();
  }
}

}  // namespace zav::reml
