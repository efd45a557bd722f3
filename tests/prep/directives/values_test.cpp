// What the directive reader stores, read back in-process from the state
// object after reading the test directive files.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "prep/directives/reader.h"
#include "prep/prep_test_util.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zav::prep::Zav1State;

// Runs the reader in a scratch directory on a directive text; the listing is
// captured.
class ReaderRun {
 public:
  // The reader gets relative file names, so the working directory, the data files and the
  // submission directory must all be in place before it is called. Each named file gets the same
  // single data line, because the tests look at stored names and not at file contents.
  ReaderRun(const std::string& directives, const std::vector<std::string>& files,
            const std::string& submit_dir = "") {
    // The old directory is saved before the change, since nothing else would remember where to
    // return to.
    old_ = fs::current_path();
    fs::current_path(dir_.path());
    for (const auto& f : files) {
      // A bare name such as "d" has an empty parent path, which cannot be created as a directory,
      // so "." stands in for it. A name such as "sub/ped.bin" creates "sub" first, as the write
      // that follows needs it.
      fs::create_directories(fs::path(f).parent_path().empty() ? "." : fs::path(f).parent_path());
      dir_.write(f, "1 2 3 4\n");
    }
    st.run.submit_dir = submit_dir;
    // A string stream cannot be copied, so the callback holds it through a shared pointer. Copies
    // of the callback then share one read position, and the text is still read once from top to
    // bottom.
    auto in = std::make_shared<std::istringstream>(directives);
    ::testing::internal::CaptureStdout();
    // The callback follows a status convention: 0 when a line was delivered, -1 once the text is
    // used up.
    status = zav::prep::READ_DIRECTIVES(
        st, [in](std::string& line) { return std::getline(*in, line) ? 0 : -1; });
    listing = ::testing::internal::GetCapturedStdout();
  }
  // The destructor body runs before the members are destroyed, so the process has left the scratch
  // directory by the time dir_ goes away.
  ~ReaderRun() { fs::current_path(old_); }

  zav_test::ScratchDir dir_;
  Zav1State st;
  // Starts at a value that differs from the 0 and 16 the tests expect, so a result can only come
  // from the reader.
  int status = -1;
  std::string listing;

 private:
  fs::path old_;
};

