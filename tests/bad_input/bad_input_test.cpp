// The programs under bad input: truncated, corrupted and foreign work files,
// counts that disagree, out-of-range values, NaN and infinity, missing and
// empty files, a full disk (a file-size limit) and a listing on /dev/full.
// Every case checks the message, an exit status other than 0 and that no
// output file is left looking complete.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/modinf_walker.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zav_test::RunOptions;
using zav_test::RunResult;
using zav_test::ScratchDir;

bool built(const char* program) {
  return fs::exists(std::string(ZAV_BIN_DIR) + "/" + program);
}

// The files of tests/data/zav4/<model> (tests/data/<model> for a path) in dir.
void copy_model(const ScratchDir& dir, const std::string& model) {
  const std::string from = model.find('/') == std::string::npos ? "zav4/" + model : model;
  for (const auto& e : fs::directory_iterator(zav_test::data_file(from)))
    fs::copy_file(e.path(), dir / e.path().filename().string(),
                  fs::copy_options::overwrite_existing);
}

void replace(const ScratchDir& dir, const std::string& file, const std::string& from,
             const std::string& to) {
  zav_test::replace_in_file(dir, file, from, to);
}

// `was` of an item whose value depends on the environment of the run that
// wrote it (the number of threads).
constexpr std::int32_t kAnyValue = INT32_MIN;
// The same for a real item: a value drawn by the run that wrote it.
constexpr double kAnyReal = -1.0e300;

// Byte position of record `record` (0-based, at its length word) of an
// unformatted sequential file.
std::size_t record_start(const std::string& b, int record) {
  std::size_t at = 0;
  for (int r = 0; r < record; ++r) {
    std::int32_t n = 0;
    std::memcpy(&n, b.data() + at, 4);
    at += 8 + static_cast<std::size_t>(n);
  }
  return at;
}

// Item `item` (4-byte integer) of record `record` (0-based) of an unformatted
// sequential file; checks that it held `was` before (unless kAnyValue).
void patch_int(const ScratchDir& dir, const std::string& file, int record, int item,
               std::int32_t was, std::int32_t value) {
  std::string b = dir.read(file);
  const std::size_t at = record_start(b, record);
  const std::size_t p = at + 4 + 4 * static_cast<std::size_t>(item);
  std::int32_t old = 0;
  std::memcpy(&old, b.data() + p, 4);
  if (was != kAnyValue) ASSERT_EQ(old, was) << file << " record " << record << " item " << item;
  std::memcpy(b.data() + p, &value, 4);
  dir.write(file, b);
}

// Item `item` (8-byte real) of record `record` (0-based) of an unformatted
// sequential file; checks that it held `was` before.
void patch_real(const ScratchDir& dir, const std::string& file, int record, int item, double was,
                double value) {
  std::string b = dir.read(file);
  const std::size_t at = record_start(b, record);
  const std::size_t p = at + 4 + 8 * static_cast<std::size_t>(item);
  double old = 0;
  std::memcpy(&old, b.data() + p, 8);
  if (was != kAnyReal) ASSERT_EQ(old, was) << file << " record " << record << " item " << item;
  std::memcpy(b.data() + p, &value, 8);
  dir.write(file, b);
}

// Bytes at `offset` of a file replaced by those of `value`.
template <class T>
void patch_bytes(const ScratchDir& dir, const std::string& file, std::size_t offset, T value) {
  std::string b = dir.read(file);
  ASSERT_LE(offset + sizeof(T), b.size()) << file;
  std::memcpy(b.data() + offset, &value, sizeof(T));
  dir.write(file, b);
}

// The 4-byte integer at position `item` (0-based) of a stream file.
void patch_stream_int(const ScratchDir& dir, const std::string& file, std::size_t item,
                      std::int32_t value) {
  std::string b = dir.read(file);
  ASSERT_LE(4 * (item + 1), b.size()) << file;
  std::memcpy(b.data() + 4 * item, &value, 4);
  dir.write(file, b);
}

// Every 8-byte real of a file that holds `from` replaced by `to`.
void replace_reals(const ScratchDir& dir, const std::string& file, double from, double to) {
  std::string b = dir.read(file);
  int replaced = 0;
  for (std::size_t at = 0; at + 8 <= b.size(); ++at) {
    double v = 0;
    std::memcpy(&v, b.data() + at, 8);
    if (v != from) continue;
    std::memcpy(b.data() + at, &to, 8);
    ++replaced;
  }
  ASSERT_GT(replaced, 0) << file << ": " << from;
  dir.write(file, b);
}

// Item `item` (4-byte integer, 0-based) of the MODINF record `kind` (such
// as "R72"), found by an independent walk of the file; it held `was`.
void patch_modinf_record(const ScratchDir& dir, const std::string& kind, std::size_t item,
                         std::int32_t was, std::int32_t value) {
  const zav::test::ModinfWalk w(dir.read("MODINF"));
  ASSERT_TRUE(w.error.empty()) << w.error;
  std::size_t r = 0;
  while (r < w.records.size() && w.records[r] != kind) ++r;
  ASSERT_LT(r, w.records.size()) << kind;
  const std::size_t at = w.starts[r] + 4 + 4 * item;
  std::int32_t old = 0;
  std::memcpy(&old, dir.read("MODINF").data() + at, 4);
  ASSERT_EQ(old, was) << kind << " item " << item;
  patch_bytes(dir, "MODINF", at, value);
}

// A structure file (4-byte row, 4-byte column, 8-byte value) with its
// diagonal elements times `diagonal` and the others times `other`.
std::function<void(const ScratchDir&)> scaled_structure(const std::string& file, double diagonal,
                                                        double other) {
  return [=](const ScratchDir& d) { zav_test::scale_structure(d, file, diagonal, other); };
}

void cut(const ScratchDir& dir, const std::string& file, double fraction) {
  const std::string b = dir.read(file);
  dir.write(file, b.substr(0, static_cast<std::size_t>(static_cast<double>(b.size()) * fraction)));
}

RunOptions size_limit(long long bytes) {
  RunOptions o;
  o.file_size_limit = bytes;
  return o;
}

RunOptions memory_limit(long long bytes) {
  RunOptions o;
  o.address_space_limit = bytes;
  return o;
}

RunOptions listing_on_full_device() {
  RunOptions o;
  o.stdout_path = "/dev/full";
  return o;
}

// The elements (4-byte row, 4-byte column, 8-byte value) of a structure
// file such as AINV1, each diagonal one replaced by f(value).
void map_diagonal(const ScratchDir& dir, const std::string& file, double (*f)(double)) {
  std::string b = dir.read(file);
  ASSERT_EQ(b.size() % 16, 0u) << file;
  for (std::size_t at = 0; at < b.size(); at += 16) {
    std::int32_t r = 0, c = 0;
    double v = 0;
    std::memcpy(&r, b.data() + at, 4);
    std::memcpy(&c, b.data() + at + 4, 4);
    std::memcpy(&v, b.data() + at + 8, 8);
    v = f(v);
    if (r == c) std::memcpy(b.data() + at + 8, &v, 8);
  }
  dir.write(file, b);
}

