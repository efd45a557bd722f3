// Runs that fail under an address-space limit end at once. Each worker
// thread of the linear-algebra library takes a 128 MB buffer; a worker
// that cannot have it retries for ever, and the library's shutdown, when a
// program leaves through exit(), waits for every worker. Left to itself the
// library starts its workers when it is loaded; a program of the package
// starts none before it sets the run's count, whatever the environment
// says (and with one thread none at all).
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

using zav_test::RunOptions;
using zav_test::RunResult;
using zav_test::ScratchDir;

TEST(MemoryLimitEnd, EveryProgramEndsAfterItsErrorWhileTheLibraryWaitsForMemory) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4", "ZAV5", "ZAVAI", "QORN"})) GTEST_SKIP();
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory takes no address-space limit";
#endif
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2)
    GTEST_SKIP() << "on one processor the library starts no worker thread";

  struct Case {
    const char* program;
    const char* message;
  };
  // ZAV1 on the example with a record count whose names cannot be held,
  // twice; the analysis programs without work files.
  const Case cases[] = {{"ZAV1", "INT_NAME"},
                        {"ZAV1", "INT_NAME"},
                        {"ZAV4", "\"MODINF\" not found"},
                        {"ZAV5", "\"MODINF\" not found"},
                        {"ZAVAI", "\"MODINF\" not found"},
                        {"QORN", "\"MODINF\" not found"}};
  constexpr std::size_t n = std::size(cases);
  std::vector<ScratchDir> dirs(n);
  const std::filesystem::path ex = zav_test::data_file("../../examples/animal_model");
  for (std::size_t i = 0; i < n; ++i) {
    if (std::string(cases[i].program) != "ZAV1") continue;
    for (const char* f : {"data.txt", "pedigree.txt", "animal_model.dir"})
      std::filesystem::copy_file(ex / f, dirs[i] / f);
    std::string text = dirs[i].read("animal_model.dir");
    const std::string from = "(2,2,-999)";
    text.replace(text.find(from), from.size(), "(25000000,2,-999)");
    dirs[i].write("model.dir", text);
  }
  // A thread count for the library in the environment, which once gave one
  // worker at load; 96 MB hold each program (about 50 MB with no worker)
  // but not a worker's buffer. The six run side by side.
  RunOptions o;
  o.address_space_limit = 96LL << 20;
  o.environment = {"OPENBLAS_NUM_THREADS=2"};
  o.timeout_seconds = 30;
  std::vector<RunResult> results(n);
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < n; ++i)
    runs.emplace_back([&, i] {
      const bool zav1 = std::string(cases[i].program) == "ZAV1";
      results[i] = zav_test::run_program(cases[i].program, dirs[i], zav1 ? "model.dir" : "", o);
    });
  for (std::thread& t : runs) t.join();
  for (std::size_t i = 0; i < n; ++i) {
    const RunResult& r = results[i];
    EXPECT_FALSE(r.timed_out) << cases[i].program << " still running after 30 s\n" << r.out;
    EXPECT_EQ(r.exit_status, 16) << cases[i].program << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(cases[i].message), std::string::npos) << cases[i].program << "\n" << r.out;
  }
}

// ZAV1 on the example under address-space limits that it cannot work in:
// whether a work array, an allocation without a report of its own or a
// thread of the runtime is refused, the run ends with exit 16 and names the
// limit in the listing and the run log.
TEST(MemoryLimitEnd, ZAV1EndsNamingTheAddressSpaceLimit) {
  if (!zav_test::programs_built({"ZAV1"})) GTEST_SKIP();
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory takes no address-space limit";
#endif
  const struct {
    int megabytes;
    const char* threads;
    const char* stack;  // a thread's stack (OMP_STACKSIZE), "" the default
  } cases[] = {{55, "1", ""}, {100, "1", ""}, {150, "4", ""}, {500, "4", "300M"}};
  constexpr std::size_t n = std::size(cases);
  std::vector<ScratchDir> dirs(n);
  const std::filesystem::path ex = zav_test::data_file("../../examples/animal_model");
  std::vector<RunResult> results(n);
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < n; ++i) {
    for (const char* f : {"data.txt", "pedigree.txt", "animal_model.dir"})
      std::filesystem::copy_file(ex / f, dirs[i] / f);
    runs.emplace_back([&, i] {
      RunOptions o;
      o.address_space_limit = static_cast<long long>(cases[i].megabytes) << 20;
      o.environment = {std::string("OMP_NUM_THREADS=") + cases[i].threads,
                       *cases[i].stack ? std::string("OMP_STACKSIZE=") + cases[i].stack
                                       : std::string("OMP_STACKSIZE")};
      o.timeout_seconds = 60;
      results[i] = zav_test::run_program("ZAV1", dirs[i], "animal_model.dir", o);
    });
  }
  for (std::thread& t : runs) t.join();
  for (std::size_t i = 0; i < n; ++i) {
    const RunResult& r = results[i];
    const std::string limit = "under the address-space limit (ulimit -v) of " +
                              std::to_string(cases[i].megabytes) + " MB";
    const std::string what = std::to_string(cases[i].megabytes) + " MB, " + cases[i].threads +
                             " threads\n" +
                             r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0) + r.err;
    EXPECT_EQ(r.exit_status, 16) << what;
    EXPECT_NE(r.out.find(limit), std::string::npos) << what;
    EXPECT_NE(r.out.find("Program terminates with exit code 16"), std::string::npos) << what;
    EXPECT_NE(dirs[i].read("ZAV1.log").find(limit), std::string::npos) << what;
  }
}

// A program started with no thread count for the library in its
// environment runs no library worker until it sets the run's count: ZAV1
// waiting for its directive file on a pipe has one thread, and the process
// keeps the program's name (ps -C ZAV1, pgrep -x ZAV1 find it).
TEST(MemoryLimitEnd, AProgramStartsNoLibraryWorkerOfItsOwnAccord) {
  if (!zav_test::programs_built({"ZAV1"})) GTEST_SKIP();
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2)
    GTEST_SKIP() << "on one processor the library starts no worker thread";
  ScratchDir dir;
  std::vector<std::string> env =
      zav_test::child_environment({"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"});
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string exe = std::string(ZAV_BIN_DIR) + "/ZAV1";
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (chdir(dir.path().c_str()) != 0 || null < 0) _exit(126);
    dup2(in[0], 0);
    dup2(null, 1);
    dup2(null, 2);
    close(in[1]);
    execve(exe.c_str(), argv, envp.data());
    _exit(127);
  }
  close(in[0]);
  // Once ZAV1 has begun its run (its run log is there), the threads of the
  // process, until it is down to one or 20 s have passed.
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::ptrdiff_t threads = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!dir.exists("ZAV1.log")) continue;
    std::error_code ec;
    threads = std::distance(std::filesystem::directory_iterator(tasks, ec), {});
  } while (threads != 1 && std::chrono::steady_clock::now() < deadline);
  std::string name;
  std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> name;
  close(in[1]);  // the end of the directive file: ZAV1 stops
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(threads, 1);
  EXPECT_EQ(name, "ZAV1");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 16) << status;
}

}  // namespace
