// The programs as processes: started through the dynamic loader, under
// address-space limits, with standard output closed or into a pipe that is
// closed, and stopped by SIGTERM or SIGINT.
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zav_test::RunOptions;
using zav_test::RunResult;
using zav_test::ScratchDir;

const fs::path kExample = zav_test::data_file("../../examples/animal_model");

// The example in dir with ZAV1 run on the directive file `dir_file` of it
// (the $QORN chain `chain` in place of the example's, when given).
void prepare(const ScratchDir& dir, const std::string& dir_file, const std::string& chain = "",
             const RunOptions& zav1 = {}) {
  for (const char* f : {"data.txt", "pedigree.txt", "animal_model.dir", "animal_model_qorn.dir",
                        "animal_model_reml.dir"})
    fs::copy_file(kExample / f, dir / f, fs::copy_options::overwrite_existing);
  if (!chain.empty()) zav_test::replace_in_file(dir, dir_file, "500 3000 1", chain);
  const RunResult r = zav_test::run_program("ZAV1", dir, dir_file, zav1);
  ASSERT_EQ(r.exit_status, 0) << r.out;
}

// ZAV5's version of the example: task 12 by conjugate gradients.
void prepare_zav5(const ScratchDir& dir, const RunOptions& zav1 = {}) {
  for (const char* f : {"data.txt", "pedigree.txt", "animal_model.dir"})
    fs::copy_file(kExample / f, dir / f, fs::copy_options::overwrite_existing);
  zav_test::replace_in_file(dir, "animal_model.dir", "$ANALYSE 11 21 0 0", "$ANALYSE 12 2 0 0");
  zav_test::replace_in_file(dir, "animal_model.dir", "PED 1 ", "PED 2 ");
  dir.write("animal_model.dir", dir.read("animal_model.dir") + "$ZAV5\n1000 1e-13\n2000\nREST\n");
  const RunResult r = zav_test::run_program("ZAV1", dir, "animal_model.dir", zav1);
  ASSERT_EQ(r.exit_status, 0) << r.out;
}

// Under address-space limits from 100 MB to 1 GB, side by side, each
// analysis program on the example either runs to its end or ends at once
// with a message that names the limit; none waits for memory or dies on a
// signal. At 1 GB every one runs, with one thread and with four, and the
// sampler's chain is the one of a run without a limit.
TEST(ProcessLimits, EveryProgramRunsOrEndsNamingTheAddressSpaceLimit) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4", "ZAV5", "ZAVAI", "QORN"})) GTEST_SKIP();
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory takes no address-space limit";
#endif
  struct Case {
    const char* program;
    long long mb;
    int threads;
  };
  std::vector<Case> cases;
  for (const char* p : {"ZAV4", "ZAV5", "ZAVAI", "QORN"}) {
    for (const long long mb : {100LL, 150LL, 200LL, 1024LL}) cases.push_back({p, mb, 1});
    cases.push_back({p, 1024, 4});
  }
  const std::size_t n = cases.size();
  std::vector<ScratchDir> dirs(n);
  for (std::size_t i = 0; i < n; ++i) {
    RunOptions zav1;
    zav1.environment = {"OMP_NUM_THREADS=" + std::to_string(cases[i].threads), "KMP_NUM_THREADS",
                        "MKL_NUM_THREADS"};
    const std::string p = cases[i].program;
    if (p == "ZAV5")
      prepare_zav5(dirs[i], zav1);
    else
      prepare(dirs[i],
              p == "ZAVAI"  ? "animal_model_reml.dir"
              : p == "QORN" ? "animal_model_qorn.dir"
                            : "animal_model.dir",
              p == "QORN" ? "100 400 1" : "", zav1);
  }
  ScratchDir free_run;
  prepare(free_run, "animal_model_qorn.dir", "100 400 1");
  ASSERT_EQ(zav_test::run_program("QORN", free_run).exit_status, 0);

  std::vector<RunResult> results(n);
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < n; ++i)
    runs.emplace_back([&, i] {
      RunOptions o;
      o.address_space_limit = cases[i].mb << 20;
      o.environment = {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"};
      o.timeout_seconds = 120;
      results[i] = zav_test::run_program(cases[i].program, dirs[i], "", o);
    });
  for (std::thread& t : runs) t.join();
  for (std::size_t i = 0; i < n; ++i) {
    const RunResult& r = results[i];
    const std::string what = std::string(cases[i].program) + " under " +
                             std::to_string(cases[i].mb) + " MB, " +
                             std::to_string(cases[i].threads) + " thread(s)\n";
    EXPECT_FALSE(r.timed_out) << what << r.out;
    EXPECT_EQ(r.killed_by, 0) << what << r.err;
    if (cases[i].mb == 1024) {
      EXPECT_EQ(r.exit_status, 0) << what << r.out << r.err;
    } else if (r.exit_status != 0) {
      EXPECT_EQ(r.exit_status, 16) << what << r.out << r.err;
      EXPECT_NE(r.out.find("address-space limit (ulimit -v) of"), std::string::npos)
          << what << r.out;
    }
    if (std::string(cases[i].program) == "QORN" && r.exit_status == 0) {
      EXPECT_EQ(dirs[i].read("gibsol"), free_run.read("gibsol")) << what;
    }
  }
}

