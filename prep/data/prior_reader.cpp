#include "prep/data/prior_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/listing/listing.h"
#include "common/numeric/ipos_packed.h"
#include "common/process/stop.h"
#include "modelinfo/covariable_units.h"
#include "modelinfo/zavgri.h"
#include "prep/core/list_input.h"
#include "prep/core/listing.h"

namespace zav::prep::data {

namespace {

using modelinfo::Logical;
using modelinfo::RmatRecord;

// Characters of a line beyond this length are ignored. The cut comes before leading blanks are
// removed, so they use up part of it.
constexpr std::size_t kRecordLength = 100;
// A prior variance at most this fraction of its trait's summed variances
// and below kDataFraction of the trait's variance in the data counts as
// missing.
constexpr double kMissingFraction = 1e-11;
constexpr double kDataFraction = 1e-9;

// Tabs and carriage returns become blanks, so the later parsing has to test for ' ' only and a
// line with a CR LF ending reads like any other. A line of nothing but blanks comes back empty.
std::string left_adjusted(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\r') c = ' ';
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  s.erase(0, b);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Only blanks separate here, whereas free_form_values also splits at commas: "1 1 1,2.5" is three
// tokens but four values.
std::int32_t count_tokens(const std::string& s) {
  std::int32_t n = 0;
  bool in = false;
  for (char c : s) {
    const bool blank = c == ' ';
    if (!blank && !in) ++n;
    in = !blank;
  }
  return n;
}

// The values of a line read in free form: blanks and commas separate, "/"
// ends the values.
std::vector<std::string> free_form_values(const std::string& s) {
  // A run of separators gives no empty value, so "1, 2" and "1,,2" both yield two values.
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '/') break;
    if (c == ' ' || c == ',') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The number is parsed in 64 bits so that one outside the 32-bit range is refused instead of
// wrapping. On failure v keeps its old value.
bool to_int(const std::string& t, std::int32_t& v) {
  std::int64_t x = 0;
  if (!parse_list_integer(t.data(), t.data() + t.size(), x) || x < -2147483647 - 1 ||
      x > 2147483647)
    return false;
  v = static_cast<std::int32_t>(x);
  return true;
}

// The first value of a text read as an integer in free form.
bool first_int(const std::string& s, std::int32_t& v) {
  const std::vector<std::string> values = free_form_values(s);
  return !values.empty() && to_int(values[0], v);
}

bool to_real(const std::string& t, double& v) {
  return parse_list_real(t.data(), t.data() + t.size(), v);
}

class PriorReader {
 public:
  // ngrp_ is at least 1, so a model without residual groups still keeps its residual in group slot
  // 1. It is computed from res_, which must stay declared before it because members are
  // initialised in the order of declaration.
  PriorReader(RunContext& run, ModelState& ms, WorkArrays& w, const DataPassState& dp,
              std::int32_t itask)
      : run_(run),
        ms_(ms),
        w_(w),
        dp_(dp),
        itask_(itask),
        nrandom_(ms.NRANDOM),
        nt_(ms.NTRAIT),
        res_(ms.RMAT(ms.NRANDOM + 1)),
        ngrp_(std::max(res_.grp_nlev, 1)) {}

  void identity_path();
  [[noreturn]] void missing_file(const std::string& name);
  void read_file(const std::string& name);
  void check_after_reading();
  void finish(PriorTotals& totals);

 private:
  std::int32_t trait_of(const RmatRecord& r, std::int32_t i) const;
  double units(const RmatRecord& r, std::int32_t i) const;
  std::vector<double> trait_sums() const;
  std::vector<double> data_variances(std::size_t size) const;
  void fill_residual_groups();
  void position_contributions();
  void prior_ratios();
  void report(const std::string& a, const std::string& b = "", const std::string& c = "") {
    run_log_message(run_, LogMessage::Warning, a, b, c);
    count_errors(1);
  }
  void count_errors(std::int64_t n) {
    errors_ = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::int64_t{errors_} + n, std::numeric_limits<std::int32_t>::max()));
  }
  void repeat_line(const std::string& line, std::size_t at);
  void element_line(const std::string& line);
  // Level of a residual-group code, 0 when the data hold no such group.
  std::int32_t group_of(std::int32_t code) const {
    const std::int32_t row = ifl_find(const_cast<WorkArrays&>(w_), code, dp_.ITOPGRP);
    return row > 0 ? w_.IFL(4, row) : 0;
  }
  void set_group(std::int32_t g, const Array2<double>& from) {
    for (std::int32_t i = 1; i <= nt_; ++i)
      for (std::int32_t j = 1; j <= nt_; ++j)
        res_.hetgr_cov_mat(g, i, j) = i <= from.rows() && j <= from.cols() ? from(i, j) : 0.0;
  }
  void copy_group(std::int32_t g, std::int32_t from) {
    for (std::int32_t i = 1; i <= nt_; ++i)
      for (std::int32_t j = 1; j <= nt_; ++j)
        res_.hetgr_cov_mat(g, i, j) = res_.hetgr_cov_mat(from, i, j);
  }

