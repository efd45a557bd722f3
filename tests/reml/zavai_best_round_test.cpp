// ZAVAI where a round rises above the best one so far, where it starts on
// the boundary of the parameter space, where its estimates are nearly
// singular, and the messages of files it cannot open or write.
//
// Models: boundary_two_trait (30 records, two traits, herd fixed, animal
// random; optimum -2logL 240.666977 at a genetic correlation of 1, found by
// an independent dense maximisation), three_traits (600 records, the third
// trait half the first plus noise: the genetic covariance matrix of the
// optimum, -2logL 7042.5547, is singular to 3e-9 with no correlation near
// +-1) and the weight and age of examples/animal_model from a genetic
// correlation of 0.999 (optimum 4289.472574 on a flat ridge toward 1).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"
#include "zavai_outputs.h"

namespace {

using zav_test::ScratchDir;
using zavai_test::boundary_two_trait;
using zavai_test::file_text;
using zavai_test::number_after;
using zavai_test::parout_values;

std::vector<double> numbers_between(const std::string& text, const std::string& from,
                                    const std::string& to) {
  std::vector<double> v;
  const std::size_t a = text.find(from);
  if (a == std::string::npos) return v;
  const std::size_t b = text.find(to, a);
  std::istringstream in(text.substr(a + from.size(), b - a - from.size()));
  double x = 0.0;
  while (in >> x) v.push_back(x);
  return v;
}

// Latest_parm: the values of its (co)variance tables (7 decimals; the
// correlation tables have 4), in the order of PAROUT.
std::vector<double> latest_parm_values(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    const std::size_t dot = token.find('.');
    if (dot != std::string::npos && token.size() - dot - 1 == 7) v.push_back(std::stod(token));
  }
  return v;
}

struct LevalRecord {
  std::int32_t round = 0;
  std::vector<double> theta;
  double llh = 0.0;
  double magnitude = 0.0;  // the sum of the magnitudes of the criterion's terms
};

std::vector<LevalRecord> leval(const std::string& bytes, int ncv) {
  std::vector<LevalRecord> v;
  for (const std::string& r : zav_test::sequential_records(bytes)) {
    LevalRecord x;
    std::memcpy(&x.round, r.data(), 4);
    x.theta.resize(static_cast<std::size_t>(ncv));
    std::memcpy(x.theta.data(), r.data() + 4, 8 * static_cast<std::size_t>(ncv));
    double t[5];  // llh, slnrd, gdetl, detcl, dia1; the rest is y'R-1y + log det A
    std::memcpy(t, r.data() + 4 + 8 * ncv, sizeof t);
    x.llh = t[0];
    x.magnitude = std::fabs(t[1]) + std::fabs(t[2]) + std::fabs(t[3]) + std::fabs(t[4]) +
                  std::fabs(t[0] - t[1] - t[2] - t[3] - t[4]);
    v.push_back(x);
  }
  return v;
}

std::string three_traits(int method) {
  return "$COMMENT\nthree traits, the genetic matrix singular at the optimum\n$ANALYSE 1 " +
         std::to_string(method) +
         " 0 0\n$DATA ASCII (2,3,-999) data.txt\n$VARIABLE\nanimal herd\nweight height t3\n"
         "$MODEL\n3\n1 0 2 2 1\n2 0 2 2 1\n3 0 2 2 1\n1 1\n1 1\n1 1\n0\n0\n0\n0\n"
         "$VAR_STR 1 PED 1 ASCII pedigree.txt\n$PRIOR\n"
         "1 1 1 8.0\n1 2 1 2.0\n1 2 2 5.0\n1 3 1 3.0\n1 3 2 1.0\n1 3 3 4.0\n"
         "2 1 1 25.0\n2 2 1 5.0\n2 2 2 18.0\n2 3 1 10.0\n2 3 2 2.0\n2 3 3 20.0\n";
}

std::string near_boundary(int method) {
  return "$COMMENT\nweight and age from a genetic correlation of 0.999\n$ANALYSE 1 " +
         std::to_string(method) +
         " 0 0\n$DATA ASCII (2,2,-999) data.txt\n$VARIABLE\nanimal herd\nweight age\n"
         "$MODEL\n2\n1 0 2 2 1\n2 0 2 2 1\n1 1\n1 1\n0\n0\n0\n"
         "$VAR_STR 1 PED 1 ASCII pedigree.txt\n$PRIOR\n"
         "1 1 1 12.597028109826439\n1 2 1 3.390376213435432\n1 2 2 0.91431682139141268\n"
         "2 1 1 75.681365501386452\n2 2 1 125.21198206526155\n2 2 2 308.18869574306387\n";
}