// Started through the dynamic loader, as a relocatable install does, a
// program runs as it does on its own: here to its first message.
TEST(ProcessStart, AProgramRunsThroughTheDynamicLoader) {
  if (!zav_test::programs_built({"ZAV4", "QORN"})) GTEST_SKIP();
  const char* loader = "/lib64/ld-linux-x86-64.so.2";
  if (!fs::exists(loader)) GTEST_SKIP() << "no " << loader;
  for (const char* program : {"ZAV4", "QORN"}) {
    ScratchDir dir;
    RunOptions o;
    o.launcher = loader;
    o.environment = {"OPENBLAS_NUM_THREADS"};
    const RunResult r = zav_test::run_program(program, dir, "", o);
    EXPECT_EQ(r.exit_status, 16) << program << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("\"MODINF\" not found"), std::string::npos) << program << "\n" << r.out;
  }
}

// With standard output closed the listing goes nowhere: it never lands in
// the first file the run opens (QORN's gib.samples, ZAV1's run log).
TEST(ProcessStreams, AClosedStandardOutputTakesNoFileOfTheRun) {
  if (!zav_test::programs_built({"ZAV1", "QORN"})) GTEST_SKIP();
  ScratchDir dir;
  RunOptions closed;
  closed.close_stdout = true;
  prepare(dir, "animal_model_qorn.dir", "100 400 1", closed);
  EXPECT_EQ(dir.read("ZAV1.log").find("ZAV mixed model package"), std::string::npos)
      << dir.read("ZAV1.log");
  const RunResult r = zav_test::run_program("QORN", dir, "", closed);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::string samples = dir.read("gib.samples");
  EXPECT_EQ(samples.find("QORN"), std::string::npos) << samples.substr(0, 400);
  EXPECT_EQ(zav_test::lines_of(samples).size(), 800u);  // two lines a stored round
}

// A listing piped into `head -1`: the run is not killed by SIGPIPE; it ends
// as a listing that cannot be written does, with exit 16, at its next check
// once head has gone (a long chain does not run on while its lines fill the
// buffers), the cause named as the closed pipe on standard error and in the
// run log. What it keeps is what any failure keeps: the rounds before.
TEST(ProcessStreams, AListingIntoAClosedPipeEndsTheRunWithItsFilesKept) {
  if (!zav_test::programs_built({"ZAV1", "QORN"})) GTEST_SKIP();
  ScratchDir dir;
  prepare(dir, "animal_model_qorn.dir", "0 2000000 1");
  RunOptions o;
  o.first_line_only = true;
  o.timeout_seconds = 20;
  const auto t0 = std::chrono::steady_clock::now();
  const RunResult r = zav_test::run_program("QORN", dir, "", o);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.killed_by, 0);
  EXPECT_EQ(r.exit_status, 16) << r.err;
  EXPECT_LT(seconds, 5.0);
  EXPECT_NE(r.out.find("QORN"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Error writing the listing (standard output): Broken pipe"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Input/output error"), std::string::npos) << r.err;
  ASSERT_TRUE(dir.exists("QORN.log"));
  const std::string log = dir.read("QORN.log");
  EXPECT_NE(log.find("Error writing the listing"), std::string::npos) << log;
  EXPECT_NE(log.find("Broken pipe"), std::string::npos) << log;
  if (dir.exists("status")) EXPECT_EQ(dir.read("status").find("concluded"), std::string::npos);
}

