// Writes the benchmark data file of ZAV1: N records (default 1,000,000) of
// four class codes and two reals, one record per line:
//   herd(10 levels) year(1,000) group(20,000) animal(100,000) y x
// y is the observation and x a covariable. The values come from a fixed
// seed, so every run writes the same file.
//
//   gen_data OUTPUT [N]
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct SplitMix64 {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

char* put_int(char* p, long v) {
  return std::to_chars(p, p + 24, v).ptr;
}

// A fixed-point value with two decimals.
char* put_fixed2(char* p, long hundredths) {
  if (hundredths < 0) {
    *p++ = '-';
    hundredths = -hundredths;
  }
  p = put_int(p, hundredths / 100);
  *p++ = '.';
  const long f = hundredths % 100;
  *p++ = static_cast<char>('0' + f / 10);
  *p++ = static_cast<char>('0' + f % 10);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gen_data OUTPUT [N]\n");
    return 2;
  }
  const long n = argc > 2 ? std::atol(argv[2]) : 1000000;
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  SplitMix64 rng{20261218};
  std::vector<long> herd_effect(11), animal_effect(100001);
  for (auto& e : herd_effect) e = static_cast<long>(rng.below(4001)) - 2000;
  for (auto& e : animal_effect) e = static_cast<long>(rng.below(1001)) - 500;
  std::vector<char> buf(1 << 20);
  std::size_t used = 0;
  for (long r = 0; r < n; ++r) {
    if (used + 128 > buf.size()) {
      std::fwrite(buf.data(), 1, used, f);
      used = 0;
    }
    const long herd = 1 + rng.below(10);
    const long year = 1 + rng.below(1000);
    const long group = 1 + rng.below(20000);
    const long animal = 1 + rng.below(100000);
    const long x = 5000 + static_cast<long>(rng.below(10001));  // 50.00 .. 150.00
    const long noise = static_cast<long>(rng.below(2001)) - 1000;
    const long y = 20000 + herd_effect[herd] + animal_effect[animal] + (x - 10000) / 4 + noise;
    char* p = buf.data() + used;
    p = put_int(p, herd);
    *p++ = ' ';
    p = put_int(p, year);
    *p++ = ' ';
    p = put_int(p, group);
    *p++ = ' ';
    p = put_int(p, animal);
    *p++ = ' ';
    p = put_fixed2(p, y);
    *p++ = ' ';
    p = put_fixed2(p, x);
    *p++ = '\n';
    used = static_cast<std::size_t>(p - buf.data());
  }
  std::fwrite(buf.data(), 1, used, f);
  return std::fclose(f) == 0 ? 0 : 1;
}
