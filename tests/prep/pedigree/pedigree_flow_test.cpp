// The pedigree steps of ZAV1 from the pedigree file to the matrix files:
// reading, completion and ordering, inbreeding, the inverse with and
// without inbreeding, the reduced-animal-model inverse, phantom parent
// groups, the listings and reports, and the recoded pedigree file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/child_output.h"
#include "common/fio/list_output.h"
#include "flow_fixture.h"
#include "prep/pedigree/pedigree_file.h"

namespace {

using namespace pedigree_test;
using zav_test::ScratchDir;

// Full sibs 13 and 14 and their mating 15, a sire mated with his daughter
// (16 = 11 x 13), an ancestor without a line of its own (90, sire of 11)
// and an animal with records but no pedigree line (19).
const std::vector<Line> kTen = {{15, 13, 14, 1990}, {11, 90, 0, 1980},  {12, 0, 0, 1981},
                                {13, 11, 12, 1985}, {14, 11, 12, 1986}, {16, 11, 13, 1990},
                                {17, 15, 16, 1995}, {18, 0, 16, 1996}};
// The ten animals, parents first, with their parents.
const std::vector<Line> kTenOrdered = {
    {90, 0, 0, 0},   {19, 0, 0, 0},   {11, 90, 0, 0},  {12, 0, 0, 0},   {13, 11, 12, 0},
    {14, 11, 12, 0}, {15, 13, 14, 0}, {16, 11, 13, 0}, {17, 15, 16, 0}, {18, 0, 16, 0}};
const std::vector<std::pair<int, int>> kTenData = {{15, 2}, {16, 1}, {17, 3}, {18, 1}, {19, 2}};

// The dense pedigree of `ordered` (indices 1.. in its order).
Pedigree dense_pedigree(const std::vector<Line>& ordered) {
  std::map<int, int> index;
  for (std::size_t i = 0; i < ordered.size(); ++i) index[ordered[i].id] = static_cast<int>(i) + 1;
  Pedigree p(ordered.size() + 1);
  for (std::size_t i = 0; i < ordered.size(); ++i)
    p[i + 1] = {ordered[i].sire ? index.at(ordered[i].sire) : 0,
                ordered[i].dam ? index.at(ordered[i].dam) : 0};
  return p;
}

// The file's elements against want (indices of `ordered`), through the
// recoded numbers of the flow; every other element must be absent or 0.
void expect_file(Flow& f, const std::string& file, const Dense& want,
                 const std::vector<Line>& ordered) {
  auto got = matrix_of(file);
  ASSERT_FALSE(got.empty()) << file;
  for (std::size_t a = 0; a < ordered.size(); ++a)
    for (std::size_t b = 0; b <= a; ++b) {
      const int ra = f.number_of(1, ordered[a].id), rb = f.number_of(1, ordered[b].id);
      const auto key = std::make_pair(std::max(ra, rb), std::min(ra, rb));
      const auto it = got.find(key);
      const double v = it == got.end() ? 0.0 : it->second;
      EXPECT_NEAR(v, want[a + 1][b + 1], 1e-12) << ordered[a].id << "," << ordered[b].id;
      if (it != got.end()) got.erase(it);
    }
  for (const auto& [pos, v] : got) EXPECT_NEAR(v, 0.0, 1e-12) << pos.first << "," << pos.second;
}

void run_ten(Flow& f, std::int32_t method, const std::string& file = "ped.txt",
             std::int32_t format = 1) {
  f.factor(1, file, format, method);
  for (auto [id, n] : kTenData) f.data_level(1, id, n);
  f.read(1);
  f.process(1);
}

// AD of an ID from its INBREED line (G14.4 after seven I11 fields).
double inbreed_ad(const std::string& text, int id) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    long v[7];
    double ad = 0, ld = 0;
    for (long& x : v) l >> x;
    l >> ad >> ld;
    if (v[0] == id) return ad;
  }
  return -1.0;
}