// Real value `item` (0-based, over all records) of RCDATA_R set to `value`.
void patch_real(const ScratchDir& dir, std::size_t item, float value) {
  std::string b = dir.read("RCDATA_R");
  ASSERT_LE(4 * (item + 1), b.size());
  std::memcpy(b.data() + 4 * item, &value, 4);
  dir.write("RCDATA_R", b);
}

struct Case {
  const char* name;
  const char* model;                             // tests/data/zav4/<model>
  const char* program;                           // run after a good ZAV1 (unless ZAV1)
  std::function<void(const ScratchDir&)> spoil;  // the bad input
  std::vector<const char*> messages;             // in the listing, standard error or the run log
  std::vector<const char*> absent;               // files that must not be left
  RunOptions options{};
  // ZAV4 only: the failure ends through the run log (ZAV4V6.log), which
  // holds every message and the closing line. False for the failures that
  // ZAV4 reports in the listing alone: work files missing or unreadable
  // before the run starts and records the set-up cannot read.
  bool logged = true;
};

// Records of MODINF (0-based): R05 NTRAIT .., R10 MAX_N_EF MAX_N_FIXED
// MAX_N_RANDOM MAX_N_REG, R11 NRANDOM NRANDOM_NOABS, R22 of trait 1 n_ef
// n_fixed n_random, R51 of the sire effect its cont_rc; R03 ITASK ..
// NOBS (item 7), NTHREADS (item 9).
constexpr int kR03 = 3, kR05 = 5, kR10 = 9, kR11 = 10, kR22 = 21, kR51 = 44;
// R15 (NLEV of the fixed effects, then NRALEV) of both models; R70 (NBEGREG,
// then NBEGF) of the animal model with a covariable.
constexpr int kR15 = 14, kR70Inbred = 78;
// R45 (n_cont ..) of the residual of the sire model.
constexpr int kR45Residual = 58;
// Of the sire model: R12 (NEQ_REG item 2), R14 (n_fixed_levels), R16
// (N_RCOV_ZERO), R46 of the sire effect (n_phg item 16), R61 of the
// residual (grp_nlev item 4).
constexpr int kR12 = 11, kR14 = 13, kR16 = 15, kR46 = 40, kR61Residual = 67;
// A count with its sign bit set.
constexpr std::int32_t kNegative = static_cast<std::int32_t>(0x80000003u);
// Record 52 (0-based) of the model with a pedigree and a litter effect
// (tests/data/gibbs/three_effects): the prior variance of the animal effect.
constexpr int kR52 = 52;
// Record 75 (0-based) of the sire model under ZAV5: the first equations less
// one of herd and sex (items 0, 1) and of sire (item 3).
constexpr int kEqStarts = 75;

const char* const kWork[] = {"MODINF", "CODE_TABLE", "RCDATA_I", "RCDATA_R"};

// The results of QORN on the model with a pedigree and a litter effect.
const char* const kQornResults[] = {"gibsol", "solpostmean"};

// The option lines of QORN in tests/data/gibbs/three_effects.
const char* kQornOptions = "0 0\n1234 5678\n0 20000 1\n1 0\n2 0\n3 0\n";