// Covers path resolution and the variance table together: with "sub" as submission directory, the
// file names given in the directives come back with "sub/" in front.
TEST(DirectiveValues, GibbsSectionsUnderARelativeSubmissionDirectory) {
  ReaderRun r(zav_prep_test::data_text("gibbs_sections.dir"),
              {"sub/data1.BIN", "sub/data2.BIN", "sub/model.txt", "sub/ped.bin", "sub/ped.txt",
               "sub/typed.txt", "sub/g.txt", "sub/dom file.txt", "sub/qorn.opt", "sub/g1.txt",
               "sub/g2.txt"},
              "sub");
  ASSERT_EQ(r.status, 0) << r.listing;
  const auto& info = r.st.info;
  const auto& dv = r.st.dv;
  EXPECT_EQ(info.ITASK, 2);
  EXPECT_EQ(dv.IMETHOD, 0);
  EXPECT_EQ(dv.IPRINT, 1);
  EXPECT_EQ(dv.DATA_FORMAT, 2);
  EXPECT_EQ(info.N_INT_INP, 5);
  EXPECT_EQ(info.N_REAL_INP, 4);
  EXPECT_FLOAT_EQ(dv.MISSING_CODE, -99.5f);
  EXPECT_EQ(dv.N_DATA_FILES, 2);
  EXPECT_EQ(dv.DATA_FILE[0], "sub/data1.BIN");
  EXPECT_EQ(dv.DATA_FILE[1], "sub/data2.BIN");
  // Integer names are indexed from 0, where slot 0 holds "Mu", so the five inputs take slots 1 to
  // 5. Real names start at 1. The last name of each kind shows the default: its letter and its
  // position.
  EXPECT_EQ(info.INT_NAMES(0), "Mu");
  EXPECT_EQ(info.INT_NAMES(5), "I5");
  EXPECT_EQ(info.REAL_NAMES(4), "R4");
  EXPECT_EQ(info.MODEL_FILE, "sub/model.txt");
  EXPECT_EQ(info.REDUCE_FILE, "");
  EXPECT_EQ(dv.OPTION_FILE[zav::prep::kOptQORN], "sub/qorn.opt");
  // This option slot holds the word DUMMY without the directory prefix, whereas the QORN slot
  // above holds a resolved path.
  EXPECT_EQ(dv.OPTION_FILE[zav::prep::kOptZAV4], "DUMMY");

  // Asserted, not merely expected, because the entries 0 to 3 are indexed below and a shorter
  // table would be read out of bounds.
  ASSERT_EQ(info.VAR_STR_TABLE.size(), 4u);
  const auto& ped = info.VAR_STR_TABLE[0];
  EXPECT_EQ(ped.vs_factor, 2);
  EXPECT_EQ(ped.vs_type, "PED");
  EXPECT_EQ(ped.vs_method, 6);
  EXPECT_TRUE(ped.vs_l_ram);
  EXPECT_TRUE(ped.vs_l_opt);
  EXPECT_DOUBLE_EQ(ped.vs_ran_factor, 0.5);
  EXPECT_EQ(ped.vs_format, 2);
  EXPECT_EQ(ped.vs_file1, "sub/ped.bin");
  const auto& pg = info.VAR_STR_TABLE[1];
  EXPECT_EQ(pg.vs_factor, 1);
  EXPECT_EQ(pg.vs_type, "PGMIX_S");
  EXPECT_EQ(pg.vs_method, 2);
  EXPECT_TRUE(pg.vs_l_store);
  EXPECT_FALSE(pg.vs_l_reuse);
  EXPECT_TRUE(pg.vs_l_g_adjust);
  EXPECT_DOUBLE_EQ(pg.vs_weight, 0.05);
  EXPECT_EQ(pg.vs_file1, "sub/ped.txt");
  EXPECT_EQ(pg.vs_file2, "sub/typed.txt");
  EXPECT_EQ(pg.vs_file3, "sub/g.txt");
  const auto& dom = info.VAR_STR_TABLE[2];
  EXPECT_EQ(dom.vs_type, "DOM");
  EXPECT_EQ(dom.vs_assoc, 1);
  EXPECT_EQ(dom.vs_file1, "sub/dom file.txt");  // the whole rest of the line
  const auto& grel = info.VAR_STR_TABLE[3];
  EXPECT_EQ(grel.vs_factor, 4);
  EXPECT_EQ(grel.vs_file1, "sub/g1.txt");
  EXPECT_EQ(grel.vs_file2, "sub/g2.txt");

  EXPECT_EQ(dv.MIXTURE_VALUE, 3);
  // The flags are indexed by variable number from 1: the flag at 3, the value in MIXTURE_VALUE, is
  // set and its neighbour 4 stays 0.
  EXPECT_EQ(dv.MIXTURE_FLAG(3), 1);
  EXPECT_EQ(dv.MIXTURE_FLAG(4), 0);
  ASSERT_EQ(dv.CURE_SPEC.size(), 2u);
  EXPECT_EQ(dv.CURE_SPEC[1].seq_trait_inp, 4);
  EXPECT_EQ(dv.CURE_SPEC[1].mix_trait_inp, 1);
  EXPECT_EQ(dv.CURE_SPEC[1].subject, 2);
  EXPECT_EQ(dv.CURE_SPEC[1].sequence, 3);
  ASSERT_EQ(dv.CENS_LIST.size(), 2u);  // ascending trait order
  EXPECT_EQ(dv.CENS_LIST[0].trait, 1);
  EXPECT_EQ(dv.CENS_LIST[0].cens_column, 5);
  EXPECT_EQ(dv.CENS_LIST[0].int_max_column, 3);
  EXPECT_EQ(dv.CENS_LIST[1].trait, 2);
  EXPECT_EQ(dv.CENS_LIST[1].cens_column, 4);
  EXPECT_EQ(dv.CENS_LIST[1].int_max_column, 0);
  EXPECT_TRUE(dv.L_RESIDUAL);
  EXPECT_EQ(dv.RESIDUAL_FORMAT, 0);
  EXPECT_TRUE(dv.TD_PTD_REQUESTED);
  EXPECT_EQ(dv.TD_PTD_FACTOR, 3);
  // The model code is stored padded with blanks to four characters, so the comparison has to
  // include the two trailing ones.
  EXPECT_EQ(dv.TD_PTD_MODEL, "SM  ");
  EXPECT_EQ(dv.TD_PTD_OPTION[0], 2);
  EXPECT_EQ(dv.TD_PTD_OPTION[1], 5);
  EXPECT_EQ(dv.NSPEC_SOL, -1);  // $SOL_COV of task 2
}

