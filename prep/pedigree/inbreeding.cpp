/*
 * Computes inbreeding and the diagonal of L, where L L' = A, for a whole pedigree. INBREEDING
 * renumbers the animals so that parents precede progeny, runs one of two methods on those
 * positions and writes the results back under animal numbers. column_method builds L column by
 * column in one thread, while recursive_method works through the generations in parallel and
 * traces each pair of parents with an AncestorTracer. Both rely on parents having earlier
 * positions and generations than their progeny. REL_COEF stands apart and finds the relationship
 * of a single pair by recursion with stored results.
 */
#include "prep/pedigree/inbreeding.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zav::prep::pedigree {

namespace {

// The pedigree by parents-first position: parents of position p as
// positions (0 unknown), generations, and the animals of each generation.
struct Positions {
  std::int32_t n = 0;
  std::vector<std::int32_t> sire, dam, generation;
  std::int32_t generations = 0;
};

Positions by_position(const ParentPairs& ped, const ParentFirstOrder& order) {
  Positions x;
  x.n = ped.size();
  x.sire.assign(static_cast<std::size_t>(x.n) + 1, 0);
  x.dam.assign(static_cast<std::size_t>(x.n) + 1, 0);
  for (std::int32_t p = 1; p <= x.n; ++p) {
    const std::int32_t a = order.animal[static_cast<std::size_t>(p)];
    const std::int32_t s = ped.first(a), d = ped.second(a);
    x.sire[static_cast<std::size_t>(p)] = s ? order.position[static_cast<std::size_t>(s)] : 0;
    x.dam[static_cast<std::size_t>(p)] = d ? order.position[static_cast<std::size_t>(d)] : 0;
  }
  x.generation = order.generation;
  x.generations = order.generations;
  return x;
}

// Column-wise method. An animal's node holds what the traversal of a column
// touches, so that one visit costs one cache line.
struct alignas(32) ColumnNode {
  std::int32_t sire = 0, dam = 0;
  std::int32_t mark = 0;  // the column whose descendants include the animal, lastly
  std::int32_t child_begin = 0, child_count = 0;
  std::int32_t generation = 0;
  double entry = 0.0;  // L(animal, mark)
};

// A(i,i) is the sum of L(i,m)^2 over the columns m, and ad collects these squares column by
// column. Column m needs ad of its parents, which is final because their positions are lower. ad
// ends as 1 + F, whereas recursive_method returns F itself: a child of full sibs from unrelated
// founders gets 1.25 here and 0.25 there.
void column_method(const Positions& x, std::vector<double>& ad, std::vector<double>& ld,
                   double& ln_sum) {
  const std::int32_t n = x.n;
  std::vector<ColumnNode> node(static_cast<std::size_t>(n) + 1);
  node[0].mark = -1;  // the unknown parent belongs to no column
  std::vector<std::int32_t> count(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t p = 1; p <= n; ++p) {
    ColumnNode& e = node[static_cast<std::size_t>(p)];
    e.sire = x.sire[static_cast<std::size_t>(p)];
    e.dam = x.dam[static_cast<std::size_t>(p)];
    e.generation = x.generation[static_cast<std::size_t>(p)];
    if (e.sire) ++count[static_cast<std::size_t>(e.sire)];
    if (e.dam) ++count[static_cast<std::size_t>(e.dam)];
  }
  // The progeny lists lie one after another in child. With 2, 0 and 3 progeny they begin at 0, 2
  // and 2.
  std::int64_t total = 0;
  for (std::int32_t p = 1; p <= n; ++p) {
    node[static_cast<std::size_t>(p)].child_begin = static_cast<std::int32_t>(total);
    total += count[static_cast<std::size_t>(p)];
  }
  std::vector<std::int32_t> child(static_cast<std::size_t>(total)),
      child_gen(static_cast<std::size_t>(total));
  for (std::int32_t p = 1; p <= n; ++p)
    for (std::int32_t q :
         {node[static_cast<std::size_t>(p)].sire, node[static_cast<std::size_t>(p)].dam})
      if (q) {
        ColumnNode& par = node[static_cast<std::size_t>(q)];
        // child_count doubles as the write place and ends as the length of the list. An animal
        // whose sire and dam are the same is entered twice.
        const std::size_t k = static_cast<std::size_t>(par.child_begin + par.child_count++);
        child[k] = p;
        child_gen[k] = node[static_cast<std::size_t>(p)].generation;
      }
  count.clear();
  count.shrink_to_fit();

  // Descendants of a column are visited a generation at a time: the parents
  // of an animal belong to earlier generations, so their entries are final
  // when the animal is reached. An animal may be queued more than once; it
  // is treated at its first visit only.
  std::vector<std::vector<std::int32_t>> queue(
      static_cast<std::size_t>(std::max(x.generations, 1)));
  ad.assign(static_cast<std::size_t>(n) + 1, 0.0);
  ld.assign(static_cast<std::size_t>(n) + 1, 0.0);
  ln_sum = 0.0;
  for (std::int32_t m = 1; m <= n; ++m) {
    ColumnNode& col = node[static_cast<std::size_t>(m)];
    const std::int32_t s = col.sire, d = col.dam;
    double v;
    // A parent that is not inbred has ad = 1, so v * v is 0.5 with both parents known, 0.75 with
    // one and 1 with none.
    if (s && d)
      v = std::sqrt(1.0 -
                    (ad[static_cast<std::size_t>(s)] + ad[static_cast<std::size_t>(d)]) / 4.0);
    else if (s)
      v = std::sqrt(1.0 - ad[static_cast<std::size_t>(s)] / 4.0);
    else if (d)
      v = std::sqrt(1.0 - ad[static_cast<std::size_t>(d)] / 4.0);
    else
      v = 1.0;
    ld[static_cast<std::size_t>(m)] = v;
    // Adds the logarithm of a square root of the variance, so the total is half of ln|A|.
    ln_sum += std::log(v);
    ad[static_cast<std::size_t>(m)] += v * v;
    // Without progeny the column has nothing below its diagonal, which ad already includes.
    if (col.child_count == 0) continue;
    col.mark = m;
    col.entry = v;
    std::int32_t lowest = x.generations;
    for (std::int32_t k = col.child_begin; k < col.child_begin + col.child_count; ++k) {
      queue[static_cast<std::size_t>(child_gen[static_cast<std::size_t>(k)])].push_back(
          child[static_cast<std::size_t>(k)]);
      lowest = std::min(lowest, child_gen[static_cast<std::size_t>(k)]);
    }
    for (std::int32_t g = lowest; g < x.generations; ++g) {
      std::vector<std::int32_t>& level = queue[static_cast<std::size_t>(g)];
      // Progeny belong to later generations, so the pushes below go to other levels and never
      // change this one during the walk.
      for (std::size_t q = 0; q < level.size(); ++q) {
        const std::int32_t i = level[q];
        ColumnNode& e = node[static_cast<std::size_t>(i)];
        // A second visit would add l * l to ad again.
        if (e.mark == m) continue;
        e.mark = m;
        const ColumnNode& ps = node[static_cast<std::size_t>(e.sire)];
        const ColumnNode& pd = node[static_cast<std::size_t>(e.dam)];
        // An entry without the current mark is left over from an earlier column and counts as 0.
        // If m has v = 1 and is the only contributing parent, the child gets 0.5 and adds 0.25 to
        // its ad.
        const double ls = ps.mark == m ? ps.entry : 0.0;
        const double lp = pd.mark == m ? pd.entry : 0.0;
        const double l = (ls + lp) / 2.0;
        e.entry = l;
        ad[static_cast<std::size_t>(i)] += l * l;
        const std::int32_t end = e.child_begin + e.child_count;
        for (std::int32_t k = e.child_begin; k < end; ++k)
          queue[static_cast<std::size_t>(child_gen[static_cast<std::size_t>(k)])].push_back(
              child[static_cast<std::size_t>(k)]);
      }
      level.clear();
    }
  }
}

// Traces the gene-flow coefficients of two animals back through their
// ancestors, the younger generations first, and sums T(a,j) T(b,j) D(j).
// One tracer per thread; its table holds the ancestors of one pair.
class AncestorTracer {
 public:
  AncestorTracer(const Positions& x, const std::vector<double>& mendelian)
      : x_(x), mendelian_(mendelian), queue_(static_cast<std::size_t>(std::max(x.generations, 1))) {
    resize(64);
  }

