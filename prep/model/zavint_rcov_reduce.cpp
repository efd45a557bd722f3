// Residual covariances fixed at zero and the reduced-rank request.
#include <algorithm>
#include <vector>

#include "common/fio/text_fields.h"
#include "common/listing/listing.h"
#include "modelinfo/alloc_report.h"
#include "prep/model/model_io.h"
#include "prep/model/zavint_context.h"

namespace zav::prep::zavint {

// Reads the trait pairs whose residual covariance is fixed at zero, and after that the optional
// rank-reduction values of the random effects. The pairs are first collected in NORCOV, listed and
// checked, and only when all trait numbers are legal do they set flags in LogicalZeroEltR0. The
// rank reduction comes from an input of its own and fills the reduce array of the MODEL records,
// so the random lines must have been read before it.
void read_zero_rcov(Ctx& c) {
  ModelState& s = c.st;
  const std::int32_t nt = s.NTRAIT;
  c.blank();
  c.list("  Number of residual covariances assumed Zero");
  std::int32_t n[1] = {0};
  const int st = c.in.read_ints(n);
  if (st != 0) {
    c.blank();
    c.list("ERROR - reading line with no. of residual");
    c.list("        covariances assumed Zero");
    c.fail("Reading line with no. of non existing residual covariances", "", "",
           Ctx::read_code(st));
  }
  s.N_ZERO_RCOV = n[0];
  c.plain(zav::i_field(s.N_ZERO_RCOV, 5));
  // The number of different trait pairs: 4 traits have 4 * 3 / 2 = 6 covariances, and a single
  // trait has none, so 0 is then the one legal count.
  const std::int32_t ncov = nt * (nt - 1) / 2;
  if (s.N_ZERO_RCOV > ncov || s.N_ZERO_RCOV < 0) {
    c.list("ERROR-NO OF ZERO RESIDUAL COVARIANCES OUT OF BOUNDS");
    c.fail("Error in specification of non existing residual covariances",
           "Number specified: " + num(s.N_ZERO_RCOV),
           nt == 1 ? std::string("But this is a single trait analysis (no residual covariances)")
                   : "But the residual co-variance matrix has only: " + num(ncov) + " covariances");
  }
  // The table has a row for each variance and covariance, 10 for 4 traits, so the pairs allowed
  // above fit. Two columns per row make the nt * (nt + 1) elements given to the allocation report.
  const std::int32_t rows = nt * (nt + 1) / 2;
  modelinfo::alloc_or_report(c.run, "ZAVINT", "NORCOV", std::int64_t{nt} * (nt + 1),
                             [&] { s.NORCOV.assign(rows, 2, 0); });
  // An illegal trait number does not stop the reading: all pairs are read and listed first, and
  // the failure then names the first bad line.
  std::int32_t errors = 0, first_bad_line = 0;
  for (std::int32_t k = 1; k <= s.N_ZERO_RCOV; ++k) {
    std::string raw;
    const int rs = c.in.read_line(raw);
    if (rs != 0) {
      c.blank();
      c.list("ERROR - reading line" + num(k));
      c.list("        with residual covariances assumed Zero");
      c.fail("Reading non existing residual covariances", "Error reading line no. " + num(k), "",
             Ctx::read_code(rs));
    }
    const std::string line(trim_right(trim_left(raw)));
    const std::size_t b1 = line.find(' ');
    std::string_view first, second;
    if (b1 != std::string::npos) {
      first = std::string_view(line).substr(0, b1);
      const std::string_view after = std::string_view(line).substr(b1 + 1);
      // The second number ends at the next blank or the end of the line; text behind it is not
      // looked at.
      second = after.substr(0, std::min(after.find(' '), after.size()));
    }
    if (b1 == std::string::npos || !read_int_test(first) || !read_int_test(second)) {
      c.list("The line must contain 2 integer values");
      c.fail("Reading line with non existing residual covariances",
             "The line must contain 2 integer values (trait numbers):", "The line read: " + line);
    }
    // A value that is not an integer ends the read; what is not read stays 0.
    std::int32_t a = 0, b = 0;
    if (model_io::list_read(first, a) == 0) {
      s.NORCOV(k, 1) = a;
      if (model_io::list_read(second, b) == 0) s.NORCOV(k, 2) = b;
    }
    c.plain(zav::i_field(s.NORCOV(k, 1), 5) + zav::i_field(s.NORCOV(k, 2), 5));
    for (int q = 1; q <= 2; ++q) {
      // A value left at 0 because it was not read falls below 1 and is counted as an error here.
      if (s.NORCOV(k, q) < 1 || s.NORCOV(k, q) > nt) {
        ++errors;
        if (first_bad_line == 0) first_bad_line = k;
      }
    }
  }
  if (errors > 0) {
    c.list("ERROR-ILLEGAL TRAIT NO IN ZERO COVARIANCES");
    c.fail("Reading line with non existing residual covariances",
           "One or both traits number out of bound on line no.: " + num(first_bad_line), "");
  }
  // This must stay behind the error check, because the trait numbers are used as indices.
  for (std::int32_t k = 1; k <= s.N_ZERO_RCOV; ++k) {
    // Both halves of the symmetric matrix are set, so the pair "3 1" marks (3,1) and (1,3) and the
    // order on the line does not matter. A repeated pair sets the same two flags again.
    s.LogicalZeroEltR0(s.NORCOV(k, 1), s.NORCOV(k, 2)) = true;
    s.LogicalZeroEltR0(s.NORCOV(k, 2), s.NORCOV(k, 1)) = true;
  }
}

// One value per random effect of the trait, in model-line order: the
// trait block each random effect takes within its random factor.
void read_reduce(Ctx& c) {
  ModelState& s = c.st;
  // Without a file name or an open input, the reduce values are set to 0 for all effects of all
  // traits.
  if (trim_right(c.dir.REDUCE_FILE).empty() || c.reduce == nullptr) {
    for (std::int32_t i = 1; i <= s.NTRAIT; ++i) s.MODEL(i).reduce.fill(0);
    return;
  }
  c.blank();
  c.list("  Reduce rank specification ");
  for (std::int32_t i = 1; i <= s.NTRAIT; ++i) {
    auto& m = s.MODEL(i);
    // The size is the number of values expected; read_random_count has made sure that it is not
    // negative.
    std::vector<std::int32_t> v(static_cast<std::size_t>(m.n_random), 0);
    if (c.reduce->read_ints(v) != 0) {
      c.blank();
      c.list("ERROR - reading description of rank reduction");
      c.list("        for trait" + num(i));
      c.list("        expect" + num(m.n_random) + " integer input");
      c.fail("Reduced rank specification for trait: " + num(i),
             "Expect: " + num(m.n_random) + " integer values",
             "Input read from: " + std::string(trim_right(c.dir.REDUCE_FILE)));
    }
    std::string line;
    for (std::int32_t g = 1; g <= m.n_random; ++g) {
      // The values belong to the random effects, which stand behind the fixed ones: with n_fixed 3
      // and n_random 2, v[0] and v[1] go to positions 4 and 5.
      m.reduce(m.n_fixed + g) = v[static_cast<std::size_t>(g - 1)];
      line += model_io::list_int(m.reduce(m.n_fixed + g));
    }
    c.list(line);
  }
}

}  // namespace zav::prep::zavint
