/*
 * Writes the solution file and, for some options, the listing tables of the first equations of
 * each effect. SOLWRITE splits its option into a scope and a code for the second real, then lets a
 * SolWriter walk the regressions, fixed levels, random levels and absorbed groups. Each step fills
 * the one current record and queues it; full batches are formatted by OpenMP tasks while a single
 * thread writes the previous batch, so the file keeps the order of the walk. The code table is
 * read sequentially, so fixed levels must precede random ones. The QTL solutions take a separate
 * path that writes each record directly.
 */
#include "mme/solution_file.h"

#include <array>
#include <cmath>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "mme/code_table.h"
#include "mme/solution_labels.h"

namespace zav::mme {

namespace {

constexpr std::string_view kRecordFormat = "(I1,2I3,I4,3I12,2G20.6)";
// Its fields, for the lines written in batches.
constexpr std::array<int, 7> kIntegerWidths{1, 3, 3, 4, 12, 12, 12};
// Seven integers take 47 characters and each real 20, so a line has 67 characters with one real
// and 87 with two. These widths and the format text above must be changed together.
constexpr int kRealWidth = 20, kRealDigits = 6;
// Limits the lines of each table on the listing only; the solution file still gets every record.
constexpr int kTableLines = 250;
// Records of the solution file are gathered in batches; a full batch is
// formatted by the run's other threads (in parts, as tasks) while this
// thread writes the lines of the batch before and gathers the next:
// formatting is most of the time of writing a file of a million records.
// Small batches keep the threads busy from the first records to the last.
constexpr std::size_t kRecordBatch = 1 << 13;
// A full batch of 8192 records is split into tasks of 1024.
constexpr std::size_t kFormatParts = 8;

// A record of the solution file before it is formatted.
struct PendingRecord {
  std::array<std::int32_t, 7> iout;
  std::array<double, 2> rout;
};

void blank() {
  fio::write_line(fio::kStdout, "");
}

// What D asks of the records and tables.
struct Mode {
  // The units digit of the option: it selects what the second real holds and whether tables are
  // listed.
  std::int32_t D = 0;
  // The tens digit of the option: 0 and 1 rewrite the file from its start, while 0 and 2 allow the
  // absorbed groups.
  std::int32_t T = 0;
  // Counts the reals in the file; a table line may show fewer, see printed().
  std::int32_t c = 2;  // reals per record
  bool tables = false;
};

// Holds references to the caller's solution vectors and changes them: values that are nearly 0 are
// set to 0 in place. The batches live here too, so the object must outlast the tasks that format
// them.
class SolWriter {
 public:
  SolWriter(PostContext& cx, const Mode& mode, Array1<double>& sol, Array1<double>& second,
            std::int32_t set)
      : cx_(cx),
        s_(cx.setup),
        m_(mode),
        sol_(sol),
        second_(second),
        set_(set),
        lab_(label_index(cx.setup.run)) {}

  void header();
  void regressions(std::int32_t line_count_before_heading);
  void fixed_levels(CodeTableReader& ct);
  void random_levels(CodeTableReader& ct);
  void absorbed_groups();
  void qtl_tables(CodeTableReader& ct);
  // Writes the records still waiting; every SOLWRITE ends with it.
  void flush_records();
  // The whole file but the QTL tables, as SOLWRITE asks for it.
  void write_all(CodeTableReader& ct);

 private:
  // Only code 6 tells the two apart: its standard errors exist for random effects and not for
  // fixed ones.
  enum class Kind { fixed, random };

