// The SNLDL state loader: the input is a state file (fort.74), loaded by
// task 75. A state it takes over is then used: a solve, the log-
// determinant, the summary report and a save, and from a state before the
// numeric factorisation, the factorisation of a small matrix of the same
// order and its selected inverse.
#include <cstdint>
#include <filesystem>

#include "common/fio/units.h"
#include "fuzz/fuzz_programs.h"
#include "sparse/snldl/duverer.h"
#include "sparse/snldl/state/snldl_files.h"

namespace {

namespace sn = zav::snldl;
using zav::Array1;

// A band matrix of order 6 (upper triangle by rows, 1-based CSR) with a
// coupling of the first and last equations.
struct Matrix {
  std::int32_t n = 6;
  Array1<std::int32_t> ia{7}, ja{12};
  Array1<double> a{12};
  Matrix() {
    std::int32_t k = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
      ia(i) = k + 1;
      ja(++k) = i;
      a(k) = 4.0 + i;
      if (i < n) {
        ja(++k) = i + 1;
        a(k) = -1.0;
      }
      if (i == 1) {
        ja(++k) = n;
        a(k) = 0.5;
      }
    }
    ia(n + 1) = k + 1;
  }
  sn::DuvererArgs args(std::int32_t& status, std::int32_t& rank) {
    sn::DuvererArgs g;
    g.n = n;
    g.ia = &ia;
    g.ja = &ja;
    g.a = &a;
    g.status = &status;
    g.rank = &rank;
    return g;
  }
};

std::int32_t file_task(sn::PackageState& s, std::int32_t task, std::int32_t unit) {
  std::int32_t status = -7;
  sn::DuvererArgs g;
  g.rank = &unit;
  g.status = &status;
  sn::DUVERER(s, task, g);
  return status;
}

void set(sn::PackageState& s, std::int32_t pno, std::int32_t value) {
  sn::DuvererArgs g;
  g.pno = pno;
  g.ival = &value;
  sn::DUVERER(s, sn::task::kSetPar, g);
}

// Panel widths (of the factor's roots and of Z_BB in the inverse) up to
// this: a root is stored in whole panels, so a width the state may carry
// (any above 1) asks for its square in storage, which a run may have but
// the fuzzer's memory limit has not.
constexpr std::int32_t kWidestPanel = 1024;

void use(sn::PackageState& s) {
  std::int32_t status = 0, rank = 0;
  Matrix m;
  const std::int32_t n = s.ipar(sn::ip::kN);
  const bool held =
      s.ipar(sn::ip::kPanelSize) <= kWidestPanel && s.ipar(sn::ip::kSpinv17) <= kWidestPanel;
  if (s.phase() < sn::kNumeric && n == m.n && held)
    sn::DUVERER(s, sn::task::kNumfac, m.args(status, rank));
  if (s.phase() >= sn::kNumeric && n >= 1 && n <= 100000) {
    Array1<double> rhs(n, 1.0), sol(n, 0.0);
    sn::DuvererArgs g;
    g.rhs = &rhs;
    g.sol = &sol;
    g.status = &status;
    sn::DUVERER(s, sn::task::kSolve, g);
    double det = 0;
    sn::DuvererArgs d;
    d.det = &det;
    d.status = &status;
    sn::DUVERER(s, sn::task::kLogdet, d);
  }
  sn::DUVERER(s, sn::task::kStat, sn::DuvererArgs{});
  (void)file_task(s, sn::task::kSaveF, 75);
  if (s.phase() >= sn::kNumeric && n == m.n && held)
    sn::DUVERER(s, sn::task::kSpinv, m.args(status, rank));
}

// Seeds: the states after the initialisation, the ordering, the symbolic
// and the numeric factorisation and the selected inverse.
void write_seeds() {
  const char* dir = std::getenv("ZAV_FUZZ_SEEDS");
  if (dir == nullptr) return;
  const std::filesystem::path out = std::filesystem::absolute(dir);
  zav_fuzz::setup();
  std::filesystem::create_directories(out);
  Matrix m;
  sn::PackageState s;
  set(s, 10, 2);
  set(s, 11, 2);
  std::int32_t status = 0, rank = 0, i = 0;
  auto save = [&] {
    if (file_task(s, sn::task::kSaveF, sn::kRemlStateUnit) != 0) std::abort();
    std::filesystem::copy_file("fort.74", out / ("state" + std::to_string(++i)),
                               std::filesystem::copy_options::overwrite_existing);
  };
  save();
  for (std::int32_t task :
       {sn::task::kOrder, sn::task::kSymfac, sn::task::kNumfac, sn::task::kSpinv}) {
    sn::DUVERER(s, task, m.args(status, rank));
    if (status != 0) std::abort();
    save();
  }
  std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  write_seeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zav_fuzz::setup();
  (void)zav::fio::close_all_units();
  zav_fuzz::write_file("fort.74", data, size);
  try {
    sn::PackageState s;
    if (file_task(s, sn::task::kLoadF, sn::kRemlStateUnit) == 0) use(s);
  } catch (const zav_fuzz::Stopped&) {
  }
  (void)zav::fio::close_all_units();
  std::filesystem::remove("fort.75");
  return 0;
}
