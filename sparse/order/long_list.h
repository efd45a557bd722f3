// The summary form in which the quotient-graph kernel keeps the list of a
// variable with very many elements (a covariable's equation lies in nearly
// every element): the element and variable parts as queues in list order,
// with the sums the degree update and the hashing need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zav::order::detail {

// Lists from this length on are kept in summary form (by default), at most
// this many at a time.
inline constexpr int kLongListFrom = 256;
inline constexpr int kLongListSlots = 64;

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

}  // namespace zav::order::detail
