// Generator of a dairy-like pedigree in overlapping generations, for timing
// the pedigree steps of ZAV1.
//
//   gen_pedigree N SEED PEDFILE [DATAFILE] [--bin]
//
// N animals: one year's worth of base animals (unknown parents, born over
// the nine years before the first calving year) and 30 calving years after
// them. Each year a few young bulls are taken from the males born two years
// earlier, preferring sons of the most used bulls; a bull serves five years
// with a heavy-tailed popularity, so that a handful of bulls sire a large
// share of each year's calves. Dams are cows of 2 to 10 years. About 2% of
// sires and 2% of dams are unknown besides the base animals, which gives
// about 5% unknown parents in all and, after a few generations, a majority
// of inbred animals with a mean inbreeding of a few per cent.
//
// Lines are "ID SIRE DAM BIRTH" with BIRTH = year * 1000 + day, written in
// ascending order of ID (codes are scattered over 1 .. 2^31-2). With --bin
// the pedigree is written as four 4-byte integers per line, no markers.
// DATAFILE receives one record "HERD ID value" for every cow born in the
// calving years (500 herds).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kYears = 30;
constexpr int64_t kPrime = 2147483647;  // codes i * kMult mod kPrime are distinct

struct Animal {
  int32_t sire = 0, dam = 0;  // indices, 0 unknown
  int32_t birth = 0;
  bool male = false;
};

int32_t code_of(int64_t i) {
  return static_cast<int32_t>((i * 1103515245LL) % kPrime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: gen_pedigree N SEED PEDFILE [DATAFILE] [--bin]\n");
    return 2;
  }
  const int64_t n = std::atoll(argv[1]);
  std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
  const char* ped_name = argv[3];
  const char* data_name = nullptr;
  bool binary = false;
  for (int a = 4; a < argc; ++a) {
    if (std::strcmp(argv[a], "--bin") == 0)
      binary = true;
    else
      data_name = argv[a];
  }
  if (n < 100) {
    std::fprintf(stderr, "N must be at least 100\n");
    return 2;
  }
  const int64_t per_year = n / (kYears + 1);
  std::uniform_real_distribution<double> unif(0.0, 1.0);

  std::vector<Animal> an(1);  // index 0: unknown
  an.reserve(static_cast<size_t>(n + 1));
  std::vector<std::vector<int32_t>> males(kYears + 10), cows(kYears + 10);  // by birth year + 9
  auto born = [&](int year, int32_t sire, int32_t dam) {
    Animal x;
    x.sire = sire;
    x.dam = dam;
    x.birth = (year + 9) * 1000 + 1 + static_cast<int32_t>(rng() % 365);
    x.male = rng() % 2 == 0;
    an.push_back(x);
    auto idx = static_cast<int32_t>(an.size() - 1);
    (x.male ? males : cows)[static_cast<size_t>(year + 9)].push_back(idx);
  };
  for (int64_t i = 0; i < per_year; ++i) born(-static_cast<int>(rng() % 9), 0, 0);

  struct Bull {
    int32_t idx;
    int first_year;
    double weight;
  };
  std::vector<Bull> bulls;
  std::vector<int32_t> use_count(static_cast<size_t>(n + 2), 0);
  for (int y = 1; y <= kYears && static_cast<int64_t>(an.size()) - 1 < n; ++y) {
    // Young bulls: males born two years earlier, sons of much used bulls first.
    const int64_t want = std::max<int64_t>(5, per_year / 200);
    auto& cand = males[static_cast<size_t>(y - 2 + 9)];
    std::vector<std::pair<double, int32_t>> score;
    score.reserve(cand.size());
    for (int32_t m : cand) {
      double s = an[static_cast<size_t>(m)].sire
                     ? use_count[static_cast<size_t>(an[static_cast<size_t>(m)].sire)]
                     : 0;
      score.push_back({s * unif(rng) + unif(rng), m});
    }
    std::sort(score.begin(), score.end(), std::greater<>());
    for (int64_t b = 0; b < want && b < static_cast<int64_t>(score.size()); ++b)
      bulls.push_back({score[static_cast<size_t>(b)].second, y, std::pow(unif(rng) + 1e-3, -0.8)});
    std::vector<const Bull*> active;
    std::vector<double> cum;
    double total = 0;
    for (const Bull& b : bulls)
      if (b.first_year <= y && y < b.first_year + 5) {
        active.push_back(&b);
        total += b.weight;
        cum.push_back(total);
      }
    std::vector<int32_t> dams;
    for (int age = 2; age <= 10; ++age) {
      int by = y - age + 9;
      if (by < 0) continue;
      // older cows are fewer: keep a share falling with age
      for (int32_t c : cows[static_cast<size_t>(by)])
        if (unif(rng) < std::pow(0.8, age - 2)) dams.push_back(c);
    }
    for (int64_t i = 0; i < per_year && static_cast<int64_t>(an.size()) - 1 < n; ++i) {
      int32_t sire = 0, dam = 0;
      if (!active.empty() && unif(rng) >= 0.02) {
        double r = unif(rng) * total;
        size_t k = static_cast<size_t>(std::lower_bound(cum.begin(), cum.end(), r) - cum.begin());
        sire = active[std::min(k, active.size() - 1)]->idx;
        ++use_count[static_cast<size_t>(sire)];
      }
      if (!dams.empty() && unif(rng) >= 0.02) dam = dams[rng() % dams.size()];
      born(y, sire, dam);
    }
  }
  while (static_cast<int64_t>(an.size()) - 1 < n) born(kYears, 0, 0);  // rounding rest

  std::vector<int32_t> order(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = static_cast<int32_t>(i + 1);
  std::sort(order.begin(), order.end(),
            [](int32_t a, int32_t b) { return code_of(a) < code_of(b); });

  std::FILE* f = std::fopen(ped_name, binary ? "wb" : "w");
  if (!f) {
    std::perror(ped_name);
    return 1;
  }
  for (int32_t i : order) {
    const Animal& x = an[static_cast<size_t>(i)];
    int32_t v[4] = {code_of(i), x.sire ? code_of(x.sire) : 0, x.dam ? code_of(x.dam) : 0, x.birth};
    if (binary)
      std::fwrite(v, sizeof v, 1, f);
    else
      std::fprintf(f, "%d %d %d %d\n", v[0], v[1], v[2], v[3]);
  }
  if (std::fclose(f) != 0) return 1;
  if (data_name) {
    std::FILE* d = std::fopen(data_name, "w");
    if (!d) {
      std::perror(data_name);
      return 1;
    }
    std::normal_distribution<double> nd(0.0, 1.0);
    for (int32_t i : order) {
      const Animal& x = an[static_cast<size_t>(i)];
      if (!x.male && x.birth >= 10000)
        std::fprintf(d, "%d %d %.3f\n", 1 + static_cast<int>(rng() % 500), code_of(i),
                     100.0 + 10.0 * nd(rng));
    }
    if (std::fclose(d) != 0) return 1;
  }
  return 0;
}
