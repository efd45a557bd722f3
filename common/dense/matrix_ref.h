// Views of caller-owned matrices and vectors for the dense matrix procedures.
//
// A MatRef is a rectangular section of column-major storage with any step
// between the elements of a column (row_step) and between columns (col_step),
// as an array section is; a VecRef is a vector with any step between its
// elements. Both index from 1 whatever the lower bounds of the array they
// view, and both are bounds-checked in the sanitizer build. They own nothing:
// the viewed array must outlive the view.
//
// An Array2 converts to a MatRef of the whole array, an Array1 or std::vector
// to a VecRef of the whole array; MatRef::section, MatRef::column and
// VecRef::section give sub-views (a leading block, a column, every second
// element, ...).
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/memory/array1.h"

namespace zav::dense {

template <class T>
class VecRef {
 public:
  using value_type = std::remove_const_t<T>;

  VecRef() = default;
  VecRef(T* data, std::int64_t n, std::int64_t step = 1)
      : p_(data), n_(n > 0 ? n : 0), step_(step) {}
  VecRef(Array1<value_type>& a) : VecRef(a.data(), a.size()) {}  // NOLINT: implicit by design
  VecRef(std::vector<value_type>& a)                             // NOLINT
      : VecRef(a.data(), static_cast<std::int64_t>(a.size())) {}
  VecRef(const Array1<value_type>& a)  // NOLINT
      requires std::is_const_v<T> : VecRef(a.data(), a.size()) {}
  VecRef(const std::vector<value_type>& a)  // NOLINT
      requires std::is_const_v<T> : VecRef(a.data(), static_cast<std::int64_t>(a.size())) {}
  template <class U>
  requires(std::is_const_v<T>&& std::is_same_v<U, value_type>) VecRef(const VecRef<U>& o)  // NOLINT
      : p_(o.data()), n_(o.size()), step_(o.step()) {}

  T& operator()(std::int64_t i) const {
    ZAV_CHECK_INDEX(i, 1, n_);
    return p_[(i - 1) * step_];
  }
  std::int64_t size() const { return n_; }
  std::int64_t step() const { return step_; }
  T* data() const { return p_; }

  // Elements first, first+step, ... (count of them), 1-based.
  VecRef section(std::int64_t first, std::int64_t count, std::int64_t step = 1) const {
    if (count > 0) {
      ZAV_CHECK_INDEX(first, 1, n_);
      ZAV_CHECK_INDEX(first + (count - 1) * step, 1, n_);
    }
    return VecRef(p_ + (first - 1) * step_, count, step_ * step);
  }

 private:
  T* p_ = nullptr;
  std::int64_t n_ = 0;
  std::int64_t step_ = 1;
};

template <class T>
class MatRef {
 public:
  using value_type = std::remove_const_t<T>;

  MatRef() = default;
  MatRef(T* data, std::int64_t rows, std::int64_t cols, std::int64_t row_step = 1,
         std::int64_t col_step = -1)
      : p_(data),
        rows_(rows > 0 ? rows : 0),
        cols_(cols > 0 ? cols : 0),
        rs_(row_step),
        cs_(col_step < 0 ? (rows > 0 ? rows : 0) : col_step) {}
  MatRef(Array2<value_type>& a) : MatRef(a.data(), a.rows(), a.cols()) {}  // NOLINT
  MatRef(const Array2<value_type>& a)                                      // NOLINT
      requires std::is_const_v<T> : MatRef(a.data(), a.rows(), a.cols()) {}
  template <class U>
  requires(std::is_const_v<T>&& std::is_same_v<U, value_type>) MatRef(const MatRef<U>& o)  // NOLINT
      : p_(o.data()), rows_(o.rows()), cols_(o.cols()), rs_(o.row_step()), cs_(o.col_step()) {}

  T& operator()(std::int64_t i, std::int64_t j) const {
    ZAV_CHECK_INDEX(i, 1, rows_);
    ZAV_CHECK_INDEX(j, 1, cols_);
    return p_[(i - 1) * rs_ + (j - 1) * cs_];
  }
  std::int64_t rows() const { return rows_; }
  std::int64_t cols() const { return cols_; }
  std::int64_t row_step() const { return rs_; }
  std::int64_t col_step() const { return cs_; }
  T* data() const { return p_; }

  // Rows first_row, first_row+row_step, ... and likewise for the columns.
  MatRef section(std::int64_t first_row, std::int64_t nrows, std::int64_t first_col,
                 std::int64_t ncols, std::int64_t row_step = 1, std::int64_t col_step = 1) const {
    if (nrows > 0 && ncols > 0) {
      ZAV_CHECK_INDEX(first_row, 1, rows_);
      ZAV_CHECK_INDEX(first_row + (nrows - 1) * row_step, 1, rows_);
      ZAV_CHECK_INDEX(first_col, 1, cols_);
      ZAV_CHECK_INDEX(first_col + (ncols - 1) * col_step, 1, cols_);
    }
    return MatRef(p_ + (first_row - 1) * rs_ + (first_col - 1) * cs_, nrows, ncols, rs_ * row_step,
                  cs_ * col_step);
  }
  VecRef<T> column(std::int64_t j) const {
    ZAV_CHECK_INDEX(j, 1, cols_);
    return VecRef<T>(p_ + (j - 1) * cs_, rows_, rs_);
  }

 private:
  T* p_ = nullptr;
  std::int64_t rows_ = 0, cols_ = 0;
  std::int64_t rs_ = 1, cs_ = 0;
};

}  // namespace zav::dense