TEST(PedigreeFlow, InverseWithInbreedingIsTheInverseOfTheTabularMatrix) {
  for (int method : {1, 11}) {
    SCOPED_TRACE(method);
    ScratchDir dir;
    write_pedigree((dir / "ped.txt").string(), kTen, FileKind::Text);
    Flow f(dir);
    f.p.NTHREADS = 3;
    run_ten(f, method);
    const Dense a = tabular_A(dense_pedigree(kTenOrdered));
    double log_det = 0.0;
    expect_file(f, "AINV1", inverse(a, &log_det), kTenOrdered);
    EXPECT_NEAR(f.RMAT(1).ldet, log_det, 1e-12);
    EXPECT_EQ(f.dims.NRALEV(1), 10);
    EXPECT_EQ(f.dims.N_AIN(1), 1);
    EXPECT_EQ(f.dims.N_RIN(1), 1);
    EXPECT_EQ(f.dims.N_AWD(1), 5);
    const std::string inbreed = dir.read("INBREED");
    EXPECT_EQ(zav_test::lines_of(inbreed).size(), 10u);
    EXPECT_DOUBLE_EQ(inbreed_ad(inbreed, 15), 1.25);  // full-sib mating
    EXPECT_DOUBLE_EQ(inbreed_ad(inbreed, 16), 1.25);  // sire and daughter
    EXPECT_DOUBLE_EQ(inbreed_ad(inbreed, 19), 1.0);
    EXPECT_NEAR(inbreed_ad(inbreed, 17), a[9][9], 5e-4);
    EXPECT_DOUBLE_EQ(f.RMAT(1).ad(f.number_of(1, 15)), 1.25);
    EXPECT_EQ(f.w.IDL(3, f.row_of(1, 17)), 3);  // records of a pedigree animal
    EXPECT_EQ(f.w.IDL(3, f.row_of(1, 12)), 0);
  }
}

// Negative parent codes are unknown parents under both inbreeding methods:
// the recursive method gives the levels, inbreeding and ln|A| of the
// column-wise one and of the pedigree read with those codes as 0.
TEST(PedigreeFlow, NegativeParentCodesAreUnknownUnderBothInbreedingMethods) {
  const std::vector<Line> lines = {{1, -1, -2, 1}, {2, -1, 0, 1}, {3, 1, 2, 2},
                                   {4, 1, -2, 2},  {5, 3, 4, 3},  {6, -3, 5, 4}};
  std::vector<Line> ordered = lines;
  for (Line& l : ordered) {
    l.sire = std::max(l.sire, 0);
    l.dam = std::max(l.dam, 0);
  }
  ordered.push_back({7, 0, 0, 0});  // records, no line
  double log_det = 0.0;
  const Dense a = tabular_A(dense_pedigree(ordered));
  const Dense inv = inverse(a, &log_det);
  for (int method : {1, 11}) {
    SCOPED_TRACE(method);
    ScratchDir dir;
    write_pedigree((dir / "ped.txt").string(), lines, FileKind::Text);
    Flow f(dir);
    f.factor(1, "ped.txt", 1, method);
    for (int id : {5, 6, 7}) f.data_level(1, id, 1);
    f.read(1);
    f.process(1);
    EXPECT_EQ(f.dims.NRALEV(1), 7);
    EXPECT_EQ(f.dims.N_RIN(1), 0);
    EXPECT_NEAR(f.RMAT(1).ldet, log_det, 1e-12);
    for (std::size_t i = 0; i < ordered.size(); ++i)
      EXPECT_NEAR(f.RMAT(1).ad(f.number_of(1, ordered[i].id)), a[i + 1][i + 1], 1e-12)
          << ordered[i].id;
    expect_file(f, "AINV1", inv, ordered);
  }
}

TEST(PedigreeFlow, InverseWithoutInbreedingForSireAndDamAndForMaternalGrandsire) {
  ScratchDir dir;
  write_pedigree((dir / "ped.txt").string(), kTen, FileKind::Text);
  {
    Flow f(dir);
    run_ten(f, 2);
    double log_det = 0.0;
    const Dense a = flow_A(dense_pedigree(kTenOrdered), 0.5, 0.5, 0.5, 0.75, 0.75);
    expect_file(f, "AINV1", inverse(a, &log_det), kTenOrdered);
    EXPECT_NEAR(f.RMAT(1).ldet, log_det, 1e-12);
    EXPECT_EQ(f.RMAT(1).ad(3), 1.0);
    EXPECT_EQ(dir.read("INBREED"), "");
  }
  {
    Flow f(dir);
    run_ten(f, 4);  // the second parent read as maternal grandsire
    double log_det = 0.0;
    const Dense a = flow_A(dense_pedigree(kTenOrdered), 0.5, 0.25, 11.0 / 16.0, 0.75, 15.0 / 16.0);
    expect_file(f, "AINV1", inverse(a, &log_det), kTenOrdered);
    EXPECT_NEAR(f.RMAT(1).ldet, log_det, 1e-12);
  }
}

