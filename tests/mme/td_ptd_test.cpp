// Trait deviations and progeny trait deviations worked out by hand for a
// five-animal pedigree, with solutions chosen so that the sums are short.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/fio/units.h"
#include "mme/td_ptd.h"
#include "post_fixture.h"

namespace {

using namespace zav::mme;
using post_test::Record;
using zav::Array2;

// An all-blank line comes back empty: find_last_not_of then gives npos, npos + 1 wraps to 0, and
// erase removes everything from the start.
std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// y = herd + animal + e, sigma_e^2 = 2 (each record weighs 0.5). Equations:
// herd 1-2, animal L at 2 + L. Solutions: herd 10, 20; animals 1, -1, 0.5,
// 2, -0.5. Pedigree: 1, 2 founders; 3 = 1 x 2; 4 = 1 x unknown; 5 = 3 x 4.
//
// record  herd animal  y     fitted  deviation
//   1      1     3    12.0   10.5     1.5
//   2      2     3    19.5   20.5    -1.0
//   3      1     4    13.0   12.0     1.0
//   4      2     5    20.0   19.5     0.5
//   5      1     5     9.0    9.5    -0.5
//   6      2     1    22.0   21.0     1.0
//
// TD: animal 1: 1.0 + 1 = 2; 3: (1.5 - 1)/2 + 0.5 = 0.75; 4: 1 + 2 = 3;
// 5: 0 - 0.5 = -0.5; W: 0.5 per record.
// PTD (2*TD - mate's solution, weighted by f*W):
//   animal 1: progeny 3 (mate 2, f 1, W 1): 2*0.75 + 1 = 2.5; progeny 4 (no
//             mate, f 2/3, W 0.5): 6; (1*2.5 + 1/3*6) / (1 + 1/3) = 3.375
//   animal 2: progeny 3 (mate 1): 1.5 - 1 = 0.5
//   animal 3: progeny 5 (mate 4): -1 - 2 = -3
//   animal 4: progeny 5 (mate 3): -1 - 0.5 = -1.5
class FiveAnimals : public post_test::PostFixture {
 protected:
  std::vector<Record> recs;
  // Two entries per level, sire then dam, with 0 for an unknown parent. Level L takes entries 2L -
  // 1 and 2L counted from 1, so animal 5 has entries 9 and 10, the parents 3 and 4.
  std::vector<std::int32_t> pedigree = {0, 0, 0, 0, 1, 2, 1, 0, 3, 4};
  const std::int32_t codes[5] = {9001, 9002, 9003, 9004, 9005};
  // recoded[i] is the level that belongs to codes[i]: 9001 is level 3, 9002 is level 1. As the two
  // orders differ, lines written in level order would not match the expected ones.
  const std::int32_t recoded[5] = {3, 1, 5, 2, 4};

  void SetUp() override {
    PostFixture::SetUp();
    // The random effect starts after the 2 herd equations, and 2 + 5 gives the 7 equations set
    // below. A test that adds a level has to raise the level count, neq and the solution vector
    // together.
    set_sizes({.ints = 5, .reals = 1, .levels = 2, .random_start = 2, .random_levels = 5});
    set_trait(MODEL(1), "MILK", 1, {1}, 1);
    set_random(RMAT(1), "PED", 1, {{1, 2, 1}});
    // The second matrix is the inverse of the first, 1 / 2.0 = 0.5. They are passed separately, so
    // a change to one needs the matching change to the other.
    set_residual(Array2<double>(1, 1, 2.0), {Array2<double>(1, 1, 0.5)});
    store.neq = 7;
    store.NFIXEQ = 2;
    store.sol.assign(7, 0.0);
    const double sol[] = {10.0, 20.0, 1.0, -1.0, 0.5, 2.0, -0.5};
    for (int i = 1; i <= 7; ++i) store.sol(i) = sol[i - 1];
    const std::int32_t data[][2] = {{1, 3}, {2, 3}, {1, 4}, {2, 5}, {1, 5}, {2, 1}};
    // These values and the solutions are multiples of 0.5 and exact in float, so the deviations
    // carry no rounding error into the 1e-14 comparisons.
    const float y[] = {12.0f, 19.5f, 13.0f, 20.0f, 9.0f, 22.0f};
    for (int i = 0; i < 6; ++i) {
      Record r;
      r.ints = {data[i][0], data[i][1], 1, 1, i + 1};
      r.reals = {y[i]};
      recs.push_back(r);
    }
    post.td = post.ptd = true;
    post.td_effect = 1;
  }