  double relationship(std::int32_t a, std::int32_t b) {
    // A new stamp empties the table without touching the slots. When the counter wraps to 0 they
    // are cleared, because old stamps could match again; 0 stays reserved for empty slots.
    if (++stamp_ == 0) {
      std::fill(slot_.begin(), slot_.end(), Slot{});
      stamp_ = 1;
    }
    used_ = 0;
    // u holds the share traced from a and w the share from b. If both are the same animal they
    // meet in one slot, and the sum becomes its own 1 + F.
    add(a, 1.0, 0.0);
    add(b, 0.0, 1.0);
    const std::int32_t top = std::max(x_.generation[static_cast<std::size_t>(a)],
                                      x_.generation[static_cast<std::size_t>(b)]);
    double sum = 0.0;
    // Going from young to old, an ancestor has received all shares from its descendants before
    // they are used. For full sibs from unrelated founders, each founder has u = w = 0.5 and
    // variance 1, so the sum is 0.25 + 0.25 = 0.5.
    for (std::int32_t g = top; g >= 0; --g) {
      std::vector<std::int32_t>& level = queue_[static_cast<std::size_t>(g)];
      for (std::size_t q = 0; q < level.size(); ++q) {
        const std::int32_t j = level[q];
        const Slot& e = slot_[find(j)];
        // Copied because add may enlarge slot_, after which e would dangle.
        const double u = e.u, w = e.w;
        if (u != 0.0 && w != 0.0) sum += u * w * mendelian_[static_cast<std::size_t>(j)];
        const std::int32_t s = x_.sire[static_cast<std::size_t>(j)],
                           d = x_.dam[static_cast<std::size_t>(j)];
        if (s) add(s, u * 0.5, w * 0.5);
        if (d) add(d, u * 0.5, w * 0.5);
      }
      level.clear();
    }
    return sum;
  }

