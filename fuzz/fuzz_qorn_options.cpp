// The readers of QORN on the work files of a model with a pedigree and a
// litter effect, restarted from the files of an earlier chain: the input
// replaces the option lines QORN.dir, the restart files r_parm and oldsol,
// the records to predict (ytopredict) or MODINF. The set-up runs on them,
// then, when the options ask for a short chain, the chain.
#include <memory>

#include "fuzz/fuzz_programs.h"
#include "gibbs/chain_driver.h"
#include "gibbs/qorn_setup.h"
#include "gibbs/qorn_state.h"

namespace {

const std::vector<std::string> kNames = {"QORN.dir", "r_parm", "oldsol", "ytopredict", "MODINF"};

const char* kDirectives =
    "$COMMENT\nherd fixed, animal and litter random\n$ANALYSE 2 0 0 0\n"
    "$DATA ASCII (3,1,-999) data.txt\n$VARIABLE\nanimal herd litter\ny\n$MODEL\n1 1 0 0 0\n"
    "1 0 3 2 1 3\n2 1 2\n0\n0\n$VAR_STR 1 PED 1 ASCII ped.txt\n$PRIOR\n1 1 1 0.4\n2 1 1 0.2\n"
    "3 1 1 1.2\n$QORN\n3 0\n1234 5678\n2 6 2\n1 0\n2 0\n3 0\n";
const char* kData =
    "4 1 1 10.5\n5 1 1 11.2\n6 2 2 9.8\n7 2 2 12.1\n8 1 3 10.0\n4 2 3 9.1\n5 2 1 11.9\n";

void run_qorn(bool whole_chain) {
  zav_fuzz::run_program([whole_chain] {
    auto st = std::make_unique<zav::gibbs::QornState>();
    zav::gibbs::QORN_SETUP(*st);
    const zav::gibbs::Options& o = st->opt;
    // A long chain is long by request; only short ones run past the set-up.
    if (whole_chain || (o.burnin >= 0 && o.rounds >= 0 && std::int64_t{o.burnin} + o.rounds <= 40))
      zav::gibbs::CHAIN_DRIVER(*st);
  });
}

const zav_fuzz::Files& base() {
  static const zav_fuzz::Files files = [] {
    zav_fuzz::Files f =
        zav_fuzz::prepare(kDirectives, {{"data.txt", kData}, {"ped.txt", zav_fuzz::kPedigree}});
    // An earlier chain leaves the restart files.
    zav_fuzz::restore(f);
    run_qorn(true);
    const zav_fuzz::Files after = zav_fuzz::snapshot();
    if (after.count("lastsol") == 0 || after.count("gparlast") == 0) std::abort();
    f["oldsol"] = after.at("lastsol");
    f["r_parm"] = after.at("gparlast");
    f["ytopredict"] = "1 1\n3 1\n";
    return f;
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zav_fuzz::write_seeds_if_asked(base, kNames);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!zav_fuzz::apply_input(base(), kNames, data, size)) return 0;
  run_qorn(false);
  return 0;
}
