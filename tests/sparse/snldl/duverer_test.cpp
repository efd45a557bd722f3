// DUVERER: tasks, phases, report lines, parameter rules and defaults.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sparse/snldl/duverer.h"
#include "sparse/snldl/state/snldl_params.h"
#include "tests/sparse/snldl/snldl_matrices.h"

namespace {

using namespace zav::snldl;
using zav::Array1;

// Returns what f prints to stdout. gtest allows one stdout capture at a time, so calls must not be
// nested, and f has to return normally: an exception leaving it would leave the capture open.
std::string captured(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// One package state with a matrix of order 4. The state lives as long as the fixture, so the phase
// reached by one call is where the next call starts. The value -7 in status marks "not written
// yet".
struct Fixture {
  PackageState s;
  zav_test::Iaja m = zav_test::tridiagonal_matrix(4);
  std::int32_t status = -7;
  // Builds a fresh argument block that points into the fixture, so the fixture must outlive it.
  // PERM, IPERM, CIN and COUT are not set here; a test that needs them adds them to the returned
  // copy.
  DuvererArgs matrix(std::int32_t verb) {
    DuvererArgs a;
    a.n = m.n;
    a.ia = &m.ia;
    a.ja = &m.ja;
    a.a = &m.a;
    a.verb = verb;
    a.status = &status;
    return a;
  }
};

TEST(Duverer, FirstCallInitialisesAndReportsEachStep) {
  Fixture f;
  // Asking a new state for the symbolic step makes DUVERER run the earlier steps itself; the
  // report lines show their order.
  const std::string out = captured([&] { DUVERER(f.s, task::kSymfac, f.matrix(3)); });
  EXPECT_EQ(out,
            " DUVERER: [init  ] Completed without error.\n"
            " DUVERER: [chkarg] Completed without error.\n"
            " DUVERER: [order ] Completed without error.\n"
            " DUVERER: [symfac] Completed without error.\n");
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.s.phase(), kSymbolic);
  // Verbosity 2 prints errors only; 0 nothing.
  EXPECT_EQ(captured([&] { DUVERER(f.s, task::kSymfac, f.matrix(2)); }), "");
}

TEST(Duverer, DefaultsAndParameterAcceptance) {
  PackageState s;
  // Filled with -5, which is none of the defaults checked below, so an entry the task failed to
  // write would show up.
  Array1<std::int32_t> ipars(128, -5);
  Array1<double> rpars(128, -5.0);
  DuvererArgs get;
  get.ipars = &ipars;
  get.rpars = &rpars;
  DUVERER(s, task::kGetAll, get);
  const std::pair<int, int> defaults[] = {
      {1, 1},     {2, 0},    {10, 256}, {11, 256}, {12, 2147483647}, {13, 1}, {14, 0},  {15, 1},
      {16, 8192}, {17, 256}, {18, 0},   {19, 2},   {29, 0},          {30, 0}, {48, -1}, {128, 0}};
  for (auto [k, v] : defaults) EXPECT_EQ(ipars(k), v) << k;
  EXPECT_EQ(rpars(10), 1e-10);
  // The comparison is exact: 1e-8 would not pass.
  EXPECT_EQ(rpars(11), 9.99999993922529e-09);
  EXPECT_EQ(rpars(41), 0.0);

  struct Case {
    int pno, value;
    bool taken;
  };
  // A refused value leaves the parameter as it was. For parameter 10 the least value taken is 2:
  // asking for 1 keeps 256, asking for 2 gives 2. Parameter 29 takes a negative value, parameter
  // 14 does not.
  const Case cases[] = {{1, 30, false},  {2, 1, false},  {10, 1, false}, {10, 2, true},
                        {12, 2, true},   {13, 5, false}, {13, 9, true},  {13, 0, true},
                        {14, -1, false}, {15, 0, true},  {19, 3, false}, {19, 1, true},
                        {29, -4, true},  {30, 1, false}, {37, 2, true},  {41, 10, false},
                        {48, 3, false},  {51, 3, false}};
  for (const Case& c : cases) {
    // A new state for each case, so that a value taken in one row cannot be the "before" of
    // another.
    PackageState p;
    std::int32_t value = c.value, before = 0, after = 0, status = -1;
    snldl_init(p);
    snldl_get_ipar(p, c.pno, before, nullptr);
    DuvererArgs a;
    a.pno = c.pno;
    a.ival = &value;
    a.status = &status;
    DUVERER(p, task::kSetPar, a);
    snldl_get_ipar(p, c.pno, after, nullptr);
    EXPECT_EQ(after, c.taken ? c.value : before) << c.pno << " " << c.value;
    EXPECT_EQ(status, -1);  // task 2 never writes STATUS
  }
  // Reals: only 10 and 11, only values >= 0; IVAL wins over RVAL.
  PackageState p;
  snldl_init(p);
  double r = -1.0;
  std::int32_t iv = 7;
  DuvererArgs a;
  a.pno = 10;
  a.rval = &r;
  DUVERER(p, task::kSetPar, a);
  EXPECT_EQ(p.rpar(10), kDefaultRelPivot);
  r = 0.5;
  // The argument block holds the address of r, so changing r is enough: -1.0 was refused and left
  // the default, 0.5 is now taken.
  DUVERER(p, task::kSetPar, a);
  EXPECT_EQ(p.rpar(10), 0.5);
  // RVAL still points to 0.5 here, so both values are given: the integer 7 is stored and the real
  // parameter 12 stays 0.
  a.pno = 12;
  a.ival = &iv;
  DUVERER(p, task::kSetPar, a);
  EXPECT_EQ(p.ipar(12), 7);
  EXPECT_EQ(p.rpar(12), 0.0);
  // Task 4 with 128 zeros.
  Array1<std::int32_t> zeros(128, 0);
  DuvererArgs all;
  all.ipars = &zeros;
  snldl_init(p);
  DUVERER(p, task::kSetAll, all);
  // Zero is a legal value for 13 and 15 and is stored; 10, 19 and 1 refuse it one by one and keep
  // 256, 2 and 1, without the whole array being rejected.
  EXPECT_EQ(p.ipar(13), 0);
  EXPECT_EQ(p.ipar(15), 0);
  EXPECT_EQ(p.ipar(10), 256);
  EXPECT_EQ(p.ipar(19), 2);
  EXPECT_EQ(p.ipar(1), 1);
}

TEST(Duverer, BadParameterNumberAndUnknownTask) {
  PackageState s;
  snldl_init(s);
  // STATUS starts at 5 so that the checks below can tell that neither error writes it.
  std::int32_t status = 5, value = 1;
  DuvererArgs a;
  a.pno = 129;
  a.ival = &value;
  a.verb = 1;
  a.status = &status;
  EXPECT_EQ(captured([&] { DUVERER(s, task::kSetPar, a); }),
            " DUVERER: [setpar] Unknown error --- please contact the author.\n");
  EXPECT_EQ(status, 5);
  a.verb = 2;
  EXPECT_EQ(captured([&] { DUVERER(s, 60, a); }), " DUVERER: Invalid command of task.\n");
  EXPECT_EQ(status, 5);
}

TEST(Duverer, NegativeVerbosityEndsTheRunWith16) {
  // The block runs in a child process, so its exit does not end the test program. Parameter number
  // 0 supplies the error that the negative verbosity turns into a stop.
  EXPECT_EXIT(
      {
        PackageState s;
        std::int32_t value = 1;
        DuvererArgs a;
        a.pno = 0;
        a.ival = &value;
        a.verb = -1;
        DUVERER(s, task::kSetPar, a);
      },
      testing::ExitedWithCode(16), "");
}

TEST(Duverer, ArgumentRules) {
  Fixture f;
  Array1<std::int32_t> cin(4, 0), cout(4, 0);
  DuvererArgs a = f.matrix(0);
  // Setting and getting constraints in one call is refused, even for a task that uses neither
  // array.
  a.cin = &cin;
  a.cout = &cout;
  DUVERER(f.s, task::kInit, a);
  EXPECT_EQ(f.status, st::kSetcGetc);
  // Task 10 without JA.
  a = f.matrix(0);
  a.ja = nullptr;
  DUVERER(f.s, task::kOrder, a);
  EXPECT_EQ(f.status, st::kMissingArgs);
  // Task 11 needs PERM and IPERM.
  a = f.matrix(0);
  DUVERER(f.s, task::kUserOrder, a);
  EXPECT_EQ(f.status, st::kMissingArgs);
  // Method 9 set by task 2, then task 10 without PERM.
  std::int32_t nine = 9;
  DuvererArgs set;
  set.pno = 13;
  set.ival = &nine;
  DUVERER(f.s, task::kSetPar, set);
  // Method 9 is accepted as a parameter value, but it means an order supplied by the caller, so
  // the lack of PERM only shows when the ordering is asked for. The phase does not advance.
  DUVERER(f.s, task::kOrder, f.matrix(0));
  EXPECT_EQ(f.status, st::kMissingArgs);
  EXPECT_EQ(f.s.phase(), kInitialised);
}

TEST(Duverer, RepeatedOrderingAndNewMatrix) {
  Fixture f;
  std::int32_t amf = 3;
  DuvererArgs set;
  set.pno = 13;
  set.ival = &amf;
  DUVERER(f.s, task::kSetPar, set);
  DUVERER(f.s, task::kOrder, f.matrix(0));
  ASSERT_EQ(f.status, 0);
  // Reset so that the 0 expected below must come from the second call. That call reports the
  // argument check but no ordering.
  f.status = -7;
  EXPECT_EQ(captured([&] { DUVERER(f.s, task::kOrder, f.matrix(3)); }),
            " DUVERER: [chkarg] Completed without error.\n");
  EXPECT_EQ(f.status, 0);  // at phase state 10 the task succeeds without work
  DUVERER(f.s, task::kSymfac, f.matrix(0));
  ASSERT_EQ(f.s.phase(), kSymbolic);
  // A panel size other than the default, set after the symbolic step, to show that the coming
  // re-initialisation discards it.
  std::int32_t value = 512;
  set.ival = &value;
  set.pno = 10;
  DUVERER(f.s, task::kSetPar, set);
  // Once the symbolic step is done, an ordering request counts as a new matrix. The state is
  // initialised again, so panel size 512 falls back to 256, while method 3 is carried over for
  // this run only.
  const std::string out = captured([&] { DUVERER(f.s, task::kOrder, f.matrix(3)); });
  EXPECT_EQ(out,
            " DUVERER: <order>  new matrix: all previous results are deleted (init).\n"
            " DUVERER: [init  ] Completed without error.\n"
            " DUVERER: [chkarg] Completed without error.\n"
            " DUVERER: [order ] Completed without error.\n");
  EXPECT_EQ(f.s.ipar(ip::kMethodRun), 3);  // the method asked for before the init
  EXPECT_EQ(f.s.ipar(ip::kMethod), 1);
  EXPECT_EQ(f.s.ipar(ip::kPanelSize), 256);
}

// A caller that sets the relative pivot factor and then orders every new
// matrix (task 10 after a factorisation re-initialises the package) gets
// its factor for every matrix, not only the first.
TEST(Duverer, UserPermutationAndTask12) {
  Fixture f;
  Array1<std::int32_t> perm(4, 0), iperm(4, 0);
  DuvererArgs get;
  get.perm = &perm;
  get.iperm = &iperm;
  DUVERER(f.s, task::kGetPerm, get);  // nothing held yet
  EXPECT_EQ(perm(1), 0);
  // The reversal perm(i) = 5 - i is its own inverse, so IPERM, passed in as zeros, must come back
  // with iperm(1) = 4 and iperm(4) = 1.
  perm(1) = 4, perm(2) = 3, perm(3) = 2, perm(4) = 1;
  DuvererArgs a = f.matrix(0);
  a.perm = &perm;
  a.iperm = &iperm;
  DUVERER(f.s, task::kUserOrder, a);
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.s.ipar(ip::kMethod), 9);
  EXPECT_EQ(iperm(1), 4);
  EXPECT_EQ(iperm(4), 1);
  DUVERER(f.s, task::kSymfac, f.matrix(0));
  Array1<std::int32_t> p2(4, 0);
  get.perm = &p2;
  DUVERER(f.s, task::kGetPerm, get);
  // Compared with the permutation held in the state, not with the 4 given above, so the test does
  // not depend on whether the symbolic step renumbers.
  EXPECT_EQ(p2(1), f.s.perm(1));
}

