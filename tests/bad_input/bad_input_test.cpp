// The programs under bad input: truncated, corrupted and foreign work files,
// counts that disagree, out-of-range values, NaN and infinity, missing and
// empty files, a full disk (a file-size limit) and a listing on /dev/full.
// Every case checks the message, an exit status other than 0 and that no
// output file is left looking complete.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
  std::string text = dir.read(file);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << file << ": " << from;
  text.replace(at, from.size(), to);
  dir.write(file, text);
}

// `was` of an item whose value depends on the environment of the run that
// wrote it (the number of threads).
constexpr std::int32_t kAnyValue = INT32_MIN;

// Item `item` (4-byte integer) of record `record` (0-based) of an unformatted
// sequential file; checks that it held `was` before (unless kAnyValue).
void patch_int(const ScratchDir& dir, const std::string& file, int record, int item,
               std::int32_t was, std::int32_t value) {
  std::string b = dir.read(file);
  std::size_t at = 0;
  for (int r = 0; r < record; ++r) {
    std::int32_t n = 0;
    std::memcpy(&n, b.data() + at, 4);
    at += 8 + static_cast<std::size_t>(n);
  }
  const std::size_t p = at + 4 + 4 * static_cast<std::size_t>(item);
  std::int32_t old = 0;
  std::memcpy(&old, b.data() + p, 4);
  if (was != kAnyValue) ASSERT_EQ(old, was) << file << " record " << record << " item " << item;
  std::memcpy(b.data() + p, &value, 4);
  dir.write(file, b);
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

struct Case {
  const char* name;
  const char* model;                             // tests/data/zav4/<model>
  const char* program;                           // run after a good ZAV1 (unless ZAV1)
  std::function<void(const ScratchDir&)> spoil;  // the bad input
  std::vector<const char*> messages;             // in the listing, standard error or the run log
  std::vector<const char*> absent;               // files that must not be left
  RunOptions options{};
};

// Records of MODINF (0-based): R05 NTRAIT .., R10 MAX_N_EF MAX_N_FIXED
// MAX_N_RANDOM MAX_N_REG, R11 NRANDOM NRANDOM_NOABS, R22 of trait 1 n_ef
// n_fixed n_random, R51 of the sire effect its cont_rc; R03 ITASK ..
// NOBS (item 7), NTHREADS (item 9).
constexpr int kR03 = 3, kR05 = 5, kR10 = 9, kR11 = 10, kR22 = 21, kR51 = 44;
// Record 75 (0-based) of the sire model under ZAV5: the first equations less
// one of herd and sex (items 0, 1) and of sire (item 3).
constexpr int kEqStarts = 75;

const char* const kWork[] = {"MODINF", "CODE_TABLE", "RCDATA_I", "RCDATA_R"};

// The results of QORN on the model with a pedigree and a litter effect.
const char* const kQornResults[] = {"gibsol", "solpostmean"};

// The option lines of QORN in tests/data/gibbs/three_effects.
const char* kQornOptions = "0 0\n1234 5678\n0 20000 1\n1 0\n2 0\n3 0\n";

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
       {"Error writing the solution file \"SOL\""},
       {"SOL"},
       size_limit(500)},
      {"listing of ZAV4 on a full device",
       "sire",
       "ZAV4",
       nullptr,
       {"Error writing the listing (standard output)"},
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
       {"SOL"}},
      {"MODINF missing",
       "sire",
       "ZAV4",
       [](const ScratchDir& d) { fs::remove(d / "MODINF"); },
       {"File \"MODINF\" not found"},
       {"SOL"}},
      {"empty CODE_TABLE",
       "sire",
       "ZAV4",
       [](const ScratchDir& d) { d.write("CODE_TABLE", ""); },
       {},
       {"SOL"}},
      {"CODE_TABLE cut short",
       "sire",
       "ZAV4",
       [](const ScratchDir& d) { cut(d, "CODE_TABLE", 0.6); },
       {},
       {"SOL"}},
      {"foreign CODE_TABLE",
       "sire",
       "ZAV4",
       [](const ScratchDir& d) {
         fs::copy_file(d / "MODINF", d / "CODE_TABLE", fs::copy_options::overwrite_existing);
       },
       {},
       {"SOL"}},
      {"RCDATA_I ends inside a record",
       "sire",
       "ZAV4",
       [](const ScratchDir& d) { d.write("RCDATA_I", d.read("RCDATA_I") + "xy"); },
       {"ends inside a record"},
       {"SOL"}},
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
       {"SOL"}},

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
       {},
       listing_on_full_device()},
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
       {"ERROR - model information: the number of threads (100000) is above 65536"},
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
      {"full disk under QORN",
       "gibbs/three_effects",
       "QORN",
       nullptr,
       {"ERROR - writing the solution file gibsol"},
       qorn_results,
       size_limit(1000)},
      {"solution file of QORN on a full device",
       "gibbs/three_effects",
       "QORN",
       on_full_device("gibsol"),
       {"ERROR - writing the solution file gibsol", "No space left on device"},
       qorn_results},
      {"listing of QORN on a full device",
       "gibbs/three_effects",
       "QORN",
       nullptr,
       {"Error writing the listing (standard output)"},
       {},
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
  return list;
}

TEST(BadInput, EveryCaseIsRefusedWithAMessageAndNoCompleteLookingOutput) {
  for (const char* p : {"ZAV1", "ZAV4", "ZAVAI", "ZAV5", "QORN"})
    if (!built(p)) GTEST_SKIP() << p << " is not built";
  for (const Case& c : cases()) {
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
    std::string log;
    for (const char* l : {"ZAV1.log", "ZAV4.log", "ZAVAI.log", "ZAV5.log", "QORN.log"})
      if (dir.exists(l)) log += dir.read(l);
    const std::string all = r.out + r.err + log;
    for (const char* m : c.messages) EXPECT_NE(all.find(m), std::string::npos) << m << "\n" << all;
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
