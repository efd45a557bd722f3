// What the output routines that follow a solve read: the solution file and
// its tables, the solutions with prediction error variances, the residuals
// of the records and the trait deviations.
//
// They share the set-up's context (model records, equation tables, record
// buffers and the MME store with sol and PEV) and read besides it the
// scalars of the model information gathered in PostTables, the elements of
// the inverse coefficient matrix where the solve left them (InverseSource)
// and, for user-written GLMM functions, the program's function parser.
#pragma once

#include <cstdint>
#include <vector>

#include "common/memory/array1.h"
#include "common/parser/function_parser.h"
#include "mme/setup_records.h"

namespace zav::mme {

// Scalars of the model information that only the output routines read.
struct PostTables {
  std::int32_t ITASK = 11;              // 11 ZAV4, 12 ZAV5, 1 ZAVAI, 2 QORN
  std::int32_t scaling = 0;             // scaling option: 1 = output values are multiplied by SPRE
  Array1<double> SPRE;                  // NTRAIT scale factors
  std::int32_t n_fix_reg_eq = 0;        // fixed regression equations (reg_type 0 or 1)
  std::vector<std::int32_t> I_EQ_REST;  // restricted equations
  Array1<std::int32_t> NABGR;           // NABS_GROUPS entries; the last: absorbed-group records
  std::int32_t RES_FORMAT = 1;          // 1 text RESIDUAL file, else binary
  float MISSING_BOUND = -999999.0f;     // a real value at or below it is missing
  std::int32_t sparse_inverse_option = 0;  // 60: the solve left SPFAC's speed-optimised inverse
  bool td = false;                         // trait deviations requested
  bool ptd = false;                        // progeny trait deviations (TD effect of type PED)
  std::int32_t td_effect = 0;              // the TD effect, 1..NRANDOM
};

// Elements C(r, c) of the inverse of the coefficient matrix, r and c
// equation numbers, as the solve left them.
class InverseSource {
 public:
  virtual ~InverseSource() = default;
  virtual double element(std::int32_t r, std::int32_t c) const = 0;
};

// The inverse held in one triangle of the dense store (zhz_f after the
// dense solutions): the lower triangle (rows >= columns) or the upper one.
// Both element orders read the triangle that holds the inverse.
class DenseInverse final : public InverseSource {
 public:
  enum class Triangle { lower, upper };
  DenseInverse(const Array2<double>& zhz_f, Triangle tri) : a_(zhz_f), tri_(tri) {}
  double element(std::int32_t r, std::int32_t c) const override {
    const bool swap = tri_ == Triangle::lower ? r < c : r > c;
    return swap ? a_(c, r) : a_(r, c);
  }

 private:
  const Array2<double>& a_;
  Triangle tri_;
};

struct PostContext {
  SetupContext setup;
  const PostTables& post;
  // Where the solve left the inverse coefficient matrix; null when it did
  // not (the iterative methods, or a dense solve that kept only the factor).
  const InverseSource* inverse = nullptr;
  // The compiled user GLMM functions (slots 5t-4 .. 5t of trait t); null
  // when no trait uses "USER" functions.
  fparse::FunctionParser* parser = nullptr;
};

}  // namespace zav::mme
