/*
 * Helpers for the passes that walk the recoded records again after the solve. next_observed_record
 * advances the pass and fills the presence word and pattern of the row, check_residual_indices
 * tests group and pattern against the residual inverses, and record_weights refreshes the weights
 * in the shared record buffers. The check has to come before hetgr_riif is read with the row's
 * indices.
 */
#include "mme/post_records.h"

#include <cmath>
#include <string>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"

namespace zav::mme {

void check_residual_indices(const SetupContext& cx, const DesignRow& row) {
  // The residual inverses sit one place behind the last random effect. An upper bound is the low
  // index plus the extent less one, so extent 3 from index 1 allows groups 1 to 3.
  const auto& riif = cx.RMAT(cx.tab.NRANDOM + 1).hetgr_riif;
  const std::int64_t groups = riif.lo(0) + riif.extent(0) - 1;
  const std::int64_t patterns = riif.lo(1) + riif.extent(1) - 1;
  const fio::UnitInfo info = fio::inquire(unit::kRcdataI);
  const std::string file = info.name.empty() ? fio::default_file_name(unit::kRcdataI) : info.name;
  const std::string where = " in " + file + ", record " + std::to_string(cx.out.NREC_READ);
  if (row.g < riif.lo(0) || row.g > groups)
    work_file_error("ERROR - residual group out of range" + where,
                    "        group " + std::to_string(row.g) + ", groups " +
                        std::to_string(riif.lo(0)) + " .. " + std::to_string(groups));
  if (row.p < riif.lo(1) || row.p > patterns)
    work_file_error("ERROR - missing-trait pattern out of range" + where,
                    "        pattern " + std::to_string(row.p) + ", patterns " +
                        std::to_string(riif.lo(1)) + " .. " + std::to_string(patterns));
}

void record_weights(SetupContext& cx, bool single_root) {
  RecordBuffers& b = cx.buf;
  for (std::int32_t t = 1; t <= cx.tab.NTRAIT; ++t) {
    const std::int32_t col = cx.MODEL(t).wgt_rci;
    // A trait without a weight column keeps what the buffers already hold, so the caller must set
    // those entries beforehand.
    if (col == 0) continue;
    const float w = b.rinp(col);
    if (w > 0.0f) {
      b.weight_vec(t) = w;
      b.weight_vec_sqrt(t) =
          single_root ? static_cast<double>(std::sqrt(w)) : std::sqrt(static_cast<double>(w));
    } else {
      b.weight_vec(t) = 1.0;
      b.weight_vec_sqrt(t) = 1.0;
    }
  }
}

bool any_weight_column(const SetupContext& cx) {
  for (std::int32_t t = 1; t <= cx.tab.NTRAIT; ++t)
    if (cx.MODEL(t).wgt_rci != 0) return true;
  return false;
}

bool next_observed_record(SetupContext& cx, RecordPass& pass, DesignRow& row) {
  while (pass.next()) {
    const RecordBuffers& b = cx.buf;
    // The presence word stands two fields before the last integer field and the pattern one before
    // it. A word of 0 means that no trait was observed.
    row.P = b.iinp(cx.tab.NI - 2);
    if (row.P == 0) continue;
    row.p = b.iinp(cx.tab.NI - 1);
    return true;
  }
  return false;
}

void write_record_trace(std::int64_t n, const RecordBuffers& b, const Array2<double>& riif) {
  const int out = fio::kStdout;
  fio::write_list(out, " ");
  fio::write_list(out, "OBS= ", n);
  fio::write_list(out, "IINP : ", b.iinp);
  fio::write_list(out, " ");
  fio::write_list(out, "RINP : ", b.rinp);
  fio::write_list(out, " ");
  fio::write_list(out, "RIIF : ", riif);
  fio::write_list(out, " ");
  fio::write_list(out, "WEIGHT_VEC : ", b.weight_vec);
  fio::write_list(out, " ");
}

}  // namespace zav::mme
