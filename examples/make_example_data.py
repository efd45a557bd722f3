#!/usr/bin/env python3
"""Writes the simulated data of the worked examples of docs/guide.md.

    python3 examples/make_example_data.py

The numbers come from a generator of this script (a 64-bit linear
congruential generator with Box-Muller normals), so every run writes the
same files on every machine; the files are committed beside the directive
files that use them:

  examples/two_traits/     pedigree.txt and data.txt of two Gaussian traits
  examples/binary_trait/   pedigree.txt and data.txt of a 0/1 trait
"""
import math
import os


class Generator:
    """A 64-bit linear congruential generator; uniform() in (0, 1)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def uniform(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return ((self.state >> 11) + 0.5) / float(1 << 53)

    def normal(self):
        u1, u2 = self.uniform(), self.uniform()
        return math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)

    def pick(self, items):
        return items[int(self.uniform() * len(items))]


def cholesky2(m):
    """Lower Cholesky factor of a 2 x 2 matrix."""
    l11 = math.sqrt(m[0][0])
    l21 = m[1][0] / l11
    return [[l11, 0.0], [l21, math.sqrt(m[1][1] - l21 * l21)]]


def pedigree(gen, years, per_year, first_id):
    """Animals born over `years`, `per_year` a year, half of them males.
    The founders of the first year have unknown parents; every later animal
    has a sire and a dam born in an earlier year. Returns a list of
    (animal, sire, dam, birth year)."""
    animals, males, females = [], [], []
    ident = first_id
    for y, year in enumerate(years):
        born_m, born_f = [], []
        for i in range(per_year):
            sire = dam = 0
            if y > 0:
                sire, dam = gen.pick(males), gen.pick(females)
            animals.append((ident, sire, dam, year))
            (born_m if i % 2 == 0 else born_f).append(ident)
            ident += 1
        males += born_m
        females += born_f
    return animals


def breeding_values(gen, animals, g_chol, traits):
    """Values of the additive genetic effects: founders drawn from G, later
    animals the mean of their parents plus a Mendelian sampling term of
    variance G/2."""
    value = {}
    for ident, sire, dam, _ in animals:
        z = [gen.normal() for _ in range(traits)]
        term = [sum(g_chol[i][j] * z[j] for j in range(traits)) for i in range(traits)]
        if sire == 0:
            value[ident] = term
        else:
            half = math.sqrt(0.5)
            value[ident] = [0.5 * (value[sire][i] + value[dam][i]) + half * term[i]
                            for i in range(traits)]
    return value


def write(path, lines):
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def two_traits(folder):
    """Two Gaussian traits, weight and height, of 600 animals in eight herds;
    height is missing (-999) on about a fifth of the records."""
    gen = Generator(20240101)
    animals = pedigree(gen, range(2016, 2021), 120, 2001)
    g = [[10.0, 4.0], [4.0, 6.0]]
    r = cholesky2([[30.0, 6.0], [6.0, 20.0]])
    value = breeding_values(gen, animals, cholesky2(g), 2)
    herd_effect = {h: [8.0 * gen.normal(), 5.0 * gen.normal()] for h in range(1, 9)}
    data = []
    for ident, _, _, _ in animals:
        herd = 1 + int(gen.uniform() * 8)
        z = [gen.normal(), gen.normal()]
        e = [r[0][0] * z[0], r[1][0] * z[0] + r[1][1] * z[1]]
        weight = 150.0 + herd_effect[herd][0] + value[ident][0] + e[0]
        height = 100.0 + herd_effect[herd][1] + value[ident][1] + e[1]
        missing = gen.uniform() < 0.2
        data.append("%d %d %.1f %s" % (ident, herd, weight, "-999" if missing else "%.1f" % height))
    write(os.path.join(folder, "pedigree.txt"), ["%d %d %d %d" % a for a in animals])
    write(os.path.join(folder, "data.txt"), data)


def binary_trait(folder):
    """A 0/1 trait (1 = affected) of 600 animals in ten herds, drawn as a
    liability above 0 with additive genetic variance 0.3 and residual 1."""
    gen = Generator(20240202)
    animals = pedigree(gen, range(2016, 2021), 120, 3001)
    value = breeding_values(gen, animals, [[math.sqrt(0.3)]], 1)
    herd_effect = {h: 0.4 * gen.normal() for h in range(1, 11)}
    data = []
    for ident, _, _, _ in animals:
        herd = 1 + int(gen.uniform() * 10)
        liability = -0.5 + herd_effect[herd] + value[ident][0] + gen.normal()
        data.append("%d %d %d" % (ident, herd, 1 if liability > 0.0 else 0))
    write(os.path.join(folder, "pedigree.txt"), ["%d %d %d %d" % a for a in animals])
    write(os.path.join(folder, "data.txt"), data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, make in (("two_traits", two_traits), ("binary_trait", binary_trait)):
        folder = os.path.join(here, name)
        os.makedirs(folder, exist_ok=True)
        make(folder)


if __name__ == "__main__":
    main()
