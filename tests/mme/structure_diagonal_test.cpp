// The diagonal of an inverse-structure file under every analysis program
// that reads one: a level's diagonal is the sum of its diagonal elements,
// as the equations use it, and a level whose sum is not positive is refused
// with one message.
#include "mme/structure_diagonal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zav_test::RunResult;
using zav_test::ScratchDir;

struct Element {
  std::int32_t i, j;
  double v;
};

std::vector<Element> read_elements(const ScratchDir& d, const std::string& file) {
  const std::string b = d.read(file);
  std::vector<Element> e(b.size() / 16);
  for (std::size_t k = 0; k < e.size(); ++k) {
    std::memcpy(&e[k].i, b.data() + 16 * k, 4);
    std::memcpy(&e[k].j, b.data() + 16 * k + 4, 4);
    std::memcpy(&e[k].v, b.data() + 16 * k + 8, 8);
  }
  return e;
}

void write_elements(const ScratchDir& d, const std::string& file, const std::vector<Element>& e) {
  std::string b(16 * e.size(), '\0');
  for (std::size_t k = 0; k < e.size(); ++k) {
    std::memcpy(b.data() + 16 * k, &e[k].i, 4);
    std::memcpy(b.data() + 16 * k + 4, &e[k].j, 4);
    std::memcpy(b.data() + 16 * k + 8, &e[k].v, 8);
  }
  d.write(file, b);
}

// The numbers of a result file, in order.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  std::string w;
  while (in >> w) try {
      std::size_t used = 0;
      const double x = std::stod(w, &used);
      if (used == w.size()) v.push_back(x);
    } catch (const std::exception&) {
    }
  return v;
}

struct Program {
  const char* name;
  const char* model;    // folder under tests/data
  const char* analyse;  // the $ANALYSE line it runs under ("" keeps the model's)
  const char* result;   // the result file compared
};

const Program kPrograms[] = {
    {"ZAV5", "zav4/two_trait", "$ANALYSE 12 2 0 0", "SOL"},
    {"ZAVAI", "zav4/animal_inbred", "$ANALYSE 1 31 0 0", "PAROUT"},
    {"QORN", "gibbs/three_effects", "", "gibsol"},
};

void prepare(const ScratchDir& d, const Program& p) {
  for (const auto& e : fs::directory_iterator(zav_test::data_file(p.model)))
    fs::copy_file(e.path(), d / e.path().filename().string(), fs::copy_options::overwrite_existing);
  std::string text = d.read("model.dir");
  if (*p.analyse != '\0') {
    const std::size_t at = text.find("$ANALYSE");
    text.replace(at, text.find('\n', at) - at, p.analyse);
  }
  if (std::string(p.name) == "ZAV5") text += "$ZAV5\n1000 1e-13\n";
  if (std::string(p.name) == "QORN") text.replace(text.find("0 20000 1"), 9, "0 200 1");
  d.write("model.dir", text);
  ASSERT_EQ(zav_test::run_program("ZAV1", d, "model.dir").exit_status, 0);
}

// A level that holds off-diagonal elements: its diagonal given as two parts,
// twice the value and minus the value (the negative part last), is taken as
// the value itself by every program; the same level with its diagonal and
// its off-diagonal elements zero (a lone zero diagonal) is refused by every
// program with the same message.
TEST(StructureDiagonal, EveryProgramSumsALevelsDiagonalAndRefusesOneThatIsNotPositive) {
  if (!zav_test::programs_built({"ZAV1", "ZAV5", "ZAVAI", "QORN"})) GTEST_SKIP();
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    ScratchDir plain, split, zero;
    for (const ScratchDir* d : {&plain, &split, &zero}) prepare(*d, p);
    const std::vector<Element> e = read_elements(plain, "AINV1");
    std::set<std::int32_t> with_off;
    for (const Element& x : e)
      if (x.i != x.j) with_off.insert(x.i);
    ASSERT_FALSE(with_off.empty());
    const std::int32_t level = *with_off.begin();

    std::vector<Element> s = e, z = e;
    for (Element& x : s)
      if (x.i == level && x.j == level) x.v *= 2;
    for (const Element& x : e)
      if (x.i == level && x.j == level) s.push_back({level, level, -x.v});
    for (Element& x : z)
      if (x.i == level || x.j == level) x.v = 0.0;
    write_elements(split, "AINV1", s);
    write_elements(zero, "AINV1", z);

    const RunResult a = zav_test::run_program(p.name, plain);
    ASSERT_EQ(a.exit_status, 0) << a.out;
    const RunResult b = zav_test::run_program(p.name, split);
    ASSERT_EQ(b.exit_status, 0) << b.out;
    const std::vector<double> va = numbers(plain.read(p.result)),
                              vb = numbers(split.read(p.result));
    ASSERT_EQ(va.size(), vb.size());
    for (std::size_t k = 0; k < va.size(); ++k)
      EXPECT_NEAR(vb[k], va[k], 1e-5 * (1 + std::abs(va[k]))) << p.result << " value " << k;

    const RunResult c = zav_test::run_program(p.name, zero);
    EXPECT_EQ(c.exit_status, 16) << c.out;
    const std::string log = zero.read(std::string(p.name) + ".log");
    const std::string where = "the diagonal element of level " + std::to_string(level) + " is";
    for (const std::string& m : {std::string("AINV1 is not positive definite"), where}) {
      EXPECT_NE(c.out.find("ERROR - AINV1 is not positive definite"), std::string::npos) << c.out;
      EXPECT_NE(c.out.find(m), std::string::npos) << m << "\n" << c.out;
      EXPECT_NE(log.find(m), std::string::npos) << m << "\n" << log;
    }
    EXPECT_EQ(numbers(c.out.substr(c.out.find(where) + where.size(), 20)).at(0), 0.0);
    EXPECT_FALSE(zero.exists(p.result));
  }
}

}  // namespace