  // Changes to tab, recs or pedigree have to come before this call, because the files are built
  // from them. The flag selects the form of the animals' code entries only; the herd entries are
  // level records either way.
  void write_files(bool identity_records = true) {
    write_records(recs);
    allocate_buffers();
    std::vector<std::vector<std::int32_t>> ct = {post_test::level_record(1, 3, 1),
                                                 post_test::level_record(2, 3, 2)};
    for (int i = 0; i < tab.NRALEV(1); ++i) {
      // Levels past the fifth have no entry in codes or recoded and stand for themselves: i = 5
      // gives code 9006 at level 6.
      const std::int32_t code = i < 5 ? codes[i] : 9000 + i + 1;
      const std::int32_t level = i < 5 ? recoded[i] : i + 1;
      ct.push_back(identity_records ? post_test::id_record(code, 1, level)
                                    : post_test::level_record(code, 1, level));
    }
    write_code_table(ct);
    std::vector<char> bytes;
    for (std::int32_t v : pedigree) post_test::put(bytes, v);
    // 7 lies above the highest level used in these tests, 6, so a reader that ran past two entries
    // per level would meet an impossible parent instead of a harmless 0.
    for (int pad = 0; pad < 6; ++pad) post_test::put(bytes, std::int32_t{7});  // block padding
    post_test::write_bytes(dir / "PEDFILE1", bytes);
  }

