/*
 * Checks how compressed input files are recognised and how UNCOMPRESS_FILES replaces their names,
 * in the caller's lists, by those of uncompressed copies in the current directory. The inputs are
 * made with the real gzip, xz and bzip2 programs, which must therefore be installed. Each test
 * that uncompresses enters a scratch directory through InDir before the call, so that the copies
 * land there and can be inspected. Refusals end the process and are run in a child.
 */
#include "prep/data/uncompress.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace zav::prep::data {
namespace {

namespace fs = std::filesystem;
using zav_test::ScratchDir;

using InDir = zav_test::WorkingDir;

// Compresses `text` into dir/name with the given program.
void compress(const ScratchDir& dir, const std::string& name, const std::string& text,
              const std::string& program) {
  // The text first goes to a separate .plain file. With -c the program writes to standard output
  // and keeps its input, so the plain file has to be removed afterwards.
  const fs::path plain = dir / (name + ".plain");
  dir.write(name + ".plain", text);
  // The single quotes keep blanks and $( ) in a path literal for the shell, so the path itself
  // must hold no single quote.
  const std::string cmd =
      program + " -c '" + plain.string() + "' > '" + (dir / name).string() + "'";
  // A failed ASSERT returns from this helper only; the calling test goes on and meets a missing or
  // incomplete file.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  fs::remove(plain);
}

VarStrSpec structure(const std::string& type, const std::string& f1, const std::string& f2 = "",
                     const std::string& f3 = "") {
  VarStrSpec v;
  v.vs_type = type;
  v.vs_file1 = f1;
  v.vs_file2 = f2;
  v.vs_file3 = f3;
  return v;
}

TEST(CompressedInputs, NamesOfCopies) {
  // Trailing blanks are ignored and bz2 counts even without a dot, but a bare ".gz" does not, as
  // no name would be left for the copy.
  EXPECT_TRUE(is_compressed_name("d.gz"));
  EXPECT_TRUE(is_compressed_name("ped.bz2   "));
  EXPECT_TRUE(is_compressed_name("pedbz2"));
  EXPECT_FALSE(is_compressed_name(".gz"));
  EXPECT_FALSE(is_compressed_name("data.zip"));
  EXPECT_EQ(uncompressed_copy_name("/home/u/run/data.gz"), "data");
  EXPECT_EQ(uncompressed_copy_name("pedigree.bz2"), "pedigree");
  // Four characters are cut for bz2 whether or not the first is a dot, so the six of "pedbz2"
  // leave "pe".
  EXPECT_EQ(uncompressed_copy_name("pedbz2"), "pe");
  // A backslash is an ordinary character here, not a directory separator.
  EXPECT_EQ(uncompressed_copy_name("a\\b.xz"), "a\\b");
  // Names the run uses itself are recognised; AINV and AINV_RAM count only with a number after
  // them.
  EXPECT_TRUE(is_work_file_name("RCDATA_I"));
  EXPECT_TRUE(is_work_file_name("AINV12"));
  EXPECT_TRUE(is_work_file_name("AINV_RAM3"));
  EXPECT_FALSE(is_work_file_name("AINV"));
  EXPECT_FALSE(is_work_file_name("AINVx"));
  EXPECT_FALSE(is_work_file_name("mydata"));
}

TEST(CompressedInputs, ThreeFormatsAndAwkwardNames) {
  ScratchDir dir;
  // The folder and file names are chosen so that a shell would run the touch commands in them and
  // leave a file behind.
  const fs::path folder = dir / "my runs; $(touch pwned)";
  fs::create_directory(folder);
  compress(dir, "data.gz", "1 2 3\n", "gzip");
  compress(dir, "ped.xz", "10 0 0 1\n", "xz");
  compress(dir, "cor.bz2", "5 5 1.0\n", "bzip2");
  ScratchDir other;
  const fs::path inner = folder / "second;$(touch pwned2).gz";
  {
    ScratchDir tmp;
    compress(tmp, "x.gz", "4.5 6.5\n", "gzip");
    // The file is compressed under a plain name and then copied to the awkward one, so the
    // helper's own shell command never contains that name.
    fs::copy_file(tmp / "x.gz", inner);
  }
  RunContext run("ZAV1");
  std::vector<std::string> data = {(dir / "data.gz").string(), inner.string()};
  std::vector<VarStrSpec> vs = {structure("PED", (dir / "ped.xz").string()),
                                structure("COR", (dir / "cor.bz2").string()),
                                structure("I", (dir / "ignored.gz").string())};
  // The inputs lie in another directory than the current one, so a copy found in other was written
  // there by the call.
  InDir in(other.path());
  UNCOMPRESS_FILES(run, kBuildOsName, data, vs);
  EXPECT_EQ(data[0], "data");
  EXPECT_EQ(data[1], "second;$(touch pwned2)");
  EXPECT_EQ(vs[0].vs_file1, "ped");
  EXPECT_EQ(vs[1].vs_file1, "cor");
  EXPECT_EQ(vs[2].vs_file1, (dir / "ignored.gz").string());  // type I: not taken into account
  EXPECT_EQ(other.read("data"), "1 2 3\n");
  EXPECT_EQ(other.read("second;$(touch pwned2)"), "4.5 6.5\n");
  EXPECT_EQ(other.read("ped"), "10 0 0 1\n");
  EXPECT_EQ(other.read("cor"), "5 5 1.0\n");
  // Nothing of the names reached a shell.
  EXPECT_FALSE(other.exists("pwned"));
  EXPECT_FALSE(other.exists("pwned2"));
  EXPECT_FALSE(fs::exists(folder / "pwned"));
}

// One path listed both as data and as structure is uncompressed once and both entries get the name
// "d". The second use must not be refused because the copy already exists.
TEST(CompressedInputs, SameFileTwiceSharesOneCopy) {
  ScratchDir dir, work;
  compress(dir, "d.gz", "7\n", "gzip");
  RunContext run("ZAV1");
  std::vector<std::string> data = {(dir / "d.gz").string()};
  std::vector<VarStrSpec> vs = {structure("PGMIX_S", (dir / "d.gz").string(), "plain.txt")};
  InDir in(work.path());
  UNCOMPRESS_FILES(run, kBuildOsName, data, vs);
  EXPECT_EQ(data[0], "d");
  EXPECT_EQ(vs[0].vs_file1, "d");
  EXPECT_EQ(vs[0].vs_file2, "plain.txt");
  EXPECT_EQ(work.read("d"), "7\n");
}

// The failing cases end the run with exit status 16.
class CompressedInputsDeath : public ::testing::Test {
 protected:
  void expect_stop(std::vector<std::string> data, std::vector<VarStrSpec> vs,
                   const std::string& os = std::string(kBuildOsName)) {
    // Entered before the child starts, so the child works in the same directory. Files it leaves
    // or removes there can be checked after expect_stop returns, while its changes to the two
    // lists are lost.
    InDir in(work.path());
    RunContext run("ZAV1");
    EXPECT_EXIT(UNCOMPRESS_FILES(run, os, data, vs), ::testing::ExitedWithCode(16), "");
  }
  ScratchDir dir, work;
};

// Covers an input that gzip rejects and one that does not exist; in neither case may an empty or
// partial copy stay behind.
TEST_F(CompressedInputsDeath, FailingUncompressStopsAndLeavesNoCopy) {
  dir.write("broken.gz", "this is not gzip data\n");
  expect_stop({(dir / "broken.gz").string()}, {});
  EXPECT_FALSE(work.exists("broken"));
  expect_stop({}, {structure("PED", (dir / "missing.xz").string())});
  EXPECT_FALSE(work.exists("missing"));
}

TEST_F(CompressedInputsDeath, ExistingCopyOrWorkFileRefused) {
  compress(dir, "keep.gz", "new\n", "gzip");
  work.write("keep", "old\n");
  expect_stop({(dir / "keep.gz").string()}, {});
  // The user's existing file must keep its old content.
  EXPECT_EQ(work.read("keep"), "old\n");
  compress(dir, "MODINF.gz", "x\n", "gzip");
  // MODINF is refused for its name alone, as work holds no such file.
  expect_stop({(dir / "MODINF.gz").string()}, {});
  EXPECT_FALSE(work.exists("MODINF"));
  // Two different files whose copies would share a name.
  ScratchDir other;
  compress(other, "keep2.gz", "a\n", "gzip");
  compress(dir, "keep2.gz", "b\n", "gzip");
  // Both paths lose their directory and map to "keep2". Unlike one path given twice, these are
  // different sources, so sharing a copy would lose one of them.
  expect_stop({(dir / "keep2.gz").string(), (other / "keep2.gz").string()}, {});
}

TEST_F(CompressedInputsDeath, RefusedOnWindows) {
  expect_stop({"data.gz"}, {}, "Windows");
  // The only compressed name is the third one, so the stop also shows that vs_file3 of a PGMIX
  // structure is looked at.
  expect_stop({}, {structure("PGMIX", "a.txt", "b.txt", "g.xz")}, "UNKNOWN");
}

TEST(CompressedInputs, WindowsPassesPlainNamesAndPgmixVariants) {
  ScratchDir work, dir;
  compress(dir, "g.gz", "1\n", "gzip");
  InDir in(work.path());
  RunContext run("ZAV1");
  std::vector<std::string> data = {"plain.txt"};
  // PGMIX_R is not looked at by the refusal test and is uncompressed anyway.
  std::vector<VarStrSpec> vs = {structure("PGMIX_R", "p.txt", "t.txt", (dir / "g.gz").string())};
  // Only the system name passed in says Windows; the uncompressing itself runs on the build
  // system, so "g" is really produced there.
  UNCOMPRESS_FILES(run, "Windows", data, vs);
  EXPECT_EQ(data[0], "plain.txt");
  EXPECT_EQ(vs[0].vs_file3, "g");
}

}  // namespace
}  // namespace zav::prep::data