// ZAV4 cases under other methods: ZAV1 again with the method, then the
// spoil.
std::vector<Case> zav4_method_cases() {
  std::vector<Case> out;
  using Spoil = std::function<void(const ScratchDir&)>;
  const auto under = [](int method, Spoil spoil, std::string extra = "", Spoil data = {}) {
    return [method, spoil, extra, data](const ScratchDir& d) {
      replace(d, "model.dir", "$ANALYSE 11 21 0 0",
              "$ANALYSE 11 " + std::to_string(method) + " 0 0");
      d.write("model.dir", d.read("model.dir") + extra);
      if (data) data(d);
      ASSERT_EQ(zav_test::run_program("ZAV1", d, "model.dir").exit_status, 0);
      spoil(d);
    };
  };
  // The observation of record 5 of the sire model (one real per record).
  for (const int m : {8, 14, 20, 1, 4})
    out.push_back({"NaN observation in RCDATA_R under ZAV4",
                   "sire",
                   "ZAV4",
                   under(m, [](const ScratchDir& d) { patch_real(d, 4, std::nanf("")); }),
                   {"ERROR - record 5 of RCDATA_R holds a value that is not finite",
                    "the observation of trait 1 is NaN"},
                   {"SOL", "COEF"}});
  // An inverse relationship matrix with its diagonal negated: the animal
  // equations get negative diagonals, whatever the method.
  for (const int m : {8, 14, 20, 1, 4, 30, 31, 100})
    out.push_back(
        {"negated diagonal of AINV1 under ZAV4",
         "animal_inbred",
         "ZAV4",
         under(m,
               [](const ScratchDir& d) { map_diagonal(d, "AINV1", [](double v) { return -v; }); }),
         {"ERROR - the coefficient matrix is not positive semi-definite",
          "its diagonal element of equation 4 is -5.00000000"},
         {"SOL", "COEF"}});
  // A value that is not finite in a structure file reaches the equations.
  for (const int m : {14, 31})
    out.push_back({"NaN in AINV1 under ZAV4",
                   "animal_inbred",
                   "ZAV4",
                   under(m,
                         [](const ScratchDir& d) {
                           map_diagonal(d, "AINV1", [](double v) { return v == 2.0 ? NAN : v; });
                         }),
                   {"ERROR - the mixed-model equations hold a value that is not finite",
                    "the coefficient in row 4, column 4 is NaN"},
                   {"SOL"}});
  // With its diagonal shrunk the equations keep a positive diagonal but are
  // indefinite: the sparse packages meet negative pivots, which they would
  // zero as dependencies (both packages as many: a rejected pivot takes no
  // part in the later ones), the inverse's diagonal turns negative, and the
  // conjugate-gradient methods meet a negative curvature.
  for (const auto& [m, message] :
       {std::pair{8, "SPFAC met 10 negative pivot(s), the first at equation 17"},
        {14, "SNLDL met 10 negative pivot(s), the first at equation 12"},
        {15, "SNLDL met 10 negative pivot(s), the first at equation 9"},
        {20, "the diagonal element of the inverse at equation 4 is"},
        {31, "the diagonal element of the inverse at equation 4 is"},
        // The conjugate-gradient methods meet a negative curvature.
        // JCG finds it in the pivots of its tridiagonal matrix.
        {1, "ITSOLV JCG met a negative curvature in iteration 1"},
        {4, "ITSOLV SSORCG met a negative curvature in iteration 0"}})
    out.push_back({"indefinite AINV1 under ZAV4",
                   "animal_inbred",
                   "ZAV4",
                   under(m,
                         [](const ScratchDir& d) {
                           map_diagonal(d, "AINV1", [](double v) { return 0.02 * v; });
                         }),
                   {"ERROR - the coefficient matrix is not positive semi-definite", message},
                   {"SOL"}});
  // The same under RSCG and RSSI, on equations that have a red-black
  // ordering: sires without parents and records only on their offspring, no
  // covariable. RSSI forms the curvature at its parameter changes.
  for (const auto& [m, message] :
       {std::pair{6, "ITSOLV RSCG met a negative curvature in iteration 0"},
        {7, "ITSOLV RSSI met a negative curvature in iteration 0"}})
    out.push_back({"indefinite AINV1 under a red-black method",
                   "animal_inbred",
                   "ZAV4",
                   under(
                       m,
                       [](const ScratchDir& d) {
                         map_diagonal(d, "AINV1", [](double v) { return 0.02 * v; });
                       },
                       "",
                       [](const ScratchDir& d) {
                         replace(d, "model.dir", "1 1\n1 2\n0\n", "1 1\n0\n0\n");
                         std::string ped = "1 0 0 1\n2 0 0 1\n3 0 0 1\n", data;
                         for (int k = 4; k <= 15; ++k) {
                           ped +=
                               std::to_string(k) + " " + std::to_string(1 + (k - 4) / 4) + " 0 2\n";
                           data += std::to_string(k) + " " + std::to_string(1 + k % 2) + " " +
                                   std::to_string(55 + k % 7) + ".5 30.0\n";
                         }
                         d.write("ped.txt", ped);
                         d.write("data.txt", data);
                       }),
                   {"ERROR - the coefficient matrix is not positive semi-definite", message},
                   {"SOL"}});
  // A prior (co)variance that is not finite, under methods that would take
  // the equations it gives (the sire variance 0.25, the residual 3.0).
  for (const int m : {8, 14, 20})
    for (const auto& [from, to, where] :
         {std::tuple{0.25, HUGE_VAL, "matrix 1, element (1,1): +Infinity"},
          {3.0, std::nan(""), "matrix 2, element (1,1): NaN"}})
      out.push_back(
          {"prior (co)variance not finite under ZAV4",
           "sire",
           "ZAV4",
           under(m, [from, to](const ScratchDir& d) { replace_reals(d, "MODINF", from, to); }),
           {"A starting (co)variance in MODINF is not a finite number", where},
           {"SOL"}});
  // A weight that is not finite (the second real of each record): NaN would
  // drop the record, +Infinity reach the equations.
  for (const auto& [value, where] : {std::pair{std::nanf(""), "record 3, real variable 2: NaN"},
                                     {HUGE_VALF, "record 3, real variable 2: +Infinity"}})
    out.push_back({"weight not finite in RCDATA_R under ZAV4",
                   "sire",
                   "ZAV4",
                   under(
                       21, [value](const ScratchDir& d) { patch_real(d, 2 * 2 + 1, value); }, "",
                       [](const ScratchDir& d) {
                         replace(d, "model.dir", "(3,1,-999)", "(3,2,-999)");
                         replace(d, "model.dir", "herd sex sire\ny\n", "herd sex sire\ny w\n");
                         replace(d, "model.dir", "1 0 3 1 2 3", "1 2 3 1 2 3");
                         std::istringstream in(d.read("data.txt"));
                         std::string text;
                         for (std::string line; std::getline(in, line);) text += line + " 1.5\n";
                         d.write("data.txt", text);
                       }),
                   {"RCDATA_R holds a value that is not a finite number", where},
                   {"SOL"}});
  return out;
}

