/*
 * Converts between symmetric sparse matrices in memory and Harwell-Boeing text files, which carry
 * their own data formats in a fixed header. A reader opens the file on a free unit, parses the
 * header into one struct, checks its counts against the caller's arrays and then reads pointers,
 * indices, values and right-hand sides strictly in file order. The writer goes the other way: it
 * must know all line counts and formats before the first line goes out. Once a unit is open, each
 * exit path closes it, and the status tells which stage failed.
 */
#include "sparse/snldl/matrix/matrix_files.h"

#include <algorithm>

#include "common/fio/format.h"
#include "common/fio/units.h"

namespace zav::snldl {

namespace {

constexpr std::int32_t kFirstUnit = 10;
constexpr std::int32_t kLastUnit = 1000;

std::string trim_right(std::string_view s) {
  const auto e = s.find_last_not_of(' ');
  return std::string(e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1));
}
std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : trim_right(s.substr(b));
}

// Text fields are cut or padded to their fixed widths by the format calls. The counts start at 0,
// so a file without a fifth line reports no right-hand sides.
struct Header {
  std::string title, key, mxtype, ptrfmt, indfmt, valfmt, rhsfmt, rhstyp;
  std::int32_t totcrd = 0, ptrcrd = 0, indcrd = 0, valcrd = 0, rhscrd = 0;
  std::int32_t nrow = 0, ncol = 0, nnzero = 0, neltvl = 0, nrhs = 0, nrhsix = 0;
};

// Reads header lines 1..5; returns 0 or the number of the line that failed.
int read_header(int unit, Header& h) {
  if (!fio::read_formatted(unit, "(A72,A8)", fio::fixed(h.title, 72), fio::fixed(h.key, 8)).ok())
    return 1;
  if (!fio::read_formatted(unit, "(5I14)", h.totcrd, h.ptrcrd, h.indcrd, h.valcrd, h.rhscrd).ok())
    return 2;
  if (!fio::read_formatted(unit, "(A3,11X,4I14)", fio::fixed(h.mxtype, 3), h.nrow, h.ncol, h.nnzero,
                           h.neltvl)
           .ok() ||
      h.nrow < 0 || h.ncol < 0 || h.nnzero < 0)
    return 3;
  if (!fio::read_formatted(unit, "(2A16,2A20)", fio::fixed(h.ptrfmt, 16), fio::fixed(h.indfmt, 16),
                           fio::fixed(h.valfmt, 20), fio::fixed(h.rhsfmt, 20))
           .ok())
    return 4;
  // The fifth line exists only when right-hand-side lines are counted. Reading it regardless would
  // consume the first line of pointers.
  if (h.rhscrd > 0 &&
      (!fio::read_formatted(unit, "(A3,11X,2I14)", fio::fixed(h.rhstyp, 3), h.nrhs, h.nrhsix)
            .ok() ||
       h.nrhs < 0))
    return 5;
  return 0;
}

// Finds a free unit and opens the file on it; returns the unit or the status.
std::int32_t open_file(std::string_view name, fio::Status status, bool anew, std::int32_t& st) {
  // The status is set before each step that can fail and is not reset on success, where it stays
  // -2. Callers must therefore test the returned unit, and use the status only when the unit is
  // negative.
  st = -1;
  const std::int32_t unit = snldl_free_unit(kFirstUnit);
  if (unit < 0) return -1;
  st = -2;
  fio::OpenSpec spec;
  spec.file = std::string(name);
  spec.status = status;
  spec.anew = anew;
  if (!fio::open(unit, spec).ok()) return -1;
  return unit;
}

// Picks the field width from the largest entry: up to 99999 fits five characters, sixteen to a
// line, and anything larger takes ten characters, eight to a line. The line count is rounded up,
// so 17 narrow entries give (17 + 15) / 16 = 2 lines.
std::string integer_format(std::span<const std::int32_t> v, std::int64_t count,
                           std::int32_t& lines) {
  const std::int32_t top = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  const bool narrow = top < 100000;
  const std::int64_t per = narrow ? 16 : 8;
  lines = static_cast<std::int32_t>((count + per - 1) / per);
  return narrow ? "(16I5)" : "(8I10)";
}

}  // namespace