TEST(PedigreeFlow, ReducedAnimalModelInverseCoversTheParents) {
  ScratchDir dir;
  write_pedigree((dir / "ped.txt").string(), kTen, FileKind::Text);
  Flow f(dir);
  f.RMAT(1).l_ram = true;
  run_ten(f, 2);
  std::vector<Line> parents;
  for (const Line& l : kTenOrdered)
    for (const Line& m : kTenOrdered)
      if (m.sire == l.id || m.dam == l.id) {
        parents.push_back(l);
        break;
      }
  ASSERT_EQ(parents.size(), 7u);  // 90, 11, 12, 13, 14, 15, 16
  const Dense a = flow_A(dense_pedigree(kTenOrdered), 0.5, 0.5, 0.5, 0.75, 0.75);
  // The relationships among the parents, inverted.
  Dense sub = zeros(7);
  std::map<int, int> at;
  for (std::size_t i = 0; i < kTenOrdered.size(); ++i)
    at[kTenOrdered[i].id] = static_cast<int>(i) + 1;
  for (int x = 1; x <= 7; ++x)
    for (int y = 1; y <= 7; ++y) sub[x][y] = a[at[parents[x - 1].id]][at[parents[y - 1].id]];
  expect_file(f, "AINV_RAM1", inverse(sub), parents);
  EXPECT_EQ(f.RMAT(1).n_anim(2), 7);
  EXPECT_GT(f.RMAT(1).n_elem(2), 0);
  EXPECT_GT(f.RMAT(1).n_elem(1), f.RMAT(1).n_elem(2));
}

TEST(PedigreeFlow, TextStreamAndRecordPedigreesGiveIdenticalWorkFiles) {
  std::vector<std::string> ainv, inbreed, pedfile;
  for (FileKind kind : {FileKind::Text, FileKind::Stream, FileKind::Records}) {
    ScratchDir dir;
    const std::string name = kind == FileKind::Stream ? "ped.BIN" : "ped.dat";
    write_pedigree((dir / name).string(), kTen, kind);
    Flow f(dir);
    run_ten(f, 1, name, kind == FileKind::Text ? 1 : 2);
    zav::prep::pedigree::ZAVPFL(f.p, 1);
    ainv.push_back(dir.read("AINV1"));
    inbreed.push_back(dir.read("INBREED"));
    pedfile.push_back(dir.read("PEDFILE1"));
  }
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(ainv[i], ainv[0]);
    EXPECT_EQ(inbreed[i], inbreed[0]);
    EXPECT_EQ(pedfile[i], pedfile[0]);
  }
  EXPECT_EQ(pedfile[0].size(), 80u);
}

// Task 12 with method 1 numbers the animals in reverse: parents then carry
// higher numbers than their progeny, and the inverse must be the same
// matrix under those numbers.
TEST(PedigreeFlow, ReverseNumberingKeepsTheInverseRight) {
  ScratchDir dir;
  write_pedigree((dir / "ped.txt").string(), kTen, FileKind::Text);
  Flow f(dir);
  f.p.ITASK = 12;
  f.p.IMETHOD = 1;
  run_ten(f, 1);
  EXPECT_EQ(f.number_of(1, 90), 10);  // first in the chain, highest number
  expect_file(f, "AINV1", inverse(tabular_A(dense_pedigree(kTenOrdered))), kTenOrdered);
  EXPECT_DOUBLE_EQ(inbreed_ad(dir.read("INBREED"), 15), 1.25);
}