  // The compute step fills td and the write step prints from it, so their order is fixed. The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value; the
  // capture is therefore also closed after a failed check.
  std::string run_td(TdPtd& td) {
    testing::internal::CaptureStdout();
    PostContext cx = context();
    std::int32_t status = -1;
    TD_PTD_COMPUTE(cx, td, status);
    EXPECT_EQ(status, 0);
    TD_PTD_WRITE(cx, td, status, 0, 0.0);
    EXPECT_EQ(status, 0);
    // Output still buffered for unit 6 would otherwise be absent from the captured text.
    zav::fio::flush(6);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(FiveAnimals, TraitAndProgenyTraitDeviations) {
  write_files();
  dir.write("TD_PTD", std::string(30, '\n'));  // a longer file of an earlier run
  TdPtd td;
  const std::string text = run_td(td);
  // The factor is 2/3 in single precision, about 2e-8 above the exact value. Using 2.0 / 3.0 here
  // would move the expected PTD of animal 1 by about the same amount and fail the 1e-14 tolerance.
  const double f = static_cast<double>(2.0f / 3.0f);
  // The first element is a filler, so that want[a] lines up with the levels, which count from 1.
  struct Want {
    int n_td;
    double td;
    int n_ptd;
    double ptd;
  } want[6] = {{},
               {1, 2.0, 2, (2.5 + f * 0.5 * 6.0) / (1.0 + f * 0.5)},
               {0, 0.0, 1, 0.5},
               {2, 0.75, 1, -3.0},
               {1, 3.0, 1, -1.5},
               {2, -0.5, 0, 0.0}};
  for (int a = 1; a <= 5; ++a) {
    EXPECT_EQ(td.SUBJ(a).N_TD(1), want[a].n_td) << a;
    EXPECT_NEAR(td.SUBJ(a).TD(1), want[a].td, 1e-14) << a;
    EXPECT_EQ(td.SUBJ(a).N_PTD(1), want[a].n_ptd) << a;
    EXPECT_NEAR(td.SUBJ(a).PTD(1), want[a].ptd, 1e-14) << a;
  }
  // The hand-worked 3.375 assumes an exact 2/3, hence the wider tolerance than in the loop.
  EXPECT_NEAR(td.SUBJ(1).PTD(1), 3.375, 1e-7);

  // One line per level, in the order of the code table, with the level's code.
  const auto lines = post_test::file_lines(dir, "TD_PTD");
  ASSERT_EQ(lines.size(), 5u);
  // Code 9001 is level 3, so the line shows TD 0.75 from two records and PTD -3 from one progeny.
  EXPECT_EQ(rtrim(lines[0]), "         9001    1      2       0.750000        1       -3.00000");
  EXPECT_EQ(rtrim(lines[1]), "         9002    1      1        2.00000        2        3.37500");
  EXPECT_EQ(rtrim(lines[2]), "         9003    1      2      -0.500000        0        0.00000");
  // Code 9004 is level 2, which has no record of its own; it is still listed, with a zero TD,
  // because it has a progeny.
  EXPECT_EQ(rtrim(lines[3]), "         9004    1      0        0.00000        1       0.500000");
  EXPECT_NE(
      text.find(" Trait Deviation (TD) and Progeny Trait Deviation (PTD) for Random Factor   1\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("        Code  Trait No. rec.       TD        No. Prog.      PTD"),
            std::string::npos);
  EXPECT_NE(text.find(rtrim(lines[1])), std::string::npos);
  EXPECT_NE(text.find(" A filen named \"TD_PTD\" has been created\n"
                      " It contains the following 6 variables:\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  6.  PTD ( 2*TD average over progenies)"), std::string::npos);
}

TEST_F(FiveAnimals, PhantomGroupParentIsCountedAndNormalised) {
  // Level 6 is a phantom parent group, the dam of animal 4 (code -6).
  tab.NRALEV(1) = 6;
  store.neq = 8;
  // The seven old solutions stay, and the new eighth one, equation 2 + 6 of the group, becomes
  // 0.25.
  store.sol.resize(8, 0.25);
  pedigree = {0, 0, 0, 0, 1, 2, 1, -6, 3, 4, 0, 0};
  write_files();
  TdPtd td;
  run_td(td);
  const double f = static_cast<double>(2.0f / 3.0f);
  // Animal 4 (TD 3, W 0.5): to its sire 1 with mate 6 (solution 0.25), to
  // group 6 with mate 1 (solution 1); both with weight 2/3.
  EXPECT_EQ(td.SUBJ(6).N_PTD(1), 1);
  // With a single progeny the weight cancels out: 2 * 3 - 1 = 5.
  EXPECT_NEAR(td.SUBJ(6).PTD(1), 2 * 3.0 - 1.0, 1e-14);
  // Compared with the unknown dam, only the mate's solution is new: 6 - 0.25 = 5.75. The factor
  // stays 2/3, so a group counts as an unknown parent in the weight.
  EXPECT_NEAR(td.SUBJ(1).PTD(1), (2.5 + f * 0.5 * (6.0 - 0.25)) / (1.0 + f * 0.5), 1e-14);
  const auto lines = post_test::file_lines(dir, "TD_PTD");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(rtrim(lines[5]), "         9006    1      0        0.00000        1        5.00000");
}

TEST_F(FiveAnimals, IdentityStructureEffectKeepsItsCodeRecords) {
  // The TD effect with level records of six integers and no pedigree: TD only.
  set_random(RMAT(1), "I", 1, {{1, 2, 1}});
  post.ptd = false;
  write_files(false);
  TdPtd td;
  const std::string text = run_td(td);
  // write_files has written PEDFILE1 here too, so the message depends on the structure type of the
  // effect and not on whether the file exists.
  EXPECT_NE(text.find(" No pedigree file found"), std::string::npos);
  const auto lines = post_test::file_lines(dir, "TD_PTD");
  // Four lines for five levels: animal 2, code 9004, is the only one without a record, and there
  // is no PTD to report for it.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(rtrim(lines[0]), "         9001    1      2       0.750000");
  EXPECT_NE(text.find(" Trait Deviation (TD) for Random Factor   1\n"), std::string::npos);
  EXPECT_NE(text.find("  4.  TD (Mendelian sample + residual) average over records"),
            std::string::npos);
}

TEST_F(FiveAnimals, PedigreeFileFaults) {
  struct Case {
    std::vector<std::int32_t> ped;
    bool second_ped_effect;
    std::string message;
  } cases[] = {
      {{0, 0, 0, 0, 1, 2}, false, " Error reading pedigree info          -1"},
      {{0, 0, 0, 0, 1, 2, 1, 0, 3, 9}, false, "parent level out of range in PEDFILE1, element 5"},
      {{0, 0, 0, 0, 1, 2, 1, 0, 3, 4},
       true,
       " More than one pedigree file found\n"
       " Not currently supported in QORN\n"},
  };
  // Each case runs in a child process, so its changes to the fixture do not reach the next one.
  // The child overwrites PEDFILE1 without padding, which leaves the first case with entries for
  // only three of the five animals.
  for (const Case& c : cases) {
    EXPECT_EXIT(ZAV_CHILD(dir,
                          {
                            write_files();
                            std::vector<char> bytes;
                            for (std::int32_t v : c.ped) post_test::put(bytes, v);
                            post_test::write_bytes(dir / "PEDFILE1", bytes);
                            if (c.second_ped_effect) {
                              tab.NRANDOM = 2;
                              tab.NBEGRA.assign(2, 2);
                              tab.NRALEV.assign(2, 5);
                              // The fresh array drops the structures from SetUp, so both random
                              // effects and the residual, now third, have to be set again.
                              RMAT.assign(3, zav::modelinfo::RmatRecord{});
                              set_random(RMAT(1), "PED", 1, {{1, 2, 1}});
                              set_random(RMAT(2), "PED", 1, {{1, 2, 1}});
                              set_residual(Array2<double>(1, 1, 2.0), {Array2<double>(1, 1, 0.5)});
                            }
                            TdPtd td;
                            PostContext cx = context();
                            std::int32_t status = 0;
                            READ_PEDFILE(cx, td, status);
                          }),
                ::testing::ExitedWithCode(16), "");
    // The exit check accepts any stderr text; the message itself is looked for in the child's
    // screen file.
    EXPECT_NE(dir.read("screen").find(c.message), std::string::npos) << dir.read("screen");
  }
}

// A TD effect on the first of two traits (one coefficient per level): the
// second trait's deviations get no solution added, not that of the next level.
class OneTraitEffect : public post_test::PostFixture {};

TEST_F(OneTraitEffect, SecondTraitTakesNoSolution) {
  set_sizes({.traits = 2, .ints = 4, .reals = 2, .random_levels = 2});
  set_trait(MODEL(1), "Y1", 1, {}, 1);
  set_trait(MODEL(2), "Y2", 2, {}, 0);
  set_random(RMAT(1), "I", 1, {{1, 1, 1}});
  Array2<double> R(2, 2, 0.0), Ri(2, 2, 0.0);
  R(1, 1) = R(2, 2) = 1.0;
  Ri(1, 1) = Ri(2, 2) = 1.0;
  set_residual(R, {Ri});
  store.neq = 2;
  store.sol.assign(2, 0.0);
  store.sol(1) = 0.5;
  // This belongs to level 2. If it were taken as the second trait's solution for level 1, TD(2)
  // there would be 7.5 instead of 8.
  store.sol(2) = -0.5;
  post.td = true;
  post.td_effect = 1;
  std::vector<Record> recs;
  const float y[][2] = {{3.0f, 7.0f}, {5.0f, 9.0f}, {1.0f, 2.0f}};
  const std::int32_t level[] = {1, 1, 2};
  for (int i = 0; i < 3; ++i) recs.push_back({{level[i], 3, 1, i + 1}, {y[i][0], y[i][1]}, {}, {}});
  write_records(recs);
  allocate_buffers();
  write_code_table({post_test::level_record(11, 2, 1), post_test::level_record(12, 1, 2)});
  TdPtd td;
  std::int32_t status = -1;
  trait_deviations(td, status);
  EXPECT_DOUBLE_EQ(td.SUBJ(1).TD(1), 4.0);  // mean of 3 - 0.5 and 5 - 0.5, plus 0.5
  EXPECT_DOUBLE_EQ(td.SUBJ(1).TD(2), 8.0);  // mean of 7 and 9
  EXPECT_DOUBLE_EQ(td.SUBJ(2).TD(2), 2.0);
  // One line per level and trait: 2 x 2.
  EXPECT_EQ(post_test::file_lines(dir, "TD_PTD").size(), 4u);
}

}  // namespace
