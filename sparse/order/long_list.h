// The summary form in which the quotient-graph kernel keeps the list of a
// variable with very many elements (a covariable's equation lies in nearly
// every element): the element and variable parts as queues in list order,
// with the sums the degree update and the hashing need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zav::order::detail {

// A list part in order: entries leave it lazily (the owner tells which are
// still in), so only the front moves.
template <class Int>
class ListQueue {
 public:
  void clear() {
    buf_.clear();
    head_ = 0;
  }
  void push_back(Int x) { buf_.push_back(x); }
  void push_front(Int x) {
    if (head_ == 0) {
      const std::size_t gap = buf_.size() - head_ + 16;
      std::vector<Int> b(gap);
      b.insert(b.end(), buf_.begin() + static_cast<std::ptrdiff_t>(head_), buf_.end());
      buf_.swap(b);
      head_ = gap;
    }
    buf_[--head_] = x;
  }
  // Moves the first entry still in the list to the back (the rotation the
  // kernel applies to every list it rewrites); drops the entries in front
  // of it that have left.
  template <class Live>
  void rotate_first(Live live) {
    while (head_ < buf_.size() && !live(buf_[head_])) ++head_;
    if (head_ == buf_.size()) return;
    const Int x = buf_[head_++];
    buf_.push_back(x);
  }
  // Drops the entries that have left once they are the majority.
  template <class Live>
  void tidy(Live live, std::size_t in_list) {
    if (buf_.size() - head_ < 2 * in_list + 64) return;
    std::size_t w = 0;
    for (std::size_t r = head_; r < buf_.size(); ++r)
      if (live(buf_[r])) buf_[w++] = buf_[r];
    buf_.resize(w);
    head_ = 0;
  }
  template <class F>
  void for_each(F f) const {
    for (std::size_t r = head_; r < buf_.size(); ++r) f(buf_[r]);
  }

 private:
  std::vector<Int> buf_;
  std::size_t head_ = 0;
};

template <class Int, class WideInt, class Key>
struct LongList {
  Int var = 0;   // the variable; 0 for a free slot
  Int size = 0;  // its number of variables (fixed while it is kept here)
  ListQueue<Int> elems, vars;
  WideInt n_elems = 0;   // elements in its list
  WideInt deg_sum = 0;   // sum of degree(e) over its elements
  WideInt var_size = 0;  // sum of sv_size over its variables
  Key elem_key = 0, var_key = 0;
  Int n_vars = 0;
  // One pivot step: the part of the element sum that the other variables
  // of the pivot's list account for, the element sum outside that list, and
  // whether the pivot is still to be put in front.
  WideInt short_sum = 0, step_sum = 0;
  bool pending = false;
  // Approximate minimum fill: the sum of d(d - 1) over its elements (d
  // their degrees), and in one step the fill sum of its elements, exact
  // unless `fill_walk` says that it must be summed along the list.
  __int128 sq_sum = 0, fill_fix = 0, step_fill = 0;
  bool fill_walk = false;
};

// Sets of slots, one per node, each a block of one pool: a node holds the
// block's start and the set's size, the block's capacity is the power of
// two (at least 2) at or above the size (or more, after removals). Blocks
// left are kept by capacity for reuse. The order within a set is not kept.
template <class Int>
class SlotSets {
 public:
  void clear() {
    pool_.clear();
    free_.clear();
  }
  const Int* begin(Int at) const { return pool_.data() + at; }
  bool has(Int at, Int n, Int k) const {
    const Int* p = begin(at);
    for (Int x = 0; x < n; ++x)
      if (p[x] == k) return true;
    return false;
  }
  // Adds k (not yet in the set).
  void push(Int& at, Int& n, Int k) {
    if (n == 0 || n == capacity(n)) {
      const Int to = take(capacity(n + 1));
      for (Int x = 0; x < n; ++x)
        pool_[static_cast<std::size_t>(to + x)] = pool_[static_cast<std::size_t>(at + x)];
      if (n > 0) give(at, capacity(n));
      at = to;
    }
    pool_[static_cast<std::size_t>(at + n)] = k;
    ++n;
  }
  // Takes k out; false when it was not in the set.
  bool remove(Int& at, Int& n, Int k) {
    bool found = false;
    remove_if(at, n, [&](Int s) { return !found && (found = s == k); });
    return found;
  }
  template <class Pred>
  void remove_if(Int& at, Int& n, Pred pred) {
    const Int n0 = n;
    Int w = 0;
    for (Int x = 0; x < n0; ++x) {
      const Int s = pool_[static_cast<std::size_t>(at + x)];
      if (!pred(s)) pool_[static_cast<std::size_t>(at + w++)] = s;
    }
    n = w;
    if (n == 0 && n0 > 0) give(at, capacity(n0));
  }
  void release(Int at, Int& n) {
    if (n > 0) give(at, capacity(n));
    n = 0;
  }
  template <class F>
  void each(Int at, Int n, F f) const {
    const Int* p = begin(at);
    for (Int x = 0; x < n; ++x) f(p[x]);
  }

 private:
  static Int capacity(Int n) {
    Int c = 2;
    while (c < n) c *= 2;
    return c;
  }
  static std::size_t class_of(Int c) {
    std::size_t k = 0;
    while ((Int{2} << k) < c) ++k;
    return k;
  }
  Int take(Int c) {
    const std::size_t k = class_of(c);
    if (k < free_.size() && !free_[k].empty()) {
      const Int at = free_[k].back();
      free_[k].pop_back();
      return at;
    }
    const Int at = static_cast<Int>(pool_.size());
    pool_.resize(pool_.size() + static_cast<std::size_t>(c));
    return at;
  }
  void give(Int at, Int c) {
    const std::size_t k = class_of(c);
    if (free_.size() <= k) free_.resize(k + 1);
    free_[k].push_back(at);
  }
  std::vector<Int> pool_;
  std::vector<std::vector<Int>> free_;
};

}  // namespace zav::order::detail
