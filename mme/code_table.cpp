/*
 * Serves the records of CODE_TABLE one at a time while fetching announced runs of them in blocks.
 * A caller announces a run with expect, and read then hands out records from the block and refills
 * it when it is used up; a record that was not announced is read from the file directly. Both
 * routes share the position of one sequential file, so a block never reaches past the announced
 * count. The skip functions use the same two calls to move the file past an effect's records
 * without keeping them.
 */
#include "mme/code_table.h"

#include <algorithm>
#include <vector>

#include "common/fio/list_output.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"

namespace zav::mme {

CodeList code_list_of(const modelinfo::Text12& type) {
  if (type == "I" || type == "SNP" || type == "COR" || type == "GREL") return CodeList::levels;
  if (type == "PED" || type == "PGMIX" || type == "DOM") return CodeList::ids;
  return CodeList::none;
}

CodeTableReader::CodeTableReader() {
  rewind();
}

namespace {

// Records read ahead at a time.
constexpr std::int64_t kBlockRecords = 4096;

// Every kind but ids counts as six integers, so a read with none would also take a six-integer
// record.
std::size_t ints_of(CodeList kind) {
  return kind == CodeList::ids ? 13 : 6;
}

}  // namespace

void CodeTableReader::rewind() {
  // The announcement and the records read ahead belong to the old file position, so both are
  // dropped; otherwise the next read would return a record from there.
  expected_ = 0;
  block_count_ = block_used_ = 0;
  block_failed_ = false;
  const fio::IoStatus st = fio::rewind(unit::kCodeTable);
  if (!st.ok()) code_table_read_stop(st);
  position_ = 0;
}

// Only records already fetched block a new announcement. One from which nothing has been fetched
// yet is simply replaced, and none sets the count to 0, so that reads go to the file singly.
void CodeTableReader::expect(CodeList kind, std::int64_t count) {
  // Records of an earlier announcement not yet read would be lost.
  if (block_used_ < block_count_)
    work_file_error(
        "ERROR - CODE_TABLE: records read ahead and not used, record " + std::to_string(position_),
        "");
  expected_ = kind == CodeList::none ? 0 : count;
  expected_kind_ = kind;
  block_count_ = block_used_ = 0;
  block_failed_ = false;
}

void CodeTableReader::fill_block() {
  per_ = ints_of(expected_kind_);
  // The minimum keeps the file position at the end of the announced run: 10000 announced records
  // are fetched as 4096, 4096 and 1808.
  const auto n = static_cast<std::size_t>(std::min(expected_, kBlockRecords));
  // The failing record keeps the zeros a single read leaves in what it
  // does not fill.
  block_.assign(n * per_, 0);
  std::size_t done = 0;
  block_status_ = fio::read_int_records(unit::kCodeTable, per_, block_, done);
  block_failed_ = !block_status_.ok();
  // The failing record is counted as one more record of the block: a failure after 5 complete
  // records gives a count of 6, and the sixth carries the status.
  block_count_ = block_failed_ ? done + 1 : done;
  block_used_ = 0;
}

fio::IoStatus CodeTableReader::read(CodeList kind, CodeRecord& rec) {
  if (expected_ > 0 && kind == expected_kind_) {
    if (block_used_ == block_count_) fill_block();
    const std::int32_t* v = block_.data() + block_used_ * per_;
    ++block_used_;
    --expected_;
    position_ += 1;
    rec = CodeRecord{v[1], v[2], v[3]};
    // The failure is reported only when its own record is reached; the complete records before it
    // have already been returned with a good status.
    if (block_failed_ && block_used_ == block_count_) {
      // Past a failure reads go on one by one from where it left the file.
      expected_ = 0;
      block_count_ = block_used_ = 0;
      block_failed_ = false;
      return block_status_;
    }
    return {};
  }
  // A record not announced: read alone, by the same read as a block.
  std::vector<std::int32_t> v(ints_of(kind), 0);
  std::size_t done = 0;
  const fio::IoStatus st = fio::read_int_records(unit::kCodeTable, v.size(), v, done);
  position_ += 1;
  rec = CodeRecord{v[1], v[2], v[3]};
  return st;
}

// The message names the record read last, so the check belongs directly after the read of that
// record.
void CodeTableReader::check_level(const CodeRecord& rec, std::int64_t levels) const {
  if (rec.level >= 1 && rec.level <= levels) return;
  work_file_error(
      "ERROR - level number out of range in CODE_TABLE, record " + std::to_string(position_),
      "        level " + std::to_string(rec.level) + ", levels 1 .. " + std::to_string(levels));
}

void code_table_read_stop(const fio::IoStatus& st) {
  fio::write_list(fio::kStdout, "READ  CODE_TABLE - iostat = ", st.code);
  fio::write_list(fio::kStdout, " ");
  stop_run(16);
}

void code_table_read_stop(const fio::IoStatus& st, std::int32_t i2, std::int32_t k,
                          std::int32_t nralev) {
  fio::write_list(fio::kStdout, "READ  CODE_TABLE - iostat = ", st.code);
  fio::write_list(fio::kStdout, " ");
  fio::write_list(fio::kStdout, " ");
  fio::write_list(fio::kStdout, "i2 : ", i2);
  if (k != 0)
    fio::write_list(fio::kStdout, "k,nralev(k) : ", k, nralev);
  else
    fio::write_list(fio::kStdout, "nralev(k) : ", nralev);
  stop_run(16);
}

void skip_fixed_records(CodeTableReader& reader, const SetupContext& cx) {
  CodeRecord rec;
  for (std::int32_t t = 1; t <= cx.tab.NTRAIT; ++t)
    for (std::int32_t e = 1; e <= cx.MODEL(t).n_fixed; ++e) {
      // One announcement per effect, followed by exactly as many reads, leaves the block used up
      // before the next expect, which would otherwise end the run.
      reader.expect(CodeList::levels, cx.tab.NLEV(t, e));
      for (std::int32_t l = 1; l <= cx.tab.NLEV(t, e); ++l) {
        const fio::IoStatus st = reader.read(CodeList::levels, rec);
        if (!st.ok()) code_table_read_stop(st);
      }
    }
}

void skip_random_records(CodeTableReader& reader, const SetupContext& cx, std::int32_t k,
                         std::int32_t report_k) {
  const CodeList kind = code_list_of(cx.RMAT(k).type);
  if (kind == CodeList::none) return;
  CodeRecord rec;
  reader.expect(kind, cx.tab.NRALEV(k));
  for (std::int32_t l = 1; l <= cx.tab.NRALEV(k); ++l) {
    const fio::IoStatus st = reader.read(kind, rec);
    if (!st.ok()) code_table_read_stop(st, l, report_k, cx.tab.NRALEV(k));
  }
}

}  // namespace zav::mme
