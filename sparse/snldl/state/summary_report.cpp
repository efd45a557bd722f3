/*
 * Prints the package state as text on standard output, in two independent forms. The report takes
 * its figures from the parameters and the supernode boundaries, and stops after its heading while
 * no matrix is known. The factor listing rebuilds each row of the lower triangle from the
 * supernodal storage, so it needs a finished numeric factorisation. Both run the initialisation
 * first when the state asks for it; the report then continues with the fresh parameters, while the
 * listing returns.
 */
#include "sparse/snldl/state/summary_report.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/units.h"
#include "sparse/snldl/factor/factor_ref.h"
#include "sparse/snldl/state/snldl_params.h"

namespace zav::snldl {

namespace {

constexpr int kOut = fio::kStdout;

// The codes are not contiguous: 5 to 8, like every other unlisted value, print as Unknown, so the
// report never fails on an unset method.
std::string_view method_name(std::int32_t m) {
  switch (m) {
    case 0:
      return "METIS";
    case 1:
      return "AMD";
    case 2:
      return "QAMD";
    case 3:
      return "AMF";
    case 4:
      return "MMD";
    case 9:
      return "User";
    default:
      return "Unknown";
  }
}

std::string_view factor_name(std::int32_t t) {
  return t == 1 ? "Cholesky" : t == 2 ? "LDL" : "Unknown";
}

// The four line helpers expect labels padded to one common length; that padding is what aligns the
// 12-wide value columns.
void line_i(std::string_view label, std::int64_t v) {
  fio::write_formatted(kOut, "(A,I12)", label, v);
}
void line_a(std::string_view label, std::string_view v) {
  fio::write_formatted(kOut, "(A,A12)", label, v);
}
void line_f1(std::string_view label, double v) {
  fio::write_formatted(kOut, "(A,F12.1)", label, v);
}
void line_times(std::string_view label, double cpu, double wall) {
  fio::write_formatted(kOut, "(A,2F12.1)", label, cpu, wall);
}

}  // namespace

// Sorting puts equal widths side by side, so one pass over the runs finds the longest. Boundaries
// 1, 3, 4, 6, 7 give widths 2, 1, 2, 1, sorted 1, 1, 2, 2, hence width 1 with count 2. With nsuper
// at or below 0 both results are 0; otherwise xsuper must hold nsuper + 1 entries.
void snldl_sn_width_mode(std::int32_t nsuper, const Array1<std::int32_t>& xsuper,
                         std::int32_t& width, std::int32_t& count) {
  std::vector<std::int32_t> w(static_cast<std::size_t>(std::max(nsuper, 0)));
  for (std::int32_t s = 1; s <= nsuper; ++s) w[s - 1] = xsuper(s + 1) - xsuper(s);
  std::sort(w.begin(), w.end());
  width = 0;
  count = 0;
  for (std::size_t i = 0; i < w.size();) {
    std::size_t j = i;
    while (j < w.size() && w[j] == w[i]) ++j;
    // The strict comparison keeps the earlier run on a tie, which after the sort is the smaller
    // width.
    if (static_cast<std::int32_t>(j - i) > count) {
      count = static_cast<std::int32_t>(j - i);
      width = w[i];
    }
    i = j;
  }
}

void snldl_print_factor(PackageState& ps, std::optional<std::string_view> title,
                        std::optional<std::string_view> format) {
  if (ps.needs_init) {
    snldl_init(ps);
    return;
  }
  if (ps.phase() < kNumeric) return;
  auto trimmed = [](std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return std::string();
    const auto e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
  };
  // Blanks around the caller's descriptor are dropped: " F8.3 " becomes "(100F8.3)".
  const std::string fmt =
      ("(100" + (format ? trimmed(*format) : std::string("F11.5")) + ")").substr(0, 32);
  std::string t = title ? std::string(*title) : std::string();
  t.erase(t.find_last_not_of(' ') == std::string::npos ? 0 : t.find_last_not_of(' ') + 1);
  fio::write_line(kOut, t);
  const FactorRef f = factor_of(ps);
  const std::int32_t n = f.n;
  std::vector<double> row(static_cast<std::size_t>(n));
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int32_t j = 1; j <= n; ++j) {
      // The row buffer is reused, so each entry is cleared first; every continue below then leaves
      // a structural zero.
      row[j - 1] = 0.0;
      if (j > i) continue;
      const std::int32_t s = f.snode(j), first = f.first(s), c = f.ncols(s);
      // Position of row i in the supernode, counted from 0. With first = 4, two columns and rows
      // below 7 and 9, row 5 is at 1 and row 9 at 2 + 1 = 3; row 8 is not stored and stays 0.
      std::int64_t local = i - first;
      if (local >= c) {
        // Panel storage is used only without rows below, so there is nothing to search.
        if (f.panel(s)) continue;
        std::int64_t x = f.xlindx(s);
        while (x < f.xlindx(s + 1) && f.lindx(x) != i) ++x;
        if (x == f.xlindx(s + 1)) continue;
        local = c + (x - f.xlindx(s));
      }
      row[j - 1] = f.values(s)[local_place(f, s, local, j - first)];
    }
    fio::write_formatted(kOut, fmt, row);
  }
}