enum class Data { boundary_two_trait, three_traits, animal_model };

void prepare(const ScratchDir& dir, Data data, const std::string& directives) {
  switch (data) {
    case Data::boundary_two_trait: {
      const std::string f = zav_test::data_file("reml/boundary_two_trait/");
      dir.write("data.txt", file_text(f + "data.txt"));
      dir.write("ped.txt", file_text(f + "ped.txt"));
      break;
    }
    case Data::three_traits: {
      const std::string f = zav_test::data_file("reml/three_traits/");
      dir.write("data.txt", file_text(f + "data.txt"));
      dir.write("pedigree.txt", file_text(f + "pedigree.txt"));
      break;
    }
    case Data::animal_model: {
      const std::string f = zav_test::data_file("../../examples/animal_model/");
      dir.write("data.txt", file_text(f + "data.txt"));
      dir.write("pedigree.txt", file_text(f + "pedigree.txt"));
      break;
    }
  }
  dir.write("model.dir", directives);
  const zav_test::RunResult r = zav_test::run_program("ZAV1", dir, "model.dir");
  ASSERT_EQ(r.exit_status, 0) << r.out;
}

// A finished run ends at the optimum (-2logL within 1e-4 of it) or reports
// that it did not converge; either way its files and its listing agree on
// the round they keep, which is the best one it reached: LLIK's round,
// criterion and parameters are those of LEVAL's last record, PAROUT holds
// them to its 8 digits and Latest_parm to its 7 decimals, the listing shows
// that criterion, and no round of
// LEVAL lies below it beyond the rounding of the criterion (1e-11 times the
// magnitudes of its terms, which cancel in the sum).
void expect_optimum_or_best_round_kept(const ScratchDir& dir, const zav_test::RunResult& r, int ncv,
                                       double optimum) {
  const std::string llik = dir.read("LLIK"), log = dir.read("ZAVAI.log");
  const double llh = number_after(llik, "Log(lh):");
  const std::vector<double> theta = numbers_between(llik, "Theta:", "ASD:");
  const std::vector<LevalRecord> records = leval(dir.read("LEVAL"), ncv);
  ASSERT_FALSE(records.empty());
  ASSERT_EQ(theta.size(), static_cast<std::size_t>(ncv)) << llik;
  const LevalRecord& last = records.back();
  EXPECT_EQ(last.round, static_cast<std::int32_t>(number_after(llik, "Evaluation:")));
  EXPECT_EQ(last.round, static_cast<std::int32_t>(records.size()));
  EXPECT_DOUBLE_EQ(last.llh, llh);
  const std::vector<double> parout = parout_values(dir.read("PAROUT"));
  const std::vector<double> latest = latest_parm_values(dir.read("Latest_parm"));
  ASSERT_EQ(parout.size(), static_cast<std::size_t>(ncv));
  ASSERT_EQ(latest.size(), static_cast<std::size_t>(ncv));
  for (int k = 0; k < ncv; ++k) {
    EXPECT_DOUBLE_EQ(last.theta[k], theta[k]) << k;
    if (parout[k] == 1e-10) continue;  // a locked variance
    EXPECT_NEAR(parout[k], theta[k], 1e-7 * std::fabs(theta[k])) << k;
    EXPECT_NEAR(latest[k], theta[k], 5e-8 + 1e-9 * std::fabs(theta[k])) << k;
  }
  EXPECT_NEAR(number_after(r.out, "-2LogL .........................................."), llh,
              1e-10 * std::fabs(llh));
  const LevalRecord* best = &records.front();
  for (const LevalRecord& x : records) {
    EXPECT_TRUE(std::isfinite(x.llh)) << "round " << x.round;
    if (x.llh < best->llh) best = &x;
  }
  EXPECT_LE(llh - best->llh, 1e-11 * std::max(best->magnitude, last.magnitude))
      << "best round " << best->round << ": " << best->llh;
  if (std::fabs(llh - optimum) <= 1e-4) return;
  EXPECT_EQ(r.out.find("Parameter vector for L at convergence"), std::string::npos) << llh;
  EXPECT_NE(log.find("Iteration stopped before convergence"), std::string::npos) << llh << log;
}

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAVAI"});
}

class ZavaiBestRound : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAVAI are not both built";
  }
};