  RunContext& run_;
  ModelState& ms_;
  WorkArrays& w_;
  const DataPassState& dp_;
  std::int32_t itask_, nrandom_, nt_;
  RmatRecord& res_;
  std::int32_t ngrp_;
  // The cursor of the reading: k_ is the matrix number reached last, s_ the matrix a REPEAT copies
  // from, and J_ the residual group a repetition filled last. An accepted element line sets k_ and
  // s_ to its own matrix.
  std::int32_t k_ = 1, s_ = 1, J_ = 0;
  std::int32_t last_group_ = 1;  // the residual group of the last residual line
  // Tells whether the last element line with readable values carried a group code.
  // check_after_reading then decides whether groups without a prior are an error.
  bool last_had_group_ = false;
  std::int32_t errors_ = 0;
};

// Sets no prior flags. READ_PRIORS skips check_after_reading on this path, since that would report
// every matrix whose l_prior is false as missing.
void PriorReader::identity_path() {
  for (std::int32_t k = 1; k <= nrandom_ + 1; ++k) {
    RmatRecord& r = ms_.RMAT(k);
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= r.n_rc; ++j) r.cov_mat(i, j) = i == j ? 1.0 : 0.0;
  }
  // Group 0 copies the residual matrix, so this has to follow the loop that makes that matrix an
  // identity.
  set_group(0, res_.cov_mat);
  for (std::int32_t g = 1; g <= ngrp_; ++g)
    for (std::int32_t i = 1; i <= nt_; ++i)
      for (std::int32_t j = 1; j <= nt_; ++j) res_.hetgr_cov_mat(g, i, j) = i == j ? 1.0 : 0.0;
  Listing(run_).page_after(70);
  const std::int32_t before = run_.line_count;
  for (const char* t : {"", "", "NO PRIORS FOR (CO)VARIANCE COMPONENTS SPECIFIED", "",
                        "An identity matrix is assumed for all ", "(co)variance matrices", "", ""})
    ListingRow().at(17, t).print(run_);
  run_.line_count = before + 7;
}

// Ends the run. It is reached with an empty name when ITASK is neither 1 nor 2, or with a name
// that is no regular file, and the last line of the message tells the two cases apart.
void PriorReader::missing_file(const std::string& name) {
  Listing(run_).page_after(70);
  const std::int32_t before = run_.line_count;
  listing_line(run_, "");
  listing_line(run_, "");
  listing_line(run_, "No priors for (co)variance components specified");
  listing_line(run_, "");
  listing_line(run_, "This is required for ITASK = ", itask_);
  listing_line(run_, "");
  listing_line(run_, "");
  run_.line_count = before + 7;
  fatal_stop(run_, "No priors for (co)variance components specified",
             "This is required for ITASK = " + INT_TO_TEXT(itask_),
             name.empty() ? std::string("The directive file has no $PRIOR section")
                          : "Prior file not found: " + name.substr(0, 78));
}

