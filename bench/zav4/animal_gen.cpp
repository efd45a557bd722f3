// Generates the inputs of an animal model for ZAV1: a pedigree of
// overlapping generations within herds (sires used across neighbouring
// herds) and one record per animal (weight with a herd effect, an age
// covariable, breeding value and residual). TRIOS further families of
// three (sire, dam and their offspring, unrelated to everything else and
// without records) follow the animals in the pedigree only.
//
//   animal_gen ANIMALS HERDS SEED [TRIOS]   -> ped.txt and data.txt in the working directory
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: animal_gen ANIMALS HERDS SEED [TRIOS]\n");
    return 2;
  }
  const long animals = std::atol(argv[1]);
  const int herds = std::atoi(argv[2]);
  std::mt19937_64 gen(static_cast<unsigned long>(std::atol(argv[3])));
  const long trios = argc > 4 ? std::atol(argv[4]) : 0;
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_int_distribution<int> herd_of(0, herds - 1), shift(-1, 1), age_of(180, 240);
  std::vector<double> herd_effect(static_cast<std::size_t>(herds));
  for (double& h : herd_effect) h = 5.0 * normal(gen);
  std::vector<std::vector<long>> males(static_cast<std::size_t>(herds)), females(males.size());
  std::vector<double> bv(static_cast<std::size_t>(animals) + 1, 0.0);
  const double va = 12.0, ve = 28.0;
  auto recent = [&](std::vector<long>& list) -> long {
    if (list.size() < 5) return 0;
    const int window = static_cast<int>(std::min<std::size_t>(list.size(), 40));
    return list[list.size() - 1 - std::uniform_int_distribution<int>(0, window - 1)(gen)];
  };
  std::FILE* ped = std::fopen("ped.txt", "w");
  std::FILE* data = std::fopen("data.txt", "w");
  if (!ped || !data) return 1;
  for (long id = 1; id <= animals; ++id) {
    const int h = herd_of(gen);
    const long sire = recent(males[static_cast<std::size_t>((h + shift(gen) + herds) % herds)]);
    const long dam = recent(females[static_cast<std::size_t>(h)]);
    const double parents =
        0.5 * (bv[static_cast<std::size_t>(sire)] + bv[static_cast<std::size_t>(dam)]);
    const int known = (sire > 0) + (dam > 0);
    const double mendelian = std::sqrt(va * (1.0 - 0.25 * known));
    bv[static_cast<std::size_t>(id)] = parents + mendelian * normal(gen);
    (id % 2 ? males : females)[static_cast<std::size_t>(h)].push_back(id);
    const int age = age_of(gen);
    const double y = 150.0 + herd_effect[static_cast<std::size_t>(h)] + 0.45 * (age - 210) +
                     bv[static_cast<std::size_t>(id)] + std::sqrt(ve) * normal(gen);
    std::fprintf(ped, "%ld %ld %ld %ld\n", id, sire, dam, 2000 + id / (animals / 10 + 1));
    std::fprintf(data, "%ld %d %.1f %d\n", id, h + 1, y, age);
  }
  for (long f = 0; f < trios; ++f) {
    const long sire = animals + 3 * f + 1, dam = sire + 1, year = 2000 + 10 + f % 5;
    std::fprintf(ped, "%ld 0 0 %ld\n%ld 0 0 %ld\n%ld %ld %ld %ld\n", sire, year, dam, year, dam + 1,
                 sire, dam, year + 1);
  }
  std::fclose(ped);
  std::fclose(data);
  return 0;
}