 private:
  struct Slot {
    std::int32_t key = 0;
    std::uint32_t stamp = 0;
    double u = 0.0, w = 0.0;
  };

  // Masking works as a remainder only while the capacity is a power of two: it starts at 64 and
  // doubles.
  std::size_t home(std::int32_t key) const {
    return (static_cast<std::uint32_t>(key) * 2654435761u) & mask_;
  }
  // Returns the key's slot or the free one where it belongs. The search ends because add keeps at
  // least half of the table free.
  std::size_t find(std::int32_t key) const {
    std::size_t h = home(key);
    while (slot_[h].stamp == stamp_ && slot_[h].key != key) h = (h + 1) & mask_;
    return h;
  }
  void add(std::int32_t key, double u, double w) {
    std::size_t h = find(key);
    Slot& e = slot_[h];
    // An animal is queued with its first share only; later shares are added to its slot. After the
    // resize below, e is no longer valid.
    if (e.stamp != stamp_) {
      e = Slot{key, stamp_, u, w};
      queue_[static_cast<std::size_t>(x_.generation[static_cast<std::size_t>(key)])].push_back(key);
      if (++used_ * 2 > slot_.size()) resize(slot_.size() * 2);
      return;
    }
    e.u += u;
    e.w += w;
  }
  void resize(std::size_t capacity) {
    std::vector<Slot> old;
    old.swap(slot_);
    slot_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    // Only the slots of the current pair move, each looked up anew since the mask has changed.
    for (const Slot& e : old)
      if (e.stamp == stamp_ && stamp_ != 0) slot_[find(e.key)] = e;
  }