// Copies the current source into the next n matrices, passing from the random factors on to the
// residual groups. With NRANDOM = 1, two residual groups and values just given for matrix 1,
// "REPEAT 2" has targets 2 and 3, which both lie beyond the factors and so fill groups 1 and 2.
void PriorReader::repeat_line(const std::string& line, std::size_t at) {
  std::int32_t n = 0;
  // The count is the first value after the blank that follows the keyword found at position at. An
  // unreadable count is reported and taken as 0, so the loop below does nothing.
  const auto blank = line.find(' ', at);
  if (blank == std::string::npos || !first_int(line.substr(blank), n)) {
    report("ERROR -  Reading number of times to repeat a co-variance matrices",
           "Line read: " + line);
    n = 0;
  }
  // Repetitions into the residual fill its groups in the order of their
  // codes: after a random factor's matrix from the first group on, after a
  // residual group's lines from the group that follows it.
  J_ = s_ == nrandom_ + 1 ? last_group_ : 0;
  for (std::int32_t rep = 0; rep < n; ++rep) {
    // k_ advances even when the repetition fails, so a factor of another size is passed over and
    // the next repetition tries the one after it. s_ moves only on success and thus stays on the
    // last matrix that received values.
    const std::int32_t target = ++k_;
    const std::int32_t src_n = ms_.RMAT(s_).n_rc;
    if (target <= nrandom_) {
      RmatRecord& t = ms_.RMAT(target);
      if (t.n_rc != src_n) {
        report("ERROR -  In repeating priors for a co-variance matrix",
               "Dimension of the matrix to repeat is: " + INT_TO_TEXT(src_n),
               "Dimension of the target matrix: " + INT_TO_TEXT(t.n_rc));
        continue;
      }
      t.cov_mat = ms_.RMAT(s_).cov_mat;
      t.l_prior = true;
      s_ = target;
      continue;
    }
    // A repetition into the residual that fails leaves every one after it
    // failing the same way: one report stands for them all, each counted,
    // so that a count far beyond the groups ends at once.
    const std::int32_t left = n - rep - 1;
    // set_group would fill missing positions with zeros without complaint, so a source of another
    // size has to be refused first.
    if (res_.n_rc != src_n) {
      report("ERROR -  In repeating priors for a co-variance matrix",
             "Dimension of the matrix to repeat is: " + INT_TO_TEXT(src_n),
             "Dimension of the target matrix: " + INT_TO_TEXT(res_.n_rc));
      count_errors(left);
      break;
    }
    if (++J_ > ngrp_) {
      report("ERROR -  In repeating priors for the residual co-variance matrix",
             "More repetitions than residual groups: " + INT_TO_TEXT(ngrp_), "Line read: " + line);
      count_errors(left);
      break;
    }
    // A residual source repeats the group given last.
    if (s_ == nrandom_ + 1)
      copy_group(J_, last_group_);
    else
      set_group(J_, ms_.RMAT(s_).cov_mat);
    // Keeps the residual matrix equal to group 1, the same rule that element_line follows.
    if (J_ == 1)
      for (std::int32_t i = 1; i <= res_.n_rc; ++i)
        for (std::int32_t j = 1; j <= res_.n_rc; ++j)
          res_.cov_mat(i, j) = res_.hetgr_cov_mat(1, i, j);
    res_.hetgr_l_pr(J_) = true;
    res_.l_prior = true;
    // From here on the source is the residual. If last_group_ is still 1, the next repetition
    // copies group 1, which the first one has just filled from the random factor.
    s_ = nrandom_ + 1;
  }
}

