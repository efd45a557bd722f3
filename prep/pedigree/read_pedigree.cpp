/*
 * Reads one factor's pedigree line by line, clips the four codes to the 4-byte range, and either
 * stores the line as an IDL row or counts it as faulty or repeated. When the file is exhausted,
 * range errors or a factor without data end the run; otherwise the animals with data are matched
 * against the tree and missing ones added. The tree and its index grow together through
 * idl_insert, whose flag tells a new row (1) from a known code (0). File lines must go in before
 * the data animals, since the first insertion of a code decides which record counts.
 */
#include "prep/pedigree/read_pedigree.h"

#include <array>
#include <limits>
#include <string>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "prep/pedigree/pedigree_input.h"

namespace zav::prep::pedigree {

namespace {

// One above the sort value that PROCESS_PEDIGREE gives to phantom parent groups (-999999999), so
// in ascending order these animals follow the groups.
constexpr std::int32_t kDataOnlySort = -999999998;
// Limit shared by faulty and repeated lines: the 100th is still listed, the 101st is counted
// without being printed.
constexpr std::int32_t kReportedLines = 100;

// The count lines: a text of 43 characters from column 18, the value in 12
// columns from column 60.
void count_line(std::string_view text, std::int32_t value) {
  // fixed brings the text to exactly 43 characters, so a short or long text cannot shift the value
  // column.
  fio::write_formatted(fio::kStdout, "(1X,T18,A43,T60,I12)", fio::fixed(text, 43), value);
}
void text_line(std::string_view text) {
  fio::write_formatted(fio::kStdout, "(1X,T18,A)", text);
}

void page_break_above(RunContext& run, std::int32_t lines) {
  if (run.line_count > lines) BANNER(run);
}

// The observation number starts at 1 and includes lines that were skipped as faulty or repeated,
// so it is the position in the file and not the number of animals stored.
[[noreturn]] void read_error(RunContext& run, std::int32_t k, std::int64_t observation,
                             const fio::IoStatus& st) {
  fio::write_list(fio::kStdout, "ERROR - reading pedigree file for random factor ", k,
                  " at observation ", static_cast<std::int32_t>(observation));
  fio::write_list(fio::kStdout, "        Error condition returned from read:", st.code);
  fio::write_list(fio::kStdout, "        Check your pedigree file for:");
  fio::write_list(fio::kStdout, "           Wrong format type,");
  fio::write_list(fio::kStdout, "           Illegal characters,");
  fio::write_list(fio::kStdout, "           Wrong no. of integer and real variables,");
  fio::write_list(fio::kStdout, "           Wrong specification of new line");
  DIRECTIVE_ERROR_STOP(run, false);
}

// Gives one table for all four inputs and does not return. The counts are in the order of the
// codes on a line, which the name table below must follow.
[[noreturn]] void out_of_range(RunContext& run, const std::array<std::int32_t, 4>& count) {
  std::int32_t total = 0;
  for (std::int32_t c : count) total += c;
  if (run.line_count + 16 + total > 60) BANNER(run);
  fio::write_list(fio::kStdout);
  fio::write_list(fio::kStdout);
  fio::write_list(fio::kStdout, "WARNING WARNING WARNING WARNING WARNING  WARNING");
  fio::write_list(fio::kStdout);
  fio::write_list(fio::kStdout, "INPUT DATA OUT OF RANGE");
  fio::write_list(fio::kStdout);
  fio::write_list(fio::kStdout);
  fio::write_list(fio::kStdout, "Input no.    Name     Times");
  fio::write_list(fio::kStdout, "---------  --------  --------");
  static constexpr std::array<std::string_view, 4> kNames = {"     ID", "   SIRE", "DAM_MGS",
                                                             "   SVAR"};
  for (std::int32_t pos = 1; pos <= 4; ++pos)
    if (count[static_cast<std::size_t>(pos - 1)] > 0)
      fio::write_formatted(fio::kStdout, "(I6,T13,A,T22,I9)", pos,
                           kNames[static_cast<std::size_t>(pos - 1)],
                           count[static_cast<std::size_t>(pos - 1)]);
  fio::write_list(fio::kStdout);
  fio::write_list(fio::kStdout);
  fio::write_list(fio::kStdout, "ONE OR MORE INPUT VARIABLES IS OUT OF RANGE");
  fio::write_list(fio::kStdout);
  fio::write_list(fio::kStdout, "LEGAL RANGE FOR INTEGERS : ", std::int32_t{-2147483647}, " - ",
                  std::int32_t{2147483647});
  fio::write_list(fio::kStdout);
  fio::write_list(fio::kStdout, "COMPUTATIONS TERMINATES");
  stop_run(16);
}

// Why a pedigree line is not used; empty for a line that is. mgs: the
// third code is the maternal grandsire (method 4).
std::string_view faulty_line_reason(std::int32_t id, std::int32_t sire, std::int32_t dam,
                                    bool mgs) {
  // This test must come first: with ID 0 and an unknown sire 0 the next comparison would call the
  // animal its own sire.
  if (id < 1) return "the animal's identity is below 1";
  if (sire == id) return "the animal is given as its own sire";
  if (dam == id)
    return mgs ? "the animal is given as its own maternal grandsire"
               : "the animal is given as its own dam";
  // Equal parents are faulty just for real animals. Two unknown parents (0 and 0), or the same
  // group twice (-3 and -3), pass.
  if (sire > 0 && sire == dam)
    return mgs ? "the sire is also given as the maternal grandsire"
               : "the sire is also given as the dam";
  return {};
}

// The four codes of a line: values outside the 4-byte range are counted and
// read as 0. In a binary file only -2147483648 can be, which has no
// positive counterpart.
std::array<std::int32_t, 4> clip_to_range(const std::array<std::int64_t, 4>& raw,
                                          std::array<std::int32_t, 4>& out_of_range_count) {
  std::array<std::int32_t, 4> v{};
  for (std::size_t pos = 0; pos < 4; ++pos) {
    const std::int64_t x = raw[pos];
    // The lower limit is -2147483647, so -2147483648 counts as out of range although it would fit.
    // For example, 3000000000 as an ID raises the first count and becomes 0.
    if (x > 2147483647LL || x < -2147483647LL) {
      ++out_of_range_count[pos];
      v[pos] = 0;
    } else {
      v[pos] = static_cast<std::int32_t>(x);
    }
  }
  return v;
}

// The lines of the file not used: faulty ones, of which those giving the
// animal as its own parent, and repeated animals.
struct LineCounts {
  std::int32_t errors = 0, duplicates = 0, own_parent = 0;
};

// Stores a pedigree line in the factor's tree, or lists why it is not used.
void store_line(PedigreeRun& p, std::int32_t k, data::TreeIndex& index,
                const std::array<std::int32_t, 4>& v, LineCounts& n) {
  RunContext& run = p.run;
  const modelinfo::RmatRecord& r = p.RMAT(k);
  const bool groups = keeps_parent_groups(r.method);
  auto& IDL = p.w.IDL;
  std::int32_t& errors = n.errors;
  std::int32_t& duplicates = n.duplicates;
  std::int32_t id = v[0], sire = v[1], dam = v[2];
  const std::int32_t svar = v[3];
  if (!groups) {
    if (sire < 0) sire = 0;
    if (dam < 0) dam = 0;
  }

  const std::string_view why = faulty_line_reason(id, sire, dam, r.method == 4);
  // A faulty line leaves before anything is inserted, so it makes no row: a later correct line for
  // the same ID is stored as the first one and is not taken for a repeat.
  if (!why.empty()) {
    ++errors;
    // A subset of the errors. The test on the ID keeps lines with an invalid ID out of this count,
    // even when a parent code equals it.
    if (id >= 1 && (sire == id || dam == id)) ++n.own_parent;
    if (errors + duplicates <= kReportedLines) {
      page_break_above(run, 58);
      fio::write_list(fio::kStdout, "ERROR   : ID = ", id, " SIRE = ", sire, " DAM/MGS = ", dam,
                      " S-var = ", svar);
      fio::write_list(fio::kStdout, "          " + std::string(why) +
                                        (id < 1 ? ": the line is not used"
                                                : ": the line is not used, neither parent is "
                                                  "taken (the animal has unknown parents)"));
      Listing(run).count(2);
    }
    return;
  }
  std::int32_t flag = 0;
  // The increment is 0 because a pedigree line is not a data record; element 3 gets its records in
  // add_data_animals.
  const std::int32_t row = idl_insert(p, index, id, p.dims.ITOPA(k), 0, flag);
  if (flag == 0) {
    ++duplicates;
    if (errors + duplicates <= kReportedLines) {
      page_break_above(run, 59);
      fio::write_list(fio::kStdout, "WARNING  : ID = ", id,
                      " occurs more than one time. First record used");
      Listing(run).count();
    }
    return;
  }
  // Counts unknown parents, not animals: sire 0 with dam -4 adds 1, both 0 add 2. Being after the
  // duplicate test, it leaves repeated lines out.
  if (groups) p.dims.NPHNUL(k) += (sire == 0 ? 1 : 0) + (dam == 0 ? 1 : 0);
  IDL(idl::kSort, row) = svar;
  IDL(idl::kSire, row) = sire;
  IDL(idl::kDam, row) = dam;
  // Code 0 goes into the group tree as well as the negative codes, and a group given as both sire
  // and dam is entered twice, with increment 1 each time.
  if (groups)
    for (std::int32_t code : {sire, dam})
      if (code < 1) {
        std::int32_t gflag = 0;
        data::ifl_insert(p.w, run, code, p.dims.ITPPHG(k), 1, gflag);
      }
}

// Inserts the animals with data; those without a pedigree line join as base
// animals sorted before every animal of the file.
void add_data_animals(PedigreeRun& p, std::int32_t k, data::TreeIndex& index) {
  RunContext& run = p.run;
  auto& IDL = p.w.IDL;
  p.dims.N_AIN(k) = 0;
  p.dims.N_AWD(k) = 0;
  // Walks the factor's levels as a linked list: element 1 of an IFL row is the next row (0 ends
  // it), element 2 the code and element 3 the number of records.
  for (std::int32_t level = p.dims.ITOPRS(k); level != 0; level = p.w.IFL(1, level)) {
    ++p.dims.N_AWD(k);
    std::int32_t flag = 0;
    const std::int32_t code = p.w.IFL(2, level);
    const std::int32_t records = p.w.IFL(3, level);
    // The record count is passed as the increment, so animals already in the pedigree receive it
    // too. Code 50 with 3 records and no pedigree line gets a new row with unknown parents and
    // raises N_AIN by 1.
    const std::int32_t row = idl_insert(p, index, code, p.dims.ITOPA(k), records, flag);
    if (flag == 1) {
      IDL(idl::kSort, row) = kDataOnlySort;
      IDL(idl::kSire, row) = 0;
      IDL(idl::kDam, row) = 0;
      ++p.dims.N_AIN(k);
    }
  }
  if (p.dims.N_AIN(k) > 0) {
    count_line("Number of animal with data not in pedigree", p.dims.N_AIN(k));
    text_line("The animals has been inserted Phantom Parent: -999999998");
    Listing(run).count(2);
  }
}

// The warning of the lines not used and, past 10, that the results may be of
// limited value.
void report_line_errors(RunContext& run, std::int32_t k, std::int32_t errors,
                        std::int32_t own_parent) {
  // Any faulty line gives the log warning, while the listing adds its own block from the 11th on.
  // Repeated animals do not count here.
  if (errors > 0)
    run_log_message(run, LogMessage::Warning,
                    "WARNING - " + INT_TO_TEXT(errors) +
                        " line(s) of the pedigree of random factor " + INT_TO_TEXT(k) +
                        " not used (listed as ERROR in the listing)",
                    INT_TO_TEXT(own_parent) +
                        " of them give the animal as its own parent; neither parent of such a "
                        "line is taken");
  if (errors > 10) {
    page_break_above(run, 56);
    screen_line(" ");
    count_line("Number of errors in pedigree information", errors);
    screen_line(" ");
    fio::write_formatted(fio::kStdout, "(1X,T18,A43)",
                         fio::fixed("COMPUTATIONS MIGHT BE OF LIMITED VALUE", 43));
    screen_line(" ");
    Listing(run).count(5);
  }
}

}  // namespace

void READ_PEDIGREE(PedigreeRun& p, std::int32_t k, std::int32_t& status) {
  RunContext& run = p.run;
  const modelinfo::RmatRecord& r = p.RMAT(k);
  // Nothing below sets another value; the fatal conditions found after reading stop the run
  // instead of returning a code.
  status = 0;

  PedigreeLines in;
  const PedigreeFileKind kind = pedigree_file_kind(r.file_format, r.file_name.str());
  if (const fio::IoStatus st = in.open(r.file_name.str(), kind); !st.ok())
    RUN_LOG(run, "ERROR - opening pedigree file for random factor " + INT_TO_TEXT(k),
            std::string(r.file_name.trimmed()).substr(0, 100), st.message.substr(0, 100),
            st.code > 0 ? st.code : 16);

  // The factor's tree is new here: every code it gets goes into the index.
  data::TreeIndex index;
  std::array<std::int32_t, 4> out_of_range_count{};
  LineCounts counts;
  std::int64_t observation = 0;
  std::array<std::int64_t, 4> raw{};
  for (;;) {
    // Raised before the read, so that a failing read is reported with its own number.
    ++observation;
    const fio::IoStatus st = in.next(raw);
    if (st.end_of_file()) break;
    if (!st.ok()) read_error(run, k, observation, st);

    const std::array<std::int32_t, 4> v = clip_to_range(raw, out_of_range_count);
    store_line(p, k, index, v, counts);
  }
  in.close();

  // Checked after the whole file is read, so the table shows the total for every variable. The
  // call does not return, so the first nonzero count is enough to report all four.
  for (std::int32_t c : out_of_range_count)
    if (c > 0) out_of_range(run, out_of_range_count);

  // ITOPRS must be filled from the data before this call; 0 means an empty level list, and the run
  // ends with code 16.
  if (p.dims.ITOPRS(k) == 0) {
    screen_line(" ");
    count_line("No animal with data for random factor", k);
    screen_line(" ");
    text_line("Computations terminated");
    stop_run(16);
  }

  // Must follow the reading loop: an animal inserted from the data first would make its own
  // pedigree line look like a repeat, and its parents would be lost.
  add_data_animals(p, k, index);
  report_line_errors(run, k, counts.errors, counts.own_parent);
}

}  // namespace zav::prep::pedigree
