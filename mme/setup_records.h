// The pass over the recoded records that every set-up of the equations
// makes, step by step: reading a record pair, forming its design row,
// choosing and weighting its residual inverse, sorting the row, and the
// right-hand side products. The row-list set-up (setup_ll.h), the dense
// set-up (setup_dense.h) and the other record passes share these steps.
//
// Everything read from the work files is checked before it indexes an
// array: level numbers against their effect's level count, residual groups
// and missing-trait patterns against the residual record, column numbers of
// the model against the record lengths. A violation ends the run with a
// message naming the file and the record, exit 16.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/fio/status.h"
#include "common/fio/work_units.h"
#include "common/run/run_services.h"
#include "mme/mme_store.h"
#include "mme/setup_input.h"
#include "modelinfo/model_record.h"
#include "modelinfo/rmat_record.h"

namespace zav::mme {

// Everything one set-up reads and writes.
struct SetupContext {
  RunContext& run;
  MmeStore& store;
  const modelinfo::ModelArray& MODEL;
  const modelinfo::RmatArray& RMAT;  // 1..NRANDOM+1
  const SetupTables& tab;
  RecordBuffers& buf;
  SetupWork& work;
  SetupCounters& out;
};

// The largest design row: the sum over traits of class effects and
// regressions, and with absorption groups one entry more for each trait
// with absorbed effects (those entries lie beyond the system and stop the
// set-up, but they are formed first).
std::int32_t setup_maxdes(const modelinfo::ModelArray& MODEL, const SetupTables& tab);

// Allocates the record buffers for NI, NR, NTRAIT and MAXDES (routine name
// in a failure report: `routine`).
void alloc_record_buffers(RunContext& run, RecordBuffers& buf, const SetupTables& tab,
                          std::int32_t maxdes, std::string_view routine);

// Allocates IW1, IW2 and ZDRII where not yet allocated (routine name for
// the failure report).
void alloc_setup_work(RunContext& run, SetupWork& work, const RecordBuffers& buf,
                      const SetupTables& tab, std::string_view routine);

// Checks every column number of the model against NI and NR and the
// equation tables against neq; a bad one ends the run with 16.
void check_model_columns(const SetupContext& cx);

// A2: weighted when some trait has a weight column; the weights start at 1.
bool start_weights(SetupContext& cx);

// A1 to A4 of a set-up: counters cleared, the model's columns checked, the
// weights started (returns whether the run is weighted), the equation
// counts listed (list_switch 1, IPRINT >= 1) and IW1, IW2, ZDRII allocated.
bool begin_setup(SetupContext& cx, std::int32_t list_switch, std::string_view routine);

// The record pair of units 50 and 51, from the start (A6).
class RecordPass {
 public:
  // Rewinds both units, checks that they hold whole records and at least
  // NOBS of them, and sets NREC_READ and NREC_USED to 0.
  explicit RecordPass(SetupContext& cx);
  // R1: reads the next record into iinp and rinp; false at the end.
  bool next();
  std::int64_t records() const { return records_; }

 private:
  void load_batch();
  SetupContext& cx_;
  std::int64_t records_ = 0;  // whole records in the shorter file
  // Records are read in batches; a batch read short keeps the records read
  // whole before the failure, and the failure is reported at the record
  // where reading them one by one would have stopped.
  std::vector<std::int32_t> ibatch_;
  std::vector<float> rbatch_;
  std::int64_t batch_first_ = 0;  // records before the batch
  std::int64_t batch_count_ = 0;  // records of the batch read whole
  fio::IoStatus batch_status_;    // the failure after them, if any
};

// One record's place in the residual structure and its design row.
struct DesignRow {
  std::int32_t P = 0;  // trait-presence word
  std::int32_t p = 0;  // missing-trait pattern
  std::int32_t g = 1;  // residual group (kept from record to record when not grouped)
  std::int32_t m = 0;  // design entries
  // The types of the residual and random effects, looked up on the first
  // record of a pass (they do not change within it).
  bool kinds_known = false;
  bool grouped = false;   // residual type GROUP
  std::vector<char> snp;  // random effect k of type SNP, 1..NRAND_EQ at k - 1 (once R6 runs)
  // ln of the last residual determinant (times weights) taken: records of
  // the same group and pattern give the same value, taken once.
  mutable bool log_known = false;
  mutable double log_of = 0.0, log_value = 0.0;
  bool present(std::int32_t trait, std::int32_t NTRAIT) const {
    return ((static_cast<std::uint32_t>(P) >> (NTRAIT - trait)) & 1u) != 0;
  }
};

// R2..R6: residual group and the design entries of the record in iinp and
// rinp (NREC_READ names the record in messages). random_effects: whether
// R6 runs (the GLM-round set-ups leave it out).
void form_design_row(SetupContext& cx, DesignRow& row, bool random_effects = true);

// R7: riff, weight_vec(_sqrt) and LOGDET_R for the record.
void residual_inverse(SetupContext& cx, const DesignRow& row, bool weighted);

// R8: sorts the design row by equation (IW1 the sorted equations, IW2 the
// permutation), reordering XD and ZD alike.
void sort_design_row(SetupContext& cx, const DesignRow& row);

// R10: ZDRII(r, j) = riff(j, t_r) * ZD(r) and rhs(e_r) += y_j * ZDRII(r, j).
// Entries whose equation lies outside 1..neq (absorbed effects) write no
// right-hand side; the block step stops on them.
void rhs_products(SetupContext& cx, const DesignRow& row);

// y_j of the record as an 8-byte real.
double observation(const SetupContext& cx, std::int32_t trait);

// R12: YRY += sum_i sum_j y_j riff(j, i) y_i.
void add_yry(SetupContext& cx);

// F1: no record read at all: "NO INPUT DATA FOUND", exit 16.
void require_records(const SetupContext& cx);

// The record loop of a set-up: R1 to R8 for every record with a trait
// observed, then `each(row)` for the rest of the record's steps; F1 at the
// end. random_effects false: the design rows of the fixed part only.
template <class Each>
void for_each_record(SetupContext& cx, bool weighted, Each&& each, bool random_effects = true) {
  RecordPass pass(cx);
  DesignRow row;
  while (pass.next()) {
    row.P = cx.buf.iinp(cx.tab.NI - 2);
    if (row.P == 0) continue;
    cx.out.NREC_USED += 1;
    row.p = cx.buf.iinp(cx.tab.NI - 1);
    form_design_row(cx, row, random_effects);
    residual_inverse(cx, row, weighted);
    sort_design_row(cx, row);
    each(static_cast<const DesignRow&>(row));
  }
  require_records(cx);
}

// The stop of a record pass or structure file on a bad number.
[[noreturn]] void work_file_error(const std::string& line1, const std::string& line2);

}  // namespace zav::mme
