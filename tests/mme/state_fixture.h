// The state that the set-up and the output routines share, for their
// tests: a scratch directory that is the working directory during the
// test, the tables of a model, the writers of the binary work files and a
// small matrix helper.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "common/fio/units.h"
#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "mme/mme_store.h"
#include "mme/setup_records.h"
#include "modelinfo/model_record.h"
#include "modelinfo/rmat_record.h"
#include "test_util.h"

namespace mme_test {

template <class T>
void put(std::vector<char>& out, T v) {
  const char* p = reinterpret_cast<const char*>(&v);
  out.insert(out.end(), p, p + sizeof(T));
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<char>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The inverse of the symmetric 2 x 2 matrix with elements a11, a21, a22.
inline zav::Array2<double> inverse2(double a11, double a21, double a22) {
  const double d = a11 * a22 - a21 * a21;
  zav::Array2<double> g(2, 2);
  g(1, 1) = a22 / d;
  g(2, 2) = a11 / d;
  g(2, 1) = g(1, 2) = -a21 / d;
  return g;
}

// Opens the recoded records RCDATA_I and RCDATA_R as streams on 50 and 51.
inline void open_record_streams() {
  for (const auto& [unit, name] : {std::pair{50, "RCDATA_I"}, std::pair{51, "RCDATA_R"}}) {
    const zav::fio::IoStatus st = zav::fio::open(unit, {.file = name,
                                                        .status = zav::fio::Status::Old,
                                                        .form = zav::fio::Form::Unformatted,
                                                        .access = zav::fio::Access::Stream,
                                                        .action = zav::fio::Action::Read});
    ASSERT_TRUE(st.ok()) << st.message;
  }
}

class StateFixture : public ::testing::Test {
 protected:
  zav_test::ScratchDir dir;
  std::filesystem::path old_cwd;
  zav::RunContext run{"ZAV4V6"};
  zav::mme::MmeStore store;
  zav::modelinfo::ModelArray MODEL;
  zav::modelinfo::RmatArray RMAT;
  zav::mme::SetupTables tab;
  zav::mme::RecordBuffers buf;
  zav::mme::SetupWork work;
  zav::mme::SetupCounters out;

  void SetUp() override {
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd); }

  zav::mme::SetupContext context() {
    return zav::mme::SetupContext{run, store, MODEL, RMAT, tab, buf, work, out};
  }
};

}  // namespace mme_test