std::vector<Case> cases() {
  const auto zav1_dir = [](std::string from, std::string to) {
    return [from, to](const ScratchDir& d) { replace(d, "model.dir", from, to); };
  };
  const auto modinf = [](int record, int item, std::int32_t was, std::int32_t value) {
    return [=](const ScratchDir& d) { patch_int(d, "MODINF", record, item, was, value); };
  };
  const std::vector<const char*> work(std::begin(kWork), std::end(kWork));
  const std::vector<const char*> qorn_results(std::begin(kQornResults), std::end(kQornResults));
  const auto file = [](std::string name, std::string text) {
    return [name, text](const ScratchDir& d) { d.write(name, text); };
  };
  // The option lines of QORN with one changed.
  const auto qorn_options = [](std::string from, std::string to) {
    std::string text = kQornOptions;
    text.replace(text.find(from), from.size(), to);
    return [text](const ScratchDir& d) { d.write("QORN.dir", text); };
  };
  // A result file on a full device: its writes fail at the close.
  const auto on_full_device = [](std::string name) {
    return [name](const ScratchDir& d) { fs::create_symlink("/dev/full", d / name); };
  };
  // ZAV1 again with `lines` added to the directives; with `full`, that file
  // on a full device.
  const auto with_zav1 = [](std::string lines, std::string full = "") {
    return [lines, full](const ScratchDir& d) {
      d.write("model.dir", d.read("model.dir") + lines);
      ASSERT_EQ(zav_test::run_program("ZAV1", d, "model.dir").exit_status, 0);
      if (!full.empty()) fs::create_symlink("/dev/full", d / full);
    };
  };
  const char* inconsistent = "The model information file MODINF is not consistent";
  std::vector<Case> list = {
      // ZAV1: the directives and its inputs.
      {"data file too large a count",
       "sire",
       "ZAV1",
       zav1_dir("(3,1,-999)", "(2147483647,2,-999)"),
       {"2147483648"},
       work},
      {"SOL_COV count far above its numbers",
       "sire",
       "ZAV1",
       [](const ScratchDir& d) {
         d.write("model.dir", d.read("model.dir") + "$SOL_COV 2000000000 1 2\n");
       },
       {"SOL_COV"},
       work},
      {"model line with 2147483647 effects",
       "sire",
       "ZAV1",
       zav1_dir("1 0 3 1 2 3", "1 0 2147483647 1 2 3"),
       {"Only 3 input variables specified"},
       work},
      // A regression count that the line cannot hold is refused before it
      // sizes the regression arrays (the line has one covariable).
      {"regression count 2147483647",
       "sire",
       "ZAV1",
       zav1_dir("1 1\n0\n0", "1 1\n2147483647 1\n0"),
       {"Covariable no. 2", "Input read: 2147483647 1"},
       work,
       memory_limit(2LL << 30)},
      {"$SOL_PEV naming the residual",
       "sire",
       "ZAV1",
       [](const ScratchDir& d) { d.write("model.dir", d.read("model.dir") + "$SOL_PEV 2\n"); },
       {"Error in $SOL_PEV specification, item no.: 1",
        "Specified random factor no. 2, but there is only 1"},
       work},
      {"matrix number 2147483647",
       "sire",
       "ZAV1",
       zav1_dir("1 1\n0", "1 2147483647\n0"),
       {"The largest CV-matrix number specified is:2147483647"},
       work},
      {"NaN prior variance",
       "sire",
       "ZAV1",
       zav1_dir("2 1 1 3.0", "2 1 1 NaN"),
       {"The value NaN is not a finite number"},
       work},
      {"NaN observation",
       "sire",
       "ZAV1",
       [](const ScratchDir& d) { replace(d, "data.txt", "18.33", "NaN"); },
       {"INPUT DATA OUT OF RANGE", "OUT OF RANGE"},
       work},
      {"infinite observation",
       "sire",
       "ZAV1",
       [](const ScratchDir& d) { replace(d, "data.txt", "18.33", "-Inf"); },
       {"INPUT DATA OUT OF RANGE"},
       work},
      {"pedigree loop under method 2",
       "animal_inbred",
       "ZAV1",
       [](const ScratchDir& d) {
         replace(d, "model.dir", "PED 1 ASCII", "PED 2 ASCII");
         replace(d, "ped.txt", "4 1 2 2", "4 8 2 3");
       },
       {"the parents of the pedigree form a cycle"},
       work},
      {"parent out of the pedigree's sort order under inbreeding",
       "animal_inbred",
       "ZAV1",
       [](const ScratchDir& d) { replace(d, "ped.txt", "4 1 2 2", "4 8 2 3"); },
       {"requires that parents can be processed before progeny"},
       work},
      {"data file that cannot be opened",
       "sire",
       "ZAV1",
       [](const ScratchDir& d) {
         fs::remove(d / "data.txt");
         fs::create_directory(d / "data.txt");
       },
       {"Error opening data file(s)", "data.txt", "Is a directory"},
       work},
      {"file name over 200 characters",
       "sire",
       "ZAV1",
       zav1_dir("data.txt", std::string(230, 'd') + ".txt"),
       {"longer than 200 characters"},
       work},
      {"empty directive file",
       "sire",
       "ZAV1",
       [](const ScratchDir& d) { d.write("model.dir", ""); },
       {},
       work},
      {"full disk under ZAV1", "sire", "ZAV1", nullptr, {"Error writing"}, work, size_limit(3000)},
      {"listing on a full device under ZAV1",
       "sire",
       "ZAV1",
       nullptr,
       {"Error writing the listing (standard output)"},
       {},
       listing_on_full_device()},

      // ZAV4: work files left by ZAV1, spoilt.
      {"full disk under ZAV4",
       "sire",
       "ZAV4",
       nullptr,
       {"Error writing the solution file \"SOL\"", "No result file is complete"},
       {"SOL"},
       size_limit(500)},
      // A work file or result of ZAV4 whose last buffered writes fail: the
      // write error with its cause, and no cut file left (34 whole lines of
      // RESIDUAL's 36 fit under the limit).
      {"RESIDUAL cut at its close",
       "sire",
       "ZAV4",
       with_zav1("$RESIDUAL ASCII\n"),
       {"ERROR - writing RESIDUAL", "File too large"},
       {"RESIDUAL"},
       size_limit(34 * 134)},
      {"pseudo data of a GLMM on a full device",
       "sire",
       "ZAV4",
       with_zav1("$GLMM 1 VARF=POISSON LINK=LOG\n", "RCDATA_R_PSEUDO"),
       {"ERROR writing RCDATA_R_PSEUDO", "No space left on device"},
       {}},
      {"QTL product on a full device",
       "qtl",
       "ZAV4",
       on_full_device("IBDAM1_2"),
       {"ERROR - cannot write IBDAM1_2", "No space left on device"},
       {"IBDAM1_2"}},
      {"listing of ZAV4 on a full device",
       "sire",
       "ZAV4",
       nullptr,
       {"Error writing the listing (standard output)", "No result file is complete"},
       {},
       listing_on_full_device()},
      {"MAX_N_EF of 0",
       "sire",
       "ZAV4",
       modinf(kR10, 0, 3, 0),
       {inconsistent, "n_ef of trait 1"},
       {"SOL"}},
      {"MAX_N_FIXED below a trait's fixed effects",
       "sire",
       "ZAV4",
       modinf(kR10, 1, 2, 1),
       {inconsistent, "n_fixed of trait 1"},
       {"SOL"}},
      {"MAX_N_REG of 0 with a covariable",
       "animal_inbred",
       "ZAV4",
       modinf(kR10, 3, 1, 0),
       {inconsistent, "n_reg of trait 1"},
       {"SOL"}},
      {"n_ef of 0", "sire", "ZAV4", modinf(kR22, 0, 3, 0), {inconsistent, "of trait 1"}, {"SOL"}},
      {"NRANDOM_NOABS above NRANDOM",
       "sire",
       "ZAV4",
       modinf(kR11, 1, 1, 5),
       {inconsistent, "NRANDOM_NOABS = 5"},
       {"SOL"}},
      {"contribution field of 2147483647",
       "sire",
       "ZAV4",
       modinf(kR51, 0, 1, 2147483647),
       {inconsistent, "cont_rc of contribution 1 of random effect 1"},
       {"SOL"}},
      {"residual contribution count of 2147483647",
       "sire",
       "ZAV4",
       modinf(kR45Residual, 0, 0, 2147483647),
       {inconsistent, "RMAT%n_cont = 2147483647, not within 0 .. 3"},
       {"SOL"},
       memory_limit(1LL << 30)},
      {"NTRAIT of 2147483647",
       "sire",
       "ZAV4",
       modinf(kR05, 0, 1, 2147483647),
       {inconsistent, "NTRAIT"},
       {"SOL"}},
      {"MODINF cut short",
       "sire",
       "ZAV4",
       [](const ScratchDir& d) { cut(d, "MODINF", 0.5); },
       {"Unexpected end of file on model information"},
       {"SOL"},
       {},
       false},
      {"MODINF missing",
       "sire",
       "ZAV4",
       [](const ScratchDir& d) { fs::remove(d / "MODINF"); },
       {"File \"MODINF\" not found"},
       {"SOL"},
       {},
       false},
      {"empty CODE_TABLE",
       "sire",
       "ZAV4",
       [](const ScratchDir& d) { d.write("CODE_TABLE", ""); },
       {},
       {"SOL"},
       {},
       false},
      {"CODE_TABLE cut short",
       "sire",
       "ZAV4",
       [](const ScratchDir& d) { cut(d, "CODE_TABLE", 0.6); },
       {},
       {"SOL"},
       {},
       false},
      {"foreign CODE_TABLE",
       "sire",
       "ZAV4",
       [](const ScratchDir& d) {
         fs::copy_file(d / "MODINF", d / "CODE_TABLE", fs::copy_options::overwrite_existing);
       },
       {},
       {"SOL"},
       {},
       false},
      // Equation offsets that would overflow the equation numbers of the set-up.
      {"covariable's equations past the equation count",
       "animal_inbred",
       "ZAV4",
       modinf(kR70Inbred, 0, 0, 2147483647),
       {"the equations of covariable 1 of trait 1 (2147483648 .. 2147483648) lie outside 1 .. 19"},
       {"SOL"},
       {},
       false},
      {"fixed effect's equations past the equation count",
       "animal_inbred",
       "ZAV4",
       modinf(kR70Inbred, 1, 1, 2147483647),
       {"the equations of fixed effect 1 of trait 1 (2147483648 .. 2147483649) lie outside 1 .. "
        "19"},
       {"SOL"},
       {},
       false},
      // Level counts the files cannot hold: refused before anything is sized.
      {"fixed effect with more levels than records",
       "sire",
       "ZAV4",
       modinf(kR15, 0, 3, 100000000),
       {"fixed effect 1 of trait 1 has 100000000 levels", "more than the 36 records of RCDATA_I"},
       {"SOL"},
       memory_limit(2LL << 30)},
      {"animal effect with more levels than its records and inverse hold",
       "animal_inbred",
       "ZAV4",
       modinf(kR15, 2, 16, 200000000),
       {"random effect 1 has 200000000 levels", "elements of AINV1 can hold"},
       {"SOL"},
       memory_limit(2LL << 30)},
      {"RCDATA_I ends inside a record",
       "sire",
       "ZAV4",
       [](const ScratchDir& d) { d.write("RCDATA_I", d.read("RCDATA_I") + "xy"); },
       {"ends inside a record"},
       {"SOL"},
       {},
       false},
      {"level out of range in RCDATA_I",
       "sire",
       "ZAV4",
       [](const ScratchDir& d) {
         std::string b = d.read("RCDATA_I");
         const std::int32_t big = 1000000;
         std::memcpy(b.data() + 4 * 2, &big, 4);  // the sire level of the first record
         d.write("RCDATA_I", b);
       },
       {"out of range"},
       {"SOL"},
       {},
       false},

      // ZAVAI.
      {"MODINF cut short under ZAVAI",
       "sire",
       "ZAVAI",
       [](const ScratchDir& d) { cut(d, "MODINF", 0.5); },
       {"Unexpected end of file on model information"},
       {"PAROUT", "LLIK"}},
      {"counts that disagree under ZAVAI",
       "sire",
       "ZAVAI",
       modinf(kR10, 0, 3, 0),
       {inconsistent},
       {"PAROUT", "LLIK"}},
      {"random effect with more levels than records under ZAVAI",
       "sire",
       "ZAVAI",
       modinf(kR15, 3, 5, 200000000),
       {"random effect 1 has 200000000 levels", "more than the 36 records of RCDATA_I"},
       {"PAROUT", "LLIK"},
       memory_limit(2LL << 30)},
      // Equation and entry counts of a damaged MODINF, refused before the
      // dense store is sized by them (32768 fixed equations would take
      // 8.6 GB).
      {"fixed equations beyond the fixed levels under ZAVAI",
       "sire",
       "ZAVAI",
       modinf(kR14, 0, 5, 32768),
       {inconsistent, "n_fixed_levels = 32768, not within 0 .. 5"},
       {"PAROUT", "LLIK"},
       memory_limit(2LL << 30)},
      {"negative fixed equations under ZAVAI",
       "sire",
       "ZAVAI",
       modinf(kR14, 0, 5, kNegative),
       {inconsistent, "n_fixed_levels = -2147483645"},
       {"PAROUT", "LLIK"},
       memory_limit(2LL << 30)},
      {"regression equations without regressions under ZAVAI",
       "sire",
       "ZAVAI",
       modinf(kR12, 2, 0, 5),
       {inconsistent, "NEQ_REG = 5, not within 0 .. 0"},
       {"PAROUT", "LLIK"}},
      {"negative count of zero residual covariances under ZAVAI",
       "sire",
       "ZAVAI",
       modinf(kR16, 0, 0, kNegative),
       {inconsistent, "N_RCOV_ZERO = -2147483645"},
       {"PAROUT", "LLIK"},
       memory_limit(2LL << 30)},
      {"negative residual order under ZAVAI",
       "sire",
       "ZAVAI",
       modinf(kR45Residual, 1, 1, kNegative),
       {inconsistent, "n_rc of the residual = -2147483645"},
       {"PAROUT", "LLIK"},
       memory_limit(2LL << 30)},
      {"negative phantom-group count under ZAVAI",
       "sire",
       "ZAVAI",
       modinf(kR46, 16, 0, kNegative),
       {inconsistent, "n_phg of random effect 1 = -2147483645"},
       {"PAROUT", "LLIK"},
       memory_limit(2LL << 30)},
      {"negative residual group count under ZAVAI",
       "sire",
       "ZAVAI",
       modinf(kR61Residual, 4, 1, kNegative),
       {inconsistent, "grp_nlev of the residual = -2147483645"},
       {"PAROUT", "LLIK"},
       memory_limit(2LL << 30)},
      // A residual without groups (grp_nlev 0): its one matrix is the one
      // checked, not a group 1 that its arrays do not hold.
      {"residual matrix not finite without residual groups under ZAVAI",
       "sire",
       "ZAVAI",
       [](const ScratchDir& d) {
         patch_int(d, "MODINF", kR61Residual, 4, 1, 0);
         replace_reals(d, "MODINF", 3.0, std::nan(""));
       },
       {"A starting (co)variance in MODINF is not a finite number", "matrix 2, element (1,1): NaN"},
       {"PAROUT", "LLIK"}},
      {"RCDATA_R ends inside a record under ZAVAI",
       "sire",
       "ZAVAI",
       [](const ScratchDir& d) { d.write("RCDATA_R", d.read("RCDATA_R") + "x"); },
       {},
       {"PAROUT"}},
      {"listing of ZAVAI on a full device",
       "sire",
       "ZAVAI",
       nullptr,
       {"Error writing the listing (standard output)"},
       {},
       listing_on_full_device()},

      // ZAV5 (preconditioned conjugate gradients, its option file ZAV5.dir).
      {"full disk under ZAV5",
       "sire",
       "ZAV5",
       nullptr,
       {"Cannot write the run log ZAV5.log: File too large"},
       {"SOL"},
       size_limit(500)},
      {"solution file of ZAV5 on a full device",
       "sire",
       "ZAV5",
       on_full_device("SOL"),
       {"(file 'SOL'): No space left on device"},
       {"SOL"}},
      {"listing of ZAV5 on a full device",
       "sire",
       "ZAV5",
       nullptr,
       {"Error writing the listing (standard output)"},
       {"SOL"},
       listing_on_full_device()},
      {"algorithm 99 under ZAV5",
       "sire",
       "ZAV5",
       modinf(kR03, 1, 2, 99),
       {"Illegal method for ZAV5"},
       {"SOL"}},
      {"record count far above the data's under ZAV5",
       "sire",
       "ZAV5",
       modinf(kR03, 7, kAnyValue, 2000000000),
       {"RCDATA_I holds 36 records,", "the model information expects 2000000000"},
       {"SOL"}},
      {"no records under ZAV5",
       "sire",
       "ZAV5",
       [](const ScratchDir& d) {
         patch_int(d, "MODINF", kR03, 7, kAnyValue, 0);
         d.write("RCDATA_I", "");
         d.write("RCDATA_R", "");
       },
       {"NO INPUT DATA FOUND"},
       {"SOL"}},
      {"negative parent under method 2 under ZAV5",
       "two_trait",
       "ZAV5",
       [](const ScratchDir& d) { patch_stream_int(d, "PEDFILE1", 6, -3); },
       {"ERROR - PEDFILE1: parent -3 of level 4 outside 0 .. "},
       {"SOL"}},
      {"indefinite inverse relationship matrix under ZAV5",
       "two_trait",
       "ZAV5",
       scaled_structure("AINV1", -1, 1),
       {"ERROR - AINV1 is not positive definite", "the diagonal element of level 1 is -"},
       {"SOL"}},
      {"indefinite inverse relationship matrix under MINRES in ZAV5",
       "two_trait",
       "ZAV5",
       [negated = scaled_structure("AINV1", -1, 1)](const ScratchDir& d) {
         patch_int(d, "MODINF", kR03, 1, 2, 3);
         negated(d);
       },
       {"not positive definite"},
       {"SOL"}},
      // Its diagonal positive, its rows far from diagonally dominant.
      {"indefinite equations under ZAV5",
       "two_trait",
       "ZAV5",
       scaled_structure("AINV1", 1, 3),
       {"ERROR - the equations are not positive definite: p'Ap = -", "(AINV1)"},
       {"SOL"}},
      // The same under MINRES, whose Lanczos tridiagonal meets a negative
      // pivot.
      {"indefinite equations under MINRES in ZAV5",
       "two_trait",
       "ZAV5",
       [scaled = scaled_structure("AINV1", 1, 3)](const ScratchDir& d) {
         patch_int(d, "MODINF", kR03, 1, 2, 3);
         scaled(d);
       },
       {"ERROR - the equations are not positive definite: p'Ap/p'Mp = -", "(AINV1)",
        "Equations not positive definite: p'Ap/p'Mp"},
       {"SOL"}},
      {"MODINF cut short under ZAV5",
       "sire",
       "ZAV5",
       [](const ScratchDir& d) { cut(d, "MODINF", 0.5); },
       {"Unexpected end of file on model information"},
       {"SOL"}},
      {"MODINF missing under ZAV5",
       "sire",
       "ZAV5",
       [](const ScratchDir& d) { fs::remove(d / "MODINF"); },
       {"File \"MODINF\" not found"},
       {"SOL"}},
      {"counts that disagree under ZAV5",
       "sire",
       "ZAV5",
       modinf(kR10, 0, 3, 0),
       {inconsistent, "n_ef of trait 1"},
       {"SOL"}},
      {"option file missing under ZAV5",
       "sire",
       "ZAV5",
       [](const ScratchDir& d) { fs::remove(d / "ZAV5.dir"); },
       {"the optional input file \"ZAV5.dir\" named in MODINF cannot be opened"},
       {"SOL"}},
      {"unreadable iteration limit under ZAV5",
       "sire",
       "ZAV5",
       file("ZAV5.dir", "many 1e-13\n"),
       {"the iteration limit and stopping criterion (line 1) in the optional input file "
        "\"ZAV5.dir\""},
       {"SOL"}},
      {"NaN stopping criterion under ZAV5",
       "sire",
       "ZAV5",
       file("ZAV5.dir", "1000 NaN\n"),
       {"the stopping criterion (line 1)", "the value NaN is not a finite number"},
       {"SOL"}},
      {"unreadable amount of memory under ZAV5",
       "sire",
       "ZAV5",
       file("ZAV5.dir", "1000 1e-13\nlots\n"),
       {"the amount of memory (line 2)"},
       {"SOL"}},
      {"fixed effect's equations past the equation count under ZAV5",
       "sire",
       "ZAV5",
       modinf(kEqStarts, 1, 3, 1000000),
       {"ERROR - model information: the equations of a fixed effect (1000001 .. 1000002) lie "
        "outside 1 .. 10"},
       {"SOL"}},
      {"random effect's equations past the equation count under ZAV5",
       "sire",
       "ZAV5",
       modinf(kEqStarts, 3, 5, 1000000),
       {"the equations of a random effect (1000001 .. 1000005) lie outside 1 .. 10"},
       {"SOL"}},
      {"more threads than any machine has under ZAV5",
       "sire",
       "ZAV5",
       modinf(kR03, 9, kAnyValue, 100000),
       {"ERROR - the run asks for 100000 threads, more than the 4096 that can be taken"},
       {"SOL"}},
      {"RCDATA_I ends inside a record under ZAV5",
       "sire",
       "ZAV5",
       [](const ScratchDir& d) { d.write("RCDATA_I", d.read("RCDATA_I") + "xy"); },
       {"RCDATA_I ends inside a record"},
       {"SOL"}},
      {"RCDATA_R cut short under ZAV5",
       "sire",
       "ZAV5",
       [](const ScratchDir& d) { cut(d, "RCDATA_R", 0.5); },
       {"ERROR - RCDATA_I holds 36 records, RCDATA_R 18"},
       {"SOL"}},
      {"empty CODE_TABLE under ZAV5",
       "sire",
       "ZAV5",
       file("CODE_TABLE", ""),
       {"CODE_TABLE"},
       {"SOL"}},

      // QORN (Gauss-Seidel of analysis type 0, its option lines QORN.dir).
      // The solution file does not fit; solpostmean, written on its own, does.
      {"full disk under QORN",
       "gibbs/three_effects",
       "QORN",
       nullptr,
       {"ERROR - writing file gibsol", "The result file solpostmean is complete"},
       {"gibsol"},
       size_limit(1000)},
      // A sampling chain under a 4 KB file-size limit: the sample file fills
      // first, and the run stops at that round; the sample file is cut back
      // to the rounds completed before and kept, and the end-of-run files
      // are those of those rounds.
      {"sample file of QORN under a file-size limit",
       "gibbs/three_effects",
       "QORN",
       qorn_options("0 0\n1234", "3 0\n1234"),
       {"ERROR - writing the file gib.samples in the rounds",
        "The results and restart files of rounds 1 to ",
        "The files gib.samples, py hold rounds 1 to "},
       {},
       size_limit(4096)},
      {"solution file of QORN on a full device",
       "gibbs/three_effects",
       "QORN",
       on_full_device("gibsol"),
       {"ERROR - writing file gibsol", "No space left on device",
        "The result file solpostmean is complete"},
       {}},
      // Found before the first round: no result file is written.
      {"listing of QORN on a full device",
       "gibbs/three_effects",
       "QORN",
       nullptr,
       {"Error writing the listing (standard output)"},
       qorn_results,
       listing_on_full_device()},
      {"QORN option lines missing",
       "gibbs/three_effects",
       "QORN",
       [](const ScratchDir& d) { fs::remove(d / "QORN.dir"); },
       {"ERROR - File with additional input to QORN not found", "File name: QORN.dir"},
       qorn_results},
      {"illegal analysis type under QORN",
       "gibbs/three_effects",
       "QORN",
       qorn_options("0 0\n1234", "-1 0\n1234"),
       {"ERROR - Illegal value for type of analysis:"},
       qorn_results},
      {"unreadable seeds under QORN",
       "gibbs/three_effects",
       "QORN",
       qorn_options("1234 5678", "seed 5678"),
       {"ERROR  - reading 2. input line for qorn from the directive file"},
       qorn_results},
      {"prior degrees of freedom of the wrong effect under QORN",
       "gibbs/three_effects",
       "QORN",
       qorn_options("3 0\n", "4 0\n"),
       {"Missing prior df for"},
       qorn_results},
      {"restart parameters without old solutions under QORN",
       "gibbs/three_effects",
       "QORN",
       file("r_parm", ""),
       {"Only r_parm is present."},
       qorn_results},
      {"illegal record to predict under QORN",
       "gibbs/three_effects",
       "QORN",
       file("ytopredict", "1 1\n9999 1\n"),
       {"Illegal record to be predicted"},
       qorn_results},
      // Option values the run cannot take, named with their line.
      {"negative number of sampling rounds under QORN",
       "gibbs/three_effects",
       "QORN",
       qorn_options("0 20000 1", "0 -5 1"),
       {"ERROR - line 3 of file \"QORN.dir\": the number of sampling rounds is negative: -5"},
       qorn_results},
      {"negative number of burn-in rounds under QORN",
       "gibbs/three_effects",
       "QORN",
       qorn_options("0 20000 1", "-4 20000 1"),
       {"ERROR - line 3 of file \"QORN.dir\": the number of burn-in rounds is negative: -4"},
       qorn_results},
      {"right censored trait beyond the model's traits under QORN",
       "gibbs/three_effects",
       "QORN",
       qorn_options("3 0\n", "3 0\n10\n1.0\n1.0\n1\n5\n"),
       {"ERROR - line 11 of file \"QORN.dir\": a right censored trait must be one of the model's "
        "traits 1 to 1, not 5"},
       qorn_results},
      {"unreadable records to predict under QORN",
       "gibbs/three_effects",
       "QORN",
       file("ytopredict", "1 1\nx 1\n"),
       {"ERROR - record 2 of the file with records to predict \"ytopredict\" does not hold a "
        "record number and a trait"},
       qorn_results},
      // Values that no round can use, refused before the first round.
      {"NaN trait value under QORN",
       "gibbs/three_effects",
       "QORN",
       [](const ScratchDir& d) { patch_bytes(d, "RCDATA_R", 8, std::nanf("")); },
       {"ERROR - record 3 of RCDATA_R: the value of trait 1 is", "NaN"},
       qorn_results},
      {"NaN in the inverse relationship matrix under QORN",
       "gibbs/three_effects",
       "QORN",
       [](const ScratchDir& d) { patch_bytes(d, "AINV1", 8, std::nan("")); },
       {"ERROR - AINV1 holds a value that is not a finite number", "element 1 (levels", "NaN"},
       qorn_results},
      {"inverse relationship matrix with a negative diagonal under QORN",
       "gibbs/three_effects",
       "QORN",
       [](const ScratchDir& d) {
         // The first diagonal element (16-byte elements: row, column, value).
         const std::string b = d.read("AINV1");
         for (std::size_t at = 0; at + 16 <= b.size(); at += 16) {
           std::int32_t i = 0, j = 0;
           std::memcpy(&i, b.data() + at, 4);
           std::memcpy(&j, b.data() + at + 4, 4);
           if (i != j) continue;
           patch_bytes(d, "AINV1", at + 8, -1.0);
           return;
         }
         FAIL() << "no diagonal element in AINV1";
       },
       {"ERROR - AINV1 is not positive definite", "the diagonal element of level"},
       qorn_results},
      {"NaN prior (co)variance in MODINF under QORN",
       "gibbs/three_effects",
       "QORN",
       [](const ScratchDir& d) { patch_real(d, "MODINF", kR52, 0, 0.4, std::nan("")); },
       {"ERROR - MODINF: the prior (co)variance matrix of random effect 1 or its inverse is not "
        "finite"},
       qorn_results},
      {"NaN in the restart file under QORN",
       "gibbs/three_effects",
       "QORN",
       [](const ScratchDir& d) {
         // A chain of analysis type 3 leaves its restart files; RCOV (record
         // 7: after the round, the seeds, the generator state, GIF of both
         // random effects and GDET) gets a NaN.
         d.write("QORN.dir", "3 0\n1234 5678\n0 5 1\n1 0\n2 0\n3 0\n");
         ASSERT_EQ(zav_test::run_program("QORN", d).exit_status, 0);
         fs::rename(d / "lastsol", d / "oldsol");
         fs::rename(d / "gparlast", d / "r_parm");
         for (const char* f : {"gibsol", "solpostmean", "status"}) fs::remove(d / f);
         patch_real(d, "r_parm", 7, 0, kAnyReal, std::nan(""));
       },
       {"ERROR: reading parameters for restart",
        "r_parm: matrix RCOV of residual group 1, element 1:", "NaN"},
       qorn_results},
      {"MODINF cut short under QORN",
       "gibbs/three_effects",
       "QORN",
       [](const ScratchDir& d) { cut(d, "MODINF", 0.5); },
       {"Unexpected end of file on model information"},
       qorn_results},
      // A record count far past the data's: stopped before it sizes anything.
      {"record count the data cannot hold under QORN",
       "gibbs/three_effects",
       "QORN",
       modinf(kR03, 7, kAnyValue, 2000000000),
       {"ERROR reading RCDATA. Expected no. of obsevations 2000000000"},
       qorn_results,
       memory_limit(2LL << 30)},
      {"counts that disagree under QORN",
       "gibbs/three_effects",
       "QORN",
       modinf(kR10, 0, 3, 0),
       {inconsistent},
       qorn_results},
  };
  // Counts of variables that the memory cannot hold: the names of the
  // directive reader, then the record buffers of the first pass. Under the
  // address sanitizer no memory limit is set, and the counts are met.
#ifndef __SANITIZE_ADDRESS__
  const Case beyond_memory[] = {
      {"$DATA count beyond memory in the directive reader",
       "sire",
       "ZAV1",
       zav1_dir("(3,1,-999)", "(45000000,2,-999)"),
       {"Trying to allocate memory for: INT_NAME", "Called in                    : READ_DIRECTIVES",
        "Program terminates with exit code 16"},
       work,
       memory_limit(1000000LL << 10)},
      {"$DATA count beyond memory in the first pass",
       "sire",
       "ZAV1",
       [](const ScratchDir& d) {
         replace(d, "model.dir", "(3,1,-999)", "(20000000,2,-999)");
         replace(d, "model.dir", "herd sex sire\ny\n", "herd sex sire v[4:20000000]\ny x\n");
       },
       {"Trying to allocate memory for: l_IINP", "Called in                    : ZAVFP1",
        "Program terminates with exit code 16"},
       work,
       memory_limit(1000000LL << 10)},
  };
  list.insert(list.end(), std::begin(beyond_memory), std::end(beyond_memory));
#endif
  // The reserved method item of MODINF (record R72, 0 from ZAV1) naming a
  // method with inbreeding, which ZAV5 cannot take.
  for (const std::int32_t method : {1, 3, 5})
    list.push_back({"inbreeding method in record R72 under ZAV5",
                    "two_trait",
                    "ZAV5",
                    [method](const ScratchDir& d) { patch_modinf_record(d, "R72", 0, 0, method); },
                    {"ILLEGAL METHOD FOR A**(-1)", "MODINF, record R72: method"},
                    {"SOL"}});
  return list;
}