// Status 16 does not empty the state object: the values read are still stored and can be checked
// one by one.
TEST(DirectiveValues, EverySectionFile) {
  ReaderRun r(zav_prep_test::data_text("all_sections.dir"),
              {"data.txt", "ped.txt", "cor.txt", "old.sol", "finfo.txt", "zav5.opt"});
  EXPECT_EQ(r.status, 16);  // sections of other tasks
  const auto& info = r.st.info;
  const auto& dv = r.st.dv;
  EXPECT_EQ(info.ITASK, 1);
  EXPECT_EQ(dv.ISCALE, 1);
  EXPECT_EQ(dv.IPRINT, 2);
  EXPECT_EQ(info.INT_NAMES(3), "HY1");
  EXPECT_EQ(info.REAL_NAMES(3), "w");
  // ZAV1.dir and ZAV1.reduce are not among the files created for this run, unlike old.sol or
  // finfo.txt, which keep the names of created files.
  EXPECT_EQ(info.MODEL_FILE, "ZAV1.dir");
  EXPECT_EQ(info.REDUCE_FILE, "ZAV1.reduce");
  EXPECT_EQ(dv.PRIOR_FILE, "PARIN");
  EXPECT_EQ(dv.OLDSOL_FILE, "old.sol");
  EXPECT_EQ(dv.FINFO_FILE, "finfo.txt");
  EXPECT_EQ(dv.OPTION_FILE[zav::prep::kOptZAV4], "ZAV4.dir");
  EXPECT_EQ(dv.OPTION_FILE[zav::prep::kOptZAV5], "zav5.opt");
  EXPECT_EQ(dv.OPTION_FILE[zav::prep::kOptZAVAI], "ZAVAI.dir");
  EXPECT_EQ(dv.OPTION_FILE[zav::prep::kOptZAVMGP], "ZAVMGP.dir");
  EXPECT_EQ(dv.OPTION_FILE[zav::prep::kOptQORN], "QORN.dir");
  EXPECT_EQ(dv.CVREST_FILE, "CVREST.DIR");
  ASSERT_EQ(info.VAR_STR_TABLE.size(), 3u);
  EXPECT_EQ(info.VAR_STR_TABLE[1].vs_factor, 2);  // "x 2 COR ...": the first word is skipped
  EXPECT_EQ(info.VAR_STR_TABLE[1].vs_type, "COR");
  EXPECT_EQ(info.VAR_STR_TABLE[2].vs_type, "GROUP");
  EXPECT_EQ(info.VAR_STR_TABLE[2].vs_assoc, 2);

  // $GLMM lines for traits 3 and 1 give the list 1, 3; the line is
  // upper-cased with the blanks around "=" removed.
  ASSERT_EQ(info.GLMM_SPEC_LIST.size(), 2u);
  const auto& g1 = info.GLMM_SPEC_LIST[0];
  EXPECT_EQ(g1.trait, 1);
  EXPECT_EQ(g1.family, "BINOMIAL");
  EXPECT_EQ(g1.link, "LOGIT");
  EXPECT_FLOAT_EQ(g1.corr_fact, 0.5f);
  EXPECT_EQ(g1.offset_inp, 0);
  const auto& g3 = info.GLMM_SPEC_LIST[1];
  EXPECT_EQ(g3.trait, 3);
  EXPECT_EQ(g3.family, "USER,EXP(X)");
  EXPECT_EQ(g3.link, "LOG");
  EXPECT_FLOAT_EQ(g3.corr_fact, 0.8f);
  EXPECT_EQ(g3.offset_inp, 2);
  // The stored line keeps its original case and blanks, while the fields parsed from it do not:
  // "varf=USER,exp(x)" becomes the family "USER,EXP(X)", and "CF = 0.8" still yields 0.8.
  EXPECT_EQ(g3.line, "GLMM 3 varf=USER,exp(x) link=LOG CF = 0.8 OFFSET= 2");

  EXPECT_EQ(dv.MIXTURE_FLAG(2), 1);
  EXPECT_TRUE(dv.L_RESIDUAL);
  EXPECT_EQ(dv.RESIDUAL_FORMAT, 1);
  EXPECT_EQ(dv.GLM_MAXIT, 10);
  EXPECT_DOUBLE_EQ(dv.GLM_CRIT, 0.001);
  EXPECT_EQ(dv.GLMM_MAXIT, 20);
  EXPECT_DOUBLE_EQ(dv.GLMM_CRIT, 0.0001);
  // $SOL_COV stores its equations, then $SOLUTION turns the count to -1.
  ASSERT_EQ(dv.SPEC_EQ.size(), 2);
  EXPECT_EQ(dv.SPEC_EQ(1), 5);
  EXPECT_EQ(dv.SPEC_EQ(2), 7);
  EXPECT_EQ(dv.NSPEC_SOL, -1);
  EXPECT_TRUE(dv.L_SOLUTION);
  EXPECT_EQ(dv.PRECOND_CODE, 2);
  EXPECT_EQ(info.SOL_PEV_LIST, std::vector<std::int32_t>{1});
}