  const Positions& x_;
  const std::vector<double>& mendelian_;
  std::vector<std::vector<std::int32_t>> queue_;
  std::vector<Slot> slot_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
  std::uint32_t stamp_ = 0;
};

void recursive_method(const Positions& x, int threads, std::vector<double>& f,
                      std::vector<double>& ld, double& ln_sum) {
  const std::int32_t n = x.n;
  // Animals by generation, ascending position within each.
  std::vector<std::int32_t> start(static_cast<std::size_t>(x.generations) + 1, 0);
  // Counting one place higher lets the running sum turn start[g] into the first index of
  // generation g and start[g + 1] into its end.
  for (std::int32_t p = 1; p <= n; ++p)
    ++start[static_cast<std::size_t>(x.generation[static_cast<std::size_t>(p)]) + 1];
  for (std::size_t g = 1; g < start.size(); ++g) start[g] += start[g - 1];
  std::vector<std::int32_t> layer(static_cast<std::size_t>(n));
  {
    std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
    for (std::int32_t p = 1; p <= n; ++p)
      layer[static_cast<std::size_t>(
          fill[static_cast<std::size_t>(x.generation[static_cast<std::size_t>(p)])]++)] = p;
  }

  f.assign(static_cast<std::size_t>(n) + 1, 0.0);
  ld.assign(static_cast<std::size_t>(n) + 1, 0.0);
  std::vector<double> mendelian(static_cast<std::size_t>(n) + 1, 0.0);
  const std::int32_t generations = x.generations;

#pragma omp parallel num_threads(threads)
  {
    // Each thread needs its own tracer because relationship rewrites the table and the queues.
    AncestorTracer tracer(x, mendelian);
    for (std::int32_t g = 0; g < generations; ++g) {
      const std::int32_t first = start[static_cast<std::size_t>(g)];
      const std::int32_t last = start[static_cast<std::size_t>(g) + 1];
      // Every animal of the generation is taken, whatever the number of
      // threads the runtime gives; each reads only earlier generations.
#pragma omp for schedule(dynamic, 64)
      for (std::int32_t k = first; k < last; ++k) {
        const std::int32_t p = layer[static_cast<std::size_t>(k)];
        const std::int32_t s = x.sire[static_cast<std::size_t>(p)],
                           d = x.dam[static_cast<std::size_t>(p)];
        // F is half the relationship between the parents, and 0 as soon as one of them is unknown.
        f[static_cast<std::size_t>(p)] = (s && d) ? tracer.relationship(s, d) / 2.0 : 0.0;
      }
#pragma omp for schedule(static)
      // The barrier at the end of this loop completes mendelian for generation g before any thread
      // traces generation g + 1, so it must not be given nowait.
      for (std::int32_t k = first; k < last; ++k) {
        const std::int32_t p = layer[static_cast<std::size_t>(k)];
        const std::int32_t s = x.sire[static_cast<std::size_t>(p)],
                           d = x.dam[static_cast<std::size_t>(p)];
        double dv;
        if (s && d)
          dv = 0.5 - (f[static_cast<std::size_t>(s)] + f[static_cast<std::size_t>(d)]) / 4.0;
        else if (s)
          dv = 0.75 - f[static_cast<std::size_t>(s)] / 4.0;
        else if (d)
          dv = 0.75 - f[static_cast<std::size_t>(d)] / 4.0;
        else
          dv = 1.0;
        mendelian[static_cast<std::size_t>(p)] = dv;
        ld[static_cast<std::size_t>(p)] = std::sqrt(dv);
      }
    }
  }
  // One order of summation whatever the number of threads.
  ln_sum = 0.0;
  for (std::int32_t p = 1; p <= n; ++p) ln_sum += std::log(ld[static_cast<std::size_t>(p)]);
}

}  // namespace

void INBREEDING(RunContext& run, std::int32_t method, const ParentPairs& ped,
                std::span<const std::int32_t> chain, Array1<double>& AD, Array1<double>& LD,
                double& ln_sum, int threads) {
  const std::int32_t n = ped.size();
  ParentFirstOrder order;
  std::string error;
  if (!parent_first_order(ped, chain, order, error))
    fatal_stop(run, "ERROR - inbreeding cannot be computed for this pedigree", error, "");
  const Positions x = by_position(ped, order);

  std::vector<double> ad, ld;
  // Any method other than 1 takes the second branch, and a thread count below 1 runs as 1.
  if (method == 1)
    column_method(x, ad, ld, ln_sum);
  else
    recursive_method(x, std::max(threads, 1), ad, ld, ln_sum);

  // The arrays grow but never shrink. resize is given a length, so with lo() = 0 and n = 10 it is
  // 11.
  if (AD.hi() < n) AD.resize(n - AD.lo() + 1);
  if (LD.hi() < n) LD.resize(n - LD.lo() + 1);
  for (std::int32_t a = 1; a <= n; ++a) {
    const std::size_t p = static_cast<std::size_t>(order.position[static_cast<std::size_t>(a)]);
    AD(a) = ad[p];
    LD(a) = ld[p];
  }
}

double REL_COEF(RelCoefContext& ctx, std::int32_t a, std::int32_t b) {
  // An unknown parent is related to no one; this ends the recursion.
  if (a < 1 || b < 1) return 0.0;
  // F must be the coefficient itself here, 0 for an animal that is not inbred, and not 1 + F.
  if (a == b) return 1.0 + ctx.F(a);
  const auto later = [&](std::int32_t i) {
    return ctx.order.position[static_cast<std::size_t>(i)];
  };
  // Only the later animal is replaced by its parents, since it cannot be an ancestor of the other.
  // The higher position of the pair falls with each step, so the recursion ends.
  const std::int32_t y = later(a) > later(b) ? a : b;
  const std::int32_t o = y == a ? b : a;
  // The earlier animal goes into the upper half, so the pairs (3,7) and (7,3) share one stored
  // result.
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(o)) << 32) |
                            static_cast<std::uint32_t>(y);
  if (auto it = ctx.known.find(key); it != ctx.known.end()) return it->second;
  const double r = (REL_COEF(ctx, o, ctx.ped.first(y)) + REL_COEF(ctx, o, ctx.ped.second(y))) / 2.0;
  ctx.known.emplace(key, r);
  return r;
}

}  // namespace zav::prep::pedigree