TEST(BadInput, EveryCaseIsRefusedWithAMessageAndNoCompleteLookingOutput) {
  for (const char* p : {"ZAV1", "ZAV4", "ZAVAI", "ZAV5", "QORN"})
    if (!built(p)) GTEST_SKIP() << p << " is not built";
  std::vector<Case> all = cases();
  for (Case& c : zav4_method_cases()) all.push_back(std::move(c));
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    copy_model(dir, c.model);
    const std::string program = c.program;
    if (program == "ZAVAI") replace(dir, "model.dir", "$ANALYSE 11 21 0 0", "$ANALYSE 1 31 0 0");
    if (program == "ZAV5") {
      replace(dir, "model.dir", "$ANALYSE 11 21 0 0", "$ANALYSE 12 2 0 0");
      dir.write("model.dir", dir.read("model.dir") + "$ZAV5\n1000 1e-13\n");
    }
    if (program != "ZAV1") {
      const RunResult first = zav_test::run_program("ZAV1", dir, "model.dir");
      ASSERT_EQ(first.exit_status, 0) << first.out;
    } else {
      // Work files of an earlier, good run are never passed off as this run's.
      ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
      copy_model(dir, c.model);
    }
    if (c.spoil) c.spoil(dir);
    const RunResult r =
        zav_test::run_program(program, dir, program == "ZAV1" ? "model.dir" : "", c.options);
    EXPECT_NE(r.exit_status, 0) << r.out;
    EXPECT_NE(r.exit_status, -1) << "died on a signal\n" << r.err;
    // Under the sanitizer build: no report of a fault on the way.
    for (const char* report : {"runtime error:", "AddressSanitizer", "LeakSanitizer"})
      EXPECT_EQ(r.err.find(report), std::string::npos) << r.err;
    // The run log of the program that failed (ZAV4's is named by its id).
    const std::string run_log = program == "ZAV4" ? "ZAV4V6.log" : program + ".log";
    const std::string log = dir.exists(run_log) ? dir.read(run_log) : "";
    const std::string all = r.out + r.err + log;
    for (const char* m : c.messages) EXPECT_NE(all.find(m), std::string::npos) << m << "\n" << all;
    if (program == "ZAV4" && c.logged) {
      EXPECT_NE(log.find("Program terminates with exit code 16"), std::string::npos) << log;
      for (const char* m : c.messages)
        EXPECT_NE(log.find(m), std::string::npos) << run_log << ": " << m << "\n" << log;
    }
    for (const char* f : c.absent) EXPECT_FALSE(dir.exists(f)) << f;
    // QORN's status file (rewritten every round) never says a failed run concluded.
    if (program == "QORN" && dir.exists("status"))
      EXPECT_EQ(dir.read("status").find("concluded"), std::string::npos);
  }
}