  // Checked inline, the message out of line: this is on every record.
  double& at(Array1<double>& v, std::int64_t i) const {
    // Tests against the vector's own bounds, so a level or base that does not fit the vector ends
    // the run instead of reading beside it. The index is 64-bit to keep a large position from
    // wrapping before the test.
    if (i < v.lo() || i > v.hi()) [[unlikely]]
      outside(v, i);
    return v(i);
  }
  [[noreturn, gnu::cold, gnu::noinline]] static void outside(const Array1<double>& v,
                                                             std::int64_t i) {
    work_file_error("ERROR - SOLWRITE: position " + std::to_string(i) +
                        " outside the solution vector (1 .. " + std::to_string(v.hi()) + ")",
                    "");
  }
  // Returns 1 for a trait outside SPRE, which covers the 0 that component_trait gives for a
  // component without a trait.
  double scale(std::int32_t t) const {
    if (cx_.post.scaling != 1 || t < 1 || t > cx_.post.SPRE.hi()) return 1.0;
    return cx_.post.SPRE(t);
  }
  std::string trait_name(std::int32_t t) const {
    return t >= 1 && t <= s_.tab.NTRAIT ? s_.MODEL(t).trait_name.str() : std::string(8, ' ');
  }
  std::int32_t component_trait(const modelinfo::RmatRecord& r, std::int32_t j) const {
    return j <= r.cont_t_no.hi() ? r.cont_t_no(j) : 0;
  }
  // Works through the reference, so the caller's vector is cleaned as well as the written value.
  static void zero_small(double& v) {
    if (std::fabs(v) < kSolutionZero) v = 0.0;
  }
  // rout for the equation position p of trait t (kind: which D = 6 rule applies).
  void values(std::int64_t p, std::int32_t t, Kind kind);
  // The reals a table line shows.
  std::span<const double> printed(Kind kind) const {
    // With code 6 a fixed effect's record still carries two reals, the second 0, but its table
    // line leaves the second out.
    std::size_t n = m_.D == 1 ? 1 : 2;
    if (m_.D == 6 && kind == Kind::fixed) n = 1;
    return {rout_.data(), n};
  }
  void write_record();
  // Page control before a data line: a new page at `limit` lines repeats
  // the column heading (2 lines counted); the line itself counts 1.
  void before_line(std::int32_t limit, const std::string& heading, std::string_view tab);
  // Starts a new page without repeating a column heading, for use before a table has printed its
  // own.
  void heading_page(std::int32_t limit) {
    if (s_.run.line_count >= limit) BANNER(s_.run);
  }
  std::string column_heading(std::string_view first, const char* label,
                             std::string_view second_part) const;

