// Reading the code table CODE_TABLE (unit 54, unformatted sequential) in
// step with the equations, as the solution output, the trait deviations and
// the degrees-of-freedom count do.
//
// The table holds, in this order: for every trait and fixed class effect
// NLEV(t, e) level records of six integers; then for every random effect
// NRALEV(k) records, level records of six integers for the structure types
// I, SNP, COR and GREL, identity records of thirteen integers for PED,
// PGMIX and DOM, and none for the other types. Of either record kind the
// readers use integers 2 (the code in the data), 3 (its number of records)
// and 4 (the level or recoded number).
//
// A level number read from the table is checked against the effect's
// level count before it indexes anything: a value outside 1..levels ends
// the run with a message naming the file and the record, exit 16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fio/status.h"
#include "common/fio/work_units.h"
#include "mme/setup_records.h"
#include "modelinfo/fixed_text.h"

namespace zav::mme {

// What a random effect of a structure type has in the code table.
enum class CodeList { none, levels, ids };
CodeList code_list_of(const modelinfo::Text12& type);

struct CodeRecord {
  std::int32_t code = 0;   // code of the level (identity) in the data
  std::int32_t nrec = 0;   // its number of records
  std::int32_t level = 0;  // level number, or recoded number of an identity
};

class CodeTableReader {
 public:
  // Rewinds unit 54.
  CodeTableReader();

  void rewind();
  // Reads the next record of the given kind (levels: 6 integers, ids: 13).
  fio::IoStatus read(CodeList kind, CodeRecord& rec);
  // Says that the next `count` reads are all of `kind`: read then takes
  // their records from the file in blocks, giving every record the values
  // and status a read of it alone gives. Nothing is read beyond them.
  void expect(CodeList kind, std::int64_t count);
  // Records read since the last rewind (names the record in messages).
  std::int64_t position() const { return position_; }

  // The level number of `rec` checked against 1..levels.
  void check_level(const CodeRecord& rec, std::int64_t levels) const;

 private:
  void fill_block();

  std::int64_t position_ = 0;
  // The announced reads still to come and their kind.
  std::int64_t expected_ = 0;
  CodeList expected_kind_ = CodeList::levels;
  // Records read ahead (per integers each): block_used_ of block_count_
  // taken; when block_failed_, the last of them is the failing record and
  // block_status_ its status.
  std::vector<std::int32_t> block_;
  std::size_t per_ = 6, block_count_ = 0, block_used_ = 0;
  bool block_failed_ = false;
  fio::IoStatus block_status_;
};

// The messages of a failed read, then exit 16:
// "READ  CODE_TABLE - iostat = " and a blank line.
[[noreturn]] void code_table_read_stop(const fio::IoStatus& st);
// The same, two blank lines, "i2 : " with the level being read and a last
// line of the factor ("k,nralev(k) : " with k and NRALEV(k), or
// "nralev(k) : " with NRALEV(k) alone when k is 0).
[[noreturn]] void code_table_read_stop(const fio::IoStatus& st, std::int32_t i2, std::int32_t k,
                                       std::int32_t nralev);

// Reads the level records of every fixed effect (each read checked: the
// first message form on a failure).
void skip_fixed_records(CodeTableReader& reader, const SetupContext& cx);

// Reads the NRALEV(k) records of random effect k (nothing for a type
// without records); a failure gives the second message form with
// `report_k` (0: the form without the factor number).
void skip_random_records(CodeTableReader& reader, const SetupContext& cx, std::int32_t k,
                         std::int32_t report_k);

}  // namespace zav::mme