// What follows a failed ZAV1: ZAV4 finds no work files and says so.
TEST(BadInput, AnalysisAfterAFailedPreparationFindsNoWorkFiles) {
  if (!built("ZAV1") || !built("ZAV4")) GTEST_SKIP();
  ScratchDir dir;
  copy_model(dir, "sire");
  ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
  replace(dir, "model.dir", "data.txt", "no_such_data.txt");
  EXPECT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 16);
  const RunResult r = zav_test::run_program("ZAV4", dir);
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_NE(r.out.find("File \"MODINF\" not found"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("SOL"));
}

// A $ZAV4 option file whose list ends at a line without a number: the run
// goes on with the numbers before it and the listing names the line.
TEST(BadInput, SpecifiedSolutionsEndAtALineThatIsNamed) {
  if (!built("ZAV1") || !built("ZAV4")) GTEST_SKIP();
  ScratchDir dir;
  copy_model(dir, "sire");
  replace(dir, "model.dir", "$ANALYSE 11 21 0 0", "$ANALYSE 11 30 0 0");
  dir.write("model.dir", dir.read("model.dir") + "$ZAV4\n2\nfive\n");
  ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
  const RunResult r = zav_test::run_program("ZAV4", dir);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("The specified solutions end at line 2 of file \"ZAV4.dir\", which holds no "
                       "equation number:"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("five"), std::string::npos);
}