// SIGTERM or SIGINT in the middle of a long chain: the run ends within the
// round, through the failure path, which writes the results and restart
// files of the rounds completed before; the listing and the run log name
// the signal, and the exit status is 16. The kept samples are those of an
// undisturbed run, round for round.
TEST(ProcessSignals, ASignalEndsTheChainKeepingItsCompletedRounds) {
  if (!zav_test::programs_built({"ZAV1", "QORN"})) GTEST_SKIP();
  ScratchDir whole;
  prepare(whole, "animal_model_qorn.dir", "0 2000 1");
  ASSERT_EQ(zav_test::run_program("QORN", whole).exit_status, 0);
  const std::vector<std::string> all = zav_test::lines_of(whole.read("gib.samples"));
  for (const auto& [sig, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    ScratchDir dir;
    prepare(dir, "animal_model_qorn.dir", "0 2000000 1");
    RunOptions o;
    o.signal = sig;
    o.signal_after = "gib.samples";
    o.timeout_seconds = 60;
    const RunResult r = zav_test::run_program("QORN", dir, "", o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.killed_by, 0) << name;
    EXPECT_EQ(r.exit_status, 16) << name << "\n" << r.err;
    const std::string message = std::string("The run was stopped by the signal ") + name;
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out.substr(0, 3000);
    EXPECT_NE(dir.read("QORN.log").find(message), std::string::npos) << dir.read("QORN.log");
    EXPECT_NE(r.out.find("The results and restart files of rounds 1 to "), std::string::npos);
    const std::vector<std::string> kept = zav_test::lines_of(dir.read("gib.samples"));
    ASSERT_GE(kept.size(), 2u);
    // The solutions' posterior means and SDs (gibsol) take two samples.
    for (const char* f : {"gibsol", "lastsol", "gparlast", "gparout"}) {
      if (kept.size() >= 4 || std::string(f) != "gibsol") {
        EXPECT_TRUE(dir.exists(f) && fs::file_size(dir / f) > 0) << name << " " << f;
      }
    }
    ASSERT_LE(kept.size(), all.size()) << "the signal came after 1000 rounds";
    for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], all[i]) << name << " " << i;
  }
}

// The example's model on a pedigree of n animals in generations of 2000
// (the parents of each from the generation before), each with a record in
// one of 50 herds, and the example's directive file `dir_file`: runs long
// enough to be stopped in the middle.
void write_long_model(const ScratchDir& dir, int n, const std::string& dir_file) {
  std::uint64_t x = 12345;
  auto next = [&x](int m) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((x >> 33) % static_cast<std::uint64_t>(m));
  };
  constexpr int g = 2000;
  std::string ped, data;
  for (int i = 0; i < n; ++i) {
    const int gen = i / g, id = 100001 + i;
    const int sire = gen == 0 ? 0 : 100001 + (gen - 1) * g + 2 * next(g / 2);
    const int dam = gen == 0 ? 0 : 100002 + (gen - 1) * g + 2 * next(g / 2);
    ped += std::to_string(id) + " " + std::to_string(sire) + " " + std::to_string(dam) + " " +
           std::to_string(2000 + gen) + "\n";
    const int herd = 1 + next(50);
    data += std::to_string(id) + " " + std::to_string(herd) + " " +
            std::to_string(150 + herd / 5 + next(20)) + " " + std::to_string(200 + next(40)) + "\n";
  }
  dir.write("pedigree.txt", ped);
  dir.write("data.txt", data);
  fs::copy_file(kExample / dir_file, dir / dir_file, fs::copy_options::overwrite_existing);
}