// Handles a line of matrix number, row, column, value and an optional residual group code. With
// NRANDOM = 2, "2 1 3 0.5" sets elements (1,3) and (3,1) of matrix 2, and "3 1 1 4.5 20" sets the
// residual variance of trait 1 in the group coded 20. Too few values or a wrong index are reported
// and reading goes on, while a value that cannot be read ends the run.
void PriorReader::element_line(const std::string& line) {
  const std::int32_t tokens = count_tokens(line);
  const std::vector<std::string> v = free_form_values(line);
  // More than four blank-separated words mean that a group code is given.
  const bool with_group = tokens > 4;
  const std::size_t needed = with_group ? 5 : 4;
  std::int32_t k = 0, i = 0, j = 0, code = 0;
  double value = 0.0;
  if (v.size() < needed) {
    report("ERROR reading for a co-variance matrix", "Line read: " + line,
           "Expected: matrix no., row, column and value (and a residual group code)");
    return;
  }
  if (!to_int(v[0], k) || !to_int(v[1], i) || !to_int(v[2], j) || !to_real(v[3], value) ||
      (with_group && !to_int(v[4], code))) {
    fatal_stop(run_, "ERROR reading for a co-variance matrix", "Line read: " + line, "",
               kReadBadValue);
  }
  // check_after_reading looks at variances only, so a covariance that is not finite would
  // otherwise go on to the inversion in finish.
  if (!std::isfinite(value))
    fatal_stop(run_, "ERROR reading for a co-variance matrix", "Line read: " + line,
               "The value " + v[3] + " is not a finite number", kReadBadValue);
  // Set before the index checks, so a line that is refused below still counts as the last one.
  last_had_group_ = with_group;
  const std::string where =
      "Co-variance component " + INT_TO_TEXT(i) + " and " + INT_TO_TEXT(j) + " do not exist";
  // A number beyond the residual names no matrix of the model (its value
  // would be taken for the residual's).
  if (k < 1 || k > nrandom_ + 1) {
    report("ERROR -  In specification of priors: no co-variance matrix " + INT_TO_TEXT(k),
           "Valid matrix numbers are 1 to " + INT_TO_TEXT(nrandom_ + 1), "Line read: " + line);
    return;
  }
  if (k <= nrandom_) {
    RmatRecord& r = ms_.RMAT(k);
    if (i < 1 || i > r.n_rc || j < 1 || j > r.n_rc) {
      const std::string n = INT_TO_TEXT(r.n_rc);
      report(
          "ERROR -  In specification of priors for co-variance matrix " + INT_TO_TEXT(k),
          r.n_rc < r.n_cont
              ? "This is a reduced rank CV-matrix with dim: " + n + "*" + n
              : "The model section specifies the dimmension for this CV-matrix as: " + n + "*" + n,
          where);
      return;
    }
    // One element is enough to mark the matrix as given; whether all its variances are usable is
    // tested in check_after_reading.
    r.l_prior = true;
    // A line gives one triangle only, and storing both keeps the matrix symmetric.
    r.cov_mat(i, j) = r.cov_mat(j, i) = value;
    // A REPEAT that follows starts from this matrix, even if the file gives the matrices out of
    // order.
    s_ = k_ = k;
    return;
  }
  // The residual (a larger number is taken as the residual).
  if (i < 1 || i > res_.n_rc || j < 1 || j > res_.n_rc || i > nt_ || j > nt_) {
    const std::string n = INT_TO_TEXT(res_.n_rc);
    report("ERROR -  In specification of priors for the residual co-variance matrix",
           "The residual co-variance matrix has dim: " + n + "*" + n, where);
    return;
  }
  // There is no return here: the value is still stored, and the counted error stops the run in
  // finish.
  if (ms_.LogicalZeroEltR0(i, j))
    report("ERROR -  In specification of priors for the residual co-variance matrix",
           "In the MODEL section, it was specified the the residual co-variance between",
           "trait " + INT_TO_TEXT(i) + " and trait " + INT_TO_TEXT(j) + " do not exist");
  // A residual line without a group code belongs to group 1.
  std::int32_t g = 1;
  if (with_group) {
    std::int32_t last = 0;
    // If a line holds more than five values, its last one is the group code; the fifth is used
    // when the last is not an integer.
    if (!to_int(v.back(), last)) last = code;
    g = group_of(last);
    if (g < 1 || g > ngrp_) {
      report("ERROR -  In specification of priors for the residual co-variance matrix",
             "No residual group in the data has the code: " + INT_TO_TEXT(last),
             "Line read: " + line);
      return;
    }
  }
  if (k == nrandom_ + 1) res_.l_prior = true;
  // With residual groups the residual matrix (and so group 0 and SPRE) is
  // group 1's, whatever group the prior gives last.
  if (g == 1) res_.cov_mat(i, j) = res_.cov_mat(j, i) = value;
  // The flag belongs to the single group, so check_after_reading can tell which groups got values
  // of their own.
  res_.hetgr_l_pr(g) = true;
  res_.hetgr_cov_mat(g, i, j) = res_.hetgr_cov_mat(g, j, i) = value;
  s_ = k_ = nrandom_ + 1;
  last_group_ = g;
}