void SNLDL_STAT(PackageState& ps, std::int32_t& status) {
  status = st::kOk;
  // Must precede the reads of the parameters, which are copied into locals once.
  if (ps.needs_init) snldl_init(ps);
  const std::int32_t phase = ps.ipar(1), n = ps.ipar(41), nsuper = ps.ipar(43), rank = ps.ipar(51);
  fio::write_line(kOut, "");
  fio::write_formatted(kOut, "(A,A)", " SNLDL: Yet Another MME Solver  Version ", kVersion);
  fio::write_line(kOut, std::string(60, '-'));
  if (phase < 2) {
    fio::write_line(kOut, "  No sparse matrix is given.");
    return;
  }
  fio::write_line(kOut, " Original MME:");
  line_i("   No. of Equations                =", n);
  line_i("   No. of Nonzeros                 =", ps.ipar(42));
  line_a("   Ordering Method                 =", method_name(ps.ipar(48)));
  line_a("   Factor Type                     =", factor_name(ps.ipar(19)));
  fio::write_line(kOut, " Supernodes (SNs):");
  line_i("   No. of SNs.                     =", nsuper);
  // Guards both the access to xsuper(nsuper + 1) and the division by nsuper in the ratio.
  if (!ps.xsuper.empty() && nsuper >= 1 && ps.xsuper.size() >= nsuper + 1) {
    std::int32_t width = 0, count = 0;
    snldl_sn_width_mode(nsuper, ps.xsuper, width, count);
    line_i("   No. of Cols. in the Last SN.    =", ps.xsuper(nsuper + 1) - ps.xsuper(nsuper));
    line_i("   Frequent No. of Cols.           =", width);
    line_i("   Its Count                       =", count);
    fio::write_formatted(kOut, "(A,F12.5)",
                         "   Its Ratio (%)                   =", count * 100.0 / nsuper);
  }
  line_i("   Threshold of split              =", ps.ipar(12));
  fio::write_line(kOut, " Factor (L):");
  line_i("   User-defined constraint         =", ps.ipar(2));
  line_i("   Rank                            =", rank);
  line_i("   No. of Constraints              =", static_cast<std::int64_t>(n) - rank);
  line_i("   Panel Size                      =", ps.ipar(10));
  fio::write_formatted(kOut, "(A,2ES12.3)", "   Tolerances for Kachman mod.     =", ps.rpar(10),
                       ps.rpar(11));
  fio::write_line(kOut, " Memory:");
  const std::int64_t entries = ps.ipar(44);
  line_i("   No. of Entries in L             =", entries);
  // Eight bytes per entry and 1048576 bytes per MB: 131072 entries print as 1.0.
  line_f1("   Storage for L              (MB) =", static_cast<double>(entries) * 8.0 / 1048576.0);
  // Three arrays of n, ipar(46) row indices and three arrays of nsuper + 1. For n = 10, nsuper = 4
  // and 6 indices that is 30 + 6 + 12 + 3 = 51 integers of 4 bytes. Widening before multiplying
  // keeps large sizes from overflowing 32 bits.
  const std::int64_t ints =
      3 * static_cast<std::int64_t>(n) + ps.ipar(46) + 3 * static_cast<std::int64_t>(nsuper) + 3;
  line_f1("   Storage for integer arrays (MB) =", static_cast<double>(ints) * 4.0 / 1048576.0);
  line_f1("   Temp. Mem. for FACT.       (MB) =",
          static_cast<double>(ps.ipar(49)) * 8.0 / 1048576.0);
  line_f1("   Temp. Mem. for INV.        (MB) =",
          static_cast<double>(ps.ipar(50)) * 8.0 / 1048576.0);
  fio::write_line(kOut, " CPU & System Time for the last Call:");
  line_times("   Ordering                  (sec) =", ps.rpar(51), ps.rpar(52));
  line_times("   Symboloc Fact.            (sec) =", ps.rpar(53), ps.rpar(54));
  line_times("   Numerical Fact.           (sec) =", ps.rpar(55), ps.rpar(56));
  // Printed before the solution although its times are the later pair of parameters.
  line_times("   Sparse Inversion          (sec) =", ps.rpar(59), ps.rpar(60));
  line_times("   Solution                  (sec) =", ps.rpar(57), ps.rpar(58));
  fio::write_line(kOut, "");
}

}  // namespace zav::snldl