// A stop signal in the middle of a run of ZAV1, ZAV4, ZAV5 or ZAVAI ends it
// through the failure path with exit 16, the signal named in the listing
// and the run log: ZAV1 leaves no work file, ZAV4 and ZAV5 no solution
// file, and ZAVAI keeps the files of its last completed round.
TEST(ProcessSignals, EveryProgramEndsAtASignalThroughItsFailurePath) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4", "ZAV5", "ZAVAI"})) GTEST_SKIP();
  struct Case {
    const char* program;
    int signal;
    const char* name;
    int animals;
    const char* after;  // the file whose first bytes start the signal
  };
  const Case cases[] = {{"ZAV1", SIGTERM, "SIGTERM", 60000, "ZAV1.log"},
                        {"ZAV4", SIGINT, "SIGINT", 6000, ".stdout"},
                        {"ZAV5", SIGTERM, "SIGTERM", 60000, ".stdout"},
                        {"ZAVAI", SIGINT, "SIGINT", 1200, "LEVAL"}};
  for (const Case& c : cases) {
    const std::string program = c.program;
    ScratchDir dir;
    const std::string dir_file = program == "ZAVAI" ? "animal_model_reml.dir" : "animal_model.dir";
    write_long_model(dir, c.animals, dir_file);
    if (program != "ZAVAI") zav_test::replace_in_file(dir, dir_file, "PED 1 ", "PED 2 ");
    if (program == "ZAV1" || program == "ZAV5") {
      zav_test::replace_in_file(dir, dir_file, "$ANALYSE 11 21 0 0", "$ANALYSE 12 2 0 0");
      dir.write(dir_file, dir.read(dir_file) + "$ZAV5\n1000 1e-13\n2000\nREST\n");
    }
    RunOptions o;
    o.signal = c.signal;
    o.signal_after = c.after;
    o.timeout_seconds = 120;
    if (program != "ZAV1") {
      const RunResult prep = zav_test::run_program("ZAV1", dir, dir_file);
      ASSERT_EQ(prep.exit_status, 0) << prep.out;
    }
    const RunResult r = zav_test::run_program(program, dir, program == "ZAV1" ? dir_file : "", o);
    EXPECT_FALSE(r.timed_out) << program;
    EXPECT_EQ(r.killed_by, 0) << program;
    EXPECT_EQ(r.exit_status, 16) << program << "\n" << r.out.substr(0, 2000) << r.err;
    const std::string message = std::string("The run was stopped by the signal ") + c.name;
    EXPECT_NE(r.out.find(message), std::string::npos) << program;
    const std::string log = program == "ZAV4" ? "ZAV4V6.log" : program + ".log";
    EXPECT_NE(dir.read(log).find(message), std::string::npos) << program << "\n" << dir.read(log);
    if (program == "ZAV1") {
      EXPECT_FALSE(dir.exists("MODINF"));
    }
    if (program == "ZAV4" || program == "ZAV5") {
      EXPECT_FALSE(dir.exists("SOL")) << program;
    }
    if (program == "ZAVAI") {
      EXPECT_NE(r.out.find("the last completed round"), std::string::npos) << r.out;
      for (const char* f : {"PAROUT", "LEVAL", "Latest_parm"})
        EXPECT_TRUE(dir.exists(f) && fs::file_size(dir / f) > 0) << f;
    }
  }
}

}  // namespace