// Blank lines are skipped but still counted in record, so the line number in a message agrees with
// the file. Errors in opening or reading end the run at once, as does a file without any content.
void PriorReader::read_file(const std::string& name) {
  LineSource src;
  if (!src.open(name)) {
    fatal_stop(run_, "Error opening the file of the PRIOR section: " + name.substr(0, 60), "", "",
               errno != 0 ? errno : 2);
  }
  const char* b = nullptr;
  const char* e = nullptr;
  std::int32_t record = 0;
  bool first = true;
  while (src.next_line(b, e)) {
    ++record;
    std::string line(b, std::min<std::size_t>(static_cast<std::size_t>(e - b), kRecordLength));
    line = left_adjusted(line);
    if (line.empty()) continue;
    // The keyword may stand anywhere in the line but must be in capitals; a line without it is
    // taken as an element.
    const auto rep = line.find("REPEAT");
    // first stays true over leading blank lines. A REPEAT has nothing to copy before some element
    // has been read, hence the report.
    if (first && rep != std::string::npos)
      report("The REPEAT option can not be on the first line in the PRIOR section",
             "Line read: " + line);
    first = false;
    if (rep != std::string::npos) {
      repeat_line(line, rep);
    } else {
      element_line(line);
    }
  }
  // next_line returns false both at the end of the file and on a read error, and only the status
  // tells them apart. The failing line was not counted, hence record + 1.
  if (src.status() != kReadOk) {
    fatal_stop(run_,
               record == 0
                   ? std::string("Error reading 1'st line in the PRIOR section")
                   : "Error reading line " + INT_TO_TEXT(record + 1) + " in the PRIOR section",
               "", "", src.status());
  }
  if (first) {
    fatal_stop(run_, "Error reading 1'st line in the PRIOR section",
               "The PRIOR section holds no (co)variance: " + name.substr(0, 60), "");
  }
}

// The trait of position i of a matrix; 0 under a reduced rank, whose
// positions are no traits.
std::int32_t PriorReader::trait_of(const RmatRecord& r, std::int32_t i) const {
  const std::int32_t t = r.l_reduce || i > r.cont_t_no.size() ? 0 : r.cont_t_no(i);
  return t >= 1 && t <= nt_ ? t : 0;
}

// The units of the variance at position i: a random regression's variance
// is taken times its covariable's variance among the trait's records.
double PriorReader::units(const RmatRecord& r, std::int32_t i) const {
  const std::int32_t h = modelinfo::regression_contribution(r, i), t = trait_of(r, i);
  if (h == 0 || t == 0) return 1.0;
  const std::int32_t j = modelinfo::distinct_covariable(ms_.MODEL(t), r.cont_rr_inp(h));
  if (j == 0 || t > dp_.X_SUM.rows() || j > dp_.X_SUM.cols() || t > dp_.X_SSQ.rows() ||
      j > dp_.X_SSQ.cols() || IPOS_PACKED(t, t, nt_) > dp_.NS.size())
    return 1.0;
  return modelinfo::CovariableSums{static_cast<double>(dp_.NS(IPOS_PACKED(t, t, nt_))),
                                   dp_.X_SUM(t, j), dp_.X_SSQ(t, j)}
      .units();
}

// Per trait, the sum of its prior variances over every matrix (every
// residual group given), in the trait's units.
std::vector<double> PriorReader::trait_sums() const {
  std::vector<double> trait_sum(static_cast<std::size_t>(std::max(nt_, 0) + 1), 0.0);
  for (std::int32_t k = 1; k <= nrandom_; ++k) {
    const RmatRecord& r = ms_.RMAT(k);
    if (!r.l_prior) continue;
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      if (trait_of(r, i) > 0 && std::isfinite(r.cov_mat(i, i)))
        trait_sum[static_cast<std::size_t>(trait_of(r, i))] +=
            std::fabs(r.cov_mat(i, i)) * units(r, i);
  }
  if (res_.l_prior)
    for (std::int32_t g = 1; g <= ngrp_; ++g)
      if (res_.hetgr_l_pr(g))
        for (std::int32_t t = 1; t <= nt_; ++t)
          if (std::isfinite(res_.hetgr_cov_mat(g, t, t)))
            trait_sum[static_cast<std::size_t>(t)] += std::fabs(res_.hetgr_cov_mat(g, t, t));
  return trait_sum;
}