TEST(PedigreeFlow, RecodedPedigreeFilesHoldEachFactorsOwnAnimals) {
  ScratchDir dir;
  write_pedigree((dir / "a.txt").string(), {{5, 0, 0, 1}, {6, 5, 0, 2}, {7, 5, 6, 3}},
                 FileKind::Text);
  write_pedigree((dir / "b.txt").string(), {{8, -1, 0, 1}, {9, 8, 0, 2}}, FileKind::Text);
  Flow f(dir, 2);
  f.factor(1, "a.txt", 1, 1);
  f.factor(2, "b.txt", 1, 2);
  f.data_level(1, 7, 1);
  f.data_level(2, 9, 1);
  f.read(1);
  f.read(2);
  f.process(1);
  f.process(2);
  zav::prep::pedigree::ZAVPFL(f.p, 1);
  zav::prep::pedigree::ZAVPFL(f.p, 2);
  auto ints = [&](const std::string& name) {
    const std::string b = dir.read(name);
    std::vector<std::int32_t> v(b.size() / 4);
    std::memcpy(v.data(), b.data(), b.size());
    return v;
  };
  EXPECT_EQ(ints("PEDFILE1"), (std::vector<std::int32_t>{0, 0, 1, 0, 1, 2}));
  EXPECT_EQ(ints("PEDFILE2"), (std::vector<std::int32_t>{0, 0, 1, 0}));
  EXPECT_EQ(f.w.IDL(2, f.dims.ITOPAS(2)), 8);
}

TEST(PedigreeFlow, OneAndFourThreadsGiveIdenticalFilesForAGeneratedPedigree) {
  const Pedigree ped = random_pedigree(2000, 9);
  std::vector<Line> lines;
  for (int i = 1; i <= 2000; ++i)
    lines.push_back({1000 + i, ped[i].s ? 1000 + ped[i].s : 0, ped[i].d ? 1000 + ped[i].d : 0, i});
  std::vector<std::string> ainv, inbreed;
  for (int threads : {1, 4}) {
    ScratchDir dir;
    write_pedigree((dir / "ped.txt").string(), lines, FileKind::Text);
    Flow f(dir);
    f.p.NTHREADS = threads;
    f.factor(1, "ped.txt", 1, 11);
    for (int i = 1501; i <= 2000; ++i) f.data_level(1, 1000 + i, 1);
    f.read(1);
    f.process(1);
    ainv.push_back(dir.read("AINV1"));
    inbreed.push_back(dir.read("INBREED"));
  }
  EXPECT_EQ(ainv[0], ainv[1]);
  EXPECT_EQ(inbreed[0], inbreed[1]);
  EXPECT_GT(ainv[0].size(), 2000u * 16);
}

// Phantom parent groups: the inverse is Q' D^-1 Q with Q(i,i) = 1 and
// -1/2 for each parent, animal or group, and D from the number of group
// parents; the R option adds its value to every group's diagonal.
TEST(PedigreeFlow, PhantomParentGroups) {
  ScratchDir dir;
  write_pedigree((dir / "ped.txt").string(),
                 {{1, -1, -2, 1}, {2, -1, -1, 1}, {3, 1, -2, 2}, {4, 1, 2, 3}, {5, 0, 3, 4}},
                 FileKind::Text);
  Flow f(dir);
  f.factor(1, "ped.txt", 1, 6);
  f.RMAT(1).l_random_phg = true;
  f.RMAT(1).ran_factor = 0.5;
  for (int id : {4, 5}) f.data_level(1, id, 1);
  f.read(1);
  f.process(1);
  // groups -1, -2 and the extra group (ID 0) of the unknown sire of 5
  EXPECT_EQ(f.RMAT(1).n_phg, 3);
  EXPECT_EQ(f.dims.NRALEV(1), 8);
  const auto m = matrix_of("AINV1");
  auto num = [&](int id) { return f.number_of(1, id); };
  const int g0 = f.w.IDL(4, f.w.IDL(8, f.dims.ITOPAS(1)));
  EXPECT_EQ(f.w.IDL(2, f.w.IDL(8, f.dims.ITOPAS(1))), 0);
  std::map<int, std::pair<int, int>> parents = {{num(1), {num(-1), num(-2)}},
                                                {num(2), {num(-1), num(-1)}},
                                                {num(3), {num(1), num(-2)}},
                                                {num(4), {num(1), num(2)}},
                                                {num(5), {g0, num(3)}}};
  std::map<int, bool> group = {{num(-1), true}, {num(-2), true}, {g0, true}};
  Dense want = zeros(8);
  for (const auto& [i, pr] : parents) {
    const int g = group.count(pr.first) + group.count(pr.second);
    const double v = g == 0 ? 2.0 : g == 1 ? 4.0 / 3.0 : 1.0;
    std::map<int, double> q = {{i, 1.0}};
    q[pr.first] -= 0.5;
    q[pr.second] -= 0.5;
    for (auto [a, x] : q)
      for (auto [b, y] : q) want[a][b] += v * x * y;
  }
  for (const auto& [gr, yes] : group) want[gr][gr] += 0.5;
  for (int a = 1; a <= 8; ++a)
    for (int b = 1; b <= a; ++b) {
      const auto it = m.find({a, b});
      EXPECT_NEAR(it == m.end() ? 0.0 : it->second, want[a][b], 1e-12) << a << "," << b;
    }
  EXPECT_EQ(f.RMAT(1).phg_list.rows(), 3);
}