// Each block holds its own run, whose destructor restores the working directory before the next
// block enters a new scratch directory.
TEST(DirectiveValues, AnalysisOptionEdgeCases) {
  const std::string head =
      "$ANALYSE 11 14 0 0\n$DATA ASCII (2,1,0) d\n$MODEL\n1 1 0 0\n$PRIOR\n1 1 1 1\n";
  {
    // The first number after $SOL_COV is the count, so "3 10 20 30" stores three equations and not
    // four. With no $SOLUTION section here, the count stays 3. The two $SOL_PEV sections add to
    // one list, and the uneven blanks in the first $PRECOND line do no harm.
    ReaderRun r(
        head + "$SOL_COV 3 10 20 30\n$PRECOND F  T   T\n$PRECOND X X X\n$SOL_PEV 2\n$SOL_PEV 4\n",
        {"d"});
    EXPECT_EQ(r.st.dv.NSPEC_SOL, 3);
    EXPECT_EQ(r.st.dv.SPEC_EQ.vec(), (std::vector<std::int32_t>{10, 20, 30}));
    EXPECT_EQ(r.st.dv.PRECOND_CODE, 2);  // kept by the unmatched second section
    EXPECT_EQ(r.st.info.SOL_PEV_LIST, (std::vector<std::int32_t>{2, 4}));
  }
  {
    // Only two of the four values: a warning, the values read stay.
    ReaderRun r("$ANALYSE 11 1\n$DATA ASCII (2,1,0) d\n$MODEL\n1 1 0 0\n$PRIOR\n1 1 1 1\n", {"d"});
    // The short $ANALYSE line only warns, so the status must remain 0.
    EXPECT_EQ(r.status, 0) << r.listing;
    EXPECT_EQ(r.st.info.ITASK, 11);
    EXPECT_EQ(r.st.dv.IMETHOD, 1);
    EXPECT_NE(r.listing.find(
                  "WARNING - wrong format or missing informations on the $ANALYSE keyword line."),
              std::string::npos);
  }
  {
    // $VARIABLE before $DATA finds no name slots; the default names stay.
    ReaderRun r("$ANALYSE 1 1 0 0\n$VARIABLE\na b\n$DATA ASCII (1,1,0) d\n$MODEL\n1 1 0 0\n",
                {"d"});
    EXPECT_EQ(r.status, 16);
    EXPECT_EQ(r.st.info.INT_NAMES(1), "I1");
    EXPECT_NE(r.listing.find("ERROR - To many variable names specified."), std::string::npos);
  }
  {
    // A name list longer than 8 characters per name, and a range.
    ReaderRun r(
        "$ANALYSE 1 1 0 0\n$DATA ASCII (5,1,0) d\n$VARIABLE\nherdyear_long sex HY[1:3] y1\n"
        "$MODEL\n1 1 0 0\n",
        {"d"});
    // The data line declares five integers and one real. HY[1:3] expands to three names, so the
    // integers are herdyear, sex, HY1, HY2 and HY3, and the sixth name, y1, goes to the first
    // real.
    EXPECT_EQ(r.status, 0) << r.listing;
    EXPECT_EQ(r.st.info.INT_NAMES(1), "herdyear");
    EXPECT_EQ(r.st.info.INT_NAMES(5), "HY3");
    EXPECT_EQ(r.st.info.REAL_NAMES(1), "y1");
  }
}

TEST(DirectiveValues, ListingOfManyVariablesShowsTheFirstAndLast24) {
  // With 81 integers the last 24 are I58 to I81, since 81 - 24 + 1 = 58. Names are printed eight
  // to a row, so the first group takes three rows; of the last group only the first row is
  // compared.
  ReaderRun r("$ANALYSE 1 1 0 0\n$DATA ASCII (81,2,0) d\n$MODEL\n1 1 0 0\n", {"d"});
  ASSERT_EQ(r.status, 0) << r.listing;
  using zav_prep_test::indent;
  EXPECT_TRUE(zav_prep_test::has_block(
      r.listing,
      {indent("Name of the first 24 integer variables"),
       std::string(22, ' ') + "I1       I2       I3       I4       I5       I6       I7       I8",
       std::string(22, ' ') + "I9       I10      I11      I12      I13      I14      I15      I16",
       std::string(22, ' ') + "I17      I18      I19      I20      I21      I22      I23      I24",
       "", indent("Name of the last 24 integer variables"),
       std::string(22, ' ') +
           "I58      I59      I60      I61      I62      I63      I64      I65"}));
  EXPECT_TRUE(zav_prep_test::has_block(r.listing, {"", indent("REALS    :   R1       R2"), ""}));
}

}  // namespace