// Per trait, the variance of its observations in the data.
std::vector<double> PriorReader::data_variances(std::size_t size) const {
  std::vector<double> data_variance(size, 0.0);
  for (std::int32_t t = 1; t <= nt_; ++t) {
    const double n = dp_.NS.size() > 0 ? dp_.NS(IPOS_PACKED(t, t, nt_)) : 0;
    if (n >= 2 && t <= dp_.Y_SUM.size())
      data_variance[static_cast<std::size_t>(t)] =
          std::max(0.0, (dp_.Y_SSQ(t) - dp_.Y_SUM(t) * dp_.Y_SUM(t) / n) / (n - 1.0));
  }
  return data_variance;
}

void PriorReader::check_after_reading() {
  std::int32_t failures = 0;
  auto fail = [&](const std::string& a, const std::string& b = " ", const std::string& c = " ") {
    run_log_message(run_, LogMessage::Warning, a, b, c);
    ++failures;
  };
  // A variance counts as missing, in any units, when it is not positive, or
  // when it is at most 1e-11 of the sum of its trait's prior variances over
  // every matrix (every residual group given) and below 1e-9 of the trait's
  // variance in the data. The first bound lies below the 1e-10 of that sum
  // at which ZAVAI locks a variance, so every file of parameters ZAVAI
  // writes starts the next run; the second keeps a variance of the data's
  // size whatever another matrix holds. A matrix of reduced rank, whose
  // positions are no traits, takes its largest variance for the sum and no
  // data variance. A random regression's variance is taken times its
  // covariable's variance among the trait's records, in the trait's units.
  const std::vector<double> trait_sum = trait_sums();
  const std::vector<double> data_variance = data_variances(trait_sum.size());
  auto missing = [&](double v, double sum, std::int32_t t) {
    const double data = t > 0 ? data_variance[static_cast<std::size_t>(t)] : 0.0;
    return !(v > 0.0) || (!(v > kMissingFraction * sum) && v < kDataFraction * data);
  };
  // The note gives the rule and the values.
  auto small = [&](double v, double sum, std::int32_t t) {
    const double data = t > 0 ? data_variance[static_cast<std::size_t>(t)] : 0.0;
    return "A variance at most 1e-11 of its trait's summed variances (" + value_text(sum, 6) +
           ") and below 1e-9 of the trait's variance in the data (" + value_text(data, 6) +
           ") counts as missing (given: " + value_text(v, 6) + ")";
  };
  for (std::int32_t k = 1; k <= nrandom_; ++k) {
    const RmatRecord& r = ms_.RMAT(k);
    if (!r.l_prior) {
      fail("ERROR -  Priors missing for co-variance matrix: " + INT_TO_TEXT(k));
      continue;
    }
    double largest = 0.0;
    for (std::int32_t t = 1; t <= r.n_rc; ++t)
      if (std::isfinite(r.cov_mat(t, t))) largest = std::max(largest, std::fabs(r.cov_mat(t, t)));
    for (std::int32_t t = 1; t <= r.n_rc; ++t) {
      const std::int32_t trait = trait_of(r, t);
      const double sum = trait > 0 ? trait_sum[static_cast<std::size_t>(trait)] : largest;
      const double v = r.cov_mat(t, t) * units(r, t);
      if (missing(v, sum, trait))
        fail("ERROR -  Variance in co-variance matrix: " + INT_TO_TEXT(k),
             "         is missing for trait: " + INT_TO_TEXT(t), small(v, sum, trait));
    }
  }
  const std::int32_t kr = nrandom_ + 1;
  if (!res_.l_prior) {
    fail("ERROR -  Priors missing for residual co-variance matrix: " + INT_TO_TEXT(kr));
  } else {
    for (std::int32_t g = 1; g <= ngrp_; ++g) {
      if (!res_.hetgr_l_pr(g)) {
        copy_group(g, 1);
        continue;
      }
      for (std::int32_t t = 1; t <= nt_; ++t)
        if (missing(res_.hetgr_cov_mat(g, t, t), trait_sum[static_cast<std::size_t>(t)], t))
          fail("ERROR -  Variance in residual co-variance matrix: " + INT_TO_TEXT(kr),
               "         is missing for trait: " + INT_TO_TEXT(t),
               small(res_.hetgr_cov_mat(g, t, t), trait_sum[static_cast<std::size_t>(t)], t));
    }
    std::int32_t given = 0;
    for (std::int32_t g = 0; g <= ngrp_; ++g) given += res_.hetgr_l_pr(g) ? 1 : 0;
    if (given == res_.grp_nlev) {
      res_.l_grp_prior = true;
    } else if (last_had_group_) {
      for (std::int32_t g = 1; g <= ngrp_; ++g)
        if (!res_.hetgr_l_pr(g))
          fail("ERROR -  Missing prior/values for heterogen residual co-variance matrix",
               "         is missing for group coded: " + INT_TO_TEXT(res_.hetgr_code(g)));
    }
  }
  if (failures > 0) {
    run_log_message(run_, LogMessage::Warning, "ERROR -  In the PRIOR section",
                    "Values for one or more variances is missing",
                    "When priors are specified, values must be specified for all variances");
    count_errors(failures);
  }
}