// Reports of the reader and of the ordering, each in a child process
// whose listing goes to the file "screen".
class PedigreeReports : public testing::Test {
 protected:
  ScratchDir dir;
  void run_child(const std::vector<Line>& lines, std::int32_t method, const std::vector<int>& data,
                 int want_status, FileKind kind = FileKind::Text) {
    const std::string name = kind == FileKind::Stream ? "ped.BIN" : "ped.txt";
    write_pedigree((dir / name).string(), lines, kind);
    EXPECT_EXIT(
        ZAV_CHILD(dir, Flow f(dir); f.factor(1, name, kind == FileKind::Text ? 1 : 2, method);
                  for (int id
                       : data) f.data_level(1, id, 1);
                  f.read(1); f.process(1); zav::fio::flush_all()),
        testing::ExitedWithCode(want_status), "");
  }
  std::string screen() { return dir.read("screen"); }
};

TEST_F(PedigreeReports, FaultyAndRepeatedLines) {
  run_child({{7, 0, 0, 1}, {8, 8, 0, 2}, {9, 5, 5, 3}, {0, 1, 2, 3}, {7, 3, 4, 9}, {10, 7, 0, 4}},
            1, {10}, zav_test::kReturned);
  const std::string s = screen();
  using zav::fio::list_text;
  EXPECT_NE(
      s.find(list_text("ERROR   : ID = ", 8, " SIRE = ", 8, " DAM/MGS = ", 0, " S-var = ", 2) +
             "\n"),
      std::string::npos);
  EXPECT_NE(s.find(list_text("ERROR   : ID = ", 9, " SIRE = ", 5, " DAM/MGS = ", 5)),
            std::string::npos);
  EXPECT_NE(s.find(list_text("ERROR   : ID = ", 0, " SIRE = ", 1)), std::string::npos);
  // Each with its reason, in the order of the lines.
  std::size_t at = 0;
  for (const char* why : {"the animal is given as its own sire: the line is not used, neither "
                          "parent is taken",
                          "the sire is also given as the dam: the line is not used, neither",
                          "the animal's identity is below 1: the line is not used\n"}) {
    at = s.find(why, at);
    EXPECT_NE(at, std::string::npos) << why << "\n" << s;
  }
  EXPECT_NE(
      s.find(list_text("WARNING  : ID = ", 7, " occurs more than one time. First record used")),
      std::string::npos);
  // The first line of ID 7 stays in force: no parents, sort value 1.
  std::istringstream inbreed(dir.read("INBREED"));
  std::string line;
  bool seen = false;
  while (std::getline(inbreed, line)) {
    std::istringstream l(line);
    long id = 0, records = 0, number = 0, sort = 0, sire = 0, dam = 0;
    l >> id >> records >> number >> sort >> sire >> dam;
    if (id != 7) continue;
    seen = true;
    EXPECT_EQ(sort, 1);
    EXPECT_EQ(sire, 0);
    EXPECT_EQ(dam, 0);
  }
  EXPECT_TRUE(seen);
}

TEST_F(PedigreeReports, ManyFaultyLinesAreCountedBeyondTheFirstHundred) {
  std::vector<Line> lines;
  for (int i = 1; i <= 150; ++i) lines.push_back({i, i, 0, 1});
  lines.push_back({500, 0, 0, 1});
  run_child(lines, 2, {500}, zav_test::kReturned);
  const std::string s = screen();
  std::size_t n = 0;
  for (std::size_t at = s.find("ERROR   : ID ="); at != std::string::npos;
       at = s.find("ERROR   : ID =", at + 1))
    ++n;
  EXPECT_EQ(n, 100u);
  EXPECT_NE(s.find(std::string(17, ' ') + "Number of errors in pedigree information" +
                   std::string(11, ' ') + "150\n"),
            std::string::npos);
  EXPECT_NE(s.find("COMPUTATIONS MIGHT BE OF LIMITED VALUE"), std::string::npos);
}