// A failed allocation in ZAV1's first and recoding passes (made to fail by
// the run's failure hook, as exhausted memory would) is reported with the
// routine and array and ends the run with 16, the run log closed.
TEST(BadInput, FailedAllocationOfTheDataPassesIsReported) {
  if (!built("ZAV1")) GTEST_SKIP();
  struct Pass {
    const char* routine;
    const char* array;
  };
  for (const Pass& p :
       {Pass{"ZAVFP1", "IINP"}, Pass{"ZAVWDF", "HET_NOBS,(rmat(nramat+1)%grp_nlev+1)*nt*nt"}}) {
    SCOPED_TRACE(p.routine);
    ScratchDir dir;
    copy_model(dir, "sire");
    ::setenv("ZAV_FAIL_ALLOC", p.routine, 1);
    const RunResult r = zav_test::run_program("ZAV1", dir, "model.dir");
    ::unsetenv("ZAV_FAIL_ALLOC");
    EXPECT_EQ(r.exit_status, 16) << r.out;
    EXPECT_NE(r.out.find(std::string("Trying to allocate memory for: ") + p.array),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(std::string("Called in                    : ") + p.routine),
              std::string::npos);
    EXPECT_NE(dir.read("ZAV1.log").find("Program terminates with exit code 16"), std::string::npos);
    for (const char* f : kWork) EXPECT_FALSE(dir.exists(f)) << f;
  }
}

}  // namespace