std::int32_t snldl_free_unit(std::optional<std::int32_t> first, std::optional<std::int32_t> start) {
  std::int32_t u = start ? *start : first ? *first : kFirstUnit;
  if (u > kLastUnit) return -1;
  // A negative start is raised to 0, and a start above the last unit has already returned -1.
  for (u = std::max(u, 0); u <= kLastUnit; ++u)
    if (!fio::is_open(u)) return u;
  return -1;
}

std::int32_t snldl_read_matrix_header(std::string_view filename, MatrixHeader& out) {
  out = {};
  std::int32_t st = 0;
  const std::int32_t unit = open_file(filename, fio::Status::Old, false, st);
  if (unit < 0) return st;
  Header h;
  const int failed = read_header(unit, h);
  fio::close(unit);
  if (failed != 0) return -2 - failed;
  out.nrow = h.nrow;
  out.ncol = h.ncol;
  out.nnzero = h.nnzero;
  out.nrhs = h.rhscrd > 0 ? h.nrhs : 0;
  return 0;
}

std::int32_t snldl_read_matrix(std::string_view filename, std::span<std::int32_t> ia,
                               std::span<std::int32_t> ja, std::span<double> a,
                               std::optional<std::span<double>> rhs, std::string* title,
                               std::string* key) {
  std::int32_t st = 0;
  const std::int32_t unit = open_file(trim(filename), fio::Status::Old, false, st);
  if (unit < 0) return st;
  Header h;
  auto fail = [&](std::int32_t status) {
    fio::close(unit);
    return status;
  };
  if (read_header(unit, h) != 0) return fail(-3);
  // Widened before adding 1, so the largest 32-bit column count cannot overflow.
  const std::int64_t nptr = static_cast<std::int64_t>(h.ncol) + 1, nnz = h.nnzero;
  // Right-hand sides of another type are skipped without an error, and the caller's array stays as
  // it was. Since they come last in the file, nothing after them is missed.
  const bool full_rhs = h.rhscrd > 0 && rhs && !h.rhstyp.empty() && h.rhstyp[0] == 'F';
  const std::int64_t nrhsv = static_cast<std::int64_t>(h.nrow) * h.nrhs;
  // The counts of the header must fit the caller's arrays before any read.
  if (static_cast<std::int64_t>(ia.size()) < nptr) return fail(1);
  if (static_cast<std::int64_t>(ja.size()) < nnz) return fail(2);
  if (h.valcrd > 0 && static_cast<std::int64_t>(a.size()) < nnz) return fail(3);
  if (full_rhs && static_cast<std::int64_t>(rhs->size()) < nrhsv) return fail(4);
  // The format is the one the file declares, stripped of its padding. Each read takes up where the
  // previous one ended, so the order of the blocks cannot change.
  if (!fio::read_formatted(unit, trim(h.ptrfmt), ia.first(nptr)).ok()) return fail(1);
  if (nnz > 0 && !fio::read_formatted(unit, trim(h.indfmt), ja.first(nnz)).ok()) return fail(2);
  if (h.valcrd > 0 && nnz > 0 && !fio::read_formatted(unit, trim(h.valfmt), a.first(nnz)).ok())
    return fail(3);
  if (full_rhs && nrhsv > 0 && !fio::read_formatted(unit, trim(h.rhsfmt), rhs->first(nrhsv)).ok())
    return fail(4);
  // Title and key are handed over only after every read succeeded, while the numeric arrays may be
  // partly filled after a failure.
  if (title) *title = h.title;
  if (key) *key = h.key;
  fio::close(unit);
  return 0;
}