TEST_F(PedigreeReports, ValuesOutOfRangeEndTheRun) {
  dir.write("ped.txt", "1 0 0 3000000000\n2 1 0 1\n3 1 0 3000000000\n");
  EXPECT_EXIT(
      ZAV_CHILD(dir, Flow f(dir); f.factor(1, "ped.txt", 1, 2); f.data_level(1, 2, 1); f.read(1)),
      testing::ExitedWithCode(16), "");
  const std::string s = screen();
  EXPECT_NE(s.find("INPUT DATA OUT OF RANGE"), std::string::npos);
  EXPECT_NE(s.find("     4" + std::string(9, ' ') + "SVAR" + std::string(10, ' ') + "2\n"),
            std::string::npos);
  EXPECT_NE(s.find("COMPUTATIONS TERMINATES"), std::string::npos);
}

TEST_F(PedigreeReports, ALowestIntegerParentInABinaryFileEndsTheRun) {
  run_child({{1, 0, 0, 1}, {2, 1, -2147483647 - 1, 2}}, 6, {2}, 16, FileKind::Stream);
  EXPECT_NE(screen().find("INPUT DATA OUT OF RANGE"), std::string::npos);
  run_child({{1, 0, 0, 1}, {2, -2147483647 - 1, 1, 2}}, 2, {2}, 16, FileKind::Stream);
  EXPECT_NE(screen().find("     2" + std::string(9, ' ') + "SIRE" + std::string(10, ' ') + "1\n"),
            std::string::npos);
}

TEST_F(PedigreeReports, ParentsBornAfterTheirProgeny) {
  // 2 is listed as born after its son 3; 4 and its dam 1 share a sort value
  const std::vector<Line> lines = {{1, 0, 0, 5}, {2, 0, 0, 9}, {3, 2, 0, 7}, {4, 0, 1, 5}};
  run_child(lines, 2, {3, 4}, zav_test::kReturned);
  EXPECT_NE(screen().find("\nNo of parents born after offspring" + std::string(33, ' ') + "1\n"),
            std::string::npos);
  const auto peddata = zav_test::lines_of(dir.read("PEDDATA"));
  ASSERT_EQ(peddata.size(), 1u);
  ASSERT_EQ(peddata[0].size(), 1u + 10 + 6 * 11);
  std::istringstream fields(peddata[0]);
  std::vector<long> v((std::istream_iterator<long>(fields)), std::istream_iterator<long>());
  EXPECT_EQ(v, (std::vector<long>{
                   1, 2, 3, 7, v.size() > 4 ? v[4] : 0, 2,
                   9}));  // slot, parent, offspring, its sort value, row, parent, its sort value
  run_child(lines, 1, {3, 4}, 16);
  EXPECT_NE(dir.read("ZAV1.log").find("Method used to compute A-inverse is: 1"), std::string::npos);
  EXPECT_EQ(zav_test::lines_of(dir.read("PEDDATA")).size(), 2u);  // the equal sort value counts too
}

TEST_F(PedigreeReports, NoAnimalWithDataAndUnreadableLines) {
  run_child({{1, 0, 0, 5}}, 2, {}, 16);
  EXPECT_NE(screen().find("No animal with data for random factor"), std::string::npos);
  dir.write("ped.txt", "1 0 0 5\n2 1 x 6\n");
  EXPECT_EXIT(
      ZAV_CHILD(dir, Flow f(dir); f.factor(1, "ped.txt", 1, 2); f.data_level(1, 2, 1); f.read(1)),
      testing::ExitedWithCode(16), "");
  EXPECT_NE(screen().find(zav::fio::list_text("ERROR - reading pedigree file for random factor ", 1,
                                              " at observation ", 2)),
            std::string::npos);
}

TEST_F(PedigreeReports, UnknownParentOutsideEveryGroupEndsTheRun) {
  // every parent is in a group, but animal 9 has records and no line
  run_child({{1, -1, -1, 1}, {2, 1, -1, 2}}, 6, {2, 9}, 16);
  EXPECT_NE(dir.read("ZAV1.log").find("outside every group, ID: 9"), std::string::npos);
}

}  // namespace
