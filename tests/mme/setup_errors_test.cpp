/*
 * Checks that the equation set-up stops with exit code 16 and a precise message when its input is
 * inconsistent. Each case starts from the fixture's valid two-trait model, spoils one thing and
 * runs the row-list or the dense set-up in a child process, whose listing is then searched for the
 * message. The order matters: the files are written from recs and ainv first, and the case's own
 * change comes after. Faults in the records are therefore put into recs beforehand, while faults
 * in files or model tables are made by the prepare function.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "mme/setup_dense.h"
#include "mme/setup_ll.h"
#include "setup_fixture.h"

namespace {

using namespace zav::mme;
using mme_test::Element;

class SetupDeathTest : public mme_test::SetupFixture {
 protected:
  // Runs the set-up (after `prepare`) in a child that must end with 16 and
  // print `message` on the listing.
  void expect_stop(const std::function<void()>& prepare, const std::string& message,
                   bool dense = false) {
    // What prepare does to the tables in memory is lost with the child, so the next call starts
    // again from the parent's valid model. The empty pattern accepts any stderr text, as the
    // message is looked for in the screen file instead.
    EXPECT_EXIT(ZAV_CHILD(dir,
                          {
                            write_files();
                            prepare();
                            allocate(dense ? -1 : 0, 2 * kNeq);
                            SetupContext cx = context();
                            if (dense)
                              ZAVBMMD(cx, 0);
                            else
                              ZAVBMM(cx, 0);
                          }),
                ::testing::ExitedWithCode(16), "");
    const std::string screen = dir.read("screen");
    EXPECT_NE(screen.find(message), std::string::npos) << screen;
  }
  // Cuts a record file to its first keep_bytes bytes; the contents that remain are not changed.
  void rewrite_records(const std::string& name, std::size_t keep_bytes) {
    std::filesystem::resize_file(dir / name, keep_bytes);
  }
};

TEST_F(SetupDeathTest, RecordFiles) {
  expect_stop(
      [&] {
        rewrite_records("RCDATA_I", 0);
        rewrite_records("RCDATA_R", 0);
      },
      " NO INPUT DATA FOUND\n");
  expect_stop([&] { tab.NOBS = 9; },
              " ERROR - RCDATA_I holds 8 records,\n"
              "         the model information expects 9\n");
  // A record has four 4-byte reals, 16 bytes, so 8 * 16 - 2 = 126 bytes leave the eighth record
  // two bytes short.
  expect_stop([&] { rewrite_records("RCDATA_R", 8 * 16 - 2); },
              " ERROR - RCDATA_R ends inside a record\n");
}

TEST_F(SetupDeathTest, NumbersFromTheRecordsAreCheckedBeforeUse) {
  struct Case {
    std::function<void(mme_test::Rec&)> change;
    std::string message;
  } cases[] = {
      {[](mme_test::Rec& r) { r.animal = 6; },
       " ERROR - level number out of range in RCDATA_I, record 2\n"
       "         column 2: level 6, levels 1 .. 5\n"},
      {[](mme_test::Rec& r) { r.herd = -1; },
       " ERROR - level number out of range in RCDATA_I, record 2\n"
       "         column 1: level -1, levels 1 .. 3\n"},
      {[](mme_test::Rec& r) { r.pe = 4; }, "column 3: level 4, levels 1 .. 3\n"},
  };
  const std::vector<mme_test::Rec> base = recs;
  for (const Case& c : cases) {
    // Without the reset an earlier fault, such as animal 6, would still be in record 2 when the
    // next case runs.
    recs = base;
    c.change(recs[1]);
    expect_stop([] {}, c.message);
    expect_stop([] {}, c.message, true);
  }
}

// The records are read in batches of thousands: a bad record far into the
// files is still named by its own number, in the first batch and later ones.
TEST_F(SetupDeathTest, ARecordFarIntoTheFilesIsNamedByItsNumber) {
  const std::vector<mme_test::Rec> base = recs;
  // Indexes count from 0 and messages from 1: records 4096, 4097 and 10000, the last being the
  // final one of 1250 * 8.
  for (const std::size_t bad : {std::size_t{4095}, std::size_t{4096}, std::size_t{9999}}) {
    recs.clear();
    for (int i = 0; i < 1250; ++i) recs.insert(recs.end(), base.begin(), base.end());
    recs[bad].animal = 6;
    const std::string message = " ERROR - level number out of range in RCDATA_I, record " +
                                std::to_string(bad + 1) + "\n" +
                                "         column 2: level 6, levels 1 .. 5\n";
    expect_stop([] {}, message);
  }
}

TEST_F(SetupDeathTest, ResidualGroupAndPatternOutOfRange) {
  expect_stop(
      [&] {
        // The second dimension starts at 0 and shrinks from 4 to 3, leaving patterns 0 .. 2.
        // Records 1 and 2 have patterns 1 and 2; record 3, with trait 2 alone, has pattern 3 and
        // is the first to fall outside.
        RMAT(4).hetgr_riif.assign({2, 3, 2, 2}, {0, 0, 1, 1}, 0.0);
      },
      " ERROR - missing-trait pattern out of range in RCDATA_I, record 3\n"
      "         pattern 3, patterns 0 .. 2\n");
  // Changed here and not in prepare, which runs after the records have been written.
  recs[1].group = 2;
  expect_stop(
      [&] {
        RMAT(4).type = "GROUP";
        // Integer column 5 is where the fixture writes the residual group.
        RMAT(4).grp_rci = 5;
      },
      " ERROR - residual group out of range in RCDATA_I, record 2\n"
      "         group 2, groups 0 .. 1\n");
}

TEST_F(SetupDeathTest, StructureFiles) {
  expect_stop([&] { std::filesystem::remove(dir / "AINV1"); },
              " ERROR - Random effect:            1\n"
              "         No inverse variance structure matrix found\n");
  expect_stop([&] { std::filesystem::remove(dir / "AINV1"); },
              "         No inverse variance structure matrix found\n", true);
  expect_stop(
      [&] {
        RMAT(1).type = "PGMIX";
        // The file exists but has no elements, and that is reported just like a missing one.
        mme_test::write_structure(dir / "HINV1", {});
      },
      "         No H-inverse variance structure matrix found\n");
  expect_stop([&] { RMAT(1).n_elem(1) = 12; },
              "         Structure file AINV1 holds 11 elements, the model information counts 12\n");
  // An element takes 4 + 4 + 8 = 16 bytes, so this cut removes the value of the eleventh and keeps
  // its two levels.
  expect_stop([&] { std::filesystem::resize_file(dir / "AINV1", 11 * 16 - 8); },
              "         Structure file AINV1 ends inside an element\n");
  expect_stop(
      [&] {
        // The valid AINV1 is already on disk, so the enlarged list has to be written out again.
        ainv.push_back({6, 1, 1.0});
        mme_test::write_structure(dir / "AINV1", ainv);
      },
      "         Structure file AINV1 element 12: levels 6, 1 outside 1 .. 5\n", true);
  expect_stop(
      [&] {
        RMAT(1).type = "PGMIX";
        RMAT(1).n_elem(1) = 0;
        // The second number is the row. Element (1,2) opens row 2, but (3,3) starts row 3 before
        // the diagonal (2,2) has closed it.
        mme_test::write_structure(dir / "HINV1", {{1, 1, 2.0}, {1, 2, -1.0}, {3, 3, 1.0}});
      },
      "         Structure file HINV1 holds a row without its diagonal last (level 2)\n");
  expect_stop(
      [&] {
        RMAT(1).type = "PGMIX";
        RMAT(1).n_elem(1) = 0;
        // The diagonal (2,2) closes row 2, so (1,2) comes too late as element 2.
        mme_test::write_structure(dir / "HINV1", {{2, 2, 2.0}, {1, 2, -1.0}});
      },
      "         Structure file HINV1 is not ordered by rows at element 2\n");
}

// Absorbed effects give equations beyond the system: the right-hand side is
// not written past its end, and the block step stops with its message.
TEST_F(SetupDeathTest, AbsorbedEquationsStopBeforeAnythingIsWrittenOutsideTheSystem) {
  auto absorbed = [&] {
    tab.NABS_GROUPS = 1;
    MODEL(2).n_absorb = 1;
  };
  // The same change is passed to both set-ups, and each stops with its own message. Equation 29
  // lies two past the 27 of the system.
  expect_stop(absorbed, " lnkMatmm-Error:\n neq=          27  maxval(eqno(1:dim))=          29\n");
  expect_stop(absorbed, " ZAVBMMD-Error: record 1 gives equation 29\n", true);
}

}  // namespace