// Every method a model was seen to fail with: AI-REML rounds that rose
// above the best so far were kept (three traits: 11 ended at 7062.84; two
// traits: 11, 21, 31 and 41 ended up to 0.05 above the 240.666996 they had
// reached; 1 at 4290.50 and 11 at 4289.93 from the 0.999 start). Now a
// round clearly above the best is a failed step: the update takes a shorter
// step from the best round, and a run that ends without converging keeps
// the best round. (The dense methods on three_traits take a minute: they
// are left to the two smaller models.)
void expect_each_method_at_the_optimum_or_best_round_kept(Data data, std::string (*directives)(int),
                                                          int ncv, double optimum,
                                                          const std::vector<int>& methods) {
  for (int method : methods) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    prepare(dir, data, directives(method));
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    expect_optimum_or_best_round_kept(dir, r, ncv, optimum);
    // The genetic matrix of three traits is singular with no correlation
    // near 1: the boundary note names its smallest eigenvalue.
    if (data == Data::three_traits) {
      EXPECT_NE(r.out.find("smallest eigenvalue"), std::string::npos);
      EXPECT_NE(r.out.find(" of the correlation form of matrix  1"), std::string::npos);
    }
  }
}

TEST_F(ZavaiBestRound, TwoTraitsAtTheBoundaryEndAtTheOptimumOrKeepTheBestRound) {
  expect_each_method_at_the_optimum_or_best_round_kept(
      Data::boundary_two_trait, [](int m) { return boundary_two_trait(m); }, 6, 240.666977,
      {1, 11, 21, 31, 41, 4, 14, 24, 34, 44});
}

TEST_F(ZavaiBestRound, ThreeTraitsEndAtTheOptimumOrKeepTheBestRound) {
  expect_each_method_at_the_optimum_or_best_round_kept(Data::three_traits, three_traits, 12,
                                                       7042.5547, {1, 11, 21});
}

TEST_F(ZavaiBestRound, NearTheBoundaryEndsAtTheOptimumOrKeepsTheBestRound) {
  expect_each_method_at_the_optimum_or_best_round_kept(Data::animal_model, near_boundary, 6,
                                                       4289.472574, {1, 11});
}

// A start on the boundary within the rounding of its digits: the PAROUT
// of a run at the two-trait optimum whose 8 digits give a genetic
// correlation of 1 + 1.5e-8 (refused: "Negative Eigenvalues found in start
// parameters"), and a start at a correlation of exactly 1, G = [4 6; 6 9]
// (methods 1 and 2 had -2logL -Infinity in round 1 and ended at 314.99
// with exit 0, 31 stopped on POTRF). Each is bent into the parameter space
// with a note and the run goes on from there.
TEST_F(ZavaiBestRound, AStartOnTheBoundaryIsBentIntoTheParameterSpace) {
  struct Case {
    const char* name;
    const char* prior;
    std::vector<int> methods;
  };
  const Case cases[] = {
      {"PAROUT digits",
       "1 1 1 21.471657\n1 2 1 6.4385368\n1 2 2 1.9306733\n2 1 1 33.4\n2 2 1 24.2\n2 2 2 27.7\n",
       {31, 1}},
      {"correlation 1",
       "1 1 1 4.0\n1 2 1 6.0\n1 2 2 9.0\n2 1 1 28.0\n2 2 1 5.0\n2 2 2 9.0\n",
       {1, 2, 31}},
  };
  for (const Case& c : cases)
    for (int method : c.methods) {
      SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
      ScratchDir dir;
      prepare(dir, Data::boundary_two_trait, boundary_two_trait(method, c.prior));
      const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
      ASSERT_EQ(r.exit_status, 0) << r.out;
      EXPECT_NE(r.out.find("NOTE: the starting (co)variance matrix           1 lies on the "
                           "boundary of the parameter space within the rounding of its digits"),
                std::string::npos)
          << r.out;
      expect_optimum_or_best_round_kept(dir, r, 6, 240.666977);
    }
}

// A criterion that is not a finite number in round 1 (here a starting
// residual variance of 1e-307 written into MODINF, which makes y'R-1y
// +Infinity) ends the run with exit 16 naming it and its terms; the run
// used to iterate on.
TEST_F(ZavaiBestRound, ACriterionThatIsNotFiniteInRoundOneEndsTheRun) {
  ScratchDir dir;
  const std::string prior =
      "1 1 1 12.0\n1 2 1 0.0\n1 2 2 4.0\n2 1 1 28.0123\n2 2 1 0.0\n2 2 2 9.0\n";
  prepare(dir, Data::boundary_two_trait, boundary_two_trait(1, prior));
  std::string bytes = dir.read("MODINF");
  int n = 0;
  for (const double from : {28.0123, static_cast<double>(28.0123f)}) {
    const double to = 1e-307;
    char a[8], b[8];
    std::memcpy(a, &from, 8);
    std::memcpy(b, &to, 8);
    for (std::size_t p = bytes.find(std::string(a, 8)); p != std::string::npos;
         p = bytes.find(std::string(a, 8), p + 8), ++n)
      bytes.replace(p, 8, b, 8);
  }
  ASSERT_GT(n, 0);
  std::ofstream(dir / "MODINF", std::ios::binary) << bytes;
  const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
  EXPECT_EQ(r.exit_status, 16) << r.out;
  const std::string message = "The REML criterion -2logL of round 1 is not a finite number";
  EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
  const std::string log = dir.read("ZAVAI.log");
  EXPECT_NE(log.find(message), std::string::npos) << log;
  EXPECT_NE(log.find("y'R-1y"), std::string::npos) << log;
}

