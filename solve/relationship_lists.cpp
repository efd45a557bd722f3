// READ_RELATIONSHIP_LISTS of the absorbed-QTL iteration: the A-inverse of
// the associated effect and the IBD matrix of the QTL effect, each held in
// full (every off-diagonal element in both rows), and the product file of
// IBD A^-1 formed over the stored elements only.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/stream.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"
#include "mme/structure_file.h"
#include "solve/abs_qtl.h"
#include "solve/listing.h"

namespace zav::solve {

namespace {

// A product element of this magnitude or less is not written.
constexpr double kProductZero = 1e-10;

// A symmetric matrix of L levels by rows: row l holds its stored elements,
// the diagonal among them, in descending column order (elements given
// twice are added, as the set-up of the equations adds them).
struct SymmetricRows {
  std::int32_t L = 0;
  std::vector<std::int64_t> start;  // L+2: row l at [start[l], start[l+1])
  std::vector<std::int32_t> col;
  std::vector<double> val;
  std::int64_t elements = 0;   // elements read
  std::int64_t diagonals = 0;  // of them on the diagonal

  std::int64_t begin(std::int32_t l) const { return start[static_cast<std::size_t>(l)]; }
  std::int64_t end(std::int32_t l) const { return start[static_cast<std::size_t>(l) + 1]; }
  double diagonal(std::int32_t l) const {
    for (std::int64_t e = begin(l); e < end(l); ++e)
      if (col[static_cast<std::size_t>(e)] == l) return val[static_cast<std::size_t>(e)];
    return 0.0;
  }
};

struct Element {
  std::int32_t i, j;
  double v;
};

// Reads a structure file of L levels; false when it holds no element.
bool read_rows(mme::SetupContext& cx, std::int32_t k, const std::string& name, std::int32_t L,
               SymmetricRows& m) {
  m = SymmetricRows{};
  m.L = L;
  std::vector<Element> el;
  {
    mme::StructureFile f(cx, k, name, L, 0);
    if (!f.found()) return false;
    Element e{};
    while (f.next(e.i, e.j, e.v)) el.push_back(e);
  }
  m.elements = static_cast<std::int64_t>(el.size());
  std::vector<std::int64_t> count(static_cast<std::size_t>(L) + 2, 0);
  for (const Element& e : el) {
    ++count[static_cast<std::size_t>(e.j)];
    if (e.i != e.j)
      ++count[static_cast<std::size_t>(e.i)];
    else
      ++m.diagonals;
  }
  m.start.assign(static_cast<std::size_t>(L) + 2, 0);
  for (std::int32_t l = 1; l <= L; ++l)
    m.start[static_cast<std::size_t>(l) + 1] =
        m.start[static_cast<std::size_t>(l)] + count[static_cast<std::size_t>(l)];
  m.col.resize(static_cast<std::size_t>(m.start[static_cast<std::size_t>(L) + 1]));
  m.val.resize(m.col.size());
  std::vector<std::int64_t> fill(m.start.begin(), m.start.end());
  auto put = [&](std::int32_t row, std::int32_t column, double v) {
    const auto p = static_cast<std::size_t>(fill[static_cast<std::size_t>(row)]++);
    m.col[p] = column;
    m.val[p] = v;
  };
  for (const Element& e : el) {
    put(e.j, e.i, e.v);
    if (e.i != e.j) put(e.i, e.j, e.v);
  }
  // Each row in descending column order, repeated columns added.
  std::vector<std::pair<std::int32_t, double>> row;
  std::int64_t out = 0;
  std::vector<std::int64_t> start(m.start.size(), 0);
  for (std::int32_t l = 1; l <= L; ++l) {
    row.clear();
    for (std::int64_t e = m.begin(l); e < m.end(l); ++e)
      row.emplace_back(m.col[static_cast<std::size_t>(e)], m.val[static_cast<std::size_t>(e)]);
    std::stable_sort(row.begin(), row.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    start[static_cast<std::size_t>(l)] = out;
    for (std::size_t r = 0; r < row.size(); ++r) {
      if (r > 0 && row[r].first == row[r - 1].first) {
        m.val[static_cast<std::size_t>(out - 1)] += row[r].second;
        continue;
      }
      m.col[static_cast<std::size_t>(out)] = row[r].first;
      m.val[static_cast<std::size_t>(out)] = row[r].second;
      ++out;
    }
  }
  start[static_cast<std::size_t>(L) + 1] = out;
  m.start = std::move(start);
  m.col.resize(static_cast<std::size_t>(out));
  m.val.resize(static_cast<std::size_t>(out));
  return true;
}

void label_i8(std::string_view text, std::int64_t value) {
  (void)fio::write_formatted(fio::kStdout, "(1X,T1,A60,I8)", text, value);
}

// With IPRINT > 1: the rows listed, and the check that every level has
// exactly one diagonal element (heads and nodes = 2 * elements - L).
void list_rows(RunContext& run, const SymmetricRows& m, const std::string& head,
               const std::string& error) {
  for (std::int32_t l = 1; l <= m.L; ++l) {
    free_line(head, l, m.diagonal(l) != 0.0 ? l : 0, m.diagonal(l));
    for (std::int64_t e = m.begin(l); e < m.end(l); ++e) {
      const std::int32_t c = m.col[static_cast<std::size_t>(e)];
      if (c != l) free_line("ir,savel%col,savel%ea: ", l, c, m.val[static_cast<std::size_t>(e)]);
    }
  }
  const std::int64_t ic = m.L + 2 * (m.elements - m.diagonals);
  if (ic != 2 * m.elements - m.L) {
    free_line(error);
    free_line("ic,ion", ic, m.elements, m.L);
    fatal_stop(run, error, "", "");
  }
}

// (IBD A^-1)(j, m) for m = 1..L (outer) and j = 1..L (inner), the stored
// pairs only: column m is the sum over the elements A^-1(m, x) of row m of
// IBD(j, x) A^-1(m, x), x descending (for j = m the diagonal term first).
std::int64_t write_product(RunContext& run, const SymmetricRows& ibd, const SymmetricRows& ainv,
                           std::int32_t k) {
  const std::int32_t L = ainv.L;
  const std::string name = ibd_product_file_name(k);
  const fio::IoStatus st = fio::open(unit::kStructure, {.file = name,
                                                        .status = fio::Status::Replace,
                                                        .form = fio::Form::Unformatted,
                                                        .access = fio::Access::Stream,
                                                        .action = fio::Action::Write});
  if (!st.ok()) {
    free_line("ERROR - cannot write " + name + ": " + st.message);
    stop_run(16);
  }
  std::vector<double> acc(static_cast<std::size_t>(L) + 1, 0.0);
  std::vector<std::uint8_t> touched(static_cast<std::size_t>(L) + 1, 0);
  std::vector<std::int32_t> rows;
  std::int64_t written = 0;
  for (std::int32_t m = 1; m <= L; ++m) {
    rows.clear();
    auto add = [&](std::int32_t j, double v) {
      if (!touched[static_cast<std::size_t>(j)]) {
        touched[static_cast<std::size_t>(j)] = 1;
        rows.push_back(j);
      }
      acc[static_cast<std::size_t>(j)] += v;
    };
    const double amm = ainv.diagonal(m), imm = ibd.diagonal(m);
    if (amm != 0.0 && imm != 0.0) add(m, imm * amm);
    for (std::int64_t e = ainv.begin(m); e < ainv.end(m); ++e) {
      const std::int32_t x = ainv.col[static_cast<std::size_t>(e)];
      const double amx = ainv.val[static_cast<std::size_t>(e)];
      for (std::int64_t f = ibd.begin(x); f < ibd.end(x); ++f) {
        const std::int32_t j = ibd.col[static_cast<std::size_t>(f)];
        if (x == m && j == m) continue;
        add(j, ibd.val[static_cast<std::size_t>(f)] * amx);
      }
    }
    std::sort(rows.begin(), rows.end());
    for (const std::int32_t j : rows) {
      const double w = acc[static_cast<std::size_t>(j)];
      acc[static_cast<std::size_t>(j)] = 0.0;
      touched[static_cast<std::size_t>(j)] = 0;
      if (!(std::fabs(w) > kProductZero)) continue;
      const fio::IoStatus ws = fio::write_stream(unit::kStructure, m, j, w);
      if (!ws.ok()) fatal_stop(run, "ERROR - cannot write " + name + ": " + ws.message, "", "");
      ++written;
    }
  }
  // The last buffered elements reach the file only at its close.
  if (const fio::IoStatus cs = fio::close(unit::kStructure); !cs.ok()) {
    std::remove(name.c_str());
    fatal_stop(run, "ERROR - cannot write " + name + ": " + cs.message, "", "");
  }
  return written;
}

}  // namespace

void READ_RELATIONSHIP_LISTS(AbsQtlIteration& it, std::int32_t k, std::int32_t& status) {
  mme::SetupContext& cx = it.setup;
  status = 0;
  const std::int32_t a = cx.RMAT(k).ass_rf;
  const std::int32_t L = cx.tab.NRALEV(a);
  const bool print = cx.tab.IPRINT > 1;

  free_line();
  label_i8("Reading pedigree for random effect ........... ", a);
  SymmetricRows ainv, ibd;
  if (!read_rows(cx, a, "AINV" + INT_TO_TEXT(a), L, ainv)) {
    free_line("NO RELATIONSHIP MATRIX FOUND");
    status = 2;
    return;
  }
  label_i8("Number of elements read in A-inverse ......... ", ainv.elements);
  free_line();
  if (print)
    list_rows(cx.run, ainv, "ir,cv_str(ia)%ailst(ir)%col,cv_str(ia)%ailst(ir)%ea:  ",
              "Error in reading relationship matrix");

  label_i8("Reading IBD matrix for random effect ......... ", k);
  if (!read_rows(cx, k, "IBD" + INT_TO_TEXT(k), L, ibd)) {
    free_line("NO IBD MATRIX FOUND");
    status = 2;
    return;
  }
  label_i8("Number of elements read in IBD ............... ", ibd.elements);
  free_line();
  if (print)
    list_rows(cx.run, ibd, "ir,ibdlst(ir)%col,ibdlst(ir)%ea:  ", "Error in reading IBD matrix");

  it.st.of(k).product_elements = write_product(cx.run, ibd, ainv, k);
}

}  // namespace zav::solve
