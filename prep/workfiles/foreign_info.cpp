#include "prep/workfiles/foreign_info.h"

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_input.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "modelinfo/alloc_report.h"
#include "prep/core/code_tree.h"
#include "prep/core/value_helpers.h"
#include "prep/workfiles/work_file_failure.h"

namespace zav::prep {

namespace {

// Put into the ID before each read. If it is still there afterwards, the read did not reach the ID
// or found a null value.
constexpr std::int32_t kNoValue = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxListed = 1000;
// Weight factor by the number of relatives with an EBV (0, 1, 2).
constexpr std::array<float, 3> kS = {1.0f, 1.3333334f, 2.0f};
constexpr const char* kValueNames[6] = {"EBV of the animal", "R**2 of the animal",
                                        "EBV of relative 1", "R**2 of relative 1",
                                        "EBV of relative 2", "R**2 of relative 2"};

std::string dashes(std::size_t n) {
  return " " + std::string(n, '-');
}

// The text is held to 60 columns so that the counts of successive lines stand under each other.
std::string count_line(std::string_view text, std::int64_t n) {
  return fio::format_text("(A60,I8)", text, n);
}

// The diagonal element j of a (co)variance matrix, NaN when it has none.
double variance(const modelinfo::RmatRecord& r, std::int32_t j) {
  if (j > r.cov_mat.rows() || j > r.cov_mat.cols()) return std::numeric_limits<double>::quiet_NaN();
  return r.cov_mat(j, j);
}

// Meant for values already known not to be finite: once NaN is ruled out, the sign alone decides
// the text.
std::string value_text(float v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "Infinity" : "-Infinity";
}

// The row of `code` in the ID tree of `root`, or 0 when absent.
std::int32_t id_row(data::WorkArrays& w, std::int32_t root, std::int32_t code) {
  // No ID can be this code: the tree does not take it.
  if (code == kNoValue) return 0;
  std::int32_t flag = 0;
  const std::int32_t row = data::CODE_TREE(code, root, 0, w.IDL, data::kIdlLinkOffset, w.MDL,
                                           data::kIdlRowLength, data::kTreeFind, w.IDL_USED, flag);
  // A set flag or a row that is not positive both count as not found, so callers need to test for
  // 0 only.
  return flag == 0 && row > 0 ? row : 0;
}

// The dash line closing a full page is not counted: the head follows on
// the next page.
void table_head(Listing& out) {
  if (out.lines() == 59) out.uncounted(dashes(98));
  // The head takes eight counted lines, so from 46 on too few rows would fit below it. A count of
  // 59 also passes this test, which moves a full table to a new page.
  out.page_if(out.lines() >= 46);
  out.line(" ");
  out.line(" " + std::string(15, ' ') +
           "Error in foreign information for the following animals - record excluded");
  out.line(" " + std::string(15, ' ') + std::string(72, '-'));
  out.line(" ");
  out.line(fio::format_text("(T28,A,T50,A,T72,A,T94,A)", "        Animal", "     Relative 1",
                            "     Relative 2", "Error"));
  const std::string d19(19, '-');
  out.line(fio::format_text("(T28,A,T50,A,T72,A,T94,A)", d19, d19, d19, std::string(6, '-')));
  const char* ebv = "    EBV       R**2";
  out.line(fio::format_text("(T2,A,T28,A,T50,A,T72,A,T94,A)", "Animal ID       PHG Trait", ebv, ebv,
                            ebv, "123456"));
  out.line(dashes(98));
}

// Nine lines of which the page's count takes eight (its closing blank line
// is left out).
void legend(Listing& out) {
  out.page_if(out.lines() >= 49);
  const std::string pad(14, ' ');
  out.line(dashes(98));
  for (const std::string& text :
       {std::string("ERROR CODES : 1 = Animal not in data"),
        pad + "2 = EBV missing or R**2 " + "null or missing for Animal",
        pad + "3 = Either EBV missing or R**2 " + "null or missing for Relative 1",
        pad + "4 = Either EBV missing or R**2 " + "null or missing for Relative 2",
        pad + "5 = At least one R**2 > .99", pad + "6 = R**2 < (sum of R**2 for parents)/4"})
    out.line(" " + text);
  out.line(dashes(98));
  out.uncounted(" ");
}

void phantom_groups(Listing& out, const data::WorkArrays& w, std::int32_t n_groups,
                    std::int32_t head) {
  out.page_after(52);
  out.line(" ");
  out.line(count_line("No of phantom parent groups for foreign info. .. ", n_groups));
  out.line(" ");
  out.line(" Code for and no. of virtual progeny groups per phantom parent group");
  out.line(" " + std::string(24, ' ') + "Code       No");
  // Groups are linked through element 1 of their IFL rows, and 0 ends the chain.
  for (std::int32_t row = head; row != 0; row = w.IFL(1, row)) {
    out.page_if(out.lines() >= 60);
    out.line(fio::format_text("(1X,I28,I9)", w.IFL(2, row), w.IFL(3, row)));
  }
}

// Forms per trait the weight factors lambda and c from the genetic, the
// other random and the residual variances. Returns false, with the trait
// listed, when the variances give no weights.
bool trait_weights(Listing& out, const ModelState& ms, std::int32_t k, std::vector<float>& LAMDA,
                   std::vector<float>& C) {
  const std::int32_t NT = ms.NTRAIT;
  for (std::int32_t j = 1; j <= NT; ++j) {
    const double A = variance(ms.RMAT(ms.NRANDOM), j);
    const double R = variance(ms.RMAT(ms.NRANDOM + 1), j);
    const double E = ms.MODEL(j).n_random == 1 ? R : R + variance(ms.RMAT(1), j);
    const double lambda = (4.0 * E + 3.0 * A) / A;
    const double c = R / (4.0 * E + 3.0 * A);
    // A zero genetic variance leaves no weight to form.
    if (!(A > 0.0) || !std::isfinite(lambda) || !std::isfinite(c) || !(lambda > 0.0)) {
      out.line(" ERROR - Foreign information for random effect " + std::to_string(k) +
               " not used: the variances of trait " + std::to_string(j));
      std::string a = list_value(static_cast<float>(A));
      a.erase(0, a.find_first_not_of(' '));
      a.erase(a.find_last_not_of(' ') + 1);
      out.line("         give no weights (genetic variance " + a + ")");
      return false;
    }
    LAMDA[static_cast<std::size_t>(j - 1)] = static_cast<float>(lambda);
    C[static_cast<std::size_t>(j - 1)] = static_cast<float>(c);
  }
  return true;
}

// The marks of a record's faults: an unknown animal or group (known false),
// no own EBV, a relative's EBV without its R**2 or the reverse, an R**2 above
// 0.991, relatives' R**2 above the animal's.
std::string record_flags(const std::array<float, 6>& v, bool known) {
  const float& ebv = v[0];
  const float& r2 = v[1];
  const float* rel_ebv[2] = {&v[2], &v[4]};
  const float* rel_r2[2] = {&v[3], &v[5]};
  std::string flags(6, ' ');
  if (!known) flags[0] = 'x';
  if (IS_MISSING(ebv) || IS_MISSING(r2) || r2 <= 0.0f) flags[1] = 'x';
  for (int i = 0; i < 2; ++i) {
    const bool no_ebv = IS_MISSING(*rel_ebv[i]) != 0;
    const bool no_r2 = IS_MISSING(*rel_r2[i]) != 0 || *rel_r2[i] <= 0.0f;
    if (no_ebv != no_r2) flags[static_cast<std::size_t>(2 + i)] = 'x';
  }
  constexpr float kMaxR2 = 0.991f;
  if (r2 > kMaxR2 || *rel_r2[0] > kMaxR2 || *rel_r2[1] > kMaxR2) flags[4] = 'x';
  auto present = [](float x) { return IS_MISSING(x) || x <= 0.0f ? 0.0f : x; };
  if ((present(*rel_r2[0]) + present(*rel_r2[1])) * 0.25f > r2) flags[5] = 'x';
  return flags;
}

// What the pseudo-records of a file need: the run, the file names, the work
// arrays and the weight factors per trait.
struct PseudoRecords {
  RunContext& run;
  const std::string& file;
  const std::string& rc_file;
  const data::WorkArrays& w;
  const std::vector<float>& LAMDA;
  const std::vector<float>& C;
};

// Writes the weighted pseudo-record of a record without faults.
void write_pseudo_record(const PseudoRecords& p, const std::string& where, std::int32_t animal_row,
                         std::int32_t phg_row, std::int32_t trait, std::array<float, 6>& v) {
  RunContext& run = p.run;
  const std::string& file = p.file;
  const data::WorkArrays& w = p.w;
  const std::vector<float>& LAMDA = p.LAMDA;
  const std::vector<float>& C = p.C;
  float& ebv = v[0];
  float& r2 = v[1];
  float* rel_ebv[2] = {&v[2], &v[4]};
  float* rel_r2[2] = {&v[3], &v[5]};
  std::int32_t m = 2;
  for (int i = 0; i < 2; ++i) {
    if (IS_MISSING(*rel_ebv[i])) {
      *rel_ebv[i] = 0.0f;
      --m;
    }
    if (IS_MISSING(*rel_r2[i]) || *rel_r2[i] <= 0.0f) *rel_r2[i] = 0.0f;
  }
  const float lambda = LAMDA[static_cast<std::size_t>(trait - 1)];
  const float c = C[static_cast<std::size_t>(trait - 1)];
  const float Rp = (*rel_r2[0] + *rel_r2[1]) * 0.25f;
  const float PA = (*rel_ebv[0] + *rel_ebv[1]) * 0.5f;
  const float d = lambda * (r2 / (1.0f - r2) + Rp / (Rp - 1.0f));
  const float S = kS[static_cast<std::size_t>(m)];
  const float wgt = d * c;
  // y is not defined for d = 0 and may pass the range of a 4-byte real for
  // a d near 0; w*y then comes from its expanded form, in which d cancels.
  float y = 0.0f;
  if (d != 0.0f) y = PA + (ebv - PA) * (1.0f + lambda * S / d);
  const bool y_defined = d != 0.0f && std::isfinite(y);
  const float wy = y_defined ? wgt * y : wgt * ebv + c * lambda * S * (ebv - PA);
  if (!std::isfinite(wgt) || !std::isfinite(wy))
    fatal_stop(run, "ERROR in the file with foreign information " + file,
               where + ": the values give no weighted pseudo-record of 4-byte reals", "");
  const fio::IoStatus ws =
      fio::write_record(unit::kRcFinfo, w.IDL(4, animal_row), w.IDL(4, phg_row), trait, wgt, wy);
  if (!ws.ok()) work_file_failed(run, unit::kRcFinfo, p.rc_file, "the work file RC_F_INFO", ws);
}

// The counts of records read, included and deleted, the phantom groups and,
// past 1000 deleted records, the request to check the data.
void finfo_summary(Listing& out, const Zav1State& st, std::int32_t k, std::int64_t total,
                   std::int64_t e, std::int32_t& status) {
  const data::WorkArrays& w = st.data.work;
  // The summary lines and the closing message are left out of the page's
  // count.
  if (e > 0) legend(out);
  if (total > 0) {
    out.uncounted(count_line("No of records with foreign information in total. ", total));
    out.uncounted(count_line("No of records with foreign information included. ", total - e));
    if (e > 0) out.uncounted(count_line("No of records with foreign information deleted.. ", e));
  }
  if (st.dims.NFPHG(k) > 0) phantom_groups(out, w, st.dims.NFPHG(k), st.dims.ITP_FPHGS(k));
  out.uncounted(" ");
  if (e > kMaxListed) {
    out.page_after(55);
    for (const char* text :
         {" More than 1000 records with foreign information deleted due to errors", " ",
          " CHECK YOUR INPUT DATA", " "})
      out.uncounted(text);
    status = 1;
  }
}

}  // namespace

void ZAV_FINFO2(Zav1State& st, std::int32_t k, std::int32_t& status) {
  status = 0;
  RunContext& run = st.run;
  const ModelState& ms = st.model;
  data::WorkArrays& w = st.data.work;
  const std::int32_t NT = ms.NTRAIT;
  // Without a $FINFO file the units would fall back to files fort.9 and fort.59.
  if (!fio::is_open(unit::kFinfo) || !fio::is_open(unit::kRcFinfo))
    fatal_stop(run, "Foreign information for random effect " + std::to_string(k),
               "but no file with foreign information ($FINFO) is given", "");
  const std::string file = fio::inquire(unit::kFinfo).name;
  const std::string rc_file = fio::inquire(unit::kRcFinfo).name;
  Listing out(run);

  out.line(" ");
  out.line(fio::format_text("(A60)", "INCORPORATING FOREIGN INFORMATION"));
  out.line(fio::format_text("(A60)", "(expressed as converted EBV's)"));
  out.line(" ");

  std::vector<float> LAMDA, C;
  modelinfo::alloc_or_report(run, "ZAV_FINFO2", "LAMDA", NT,
                             [&] { LAMDA.assign(static_cast<std::size_t>(NT), 0.0f); });
  modelinfo::alloc_or_report(run, "ZAV_FINFO2", "C", NT,
                             [&] { C.assign(static_cast<std::size_t>(NT), 0.0f); });
  if (!trait_weights(out, ms, k, LAMDA, C)) {
    status = 1;
    return;
  }
  const PseudoRecords records{run, file, rc_file, w, LAMDA, C};
  const std::int32_t root = st.dims.ITOPA(k);
  std::int32_t id = 0, phg = 0, trait = 0;
  std::array<float, 6> v{};  // EBV, R**2 of the animal, relative 1, relative 2
  std::int64_t total = 0, e = 0;
  for (;;) {
    // The ID tells a record cut short by the end of the file from none.
    const std::int32_t previous_id = id;
    id = kNoValue;
    const fio::IoStatus s = fio::read_list(unit::kFinfo, id, phg, trait, std::span<float>(v));
    const std::string where = "record " + std::to_string(total + 1);
    if (s.end_of_file()) {
      if (id != kNoValue)
        fatal_stop(run, "ERROR in the file with foreign information " + file,
                   where + ": the file ends before its 3 integers and 6 reals are read", "");
      break;
    }
    if (!s.ok())
      fatal_stop(run, "ERROR in the file with foreign information " + file,
                 where + ": " + s.message, "", s.code);
    if (id == kNoValue) id = previous_id;  // a null value keeps the item's value
    ++total;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (std::isfinite(v[i])) continue;
      fatal_stop(run, "ERROR in the file with foreign information " + file,
                 where + ": the " + kValueNames[i] + " is " + value_text(v[i]),
                 "which is not a finite number (or beyond the range of a 4-byte real)");
    }
    if (trait < 1 || trait > NT)
      fatal_stop(run, "ERROR in the file with foreign information " + file,
                 where + ": trait " + std::to_string(trait) + " is not between 1 and " +
                     std::to_string(NT),
                 "");

    const std::int32_t animal_row = id_row(w, root, id);
    const std::int32_t phg_row = id_row(w, root, phg);
    const std::string flags = record_flags(v, animal_row != 0 && phg_row != 0);
    if (flags != std::string(6, ' ')) {
      if (e == 0 || out.lines() == 59) table_head(out);
      if (e <= kMaxListed)
        out.line(fio::format_text("(2I10,I4,6F11.2,T94,A)", id, phg, trait, v[0], v[1], v[2], v[3],
                                  v[4], v[5], flags));
      ++e;
      continue;
    }

    write_pseudo_record(records, where, animal_row, phg_row, trait, v);
  }

  finfo_summary(out, st, k, total, e, status);
}

}  // namespace zav::prep