// Residual groups without a prior of their own: one such group takes the
// common matrix; several, when others have theirs, are reported.
void PriorReader::fill_residual_groups() {
  if (res_.grp_nlev > 1) {
    std::int32_t c = 0;
    for (std::int32_t g = 1; g <= res_.grp_nlev; ++g) c += res_.hetgr_l_pr(g) ? 1 : 0;
    if (c == res_.grp_nlev - 1) {
      for (std::int32_t g = 1; g <= res_.grp_nlev; ++g)
        if (!res_.hetgr_l_pr(g)) set_group(g, res_.cov_mat);
    } else if (c >= 2 && c < res_.grp_nlev) {
      listing_line(run_, "ERROR : If prior is specified for heterogen residual groups");
      listing_line(run_, "        it must be specified for all groups");
      listing_line(run_, "");
      listing_line(run_, "        priors not specified for the following groups");
      for (std::int32_t g = 1; g <= res_.grp_nlev; ++g)
        if (!res_.hetgr_l_pr(g))
          listing_line(run_, "       " + zav::i_field(g, 12) +
                                 " Code: " + zav::i_field(res_.hetgr_code(g), 12));
      listing_line(run_, "");
      listing_line(run_, "");
      report("ERROR -  In prior specification for GROUPE residual co-variance matrix",
             "When priors are specified for more than one residual co-variance matrix",
             "priors must be specified for all groups");
    }
  }
}

// Positions of the contributions: per trait and random effect the
// intercept first, then the random regressions nested within it.
void PriorReader::position_contributions() {
  for (std::int32_t mno = 1; mno <= nrandom_; ++mno) {
    RmatRecord& f = ms_.RMAT(mno);
    std::int32_t c = 0;
    auto next = [&]() {
      if (++c > f.n_cont) {
        fatal_stop(run_, "ERROR -  Contributions of random factor " + INT_TO_TEXT(mno),
                   "The model gives more contributions than the factor's " + INT_TO_TEXT(f.n_cont),
                   "");
      }
      return c;
    };
    for (std::int32_t i = 1; i <= nt_; ++i) {
      const auto& m = ms_.MODEL(i);
      for (std::int32_t r = 1; r <= m.n_random; ++r) {
        if (m.r_ef_matno(r) != mno) continue;
        if (m.r_intercept(r)) {
          const std::int32_t q = next();
          f.cont_t_rci(q) = m.trait_rci;
          f.cont_eff_rci(q) = m.r_ef_rci(r);
        }
        for (std::int32_t t = 1; t <= m.n_reg; ++t) {
          if (m.reg_r_matno(t) != mno || m.reg_n_ef_no(t) != m.r_ef_no(r)) continue;
          const std::int32_t q = next();
          f.cont_t_rci(q) = m.trait_rci;
          f.cont_eff_rci(q) = m.r_ef_rci(r);
          f.cont_rr_rci(q) = m.reg_rci(t);
        }
      }
    }
  }
}