// A stop signal that comes while the run cannot reach a check of its own
// (ZAV1 waiting for its directive file on a pipe; ZAV4 inside the
// factorisation, of its own or of the external solver, on a model that
// takes seconds) ends the run within a second, through the failure path:
// exit 16, the signal named in the listing and the run log, no SOL.
TEST(ProcessSignals, ARunEndsWithinASecondOfTheSignal) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4"})) GTEST_SKIP();
  const struct {
    const char* program;
    const char* method;  // of ZAV4, on the long model
  } cases[] = {{"ZAV1", ""}, {"ZAV4", "14"}, {"ZAV4", "21"}};
  ScratchDir model;
  write_long_model(model, 100000, "animal_model.dir");
  for (const auto& c : cases) {
    const std::string program = c.program;
    ScratchDir dir;
    RunOptions o;
    o.signal = SIGTERM;
    o.timeout_seconds = 20;
    if (program == "ZAV1") {
      o.stdin_held_open = true;
      o.signal_after = "ZAV1.log";
      o.signal_delay_seconds = 0.2;
    } else {
      for (const char* f : {"pedigree.txt", "data.txt", "animal_model.dir"})
        fs::copy_file(model / f, dir / f);
      zav_test::replace_in_file(dir, "animal_model.dir", "PED 1 ", "PED 2 ");
      zav_test::replace_in_file(dir, "animal_model.dir", "$ANALYSE 11 21 0 0",
                                std::string("$ANALYSE 11 ") + c.method + " 0 0");
      const RunResult prep = zav_test::run_program("ZAV1", dir, "animal_model.dir");
      ASSERT_EQ(prep.exit_status, 0) << prep.out;
      // Well inside the factorisation, which takes seconds.
      o.signal_after = ".stdout";
      o.signal_delay_seconds = 1.0;
    }
    const RunResult r = zav_test::run_program(program, dir, "", o);
    const std::string what = program + " " + c.method;
    EXPECT_FALSE(r.timed_out) << what;
    EXPECT_EQ(r.exit_status, 16) << what << "\n" << r.out.substr(0, 3000) << r.err;
    EXPECT_GE(r.seconds_after_signal, 0.0) << what;
    EXPECT_LT(r.seconds_after_signal, 1.0) << what;
    const std::string message = "The run was stopped by the signal SIGTERM";
    EXPECT_NE(r.out.find(message), std::string::npos) << what;
    const std::string log = program == "ZAV4" ? "ZAV4V6.log" : program + ".log";
    EXPECT_NE(dir.read(log).find(message), std::string::npos) << what << "\n" << dir.read(log);
    EXPECT_FALSE(dir.exists("SOL")) << what;
  }
}

namespace {

// The OpenMP runtime of every program waits passively unless the caller
// chose its waiting: as the runtime itself reports its settings.
TEST(ProcessThreads, TheRuntimeWaitsPassivelyUnlessTheCallerChoseOtherwise) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4", "ZAV5", "ZAVAI", "QORN"})) GTEST_SKIP();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer builds leave the runtime's own wait policy";
#endif
  const struct {
    const char* setting;  // "" none
    const char* policy;
    const char* spin;
  } cases[] = {{"", "PASSIVE", "0"},
               {"OMP_WAIT_POLICY=ACTIVE", "ACTIVE", "30000000000"},
               {"GOMP_SPINCOUNT=1000", "PASSIVE", "1000"}};
  for (const char* program : {"ZAV1", "ZAV4", "ZAV5", "ZAVAI", "QORN"}) {
    for (const auto& c : cases) {
      ScratchDir dir;
      RunOptions o;
      o.environment = {"OMP_DISPLAY_ENV=VERBOSE", "OMP_WAIT_POLICY", "GOMP_SPINCOUNT"};
      if (*c.setting) o.environment.emplace_back(c.setting);
      const RunResult r = zav_test::run_program(program, dir, "", o);
      const std::string what = std::string(program) + " [" + c.setting + "]\n" + r.err;
      EXPECT_NE(r.err.find(std::string("OMP_WAIT_POLICY = '") + c.policy + "'"), std::string::npos)
          << what;
      EXPECT_NE(r.err.find(std::string("GOMP_SPINCOUNT = '") + c.spin + "'"), std::string::npos)
          << what;
    }
  }
}

}  // namespace