  PostContext& cx_;
  SetupContext& s_;
  Mode m_;
  Array1<double>& sol_;
  Array1<double>& second_;
  std::int32_t set_;
  int lab_;
  // The record being built. The first integer is the record type: 0 header, 1 regression, 2 fixed
  // level, 3 or 4 random level, 5 absorbed group. The meaning of the others depends on that type.
  std::array<std::int32_t, 7> iout_{};
  std::array<double, 2> rout_{};
  // Records of write_record not yet formatted and written.
  struct PendingRecord {
    std::array<std::int32_t, 7> iout;
    std::array<double, 2> rout;
  };
  // Waits for the formatting tasks, gives the gathered batch to new ones
  // and, while they run, writes the lines of the batch before.
  void hand_over();
  // Writes the first `n` of `lines`.
  void write_lines(const std::vector<std::string>& lines, std::size_t n);
  std::vector<PendingRecord> pending_;  // gathered
  // Between the start of the tasks and the next taskwait the tasks read handed_ and write lines_;
  // the writing thread must leave both alone in that time.
  std::vector<PendingRecord> handed_;   // being formatted
  std::vector<std::string> lines_;      // the lines of handed_
  std::size_t handed_count_ = 0;        // records in handed_ not yet written
  std::vector<std::string> ready_;      // the lines of the batch before handed_
};

// Small values are cleared before scaling, so the threshold applies to the unscaled solution. Both
// reals are set on each call, so nothing is left over from the record before.
void SolWriter::values(std::int64_t p, std::int32_t t, Kind kind) {
  double& x = at(sol_, p);
  zero_small(x);
  rout_[0] = x * scale(t);
  rout_[1] = 0.0;
  switch (m_.D) {
    case 0:
    case 2:
    case 5: {
      double& y = at(second_, p);
      zero_small(y);
      rout_[1] = y * scale(t);
      break;
    }
    case 4:
      // The second vector holds variances here, so the root is taken first and scaled once:
      // variance 4 with factor 1.5 gives the standard error 3.
      rout_[1] = std::sqrt(at(second_, p)) * scale(t);
      break;
    case 6:
      if (kind == Kind::random) rout_[1] = std::sqrt(at(second_, p)) * scale(t);
      break;
    default:  // 1: no second real; 3: 0
      break;
  }
}

void SolWriter::write_record() {
  // The current record is copied into the batch, so the caller may go on changing iout_ and rout_
  // at once.
  pending_.push_back({iout_, rout_});
  if (pending_.size() >= kRecordBatch) hand_over();
}

// The wait at the top comes before the swaps because tasks of the previous batch may still be
// filling lines_ from handed_. After it, the finished lines move to ready_ and the gathered
// records to handed_, and the buffers are exchanged rather than copied.
void SolWriter::hand_over() {
#pragma omp taskwait
  ready_.swap(lines_);
  // Saved before handed_count_ takes the new size: it is the number of lines that ready_ now
  // holds, 0 on the first call.
  const std::size_t previous = handed_count_;
  handed_.swap(pending_);
  pending_.clear();
  const std::size_t n = handed_.size();
  handed_count_ = n;
  // Sized before the tasks start, so that each can write to its own elements without the vector
  // moving.
  lines_.resize(n);
  const auto reals = static_cast<std::size_t>(m_.c);
  // Each line is the text of writing its record alone under kRecordFormat,
  // field by field.
  for (std::size_t part = 0; part < kFormatParts; ++part) {
    // Consecutive parts share their boundary, so each record falls in exactly one part. For n = 10
    // the boundaries are 0, 1, 2, 3, 5, 6, 7, 8, 10; with fewer than 8 records some parts are
    // empty.
    const std::size_t from = n * part / kFormatParts, to = n * (part + 1) / kFormatParts;
#pragma omp task default(shared) firstprivate(from, to)
    for (std::size_t i = from; i < to; ++i) {
      const PendingRecord& r = handed_[i];
      std::string& line = lines_[i];
      // The strings are reused from earlier batches and must be emptied before fields are
      // appended.
      line.clear();
      for (std::size_t k = 0; k < r.iout.size(); ++k)
        fio::append_integer_field(line, r.iout[k], kIntegerWidths[k]);
      for (std::size_t k = 0; k < reals; ++k)
        fio::append_general_field_lettered(line, r.rout[k], kRealWidth, kRealDigits);
    }
  }
  // ready_ is used by no task, so its lines can be written while the new batch is being formatted.
  write_lines(ready_, previous);
}

void SolWriter::write_lines(const std::vector<std::string>& lines, std::size_t n) {
  if (n == 0) return;
  const fio::IoStatus st =
      fio::write_lines(unit::kSol, std::span<const std::string>(lines.data(), n));
  if (!st.ok()) work_file_error("ERROR - writing the solution file: " + st.message, "");
}

// Handing over the last partial batch also writes the batch before it, so the lines written after
// the wait are the final ones. Clearing the count makes a second call write nothing.
void SolWriter::flush_records() {
  if (!pending_.empty()) hand_over();
#pragma omp taskwait
  write_lines(lines_, handed_count_);
  handed_count_ = 0;
}

// The test precedes the count, so the line that finds the page full becomes the first one under
// the repeated heading.
void SolWriter::before_line(std::int32_t limit, const std::string& heading, std::string_view tab) {
  if (s_.run.line_count >= limit) {
    BANNER(s_.run);
    fio::write_formatted(fio::kStdout, tab, heading);
    Listing(s_.run).count(2);
  }
  Listing(s_.run).count(1);
}

std::string SolWriter::column_heading(std::string_view first, const char* label,
                                      std::string_view second_part) const {
  std::string text = std::string(first) + label;
  if (!second_part.empty()) {
    // Trailing blanks of the label are removed so that the second part starts right after its
    // text; the blanks at the front of that part set the distance.
    text.erase(text.find_last_not_of(' ') + 1);
    text += second_part;
  }
  text.resize(100, ' ');
  return text;
}

// The first record tells a reader which code D the file was written with and how many reals follow
// the integers.
void SolWriter::header() {
  iout_ = {0, m_.D, 7, m_.c, 0, 0, 0};
  rout_ = {0.0, 0.0};
  write_record();
}

// The argument is the line count before the program heading was counted, and the page decision is
// based on that value.
void SolWriter::regressions(std::int32_t line_count_before_heading) {
  std::string heading;
  if (m_.tables) {
    if (line_count_before_heading >= 62) BANNER(s_.run);
    std::string second;
    if (m_.D == 4) second = std::string(8, ' ') + kFixedSecondLabel[lab_];
    if (m_.D == 0 || m_.D == 2 || m_.D == 3) second = "         Prev. solution";
    heading = column_heading("Trait  Regression            Eq-no" + std::string(12, ' '),
                             kFixedLabel[lab_], second);
    blank();
    fio::write_line(fio::kStdout, "  Regression coefficients");
    blank();
    fio::write_formatted(fio::kStdout, "(T11,A)", heading);
    Listing(s_.run).count(5);
  }
  for (std::int32_t t = 1; t <= s_.tab.NTRAIT; ++t) {
    const modelinfo::ModelRecord& md = s_.MODEL(t);
    for (std::int32_t r = 1; r <= md.n_reg; ++r) {
      // Regressions of type 2 and above get no record in this section.
      if (md.reg_type(r) >= 2) continue;
      const std::int32_t nest = md.reg_n_ef_no(r);
      // A regression nested in a fixed effect has one coefficient per level of that effect; any
      // other has just one.
      const std::int32_t m = nest >= 1 && nest <= md.n_fixed ? s_.tab.NLEV(t, nest) : 1;
      for (std::int32_t i = 1; i <= m; ++i) {
        // The base is the equation before the first one: with base 10 and three levels the
        // equations are 11, 12 and 13.
        const std::int32_t eq = s_.tab.NBEGREG(t, r) + i;
        iout_ = {1, t, nest >= 1 ? nest : 0, r, i, 0, eq};
        values(eq, t, Kind::fixed);
        write_record();
        if (!m_.tables) continue;
        before_line(78, heading, "(T11,A)");
        fio::write_formatted(fio::kStdout, "(T8,A8,T18,A18,T38,I7,T48,2G20.6)", md.trait_name.str(),
                             md.reg_name_n(r).str(), eq, printed(Kind::fixed));
      }
    }
  }
}

// Traits and effects are walked in the order of the code table. A loop that skipped an effect
// without reading its levels would give the next effect the wrong records.
void SolWriter::fixed_levels(CodeTableReader& ct) {
  for (std::int32_t t = 1; t <= s_.tab.NTRAIT; ++t) {
    const modelinfo::ModelRecord& md = s_.MODEL(t);
    for (std::int32_t e = 1; e <= md.n_fixed; ++e) {
      std::string heading;
      if (m_.tables) {
        heading_page(69);
        std::string second;
        if (m_.D == 4) second = std::string(12, ' ') + kFixedSecondLabel[lab_];
        if (m_.D == 0 || m_.D == 2 || m_.D == 3) second = "          Prev. solution";
        heading = column_heading("Code     N-obs           Eq-no" + std::string(12, ' '),
                                 kFixedLabel[lab_], second);
        blank();
        fio::write_list(fio::kStdout, "  First 250 equations for Trait: ", md.trait_name.str(),
                        "  Fixed Effect: ", md.f_ef_name(e).str());
        blank();
        fio::write_formatted(fio::kStdout, "(T12,A)", heading);
        Listing(s_.run).count(5);
      }
      // An effect without this flag has no equations of its own. Its levels are still read and
      // written, with zero solutions and equation number 0 in the table.
      const bool has_eq = md.intercept(e);
      int lines = 0;
      ct.expect(CodeList::levels, s_.tab.NLEV(t, e));
      for (std::int32_t l = 1; l <= s_.tab.NLEV(t, e); ++l) {
        CodeRecord rec;
        const fio::IoStatus st = ct.read(CodeList::levels, rec);
        if (!st.ok()) code_table_read_stop(st);
        // The level becomes part of an equation number below, so it is checked against the
        // effect's count first.
        ct.check_level(rec, s_.tab.NLEV(t, e));
        std::int32_t eq = 0;
        iout_ = {2, t, 0, e, rec.code, rec.nrec, rec.level};
        if (has_eq) {
          eq = s_.tab.NBEGF(t, e) + rec.level;
          values(eq, t, Kind::fixed);
        } else {
          rout_ = {0.0, 0.0};
        }
        write_record();
        // Past the limit only the table stops; the loop goes on reading the code table and writing
        // records.
        if (!m_.tables || lines >= kTableLines) continue;
        ++lines;
        before_line(78, heading, "(T12,A)");
        fio::write_formatted(fio::kStdout, "(1X,I14,I10,T35,I7,T45,2G20.6)", rec.code, rec.nrec, eq,
                             printed(Kind::fixed));
      }
    }
  }
}

void SolWriter::random_levels(CodeTableReader& ct) {
  for (std::int32_t k = 1; k <= s_.tab.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = s_.RMAT(k);
    const CodeList kind = code_list_of(r.type);
    // A factor without a code list has no records to read, so passing over it does not disturb the
    // position in the code table.
    if (kind == CodeList::none) continue;
    const bool ids = kind == CodeList::ids;
    // With fewer components than the factor's original ones a component no longer belongs to a
    // single trait, so the table prints R-Rank in place of a trait name.
    const bool reduced = !ids && !(r.type == "SNP") && r.n_rc != r.n_cont;
    std::string heading;
    if (m_.tables) {
      heading_page(ids ? 74 : 69);
      std::string second;
      if (m_.D == 4 || m_.D == 6)
        second = std::string(ids ? 15 : 14, ' ') + kRandomSecondLabel[lab_];
      if (m_.D == 0 || m_.D == 2 || m_.D == 3) second = "         Prev. solution";
      heading = column_heading(ids ? "Code  N-obs Number   Trait       Eq-no         "
                                   : "Code  N-obs  Number Trait      Eq-no         ",
                               kRandomLabel[lab_], second);
      blank();
      fio::write_formatted(fio::kStdout, "(1X,A,I3,A)", random_title(r.type), k,
                           structure_text(r.type));
      blank();
      Listing(s_.run).count(ids ? 4 : 5);
      if (reduced) {
        fio::write_line(fio::kStdout, "  Reduced Rank Prediction ");
        blank();
        Listing(s_.run).count(2);
      }
      fio::write_formatted(fio::kStdout, "(T12,A)", heading);
    }
    // Counts equations and not levels: with two components per level the table ends after 125
    // levels.
    int lines = 0;
    ct.expect(kind, s_.tab.NRALEV(k));
    for (std::int32_t l = 1; l <= s_.tab.NRALEV(k); ++l) {
      CodeRecord rec;
      const fio::IoStatus st = ct.read(kind, rec);
      if (!st.ok()) {
        if (ids) code_table_read_stop(st, l, k, s_.tab.NRALEV(k));
        code_table_read_stop(st);
      }
      ct.check_level(rec, s_.tab.NRALEV(k));
      for (std::int32_t j = 1; j <= r.n_rc; ++j) {
        const std::int32_t t = component_trait(r, j);
        // Components of a level are adjacent: with base 100 and two components, level 3 starts at
        // equation 105.
        const std::int32_t eq = s_.tab.NBEGRA(k) + (rec.level - 1) * r.n_rc + j;
        iout_ = {ids ? 4 : 3, t, j, k, rec.code, rec.nrec, rec.level};
        values(eq, t, Kind::random);
        write_record();
        if (!m_.tables || lines >= kTableLines) continue;
        ++lines;
        before_line(78, heading, "(T12,A)");
        if (ids) {
          const std::int32_t rc = j <= r.cont_rc.hi() ? r.cont_rc(j) : j;
          const std::string name = j <= r.cont_t_name.hi() ? r.cont_t_name(j).str() : "";
          fio::write_formatted(fio::kStdout, "(1X,I14,I7,I4,6X,A8,I9,2G20.6)", rec.code, rec.nrec,
                               rc, fio::fixed(name, 8), eq, printed(Kind::random));
        } else {
          fio::write_formatted(fio::kStdout, "(1X,I14,I7,I5,4X,A8,I9,2G20.6)", rec.code, rec.nrec,
                               j, fio::fixed(reduced ? "R-Rank" : trait_name(t), 8), eq,
                               printed(Kind::random));
        }
      }
    }
  }
}

void SolWriter::absorbed_groups() {
  const std::int32_t NT = s_.tab.NTRAIT;
  Array1<std::int32_t> nobsgs(NT, 0);
  if (const fio::IoStatus st = fio::rewind(unit::kAbsorbedGroups); !st.ok())
    work_file_error("ERROR - absorbed-group file: " + st.message, "");
  // The last integer is a running number that starts at set_ and grows by one with each group
  // record.
  iout_ = {0, 0, 0, 0, 0, 0, set_};
  // In a file of everything the group solutions follow the first set_ entries of the vector; in a
  // file of groups alone the vector begins with them. With set_ = 500 the first record is numbered
  // 501 either way, but is taken from position 501 or from position 1.
  std::int64_t p = m_.T == 0 ? set_ : 0;
  std::string heading;
  if (m_.tables) {
    heading_page(74);
    const std::string second = m_.D == 1   ? std::string(16, ' ')
                               : m_.D == 4 ? std::string(10, ' ') + "   SE "
                                           : std::string("  Prev. solution");
    heading = fio::format_text("(T9,3A,4X,2A,8X,A)", "   Code", "  N-obs", "  Trait", "  Eq-no",
                               fio::fixed(std::string(7, ' ') + kFixedLabel[0], 16),
                               fio::fixed(second, 16));
    blank();
    fio::write_line(fio::kStdout, "  First 250 equations for GS-Effect");
    blank();
    fio::write_line(fio::kStdout, heading);
    Listing(s_.run).count(5);
  }
  const std::int32_t groups = s_.tab.NABS_GROUPS;
  // The last entry of NABGR gives the number of records to read; without groups, or with an index
  // beyond the table, none are read.
  const std::int32_t records =
      groups >= 1 && groups <= cx_.post.NABGR.hi() ? cx_.post.NABGR(groups) : 0;
  int lines = 0;
  for (std::int32_t g = 1; g <= records; ++g) {
    std::int32_t code = 0;
    const fio::IoStatus st = fio::read_record(unit::kAbsorbedGroups, code, nobsgs);
    if (!st.ok())
      work_file_error("ERROR - reading record " + std::to_string(g) +
                          " of the absorbed-group file: " + st.message,
                      "");
    for (std::int32_t t = 1; t <= NT; ++t) {
      // A trait without absorbed effects has no place in the vector, so the position must not
      // advance for it.
      if (s_.MODEL(t).n_absorb < 1) continue;
      ++p;
      // The right-hand side is evaluated before the assignment, so iout_[6] + 1 uses the number of
      // the previous record.
      iout_ = {5, t, 0, 0, code, nobsgs(t), iout_[6] + 1};
      double& x = at(sol_, p);
      zero_small(x);
      rout_ = {x * scale(t), 0.0};
      // Every code but 1 needs a second vector that reaches this position, though only code 2 puts
      // its value into the record; otherwise the second real stays 0.
      if (m_.D != 1) {
        double& y = at(second_, p);
        zero_small(y);
        if (m_.D == 2) rout_[1] = y * scale(t);
      }
      write_record();
      if (!m_.tables || lines >= kTableLines) continue;
      ++lines;
      if (s_.run.line_count >= 74) {
        BANNER(s_.run);
        fio::write_line(fio::kStdout, heading);
        Listing(s_.run).count(2);
      }
      Listing(s_.run).count(1);
      fio::write_formatted(fio::kStdout, "(1X,I14,2I7,I11,2G20.8)", code, nobsgs(t), t, iout_[6],
                           std::span<const double>(rout_.data(), m_.D == 1 ? 1 : 2));
    }
  }
}

void SolWriter::qtl_tables(CodeTableReader& ct) {
  // Here set_ is the number of a random factor, not the offset it is for the absorbed groups.
  const std::int32_t d = set_;
  if (d < 1 || d > s_.tab.NRANDOM)
    work_file_error("ERROR - SOLWRITE: random factor " + std::to_string(d) +
                        " of the QTL solutions outside 1 .. " + std::to_string(s_.tab.NRANDOM),
                    "");
  const modelinfo::RmatRecord& rd = s_.RMAT(d);
  const std::int32_t a = rd.ass_rf;
  if (a < 1 || a > s_.tab.NRANDOM)
    work_file_error("ERROR - SOLWRITE: associated random factor " + std::to_string(a) +
                        " of random factor " + std::to_string(d) + " outside 1 .. " +
                        std::to_string(s_.tab.NRANDOM),
                    "");
  const modelinfo::RmatRecord& ra = s_.RMAT(a);
  // The levels come from the associated factor, so the code table is brought back to its start and
  // moved past the fixed effects and the factors before that one.
  ct.rewind();
  skip_fixed_records(ct, s_);
  for (std::int32_t k = 1; k < a; ++k) skip_random_records(ct, s_, k, 0);

  iout_ = {4, 0, 0, d, 0, 0, 0};
  rout_ = {0.0, 0.0};
  std::string heading;
  if (m_.tables) {
    heading_page(74);
    std::string text = std::string("Code  N-obs Number   Trait                    ") + "  BLUP  ";
    text.erase(text.find_last_not_of(' ') + 1);
    text += "         Prev. solution";
    text.resize(100, ' ');
    heading = text;
    blank();
    fio::write_formatted(fio::kStdout, "(1X,A,I3,A)", " First 250 QTL equations for Random Factor ",
                         d, std::string(" (variance structure: ") + "IBD(X)G0" + ")");
    fio::write_formatted(fio::kStdout, "(1X,A,I3,A)", " Associated - Random Factor ", a);
    blank();
    Listing(s_.run).count(5);
    if (rd.l_reduce) {
      fio::write_line(fio::kStdout, "  Reduced Rank Prediction ");
      blank();
      Listing(s_.run).count(2);
    }
    fio::write_formatted(fio::kStdout, "(T12,A)", heading);
  }
  const CodeList kind = code_list_of(ra.type);
  if (kind == CodeList::none) return;
  int lines = 0;
  ct.expect(kind, s_.tab.NRALEV(a));
  for (std::int32_t l = 1; l <= s_.tab.NRALEV(a); ++l) {
    CodeRecord rec;
    const fio::IoStatus st = ct.read(kind, rec);
    if (!st.ok()) code_table_read_stop(st, l, 0, s_.tab.NRALEV(a));
    ct.check_level(rec, s_.tab.NRALEV(a));
    iout_[4] = rec.code;
    iout_[5] = rec.nrec;
    iout_[6] = rec.level;
    iout_[2] = 0;
    for (std::int32_t j = 1; j <= rd.n_rc; ++j) {
      const std::int32_t ta = component_trait(ra, j);
      iout_[1] = ta;
      iout_[2] += 1;
      // Positions count from the start of the vector without an equation base: with two
      // components, level 3 starts at position 5.
      const std::int64_t p = static_cast<std::int64_t>(rec.level - 1) * rd.n_rc + j;
      double& x = at(sol_, p);
      zero_small(x);
      double& y = at(second_, p);
      zero_small(y);
      rout_ = {x * scale(component_trait(rd, j)), y * scale(ta)};
      if (m_.tables && lines < kTableLines) {
        ++lines;
        before_line(78, heading, "(T12,A)");
        fio::write_formatted(fio::kStdout, "(1X,I14,I7,I4,6X,A8,9X,2G20.6)", rec.code, rec.nrec, 0,
                             fio::fixed(ra.l_reduce ? "R-Rank" : trait_name(ta), 8), rout_);
      }
      // kRecordFormat, with the letter E on an exponent of three digits.
      std::string format = "(I1,2I3,I4,3I12";
      // The format is built for each record because the exponent's form depends on the values. The
      // record is written at once and bypasses the batches, so this path needs no flush.
      for (const double v : rout_)
        format += fio::general_exponent_unlettered(v, kRealDigits) ? ",E20.6E3" : ",G20.6";
      const fio::IoStatus ws = fio::write_formatted(unit::kSol, format + ")", iout_, rout_);
      if (!ws.ok()) {
        fio::write_list(fio::kStdout, "iostat = ", ws.code);
        fio::write_list(fio::kStdout, " ");
        fio::write_list(fio::kStdout, "iout : ", iout_);
        fio::write_list(fio::kStdout, " ");
        fio::write_list(fio::kStdout, "rout : ", rout_);
        stop_run(16);
      }
    }
  }
}

void rewind_solution_file() {
  if (const fio::IoStatus st = fio::rewind(unit::kSol); !st.ok())
    work_file_error("ERROR - solution file: " + st.message, "");
}

}  // namespace

// The failure is left to the caller, who gets the status; writing later relies on this unit being
// open.
fio::IoStatus open_solution_file(std::string_view name) {
  return fio::open(
      unit::kSol,
      {.file = std::string(name), .status = fio::Status::Unknown, .anew = true, .result = true});
}

void SOLWRITE(PostContext& cx, std::int32_t option, std::int32_t& status, Array1<double>& sol,
              Array1<double>& second, std::int32_t set) {
  status = 0;
  // Rounding down rather than toward 0 makes negative options fail the range test: -1 gives T =
  // -1, where a truncating division would give 0. Option 12 gives T = 1.
  const auto T = static_cast<std::int32_t>(std::floor(0.1f * static_cast<float>(option)));
  if (T < 0 || T > 2) {
    fio::write_list(fio::kStdout, " ");
    fio::write_list(fio::kStdout, "ERROR: Wrong options for writing/printing solutions !");
    fio::write_list(fio::kStdout, " ");
    fio::write_list(fio::kStdout, "Specified option: ", option);
    fio::write_list(fio::kStdout, "Legal options are: 0,1,2,3,4,11,21,12,22,13,23");
    status = 1;
    return;
  }
  // Taken before the digits are split, which would read it as T = 0 with D = 5 and so rewind the
  // solution file.
  if (option == 5) {
    SOLWRITE(cx, {SolScope::groups_only, SolSecond::absorbed_qtl}, sol, second, set);
    return;
  }
  // The units digit: option 23 gives D = 3.
  const std::int32_t D = option - 10 * (option / 10);
  if (D < 0 || D > 6) {
    // The file is rewound before the code is found illegal.
    if (T <= 1) rewind_solution_file();
    fio::write_list(fio::kStdout, "SOLWRITE - Illegal options : ", D);
    status = 1;
    return;
  }
  SOLWRITE(cx, {static_cast<SolScope>(T), static_cast<SolSecond>(D)}, sol, second, set);
}

void SOLWRITE(PostContext& cx, SolWriteOptions options, Array1<double>& sol, Array1<double>& second,
              std::int32_t set) {
  CodeTableReader ct;
  Mode m;
  m.T = static_cast<std::int32_t>(options.scope);
  m.D = static_cast<std::int32_t>(options.second);
  if (m.T <= 1) rewind_solution_file();
  // Codes 0 and 3 write the file without listing tables.
  m.tables = m.D == 1 || m.D == 2 || m.D == 4 || m.D == 5 || m.D == 6;
  m.c = m.D == 1 ? 1 : 2;
  // For these codes the second vector holds variances. A restricted equation has no standard
  // error, so its entry is set to 0 before any root is taken; this changes the caller's vector,
  // and equations outside it are passed over.
  if (m.D == 4 || m.D == 6)
    for (const std::int32_t e : cx.post.I_EQ_REST)
      if (e >= second.lo() && e <= second.hi()) second(e) = 0.0;

  // Built outside the parallel region so that its buffers are still there when the remaining tasks
  // finish at the end of the region, even after a stop.
  SolWriter w(cx, m, sol, second, set);
  if (m.D == 5) {
    w.qtl_tables(ct);
    return;
  }
  // One thread writes everything; the others take the formatting tasks. A
  // stop that unwinds (a harness's, in place of the process's end) leaves
  // the parallel region before it goes on.
  std::exception_ptr stopped;
#pragma omp parallel
#pragma omp single
  {
    // An exception may not leave the block that OpenMP gave to one thread, so it is caught here
    // and thrown again once the region is over.
    try {
      w.write_all(ct);
    } catch (...) {
      stopped = std::current_exception();
    }
  }
  if (stopped) std::rethrow_exception(stopped);
}

void SolWriter::write_all(CodeTableReader& ct) {
  SetupContext& s = s_;
  if (m_.T <= 1) {
    header();
    if (m_.tables && s.run.line_count >= 61) BANNER(s.run);
    for (int i = 0; i < 4; ++i) fio::write_line(fio::kStdout, "");
    fio::write_line(fio::kStdout, program_heading(s.run));
    for (int i = 0; i < 2; ++i) fio::write_line(fio::kStdout, "");
    // Taken before the heading is counted, because regressions() decides on a new page from the
    // earlier value.
    const std::int32_t before = s.run.line_count;
    // Four blank lines, the program heading and two more blank lines; they are printed even when
    // no tables are.
    Listing(s.run).count(7);
    if (cx_.post.n_fix_reg_eq >= 1) regressions(before);
    fixed_levels(ct);
    random_levels(ct);
  }
  // Code 0 leaves the absorbed groups out whatever the scope.
  if ((m_.T == 0 || m_.T == 2) && s.tab.NABS_GROUPS >= 1 && m_.D >= 1) absorbed_groups();
  // Without this the last one or two batches would be lost, since nothing writes them when the
  // object is destroyed.
  flush_records();
}

}  // namespace zav::mme
