// Benchmark of the set-up of the mixed-model equations: an animal model
// (one trait, a herd-year fixed effect and the animal with a pedigree) with
// N records and A animals. The recoded records (RCDATA_I, RCDATA_R) and the
// inverse relationship file (AINV1) are generated here directly in their
// work-file layouts; the inverse follows the rules for a pedigree without
// inbreeding. Timed: allocation of the store, the row-list set-up and the
// conversion to compressed rows.
//
//   mme_bench DIR [RECORDS] [ANIMALS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/fio/units.h"
#include "common/run/run_services.h"
#include "mme/ll_to_csr.h"
#include "mme/mme_store.h"
#include "mme/setup_ll.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One element of the lower triangle, numbered from 1: row is at least col, because parents have
// lower numbers than their offspring.
struct Triplet {
  std::int32_t row, col;
  double v;
};

// Dumps the elements as they lie in memory, with no header or record markers, so T must be a plain
// type such as the integers, floats and chars passed here.
template <class T>
void write_raw(const std::filesystem::path& p, const std::vector<T>& v) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(v.data()),
          static_cast<std::streamsize>(v.size() * sizeof(T)));
}

// Pedigree in generations of 10% of the animals: the first generation are
// founders; later animals have a sire among the first 2% of the previous
// generation and a dam among the rest of it (5% unknown dams).
std::int64_t write_ainv(const std::filesystem::path& p, std::int32_t animals,
                        std::mt19937_64& gen) {
  // The floor of 1 keeps the division below valid for fewer than ten animals. With 1,000,000
  // animals g is 100,000, so animals 1 to 100,000 are founders and animal 100,001 opens generation
  // 1.
  const std::int32_t g = std::max(1, animals / 10);
  std::vector<Triplet> t;
  t.reserve(static_cast<std::size_t>(animals) * 6);
  for (std::int32_t i = 1; i <= animals; ++i) {
    const std::int32_t generation = (i - 1) / g;
    if (generation == 0) {
      t.push_back({i, i, 1.0});
      continue;
    }
    // Parents come from the block just before the animal's own. For animal 100,001 of a million,
    // first is 1 and nsire 2,000: sires are 1 to 2,000 and dams 2,001 to 100,000, so no animal
    // serves as both.
    const std::int32_t first = (generation - 1) * g + 1;
    const std::int32_t nsire = std::max(1, g / 50);
    const std::int32_t s = first + static_cast<std::int32_t>(gen() % nsire);
    // The test g > nsire avoids a remainder by zero in the dam draw when a generation holds one
    // animal. The random draw stands first, so it is consumed either way.
    const bool dam_known = gen() % 20 != 0 && g > nsire;
    if (dam_known) {
      const std::int32_t d = first + nsire + static_cast<std::int32_t>(gen() % (g - nsire));
      // Both parents known: the animal's weight is 2, and the products with (1, -1/2, -1/2) give
      // 2, -1 and 1/2. Each off-diagonal pair is entered once, since one triangle is stored.
      t.push_back({i, i, 2.0});
      t.push_back({i, s, -1.0});
      t.push_back({i, d, -1.0});
      t.push_back({s, s, 0.5});
      t.push_back({d, d, 0.5});
      t.push_back({std::max(s, d), std::min(s, d), 0.5});
    } else {
      // One parent known: the weight is 1 / (3/4) = 4/3, which gives -2/3 for the animal with its
      // sire and 1/3 for the sire itself.
      t.push_back({i, i, 4.0 / 3.0});
      t.push_back({i, s, -2.0 / 3.0});
      t.push_back({s, s, 1.0 / 3.0});
    }
  }
  // Row by row, columns ascending (the diagonal last), each position once.
  std::sort(t.begin(), t.end(), [](const Triplet& a, const Triplet& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  std::vector<char> bytes;
  std::int64_t n = 0;
  for (std::size_t k = 0; k < t.size();) {
    // Sums the contributions to one position, which the sort has made adjacent. A founder with
    // four offspring, each with both parents known, ends with a diagonal of 1 + 4 * 0.5 = 3.
    Triplet e = t[k++];
    while (k < t.size() && t[k].row == e.row && t[k].col == e.col) e.v += t[k++].v;
    // Each element takes 16 bytes: row, column, then the value as a double.
    const char* b = reinterpret_cast<const char*>(&e.row);
    bytes.insert(bytes.end(), b, b + 4);
    b = reinterpret_cast<const char*>(&e.col);
    bytes.insert(bytes.end(), b, b + 4);
    b = reinterpret_cast<const char*>(&e.v);
    bytes.insert(bytes.end(), b, b + 8);
    ++n;
  }
  write_raw(p, bytes);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zav;
  if (argc < 2) {
    std::fprintf(stderr, "usage: mme_bench DIR [RECORDS] [ANIMALS]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::int64_t records = argc > 2 ? std::stoll(argv[2]) : 1000000;
  const std::int32_t animals = argc > 3 ? std::stoi(argv[3]) : 1000000;
  const std::int32_t herds = 5000;
  // The work files are written and opened by bare name, so this must come before the first of them
  // is used.
  std::filesystem::current_path(dir);

  auto t0 = Clock::now();
  // One generator with a fixed seed serves the pedigree and then the records, so a change to the
  // draws in write_ainv also changes the records.
  std::mt19937_64 gen(20261218);
  const std::int64_t nel = write_ainv("AINV1", animals, gen);
  std::vector<std::int32_t> ib;
  std::vector<float> rb;
  ib.reserve(static_cast<std::size_t>(records) * 5);
  // Founders get no records: with 1,000,000 animals the records fall on 100,001 to 1,000,000.
  const std::int32_t first_with_records = std::max(1, animals / 10) + 1;
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (std::int64_t n = 1; n <= records; ++n) {
    const auto herd = static_cast<std::int32_t>(1 + gen() % herds);
    const auto animal = static_cast<std::int32_t>(
        first_with_records + gen() % static_cast<std::uint64_t>(animals - first_with_records + 1));
    // Five integers per record, herd first and animal second; tab.NI and the reserve above must
    // agree with this count, and tab.NR with the single real.
    ib.insert(ib.end(), {herd, animal, 1, 1, static_cast<std::int32_t>(n)});
    rb.push_back(100.0f + 0.01f * static_cast<float>(herd % 100) + noise(gen));
  }
  write_raw("RCDATA_I", ib);
  write_raw("RCDATA_R", rb);
  std::printf("generated %lld records, %d animals, %lld A-inverse elements in %.2f s\n",
              static_cast<long long>(records), animals, static_cast<long long>(nel),
              seconds_since(t0));

  // The model as the model-information reader would leave it.
  modelinfo::ModelArray MODEL(1, modelinfo::ModelRecord{});
  MODEL(1).trait_rci = 1;
  MODEL(1).n_ef = 2;
  MODEL(1).n_fixed = 1;
  MODEL(1).f_ef_rci.assign(1, 1);
  MODEL(1).intercept.assign(2, modelinfo::Logical(true));
  modelinfo::RmatArray RMAT(2, modelinfo::RmatRecord{});
  auto& a = RMAT(1);
  a.type = "PED";
  a.n_rc = 1;
  a.n_cont = 1;
  a.n_anim(1) = animals;
  // The count after merging, as write_ainv returns it, so that it agrees with the elements in
  // AINV1.
  a.n_elem(1) = nel;
  a.cont_t_no.assign(1, 1);
  a.cont_eff_rci.assign(1, 2);
  a.cont_rc.assign(1, 1);
  a.cont_rc1.assign(1, 1);
  a.cont_coeff.assign(1, 1.0);
  a.cont_rr_eff.assign(1, modelinfo::Logical(false));
  a.cont_rr_rci.assign(1, 0);
  a.gif.assign(1, 1, 2.0);
  auto& r = RMAT(2);
  r.grp_nlev = 1;
  r.n_isit = 1;
  r.hetgr_riif.assign({2, 2, 1, 1}, {0, 0, 1, 1}, 0.0);
  r.hetgr_riif(1, 1, 1, 1) = 1.0;
  r.hetgr_rdet.assign(2, 2, 1.0, 0, 0);

  mme::SetupTables tab;
  tab.NTRAIT = 1;
  tab.NRANDOM = tab.NRAND_EQ = 1;
  tab.NI = 5;
  tab.NR = 1;
  tab.NOBS = records;
  tab.IMETHOD = 8;
  tab.NBEGF.assign(1, 1, 0);
  tab.NLEV.assign(1, 1, herds);
  tab.NBEGREG.assign(1, 1, 0);
  // Animal equations follow the herd equations: herd h is equation h and animal k is equation 5000
  // + k, which gives the store's neq of herds + animals.
  tab.NBEGRA.assign(1, herds);
  tab.NRALEV.assign(1, animals);

  RunContext run("ZAV4V6");
  for (const auto& [unit, name] : {std::pair{50, "RCDATA_I"}, std::pair{51, "RCDATA_R"}})
    fio::open(unit, {.file = name,
                     .status = fio::Status::Old,
                     .form = fio::Form::Unformatted,
                     .access = fio::Access::Stream,
                     .action = fio::Action::Read});

  // The clock restarts here, so the total leaves out generating the files and opening the units
  // but includes allocation.
  t0 = Clock::now();
  mme::MmeStore store;
  store.neq = herds + animals;
  store.NFIXEQ = herds;
  // Starting capacity of two elements per equation, 2,010,000 for the default sizes.
  store.MAXZHZ = 2 * store.neq;
  mme::MmeAllocInput in;
  in.IMETHOD = tab.IMETHOD;
  in.random = {{"PED", 1, nel, animals}};
  float mb = 0;
  mme::MME_ALLOC(run, store, in, {mme::MmeAllocKind::lists}, mb);
  mme::RecordBuffers buf;
  mme::SetupWork work;
  mme::SetupCounters out;
  mme::alloc_record_buffers(run, buf, tab, mme::setup_maxdes(MODEL, tab), "ZAV4_ALLOC");
  // Kept before the set-up because store.MAXZHZ may have grown by the time both values are
  // printed.
  const std::int32_t capacity = store.MAXZHZ;
  mme::SetupContext cx{run, store, MODEL, RMAT, tab, buf, work, out};
  const auto t_setup = Clock::now();
  mme::ZAVBMM(cx, 0);
  const double setup_s = seconds_since(t_setup);
  const auto t_csr = Clock::now();
  // Converts the lists that ZAVBMM has filled, so it has to follow the set-up.
  const std::int32_t nze = mme::MME_TO_CSR(store);
  const double csr_s = seconds_since(t_csr);
  const double total = seconds_since(t0);
  std::printf("equations %d, elements %d (capacity %d, after growth %d), records used %lld\n",
              store.neq, nze, capacity, store.MAXZHZ, static_cast<long long>(out.NREC_USED));
  std::printf("set-up %.2f s, conversion %.2f s, total with allocation %.2f s\n", setup_s, csr_s,
              total);
  std::printf("MME_SETUP_SECONDS %.3f\n", total);
  return 0;
}