TEST(Duverer, ConstraintsAndPhasesNotBuilt) {
  Fixture f;
  Array1<std::int32_t> cin(4, 0);
  cin(2) = -1;
  DuvererArgs c;
  c.n = 4;
  c.cin = &cin;
  c.status = &f.status;
  DUVERER(f.s, task::kOrder, f.matrix(0));
  DUVERER(f.s, task::kSetC, c);
  EXPECT_EQ(f.status, st::kInvalidStep);  // ordered, not yet symbolic
  DUVERER(f.s, task::kSymfac, f.matrix(0));
  DUVERER(f.s, task::kSetC, c);
  EXPECT_EQ(f.status, 0);
  // Flags are stored by position in the elimination order, not by the caller's numbering, hence
  // the lookup through IPERM. The sign given in CIN is kept.
  EXPECT_EQ(f.s.eqflag(f.s.iperm(2)), -1);
  EXPECT_EQ(f.s.ipar(ip::kConstraints), 1);
  c.n = 5;
  DUVERER(f.s, task::kSetC, c);
  EXPECT_EQ(f.status, st::kSizeMismatch);
  Array1<std::int32_t> cout(4, 0);
  DuvererArgs g;
  g.n = 4;
  g.cout = &cout;
  g.status = &f.status;
  // Reading the flags back is refused at the symbolic phase, although constraints have already
  // been set.
  DUVERER(f.s, task::kGetC, g);
  EXPECT_EQ(f.status, st::kInvalidStep);
  // With the constraint the plain factorisation runs; equations 3 and 4 of
  // the all-ones tridiagonal matrix are dependent, so it fails, phase kept.
  std::int32_t rank = -1;
  DuvererArgs n = f.matrix(1);
  n.rank = &rank;
  // Leaving out equation 2 separates equation 1 from the block of ones for 3 and 4. Eliminating
  // one of that pair leaves the other the pivot 1 - 1 * 1 / 1 = 0.
  EXPECT_EQ(captured([&] { DUVERER(f.s, task::kNumfac, n); }),
            " DUVERER: [numfac] Trouble in numerical fact (maybe BLAS/LAPACK error).\n");
  EXPECT_EQ(f.status, st::kNumericTrouble);
  EXPECT_EQ(f.s.phase(), kSymbolic);
  double det = 0;
  DuvererArgs d;
  d.det = &det;
  d.status = &f.status;
  DUVERER(f.s, task::kDet, d);  // needs the matrix while no factor exists
  EXPECT_EQ(f.status, st::kMissingArgs);
}

TEST(Duverer, ErrorStopAndTexts) {
  EXPECT_EQ(snldl_errmsg(3).size(), 60u);
  EXPECT_EQ(snldl_errmsg(3), "Invalid step of operation: ordering>symfac>numfac>sol>spinv.");
  EXPECT_EQ(snldl_errmsg(12), "Trouble in solution (unexpected modification on the factor).");
  EXPECT_EQ(snldl_errmsg(15).substr(0, 13), "Unknown error");
  // The trailing blanks are part of the returned text.
  EXPECT_EQ(snldl_version(), "0.9.10          ");
  // Packed lower triangle by columns, counted from 1. For order 4, column 1 takes places 1 to 4
  // and (2,2) is place 5, so (3,2) is place 6 = 3 + 3.
  EXPECT_EQ(snldl_packed_index(3, 2, 4), 3 + 1 * 6 / 2);
  const std::int32_t code = 5;
  // The code passed in, 5, does not become the exit status, which is 16.
  EXPECT_EXIT(snldl_error_stop("  bad thing  ", &code), testing::ExitedWithCode(16), "");
}

}  // namespace
