// The include layering of the source tree: each folder of common/ includes
// only folders on floors below its own, the run-services hub is left to the
// folders above common/, and no top-level folder includes one it does not
// link against.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each parent_path call drops one path component, so a trailing slash on ZAV_TEST_DATA would use
// one up and leave kSource a folder too low.
const fs::path kSource = fs::path(ZAV_TEST_DATA).parent_path().parent_path();

// Floors of common/'s folders, lowest first.
const std::map<std::string, int> kCommonFloor = {
    {"fio", 0},    {"process", 1}, {"run", 2},  {"listing", 3}, {"memory", 3}, {"numeric", 4},
    {"parser", 4}, {"dense", 4},   {"glmm", 5}, {"eigen", 5},   {"random", 5}, {"dependency", 5}};

// The folders each top-level library links against (CMakeLists.txt), with
// what those link against.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"common", {}},
    {"modelinfo", {"common"}},
    {"prep", {"modelinfo", "common"}},
    {"mme", {"modelinfo", "common"}},
    {"sparse/order", {"common"}},
    {"sparse/spfac", {"sparse/order", "common"}},
    {"sparse/snldl", {"sparse/spfac", "sparse/order", "common"}},
    {"sparse/itsolv", {"common"}},
    {"solve",
     {"mme", "sparse/spfac", "sparse/snldl", "sparse/order", "sparse/itsolv", "modelinfo",
      "common"}},
    {"reml", {"mme", "sparse/spfac", "sparse/snldl", "sparse/order", "modelinfo", "common"}},
    {"iod", {"mme", "sparse/spfac", "sparse/snldl", "sparse/order", "modelinfo", "common"}},
    {"gibbs", {"mme", "modelinfo", "common"}}};

// Reduces a path to the form of the kMayInclude keys: "mme/a.h" gives "mme". Without a slash, find
// returns npos and the whole string comes back.
std::string top_folder(const std::string& path) {
  // Must run before the general cut, which would give "sparse", not a key, and let the include
  // pass unchecked. Another sparse library needs an entry here as well as in kMayInclude.
  for (const std::string f : {"sparse/order", "sparse/spfac", "sparse/snldl", "sparse/itsolv"})
    if (path.starts_with(f + "/")) return f;
  return path.substr(0, path.find('/'));
}

struct Include {
  std::string file;  // relative to the source tree
  // The text between the quotes as written, not resolved against the including file's folder.
  std::string target;
};

// A folder that does not exist makes the iterator throw, so a renamed one cannot pass as having no
// includes.
std::vector<Include> includes_below(const std::string& folder) {
  static const std::regex quoted(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<Include> found;
  for (const auto& e : fs::recursive_directory_iterator(kSource / folder)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::ifstream in(e.path());
    std::smatch m;
    // The match refers into line, so m[1] has to be copied out before the next getline overwrites
    // it.
    for (std::string line; std::getline(in, line);)
      if (std::regex_search(line, m, quoted))
        found.push_back({fs::relative(e.path(), kSource).string(), m[1]});
  }
  return found;
}

TEST(IncludeLayers, CommonFoldersIncludeOnlyLowerFloorsAndNeverTheHub) {
  std::vector<std::string> faults;
  for (const Include& inc : includes_below("common")) {
    // Tested ahead of the same-folder skip, so files in common/run are held to it too.
    if (inc.target == "common/run/run_services.h") faults.push_back(inc.file + ": the hub");
    if (!inc.target.starts_with("common/")) continue;
    // 7 is the length of "common/": in "common/fio/units.h" the next slash is at 10, which leaves
    // the 3 characters "fio".
    const std::string from = inc.file.substr(7, inc.file.find('/', 7) - 7);
    const std::string to = inc.target.substr(7, inc.target.find('/', 7) - 7);
    if (from == to) continue;
    // Equal floors count as faults, so listing and memory (both 3) may not include each other. A
    // folder absent from the map is also a fault, and testing contains first keeps at() from
    // throwing.
    if (!kCommonFloor.contains(from) || !kCommonFloor.contains(to) ||
        kCommonFloor.at(to) >= kCommonFloor.at(from))
      faults.push_back(inc.file + ": " + inc.target);
  }
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(IncludeLayers, TopLevelFoldersIncludeOnlyWhatTheyLinkAgainst) {
  std::vector<std::string> faults;
  for (const auto& [folder, allowed] : kMayInclude)
    for (const Include& inc : includes_below(folder)) {
      const std::string to = top_folder(inc.target);
      // Targets outside the listed libraries are skipped, not reported.
      if (!kMayInclude.contains(to) || to == top_folder(inc.file)) continue;
      if (!allowed.contains(to)) faults.push_back(inc.file + ": " + inc.target);
    }
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

}  // namespace
