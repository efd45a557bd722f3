// End-to-end runs of ZAV1 on directive files that use every section: the
// copy files, the directive listing and the run log.
#include <gtest/gtest.h>

#include "prep/prep_test_util.h"
#include "test_util.h"

namespace {

using zav_prep_test::has_block;
using zav_prep_test::has_lines_in_order;
using zav_prep_test::indent;

// A line of the comment frame: "|" in columns 10 and 93, the text from 12.
std::string framed(const std::string& text) {
  return indent("| " + text + std::string(80 - text.size(), ' ') + " |");
}

TEST(DirectiveFiles, EverySectionGivesItsCopyFilesAndListing) {
  zav_test::ScratchDir dir;
  dir.write("dir.txt", zav_prep_test::data_text("all_sections.dir"));
  for (const char* f : {"data.txt", "ped.txt", "cor.txt", "old.sol", "finfo.txt", "zav5.opt"}) {
    dir.write(f, "1 2 3 4\n");
  }
  const auto r = zav_test::run_program("ZAV1", dir, "dir.txt");
  EXPECT_EQ(r.exit_status, 16);

  // Inline sections, copied line by line: one leading blank, comments,
  // tabs, continuations and runs of blanks already dealt with.
  EXPECT_EQ(dir.read("ZAV1.dir"), " 1 2 0 0\n y1 = herd sex HY1\n");
  EXPECT_EQ(dir.read("ZAV1.reduce"), " 1 1\n");
  EXPECT_EQ(dir.read("PARIN"), " 1 1 1 10.0\n 2 1 1 5.0\n");
  EXPECT_EQ(dir.read("ZAV4.dir"),
            " a line for zav4 that is longer than seventy characters so that it is c\n");
  EXPECT_FALSE(dir.exists("ZAV5.dir"));  // given by name
  EXPECT_EQ(dir.read("ZAVAI.dir"), " maxrounds 20\n");
  EXPECT_EQ(dir.read("ZAVMGP.dir"), " mgp 1\n");
  EXPECT_EQ(dir.read("QORN.dir"), " rounds 100\n");
  // Both $VAR_REST sections, the second one without text on its keyword line.
  EXPECT_EQ(dir.read("CVREST.DIR"), "VAR 1 1 1\nCOV 1 1 2\nCOR 2 1 2\n");
  EXPECT_TRUE(dir.exists("DUMMY"));

  EXPECT_TRUE(has_block(
      r.out, {indent("User comments"), "", indent(std::string(84, '_')),
              indent("|" + std::string(82, ' ') + "|"), framed("Test run with every section"),
              framed("second comment line"), indent("|" + std::string(82, ' ') + "|"),
              indent("|" + std::string(82, '_') + "|")}));
  // The sections of other tasks are reported, in file order.
  EXPECT_TRUE(has_lines_in_order(
      r.out,
      {indent("ERROR - Mixture models only implemented for QORN (task =  2)"),
       indent("ERROR - Mixture models only implemented for QORN (task =  2)"),
       indent("ERROR - Computation of trait deviation is not implemented in ZAVAI (task = 1)"),
       indent("ERROR - Keyword GLMM_PRED is only legal for ITASK=11 (ZAV4)"),
       indent("ERROR - Censoring is only implemented for QORN (task = 2)"),
       indent("ERROR - Keyword $PRECON is only for ZAV5"), "",
       indent("        Not valied for : AI-REML")}));
  EXPECT_TRUE(has_block(
      r.out, {indent("Type of analyse              :   1 (AI-REML)"),
              indent("Method for computation       :   1 (AI-REML with EM crash recovery)"),
              indent("Scaling to residual SD = 1 during computations"),
              indent("Extensive amount of test information"), ""}));
  EXPECT_TRUE(has_block(r.out, {"", "", indent("User specified files"), "",
                                indent("DATA                          : data.txt"),
                                indent("VAR. STRUC. random factor   1 : ped.txt"),
                                indent("OLDSOL                        : old.sol"),
                                indent("FINFO                         : finfo.txt"),
                                indent("OPTIONAL INPUT ZAV5           : zav5.opt")}));
  EXPECT_TRUE(has_block(r.out, {indent("Variable names (user specified)"), "",
                                indent("INTEGERS :   herd     sex      HY1      HY2"), "",
                                indent("REALS    :   y1       y2       w")}));
  EXPECT_NE(dir.read("ZAV1.log").find("Error(s) detected in the directive file"),
            std::string::npos);
  EXPECT_EQ(dir.read("ZAV1.log").find("Process DIR file"), std::string::npos);  // stopped there
}

TEST(DirectiveFiles, GibbsRunWithNamedFilesUnderARelativeSubmissionDirectory) {
  zav_test::ScratchDir dir;
  dir.write("dir.txt", zav_prep_test::data_text("gibbs_sections.dir"));
  dir.write("ST_DIR", "sub\n");
  std::filesystem::create_directory(dir / "sub");
  for (const char* f : {"data1.BIN", "data2.BIN", "model.txt", "ped.bin", "ped.txt", "typed.txt",
                        "g.txt", "dom file.txt", "qorn.opt", "g1.txt", "g2.txt"}) {
    dir.write(std::string("sub/") + f, "1 2 3 4\n");
  }
  const auto r = zav_test::run_program("ZAV1", dir, "dir.txt");
  EXPECT_EQ(r.exit_status, 16);
  // No directive error: the run goes on past the directive file (the model
  // file of this test is not a model, so the run ends in the model phase).
  const std::string log = dir.read("ZAV1.log");
  EXPECT_EQ(log.find("Error(s) detected"), std::string::npos) << log;
  EXPECT_NE(log.find("Process DIR file"), std::string::npos) << log;
  const std::string directive_part = r.out.substr(0, r.out.find(" MESSAGE  : "));
  EXPECT_EQ(directive_part.find("ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(directive_part.find("Error"), std::string::npos) << r.out;

  // Every name is prefixed once, those of the first $VAR_STR section too.
  EXPECT_TRUE(has_block(r.out, {indent("Type of analyse              :   2 (QORN)"),
                                indent("Method for computation       :   0 (MCMC)"),
                                indent("Moderate amount of test information"), ""}));
  EXPECT_TRUE(has_block(r.out, {"", "", indent("User specified files"), "",
                                indent("DATA                          : sub/data1.BIN"),
                                indent("                              : sub/data2.BIN"),
                                indent("MODEL                         : sub/model.txt"),
                                indent("VAR. STRUC. random factor   2 : sub/ped.bin"),
                                indent("VAR. STRUC. random factor   3 : sub/dom file.txt"),
                                indent("VAR. STRUC. random factor   4 : sub/g1.txt")}));
  EXPECT_TRUE(has_block(r.out, {indent("Variable names (default)"), "",
                                indent("INTEGERS :   I1       I2       I3       I4       I5"), "",
                                indent("REALS    :   R1       R2       R3       R4")}));
  EXPECT_FALSE(dir.exists("ZAV1.dir"));
  EXPECT_FALSE(dir.exists("QORN.dir"));
}

}  // namespace