std::int32_t snldl_write_matrix(std::string_view filename, std::string_view title,
                                std::string_view key, std::span<const std::int32_t> ia,
                                std::span<const std::int32_t> ja, std::span<const double> a,
                                std::int32_t nrhs, std::optional<std::span<const double>> rhs,
                                std::optional<std::string_view> valfmt) {
  const std::int64_t n = static_cast<std::int64_t>(ia.size()) - 1;
  // The last pointer is one past the last entry: IA = 1, 3, 4 gives n = 2 and nnz = 3. An empty IA
  // makes n = -1, and the test keeps it from being indexed.
  const std::int64_t nnz = n >= 0 ? ia[n] - 1 : 0;
  if (n < 0 || nnz < 0 || static_cast<std::int64_t>(ja.size()) < nnz ||
      static_cast<std::int64_t>(a.size()) < nnz)
    return 2;
  Header h;
  h.ptrfmt = integer_format(ia, n + 1, h.ptrcrd);
  h.indfmt = integer_format(ja.first(nnz), nnz, h.indcrd);
  // One descriptor becomes a format of four per line, E20.12 giving (4E20.12), so the line counts
  // below round up by fours: 5 values take 2 lines.
  const std::string vf = valfmt ? "(4" + trim_right(trim(*valfmt)) + ")" : "(4E20.12)";
  h.valfmt = vf.substr(0, 20);
  h.valcrd = static_cast<std::int32_t>((nnz + 3) / 4);
  const std::int64_t nrhsv = rhs ? n * nrhs : 0;
  if (rhs) {
    if (nrhs < 0 || static_cast<std::int64_t>(rhs->size()) < nrhsv) return 4;
    h.rhstyp = "F  ";
    h.rhsfmt = h.valfmt;
    h.nrhs = nrhs;
    h.rhscrd = static_cast<std::int32_t>((nrhsv + 3) / 4);
  }
  // The total goes into the second header line, ahead of the data, so all four counts must be
  // final here.
  h.totcrd = h.ptrcrd + h.indcrd + h.valcrd + h.rhscrd;

  std::int32_t st = 0;
  // Opened only after the arguments passed their checks, so rejected input leaves an existing file
  // untouched.
  const std::int32_t unit = open_file(trim(filename), fio::Status::Unknown, true, st);
  if (unit < 0) return st;
  auto fail = [&](std::int32_t status) {
    fio::close(unit);
    return status;
  };
  const auto n32 = static_cast<std::int32_t>(n), nnz32 = static_cast<std::int32_t>(nnz);
  const std::int32_t zero = 0;
  if (!fio::write_formatted(unit, "(A72,A8)", fio::fixed(title, 72), fio::fixed(key, 8)).ok() ||
      !fio::write_formatted(unit, "(5I14)", h.totcrd, h.ptrcrd, h.indcrd, h.valcrd, h.rhscrd)
           .ok() ||
      !fio::write_formatted(unit, "(A3,11X,4I14)", "RSA", n32, n32, nnz32, zero).ok() ||
      !fio::write_formatted(unit, "(2A16,2A20)", fio::fixed(h.ptrfmt, 16), fio::fixed(h.indfmt, 16),
                            fio::fixed(h.valfmt, 20), fio::fixed(h.rhsfmt, 20))
           .ok() ||
      (rhs &&
       !fio::write_formatted(unit, "(A3,11X,2I14)", fio::fixed(h.rhstyp, 3), h.nrhs, zero).ok()))
    return fail(-3);
  if (!fio::write_formatted(unit, h.ptrfmt, ia).ok()) return fail(1);
  if (nnz > 0 && !fio::write_formatted(unit, h.indfmt, ja.first(nnz)).ok()) return fail(2);
  // Written with the very string stored in the header, so that a reader using the declared format
  // splits the lines the same way.
  if (h.valcrd > 0 && !fio::write_formatted(unit, h.valfmt, a.first(nnz)).ok()) return fail(3);
  if (rhs && h.rhscrd > 0 && !fio::write_formatted(unit, h.rhsfmt, rhs->first(nrhsv)).ok())
    return fail(4);
  // The last buffered lines reach the disk at the close.
  if (!fio::close(unit).ok()) return h.rhscrd > 0 ? 4 : h.valcrd > 0 ? 3 : 2;
  return 0;
}

}  // namespace zav::snldl