// Estimates near the boundary without a correlation near +-1: a variance
// that falls to 1.0e-6 (inbred animal model) of a residual variance of 3
// without being locked at 1e-10 got no note; now the variance is named with
// the largest variance of its trait. The sire model's variance, which the
// run used to leave at 1.8e-7, goes on to its lock at 1e-10, named so.
TEST_F(ZavaiBestRound, TheBoundaryNoteNamesASmallVarianceOfItsTrait) {
  for (const auto& [model, named] : {std::pair{"sire", "     variance  1 in matrix  1 set to"},
                                     std::pair{"animal_inbred", ", the largest of its trait"}}) {
    SCOPED_TRACE(model);
    ScratchDir dir;
    const std::string f = zav_test::data_file(std::string("zav4/") + model + "/");
    for (const auto& e : std::filesystem::directory_iterator(f))
      dir.write(e.path().filename().string(), file_text(e.path().string()));
    std::string d = dir.read("model.dir");
    const std::size_t a = d.find("$ANALYSE ");
    const std::size_t eol = d.find('\n', a);
    std::istringstream line(d.substr(a + 9, eol - a - 9));
    int task = 0, method = 0;
    std::string rest;
    line >> task >> method;
    std::getline(line, rest);
    d.replace(a, eol - a, "$ANALYSE 1 1" + rest);
    dir.write("model.dir", d);
    ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_NE(r.out.find("NOTE: estimates at or near the boundary of the parameter space"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("     variance  1 in matrix  1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(named), std::string::npos);
  }
}

// Files that cannot be opened or written are named with the cause: SOL,
// PAROUT, LEVAL or PAROUT_STD a directory (the run log said to check ZAV1,
// and for SOL neither it nor the listing named the file), SPFACWK under a
// file-size limit of 4 KiB (reported as "Error in restart"), and method 31
// stopping on POTRF at an indefinite relationship matrix (the run log held
// the note of the failed run but not the cause).
TEST_F(ZavaiBestRound, FilesThatCannotBeOpenedOrWrittenAreNamedWithTheCause) {
  struct Case {
    const char* name;
    const char* directory;  // a directory of this name in place of the file
    long long limit;
    bool indefinite;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"SOL", "SOL", -1, false, {"Cannot open file \"SOL\"", "Is a directory"}},
      {"PAROUT", "PAROUT", -1, false, {"Cannot open file \"PAROUT\"", "Is a directory"}},
      {"LEVAL", "LEVAL", -1, false, {"Cannot open file \"LEVAL\"", "Is a directory"}},
      {"PAROUT_STD",
       "PAROUT_STD",
       -1,
       false,
       {"Cannot open file \"PAROUT_STD\"", "Is a directory"}},
      {"SPFACWK", nullptr, 4096, false, {"Error writing SPFACWK", "ordering"}},
      {"POTRF",
       nullptr,
       -1,
       true,
       {"ERROR in LAPACK routine potrf, return code=", "the LHS is not positive-definite",
        "No round was completed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const int method = std::string(c.name) == "SPFACWK" ? 1 : 31;
    if (c.indefinite) {
      prepare(dir, Data::boundary_two_trait, boundary_two_trait(method));
      zav_test::scale_off_diagonals(dir, "AINV1", 40.0);
    } else if (method == 1) {
      prepare(dir, Data::three_traits, three_traits(method));
    } else {
      prepare(dir, Data::boundary_two_trait,
              boundary_two_trait(method, zavai_test::kBoundaryTwoTraitPrior,
                                 "$ZAVAI\n10\n1e-7\n1e-6\n1\n0\n"));
    }
    if (c.directory != nullptr) {
      std::filesystem::remove(dir / c.directory);
      std::filesystem::create_directory(dir / c.directory);
    }
    zav_test::RunOptions options;
    options.file_size_limit = c.limit;
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir, "", options);
    EXPECT_EQ(r.exit_status, 16) << r.out;
    const std::string log = dir.read("ZAVAI.log");
    for (const std::string& text : c.log) {
      EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
      if (text != "No round was completed") EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(log.find("Check that ZAV1 exit without errors"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error in restart"), std::string::npos) << log;
  }
}

}  // namespace
