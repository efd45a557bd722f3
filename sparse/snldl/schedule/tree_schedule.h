// The supernodes of a factor over the threads. A supernode's work in the
// factorisation needs only its descendants, in the inverse only its
// ancestors, so the subtrees below a cut of the supernodal elimination tree
// (the parent of s is the supernode of its first row below) are
// independent: the part above the cut is done on its own, with the BLAS on
// the run's threads for its large blocks, and the subtrees below it, in
// teams, each on one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sparse/snldl/dense/blas.h"
#include "sparse/snldl/factor/factor_ref.h"
#include "sparse/snldl/schedule/subtrees.h"
#include "sparse/snldl/schedule/thread_policy.h"

namespace zav::snldl {

// The parent of supernode s; 0 for a root.
inline std::int32_t tree_parent(const FactorRef& f, std::int32_t s) {
  return f.nbelow(s) > 0 ? f.snode(f.lindx(f.xlindx(s))) : 0;
}

// `top`: the supernodes above the cut and every root, from the last to the
// first; `teams`: the subtrees below it, each from its last supernode to its
// first, the one with the most work first.
struct TreeSchedule {
  std::vector<std::int32_t> top;
  std::vector<std::vector<std::int32_t>> teams;
};

// A subtree below a root goes into a team only when its work (the sum of
// work_of over its supernodes) is small against the whole
// (thread_policy.h) and every supernode in it has largest_block_of below
// the size that gets the BLAS on more than one thread, so that each
// supernode is computed exactly as in one pass on one thread. With one
// thread, or fewer than two supernodes, all are on top.
// `nodes`, when given, are the supernodes of the tree to cut, ascending,
// with the parent of each (but of roots) among them; else all.
template <class Work, class Block>
TreeSchedule tree_schedule(const FactorRef& f, int threads, Work work_of, Block largest_block_of,
                           const std::vector<std::int32_t>* nodes = nullptr) {
  TreeSchedule sc;
  const std::int32_t count = nodes != nullptr ? static_cast<std::int32_t>(nodes->size()) : f.nsuper;
  // Supernode of local number x (0-based), and the local number of s.
  const auto node = [&](std::int32_t x) { return nodes != nullptr ? (*nodes)[x] : x + 1; };
  const auto local = [&](std::int32_t s) {
    return nodes != nullptr
               ? static_cast<std::int32_t>(std::lower_bound(nodes->begin(), nodes->end(), s) -
                                           nodes->begin())
               : s - 1;
  };
  if (threads <= 1 || count < 2) {
    for (std::int32_t x = count - 1; x >= 0; --x) sc.top.push_back(node(x));
    return sc;
  }
  std::vector<std::int32_t> parent(static_cast<std::size_t>(count), -1);
  std::vector<double> work(parent.size(), 0.0), largest(parent.size(), 0.0);
  double total = 0.0;
  for (std::int32_t x = 0; x < count; ++x) {
    const std::int32_t s = node(x);
    const double w = work_of(s);
    total += w;
    work[x] += w;
    largest[x] = std::max(largest[x], static_cast<double>(largest_block_of(s)));
    const std::int32_t p = tree_parent(f, s);
    if (p > 0) {
      const std::int32_t y = local(p);
      parent[x] = y;
      work[y] += work[x];
      largest[y] = std::max(largest[y], largest[x]);
    }
  }
  // The subtrees (in local numbers from 1) below a root that fit, numbered
  // from the last to the first.
  const double share = thread_policy::subtree_limit(total, thread_policy::kFactorShare, threads);
  const std::vector<std::int32_t> roots = subtree_roots(
      count, [&](std::int32_t x) { return parent[x - 1] + 1; },
      [&](std::int32_t x) {
        return parent[x - 1] >= 0 && largest[x - 1] < blas::PhaseThreads::kThreadedFlops &&
               work[x - 1] <= share;
      });
  std::vector<std::int32_t> team_of(parent.size(), -1);
  std::vector<double> team_work;
  for (auto r = roots.rbegin(); r != roots.rend(); ++r) {
    team_of[*r - 1] = static_cast<std::int32_t>(team_work.size());
    team_work.push_back(work[*r - 1]);
  }
  sc.teams.resize(roots.size());
  for (std::int32_t x = count - 1; x >= 0; --x) {
    const std::int32_t y = parent[x];
    if (team_of[x] < 0 && y >= 0) team_of[x] = team_of[y];
    if (team_of[x] >= 0)
      sc.teams[static_cast<std::size_t>(team_of[x])].push_back(node(x));
    else
      sc.top.push_back(node(x));
  }
  std::vector<std::size_t> by_work(sc.teams.size());
  for (std::size_t i = 0; i < by_work.size(); ++i) by_work[i] = i;
  std::stable_sort(by_work.begin(), by_work.end(),
                   [&](std::size_t a, std::size_t b) { return team_work[a] > team_work[b]; });
  std::vector<std::vector<std::int32_t>> sorted;
  sorted.reserve(sc.teams.size());
  for (std::size_t i : by_work) sorted.push_back(std::move(sc.teams[i]));
  sc.teams = std::move(sorted);
  return sc;
}

}  // namespace zav::snldl
