/*
 * Runs one of three jobs for a PGMIX factor. Checking finds the typed animals in the pedigree,
 * marks them and counts them in n_typed. Computing reads the genomic matrix into G_MAT, turns it
 * into Gw^(-1) - A11^(-1) and writes HINV, while reusing fills G_MAT with a stored difference
 * instead. Both matrix jobs hold their diagonal count against n_typed, so checking comes first.
 * They share the storage loop and differ in how an ID becomes a G position.
 */
#include "prep/structures/pgmix_check.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "prep/core/code_tree.h"
#include "prep/structures/element_file.h"
#include "prep/structures/write_hinv.h"

namespace zav::prep::structures {

namespace {

constexpr std::int32_t kTraceLimit = 100;
// Also spelled out in the two "More than 20 errors" messages, which must change with it.
constexpr std::int32_t kListedErrors = 20;
// Also spelled out in the heading of element_table.
constexpr std::int64_t kListedElements = 250;

void label(const std::string& text, std::int64_t n) {
  fio::write_formatted(kListing, "(1X,T18,A,T60,I12)", text, n);
}
void label(const std::string& text) {
  fio::write_formatted(kListing, "(1X,T18,A)", text);
}

std::string trimmed(const modelinfo::Text200& t) {
  return std::string(t.trimmed());
}

// Mode 1: the typed-ID file.
void check_typed(PgmixRun& p, std::int32_t k) {
  StructureRun& s = p.s;
  RunContext& run = s.run;
  PgmixWork& g = p.g;
  const modelinfo::RmatRecord& r = s.RMAT(k);
  const std::int32_t mark = pgmix_mark(k);
  STEP_TIMING(run, p.timer, 0, 2, "PGMIX Checking - random factor " + INT_TO_TEXT(k));

  const std::string file = r.file_name2.str();
  StructureFileReader in(run);
  if (in.open(file, file_kind(r.file_format, file)) != 0)
    fatal_stop(run, "Opening file: " + trimmed(r.file_name2), "", "");
  g.n_typed = 0;
  std::int32_t id = 0;
  int st = in.read_identity(id);
  // An empty file ends the run here as well, since the end of the file is a nonzero status.
  if (st != 0) fatal_stop(run, "Reading first record in: " + trimmed(r.file_name2), "", "");

  auto& IDL = s.w.IDL;
  std::int32_t missing = 0;
  for (; st == 0; st = in.read_identity(id)) {
    // Counts records, before the pedigree lookup: IDs outside the pedigree are included, and an ID
    // given twice counts twice.
    ++g.n_typed;
    const std::int32_t row = idl_find(s.w, id, s.dims.ITOPA(k));
    if (row == 0) {
      // A missing ID does not end the run at once. The loop goes on so that the first 20 are
      // listed and all are counted, and the stop follows after the file has been read.
      ++missing;
      if (missing == 1) {
        blank_line();
        blank_line();
        label("ERROR ERROR ERROR ERROR ERROR ERROR ERROR ERROR ERROR");
        blank_line();
        label("The following ID's are in the file with 'typed' animals");
        label("but not in the 'full' pedigree file");
        blank_line();
        Listing(run).count(6);
      }
      if (missing <= kListedErrors) {
        fio::write_formatted(kListing, "(1X,T60,I12)", id);
        if (missing > 1) Listing(run).count();
      } else if (missing == kListedErrors + 1) {
        blank_line();
        blank_line();
        label("More than 20 errors of this type");
        blank_line();
        blank_line();
      }
      continue;
    }
    TRACE_ANCESTORS(IDL, mark, row, 0, kTraceLimit);
    // Set after the trace, so the row of a typed animal ends up with the positive mark whatever
    // the trace left in it.
    IDL(idl::kMark, row) = mark;
  }
  pgmix_time(p, "Tracing Genotyped individuals");

  // The row at ITOPAS(k) is the head of the list, not an animal, and is left out of the count;
  // reuse likewise starts at the row after it.
  const std::int32_t head = s.dims.ITOPAS(k);
  g.n_red = 0;
  for (std::int32_t row = 1; row <= s.w.IDL_USED; ++row)
    if (row != head && std::abs(IDL(idl::kMark, row)) == mark) ++g.n_red;

  in.close();
  label("Number of typed animals", g.n_typed);
  if (missing > 0) {
    blank_line();
    label("thereof not in pedigree", missing);
    blank_line();
    label("All typed animals must be in the total pedigree file");
    blank_line();
    fatal_stop(run, "The pedigree file do not include all typed individuals", "", "");
  }
  label("Number of animals in pedigree for typed individuals", g.n_red);
  blank_line();
  Listing(run).count(3);
  STEP_TIMING(run, p.timer, 2, 2, "PGMIX Checking");
}

// IDs of a genomic or stored file that are not in the factor's pedigree.
struct UnknownIds {
  std::int32_t count = 0;
  // Counts occurrences, not distinct IDs: an unknown ID in 30 elements adds 30 and can fill the
  // whole list by itself. Number 21 prints the notice, and later ones are only counted. The caller
  // tests count after reading.
  void add(RunContext& run, std::int32_t id) {
    ++count;
    if (count == 1) {
      blank_line();
      blank_line();
      label("ERROR ERROR ERROR ERROR ERROR ERROR ERROR ERROR ERROR");
      blank_line();
      label("The following random ID are in the file with 'genomic' relationship ");
      label("but not in the 'full' pedigree file");
      blank_line();
      Listing(run).count(6);
    }
    if (count <= kListedErrors) {
      fio::write_formatted(kListing, "(1X,T18,I12)", id);
      if (count > 1) Listing(run).count();
    } else if (count == kListedErrors + 1) {
      blank_line();
      fio::write_list(kListing, "More than 20 errors of this type");
      blank_line();
    }
  }
};

// Ends the run at the first such ID, whereas IDs outside the pedigree are collected first.
[[noreturn]] void not_typed(RunContext& run, std::int32_t id) {
  fatal_stop(run, "Individual with ID:" + INT_TO_TEXT(id),
             " in genomic relationship matrix, but not in the file with ID's for typed individuals",
             "");
}

// Diagonal records against the typed animals; n_anim(3) on agreement.
void compare_diagonal(PgmixRun& p, std::int32_t k, std::int32_t diagonal, const char* second) {
  PgmixWork& g = p.g;
  // Compares counts, not identities. With 100 typed animals, 101 diagonals mean an extra animal or
  // a repeated diagonal, and 99 mean a typed animal without one. Diagonals of IDs outside the
  // pedigree are in the count, so they can lead to this stop before the caller reaches its test of
  // unknown IDs.
  if (diagonal != g.n_typed) {
    blank_line();
    fio::write_list(kListing, "No. of obs in the file with ID's typed individuals: ", g.n_typed);
    fio::write_list(kListing, second, diagonal);
    blank_line();
    if (diagonal > g.n_typed)
      fatal_stop(p.s.run, "Not all individuals in the genomic relationship matrix",
                 "are in the file with ID's for typed individuals",
                 "or the same individual has more than 1 diagonal element");
    fatal_stop(p.s.run, "Not all individuals in the file with ID's for typed",
               "individuals are in the genomic relationship matrix", "");
  }
  p.s.RMAT(k).n_anim(3) = g.n_typed;
}

// Fills both halves, so G_MAT can be read at (a, b) or (b, a) whichever way round the file gives
// the pair. A pair given again keeps the last value.
void store(PgmixWork& g, std::int32_t a, std::int32_t b, double value) {
  g.G_MAT(a, b) = value;
  g.G_MAT(b, a) = value;
}

// Stores the elements of a genomic matrix file, from the one already read on,
// whose IDs both have a G position; counts the diagonal and all elements.
template <class Position>
void store_g_elements(StructureFileReader& in, int st, std::int32_t id1, std::int32_t id2,
                      double value, PgmixWork& g, Position g_position, std::int32_t& diagonal,
                      std::int64_t& elements) {
  // Position maps an ID to its row in G_MAT, 0 meaning unknown. Such elements are still counted
  // but not stored, which lets the reading go on to the end of the file.
  for (; st == 0; st = in.read_element(id1, id2, value)) {
    ++elements;
    if (id1 == id2) {
      ++diagonal;
      if (const std::int32_t a = g_position(id1); a > 0) store(g, a, a, value);
    } else {
      // Both lookups come before the test, so a record with two unknown IDs reports both.
      const std::int32_t a = g_position(id1);
      const std::int32_t b = g_position(id2);
      if (a > 0 && b > 0) store(g, a, b, value);
    }
  }
}

// The first elements in the order of the stored file.
void element_table(PgmixRun& p, std::int32_t k, std::int64_t count) {
  const PgmixWork& g = p.g;
  blank_line();
  fio::write_formatted(kListing, "(1X,T18,A,I4)",
                       "Max first 250 elements in Gw^(-1) -A11^(-1) for random factor ", k);
  blank_line();
  fio::write_formatted(kListing, "(26X,2A12,2A8,A15)", "ID1", "ID2", "Rid1", "Rid2", "Element");
  std::int64_t shown = 0;
  // The triangle is walked row by row. Rows 1 to 21 hold 231 elements, so a full table of 250 ends
  // at (22, 19). A smaller count ends it earlier.
  const std::int64_t limit = std::min(count, kListedElements);
  for (std::int32_t m = 1; m <= g.n_typed && shown < limit; ++m)
    for (std::int32_t n = 1; n <= m && shown < limit; ++n, ++shown)
      fio::write_formatted(kListing, "(26X,2I12,2I8,G21.8)", g.RPED_ID(m, 1), g.RPED_ID(n, 1),
                           g.G_MAT_CN(m), g.G_MAT_CN(n), g.G_MAT(m, n));
}

// Lists the typed animals by rising reduced position: with pos_g 0, 1, 0, 2 the rows 1 and 2 get m
// = 2 and m = 4. element_table reads row m as G position m, so the G positions have to rise in the
// same order.
void fill_rped_id(PgmixWork& g) {
  std::int32_t row = 0;
  for (std::int32_t m = 1; m <= g.n_red; ++m) {
    const ReducedAnimal& a = g.PEDMAT1(m);
    if (a.pos_g <= 0 || row >= g.n_typed) continue;
    ++row;
    g.RPED_ID(row, 1) = a.id;
    g.RPED_ID(row, 2) = m;
  }
}

// Mode 2: G from the genomic file, Gw^(-1) - A11^(-1), HINV, the stored file.
void compute(PgmixRun& p, std::int32_t k, std::int32_t& status) {
  StructureRun& s = p.s;
  RunContext& run = s.run;
  PgmixWork& g = p.g;
  modelinfo::RmatRecord& r = s.RMAT(k);
  PGMIX_COMPUTE(p, k, status);
  // Reads PEDMAT1 and n_red, so it stays behind PGMIX_COMPUTE.
  fill_rped_id(g);
  pgmix_time(p, "Tracing Genotyped individuals");
  SETUP_A11(g);
  pgmix_time(p, "Seting up A11");

  const std::string file = r.file_name3.str();
  StructureFileReader in(run);
  if (in.open(file, file_kind(r.file_format, file)) != 0)
    fatal_stop(run, "Opening " + trimmed(r.file_name3), "", "");
  std::int32_t id1 = 0, id2 = 0;
  double value = 0.0;
  int st = in.read_element(id1, id2, value);
  if (st != 0) fatal_stop(run, "Reading first record in: " + trimmed(r.file_name3), "", "");
  // A leading record with both IDs 0 is added to ldet, not assigned: 3.0 and a record of 1.5 give
  // 4.5. Left in the stream it would count as a diagonal element and upset the comparison with
  // n_typed.
  if (id1 == 0 && id2 == 0) {
    r.ldet += value;
    st = in.read_element(id1, id2, value);
  }

  auto& IDL = s.w.IDL;
  UnknownIds unknown;
  std::int32_t diagonal = 0;
  // G position of an ID of the genomic file, 0 when it is not in the pedigree.
  auto g_position = [&](std::int32_t id) {
    const std::int32_t row = idl_find(s.w, id, s.dims.ITOPA(k));
    if (row == 0) {
      unknown.add(run, id);
      return 0;
    }
    // The mark is read here as a reduced position, which indexes PEDMAT1. The range is tested
    // first, so the negative position of an ancestor never reaches the array. An ancestor with a
    // valid position but no pos_g also ends the run.
    const std::int32_t pos = IDL(idl::kMark, row);
    if (pos < 1 || pos > g.n_red || g.PEDMAT1(pos).pos_g < 1) not_typed(run, id);
    return g.PEDMAT1(pos).pos_g;
  };
  std::int64_t elements = 0;
  store_g_elements(in, st, id1, id2, value, g, g_position, diagonal, elements);
  in.close();
  // Both tests stand before the matrix steps, so G_MAT is used only when the diagonal count agrees
  // and no ID was unknown.
  compare_diagonal(p, k, diagonal, "No. of individuals in the G-relationship file:      ");
  if (unknown.count > 0)
    fatal_stop(run, "Not all individuals in the genomic relationship matrix",
               "are in the pedigree file", "");
  pgmix_time(p, "Reading G matrix");

  // Needs the complete G_MAT and the A11 set up above. Afterwards G_MAT holds the difference,
  // which WRITE_HINV and element_table work from.
  PGMIX_G_STEPS(p, k);
  WRITE_HINV(s, g, k);
  pgmix_time(p, "Write H^(-1) to disk");

  // Storing and listing both read the work arrays, so they come before g.release().
  if (r.l_store) {
    const std::int64_t count = STORE_DIFFERENCE(s, g, k);
    blank_line();
    fio::write_formatted(
        kListing, "(16X,A)",
        "Gw^(-1) - A11^(-1) matrix for " + INT_TO_TEXT(g.n_typed) + " typed individuals");
    fio::write_formatted(kListing, "(16X,A)",
                         "has been stored in a file named Gw_A11_Inv_Stored" + INT_TO_TEXT(k));
    fio::write_formatted(kListing, "(16X,A,I12,A)", "It contains ", count, " elements");
    blank_line();
    fio::write_formatted(kListing, "(16X,A)",
                         "This file can be reused in SS-BLUP with same G-matrix and");
    fio::write_formatted(kListing, "(16X,A)",
                         "same pedigree for genotyped animals as in this analysis");
    blank_line();
    pgmix_time(p, "Store Gw^(-1) - A11^(-1) for reuse");
    element_table(p, k, count);
  }
  g.release();
  STEP_TIMING(run, p.timer, 2, 2, "PGMIX Computation");
}

// Mode 3: the stored difference in place of the computation, HINV.
void reuse(PgmixRun& p, std::int32_t k, std::int32_t& status) {
  StructureRun& s = p.s;
  RunContext& run = s.run;
  PgmixWork& g = p.g;
  modelinfo::RmatRecord& r = s.RMAT(k);
  // The reduced pedigree is still needed here; only the work on the genomic matrix is replaced by
  // the stored file.
  PGMIX_COMPUTE(p, k, status);
  fill_rped_id(g);

  // Typed animals take their G positions in element 1; ancestors keep
  // their negative reduced positions.
  auto& IDL = s.w.IDL;
  std::int32_t next = 0;
  // Typed animals are renumbered 1, 2, 3 in list order: marks 1, -2, 3, 5 become 1, -2, 2, 3. Each
  // row is visited once, so a new number is not taken for an old one. Values of 2100000000 and
  // above are not treated as positions and stay as they are.
  for (std::int32_t row = IDL(idl::kNext, s.dims.ITOPAS(k)); row != 0; row = IDL(idl::kNext, row)) {
    const std::int32_t e = IDL(idl::kMark, row);
    if (e > 0 && e < 2100000000) IDL(idl::kMark, row) = ++next;
  }
  pgmix_time(p, "Tracing Genotyped individuals");

  const std::string file = r.file_name3.str();
  StructureFileReader in(run);
  // Always opened as a stream, whatever the file format or the ending of the name, unlike the
  // genomic file in compute.
  if (in.open(file, FileKind::Stream) != 0)
    fatal_stop(run, "Opening " + trimmed(r.file_name3), "", "");
  std::int32_t id1 = 0, id2 = 0;
  double value = 0.0;
  int st = in.read_element(id1, id2, value);
  if (st != 0) fatal_stop(run, "Reading first record in: " + trimmed(r.file_name3), "", "");
  if (id1 == 0 && id2 == 0) {
    r.ldet += value;
    st = in.read_element(id1, id2, value);
  }

  // A G position from element 1 of an ID's row is used only when the row is
  // a typed animal of this factor.
  UnknownIds unknown;
  auto g_position = [&](std::int32_t id) {
    const std::int32_t row = idl_find(s.w, id, s.dims.ITOPA(k));
    if (row == 0) {
      unknown.add(run, id);
      return 0;
    }
    // After the renumbering the mark is itself the G position, so the step through PEDMAT1 that
    // compute makes is absent. An ancestor's negative mark fails the range test and ends the run.
    const std::int32_t pos = IDL(idl::kMark, row);
    if (pos < 1 || pos > g.n_g) not_typed(run, id);
    return pos;
  };
  std::int32_t diagonal = 0;
  std::int64_t elements = 0;
  // The file already holds the difference, so G_MAT goes to WRITE_HINV without SETUP_A11 or
  // PGMIX_G_STEPS.
  store_g_elements(in, st, id1, id2, value, g, g_position, diagonal, elements);
  in.close();
  compare_diagonal(p, k, diagonal, "No. of individuals in reused Gw_star^(-1)    :      ");
  if (unknown.count > 0)
    fatal_stop(run, "Not all individuals in the genomic relationship matrix",
               "are in the pedigree file", "");
  label("Reading half-stored Gw^(-1) - A11^(-1)");
  label("No. of elements read", elements);
  blank_line();

  pgmix_time(p, "Recoding id's in Gw_star^(-1) matrix");
  WRITE_HINV(s, g, k);
  pgmix_time(p, "Write H^(-1) to disk");
  // elements counts the records read, so the table has no more rows than the file had elements.
  if (s.IPRINT >= 2) element_table(p, k, elements);
  g.release();
  STEP_TIMING(run, p.timer, 2, 2, "PGMIX Computation");
}

}  // namespace

// A pure lookup: the tree routine gets a copy of IDL_USED and a root passed by value, so neither
// can change for the caller. Results of 0 or below become 0, which is why callers test only for
// row == 0.
std::int32_t idl_find(data::WorkArrays& w, std::int32_t code, std::int32_t root) {
  std::int32_t flag = 0;
  std::int32_t used = w.IDL_USED;
  const std::int32_t row = data::CODE_TREE(code, root, 0, w.IDL, data::kIdlLinkOffset, w.MDL,
                                           data::kIdlRowLength, data::kTreeFind, used, flag);
  return row > 0 ? row : 0;
}

void PGMIX_CHECK(PgmixRun& p, PgmixMode mode, std::int32_t k) {
  if (!(p.s.RMAT(k).type == "PGMIX")) fatal_stop(p.s.run, "Var_str /= PGMIX", "", "");
  std::int32_t status = 0;
  switch (mode) {
    case PgmixMode::checking:
      check_typed(p, k);
      return;
    case PgmixMode::computing:
      compute(p, k, status);
      return;
    case PgmixMode::reusing:
      reuse(p, k, status);
      return;
  }
  // Reached only with a value outside the enumeration, which the overload taking a number can pass
  // in.
  fatal_stop(
      p.s.run,
      "PGMIX_CHECK called with the illegal mode " + INT_TO_TEXT(static_cast<std::int32_t>(mode)),
      "", "");
}

// Takes the mode as a plain number and casts it without a test; an illegal one passes through the
// switch and ends the run there.
void PGMIX_CHECK(PgmixRun& p, std::int32_t mode, std::int32_t k, std::int32_t& status) {
  status = 0;
  PGMIX_CHECK(p, static_cast<PgmixMode>(mode), k);
}

}  // namespace zav::prep::structures
