#include "prep/pedigree/process_pedigree.h"

#include <vector>

#include "common/fio/format.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/numeric/heapsort_int.h"
#include "prep/pedigree/heapsort_2key.h"

namespace zav::prep::pedigree {

namespace {

constexpr std::int32_t kGroupSort = -999999999;
constexpr std::int32_t kGroupKey = -99999999;

// Texts of 60 characters from column 1, a value in 8 columns after them.
void count_line(std::string_view text, std::int32_t value) {
  fio::write_formatted(fio::kStdout, "(1X,T1,A60,I8)", fio::fixed(text, 60), value);
}
void text_line(std::string_view text) {
  fio::write_formatted(fio::kStdout, "(1X,T1,A60)", fio::fixed(text, 60));
}

// Position i of the sort work arrays exists (they grow with the sparse store).
void ensure_work(PedigreeRun& p, std::int32_t i) {
  while (i > p.w.MAXNRM) data::ALLOC_MAXNRM(p.w, p.run, 1);
}

// Collects the rows of tree k into the sort work arrays, the bit-1 subtree
// of a row before its bit-0 subtree, and every code into index for the
// parents' look-ups. Returns the number of rows.
std::int32_t collect_rows(PedigreeRun& p, std::int32_t k, data::TreeIndex& index) {
  auto& w = p.w;
  auto& IDL = w.IDL;
  std::int32_t n = 0;
  std::vector<std::int32_t> stack;
  if (p.dims.ITOPA(k) != 0) stack.push_back(p.dims.ITOPA(k));
  while (!stack.empty()) {
    const std::int32_t row = stack.back();
    stack.pop_back();
    ensure_work(p, ++n);
    w.IN(n) = row;
    w.IV(n) = IDL(idl::kSort, row);
    index.add(IDL(idl::kId, row), row);
    if (w.has_pgmix) w.IV1(n) = IDL(idl::kId, row);
    for (std::int32_t e : {data::kIdlLinkOffset, data::kIdlLinkOffset + 1})
      if (IDL(e, row) != 0) stack.push_back(IDL(e, row));
  }
  return n;
}

// Links each row to the rows of its parents: a missing parent to the head
// row, a parent without a pedigree line (a relative, or a group) inserted
// after the head; parents that sort after their progeny go to PEDDATA.
void link_parents(PedigreeRun& p, std::int32_t k, data::TreeIndex& index, std::int32_t head,
                  bool inbreeding) {
  auto& IDL = p.w.IDL;
  for (std::int32_t row = head; row != 0; row = IDL(idl::kNext, row)) {
    for (std::int32_t slot = 1; slot <= 2; ++slot) {
      const std::int32_t code = IDL(idl::kSire + slot - 1, row);
      const std::int32_t link = idl::kSireRow + slot - 1;
      if (code == 0) {
        IDL(link, row) = head;
        ++IDL(idl::kProgeny, head);
        continue;
      }
      std::int32_t flag = 0;
      const std::int32_t parent = idl_insert(p, index, code, p.dims.ITOPA(k), 0, flag);
      IDL(link, row) = parent;
      if (flag == 1) {
        if (code < 1)
          IDL(idl::kSort, parent) = kGroupSort;
        else
          ++p.dims.N_RIN(k);
        IDL(idl::kNext, parent) = IDL(idl::kNext, head);
        IDL(idl::kNext, head) = parent;
        IDL(idl::kSireRow, parent) = head;
        IDL(idl::kDamRow, parent) = head;
        IDL(idl::kProgeny, head) += 2;
        IDL(idl::kProgeny, parent) = 1;
        continue;
      }
      ++IDL(idl::kProgeny, parent);
      const std::int32_t own = IDL(idl::kSort, row), theirs = IDL(idl::kSort, parent);
      if (own < theirs || (inbreeding && own == theirs)) {
        ++p.dims.NBAFT(k);
        fio::write_formatted(unit::kPeddata, "(' ',I10,7I11)", slot, code, IDL(idl::kId, row), own,
                             parent, IDL(idl::kId, parent), theirs);
      }
    }
  }
}

// Lists the counts of relatives inserted and of parents born after their
// offspring.
void report_parents(PedigreeRun& p, std::int32_t k, std::int32_t method) {
  RunContext& run = p.run;
  if (p.dims.N_RIN(k) > 0) {
    Listing(run).page_after(57);
    screen_line(" ");
    count_line("No of relatives inserted", p.dims.N_RIN(k));
    Listing(run).count(2);
    if (method == 6) p.dims.NPHNUL(k) = 1;
  }
  if (p.dims.NBAFT(k) > 0) {
    Listing(run).page_after(56);
    screen_line(" ");
    count_line("No of parents born after offspring", p.dims.NBAFT(k));
    text_line("List of these animals on file PEDDATA");
    Listing(run).count(3);
  }
}

// Numbers the rows by sort variable, groups first, then by progeny; under
// method 6 an extra phantom parent group for the unspecified parents.
void number_by_sort(PedigreeRun& p, std::int32_t k, std::int32_t method, std::int32_t first,
                    std::int32_t rows, std::int32_t& head, std::int32_t& count) {
  RunContext& run = p.run;
  auto& w = p.w;
  auto& IDL = w.IDL;
  if (method == 6 && p.dims.NPHNUL(k) + p.dims.N_RIN(k) > 0) {
    IDL(idl::kId, head) = 0;
    ensure_work(p, ++rows);
    w.IN(rows) = head;
    w.IV(rows) = kGroupKey;
    w.IFV(rows) = 0;
    p.dims.NPHNUL(k) += 2 * p.dims.N_RIN(k);
    screen_line(" ");
    text_line("Extra phantom parent group created for");
    text_line("animals with unspecified groups");
    Listing(run).count(3);
    const std::int32_t new_head = idl_new_row(p);
    IDL(idl::kNext, new_head) = head;
    head = new_head;
    p.dims.ITOPAS(k) = head;
    ++count;
  }
  HEAPSORT_2KEY(rows, w.IFV, w.IV, w.IN);
  for (std::int32_t j = 1; j <= rows; ++j) IDL(idl::kNumber, w.IN(j)) = first + j;
}

// Ends the run when parents sort after their progeny and the method needs
// parents processed first.
void stop_if_parents_after(PedigreeRun& p, std::int32_t k, std::int32_t method, bool pgmix,
                           bool inbreeding) {
  RunContext& run = p.run;
  if ((pgmix || inbreeding) && p.dims.NBAFT(k) > 0) {
    Listing(run).page_after(50);
    if (pgmix)
      fatal_stop(run, "Variance structure PGMIX: ",
                 "This requires that parents can be processed before progeny",
                 "With the specified sort variable, this can not be performed");
    fatal_stop(
        run, "Method used to compute A-inverse is: " + INT_TO_TEXT(method),
        "This account for inbreed, and requires that parents can be processed before progeny",
        "With the specified sort variable, this can not be performed");
  }
}

}  // namespace

void PROCESS_PEDIGREE(PedigreeRun& p, std::int32_t k, std::int32_t first, std::int32_t& count) {
  auto& w = p.w;
  auto& IDL = w.IDL;
  const modelinfo::RmatRecord& rm = p.RMAT(k);
  const std::int32_t method = rm.method;
  const bool pgmix = is_pgmix(rm);
  const bool inbreeding = is_inbreeding_method(method);

  // 1. Collect the rows of the tree.
  data::TreeIndex index;  // every code of the tree, for the parents' look-ups
  const std::int32_t n = collect_rows(p, k, index);

  // 2., 3. Sort by the sort variable and chain the rows in that order.
  if (!pgmix)
    HEAPSORT_INT(n, w.IV, w.IN);
  else
    HEAPSORT_2KEY(n, w.IV, w.IV1, w.IN);
  for (std::int32_t i = 1; i <= n; ++i) IDL(idl::kNext, w.IN(i)) = i < n ? w.IN(i + 1) : 0;

  // 4. The head row.
  std::int32_t head = idl_new_row(p);
  IDL(idl::kNext, head) = n > 0 ? w.IN(1) : 0;
  p.dims.ITOPAS(k) = head;
  p.dims.NBAFT(k) = 0;
  p.dims.N_RIN(k) = 0;

  // 5. Parents.
  link_parents(p, k, index, head, inbreeding);

  // 6. Reports.
  report_parents(p, k, method);

  // 7. Chain positions; the numbers of the methods that number in chain order.
  std::int32_t rows = 0;
  for (std::int32_t row = IDL(idl::kNext, head); row != 0; row = IDL(idl::kNext, row)) {
    ensure_work(p, ++rows);
    if (inbreeding) IDL(idl::kNumber, row) = first + rows;
    w.IN(rows) = row;
    w.IFV(rows) = IDL(idl::kSort, row);
    w.IV(rows) = IDL(idl::kId, row) < 0 ? kGroupKey : -IDL(idl::kProgeny, row);
  }
  count = first + rows;

  // 8. The other methods: by sort variable, groups first, then by progeny.
  if (method != 1 && method != 3) number_by_sort(p, k, method, first, rows, head, count);

  // 9. Parents after their progeny cannot be processed first.
  stop_if_parents_after(p, k, method, pgmix, inbreeding);

  // 10., 11. Numbering along the chain.
  if (pgmix) {
    std::int32_t i = 0;
    for (std::int32_t row = IDL(idl::kNext, head); row != 0; row = IDL(idl::kNext, row))
      IDL(idl::kNumber, row) = ++i;
  }
  if (p.ITASK == 12 && p.IMETHOD == 1) {
    std::int32_t i = count;
    for (std::int32_t row = IDL(idl::kNext, head); row != 0; row = IDL(idl::kNext, row))
      IDL(idl::kNumber, row) = i--;
  }
}

}  // namespace zav::prep::pedigree