// Prior copies of the matrices and the prior variance ratios.
void PriorReader::prior_ratios() {
  for (std::int32_t k = 1; k <= nrandom_ + 1; ++k) ms_.RMAT(k).p_cov_mat = ms_.RMAT(k).cov_mat;
  for (std::int32_t l = 1; l <= nrandom_ + 1; ++l) {
    RmatRecord& r = ms_.RMAT(l);
    if (!r.l_vratio_mat_rest) continue;
    if (r.p_ratio.size() != r.n_rc) r.p_ratio.assign(r.n_rc, 0.0);
    for (std::int32_t t = 1; t <= r.n_rc; ++t) {
      if (!r.l_vratio_elem(t)) continue;
      double num = 0.0, den = 0.0;
      for (std::int32_t q = 1; q <= nrandom_ + 1; ++q) {
        const RmatRecord& m = ms_.RMAT(q);
        if (t > m.n_rc) continue;
        if (m.l_vratio_nom) num += m.p_cov_mat(t, t);
        if (m.l_vratio_denon) den += m.p_cov_mat(t, t);
      }
      r.p_ratio(t) = num / den;
    }
  }
}

void PriorReader::finish(PriorTotals& totals) {
  // 10. Zero residual covariances.
  for (std::int32_t i = 1; i <= std::min(nt_, res_.n_rc); ++i)
    for (std::int32_t j = 1; j <= std::min(nt_, res_.n_rc); ++j)
      res_.l_rcov_zero(i, j) = ms_.LogicalZeroEltR0(i, j);

  // 11. Groups without a prior of their own.
  fill_residual_groups();

  // Reported problems leave matrices that cannot be trusted.
  if (errors_ > 0) {
    fatal_stop(run_, "ERROR -  In the PRIOR section",
               INT_TO_TEXT(errors_) + " error(s) reported in the prior (co)variances",
               "See the messages above");
  }

  // 12-13. Inverses and the residual standard deviations.
  (void)modelinfo::ZAVGRI(run_, ms_.RMAT, nrandom_, nt_, {.print = true});
  for (std::int32_t t = 1; t <= nt_; ++t)
    ms_.SPRE(t) = t <= res_.n_rc ? std::sqrt(res_.cov_mat(t, t)) : 0.0;

  // 14-16. Totals and the nesting positions of the regressions.
  totals.n_fixed_effects = 0;
  for (std::int32_t i = 1; i <= nt_; ++i) totals.n_fixed_effects += ms_.MODEL(i).n_fixed;
  for (std::int32_t i = 1; i <= nt_; ++i) {
    auto& m = ms_.MODEL(i);
    for (std::int32_t r = 1; r <= m.n_reg; ++r)
      if (m.reg_type(r) != 0 && m.reg_n_ef_no(r) >= 1 && m.reg_n_ef_no(r) <= m.n_ef)
        m.reg_n_rci(r) = m.ef_rci(m.reg_n_ef_no(r));
  }
  totals.n_id_columns = 0;
  for (std::int32_t k = 1; k <= nrandom_ + 1; ++k) totals.n_id_columns += ms_.RMAT(k).n_random_id;

  // 17. Positions of the contributions.
  position_contributions();

  // 18. Position of the residual-group level.
  if (res_.type == "GROUP")
    res_.grp_rci = std::max(ms_.N_ABSORB_MAX, 0) + totals.n_fixed_effects + totals.n_id_columns + 1;

  // 19-20. Prior copies and prior variance ratios.
  prior_ratios();
}

}  // namespace

// The data pass must be finished before this call, because group levels, record counts and sums
// are taken from dp.
void READ_PRIORS(RunContext& run, ModelState& ms, WorkArrays& w, const DataPassState& dp,
                 std::int32_t ITASK, const std::string& prior_file, PriorTotals& totals) {
  PriorReader reader(run, ms, w, dp, ITASK);
  std::string name = prior_file;
  // Trailing blanks are dropped, and a name made up of blanks alone becomes empty.
  const auto last = name.find_last_not_of(' ');
  name.erase(last == std::string::npos ? 0 : last + 1);
  // Identity matrices are used only when no file is named; a named file is read for these tasks as
  // well.
  if ((ITASK == 1 || ITASK == 2) && name.empty()) {
    reader.identity_path();
  } else {
    std::error_code ec;
    // The form with an error code returns false where the other would throw. missing_file does not
    // return, so read_file gets only names of regular files.
    if (name.empty() || !std::filesystem::is_regular_file(name, ec)) reader.missing_file(name);
    reader.read_file(name);
    reader.check_after_reading();
  }
  reader.finish(totals);
}

}  // namespace zav::prep::data
