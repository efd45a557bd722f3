// CODE_TABLE byte for byte on a small model built in the test: a fixed
// effect with two levels, a fixed effect without levels, an I factor with
// one level, a PED factor with a chain of two animals (its head row not
// written), a DOM factor tied to it (the same chain again), and an ABS_QTL
// factor beyond NRANDOM_NOABS (never visited).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "prep/workfiles/code_table.h"
#include "test_util.h"

namespace fio = zav::fio;

namespace {

std::string framed(const std::vector<std::int32_t>& v) {
  const auto n = static_cast<std::int32_t>(v.size() * 4);
  std::string s(reinterpret_cast<const char*>(&n), 4);
  s.append(reinterpret_cast<const char*>(v.data()), v.size() * 4);
  return s.append(reinterpret_cast<const char*>(&n), 4);
}

}  // namespace

TEST(CodeTable, RecordsByteForByte) {
  zav_test::ScratchDir dir;
  zav::RunContext run("ZAV1");
  zav::prep::ModelState ms;
  ms.NTRAIT = 1;
  ms.NRANDOM = 4;
  ms.N_RANDOM_NO_QTL = 3;
  ms.MODEL.assign(1);
  ms.MODEL(1).n_fixed = 2;
  ms.RMAT.assign(5);
  ms.RMAT(1).type = "I";
  ms.RMAT(2).type = "PED";
  ms.RMAT(3).type = "DOM";
  ms.RMAT(3).ass_rf = 2;
  ms.RMAT(4).type = "ABS_QTL";
  ms.RMAT(4).ass_rf = 2;
  zav::prep::ModelDims dims;
  zav::prep::ALLOC_MODEL_DIMS(run, {1, 2, 2, 0, 4, {}}, dims);

  zav::prep::data::WorkArrays w;
  w.IFL.assign(7, 6, 0);
  // rows 1, 2: the fixed effect's codes -4 and 8 (level 1, 2); row 3: the
  // I factor's code 77
  const std::int32_t ifl[3][7] = {
      {2, -4, 5, 1, 0, 2, 0}, {0, 8, 6, 2, 0, 0, 0}, {0, 77, 3, 1, 0, 0, 0}};
  for (int r = 0; r < 3; ++r)
    for (int e = 0; e < 7; ++e) w.IFL(e + 1, r + 1) = ifl[r][e];
  dims.IFTS(1, 1) = 1;
  dims.IFTS(1, 2) = 0;
  dims.ITOPRS(1) = 3;
  w.IDL.assign(13, 4, 0);
  // row 1 the head of the chain 3 -> 2; elements 2..13 of each animal
  w.IDL(8, 1) = 3;
  for (int e = 2; e <= 13; ++e) {
    w.IDL(e, 3) = 300 + e;
    w.IDL(e, 2) = 200 + e;
  }
  w.IDL(8, 3) = 2;
  w.IDL(8, 2) = 0;
  dims.ITOPAS(2) = 1;

  ASSERT_TRUE(fio::open(zav::unit::kCodeTable, {.file = (dir / "CODE_TABLE").string(),
                                                .status = fio::Status::Replace,
                                                .form = fio::Form::Unformatted})
                  .ok());
  zav::prep::WRITE_CODE_TABLE(run, ms, dims, w);

  std::vector<std::int32_t> animal3{3}, animal2{2};
  for (int e = 2; e <= 13; ++e) animal3.push_back(e == 8 ? 2 : 300 + e);
  for (int e = 2; e <= 13; ++e) animal2.push_back(e == 8 ? 0 : 200 + e);
  const std::string expected = framed({2, -4, 5, 1, 0, 2}) + framed({0, 8, 6, 2, 0, 0}) +
                               framed({0, 77, 3, 1, 0, 0}) + framed(animal3) + framed(animal2) +
                               framed(animal3) + framed(animal2);
  EXPECT_EQ(dir.read("CODE_TABLE"), expected);
  EXPECT_FALSE(fio::is_open(zav::unit::kCodeTable));
}
