/*
 * Turns the pedigree and structure files of the related random factors into arrays in memory.
 * AINVDE takes one path per factor type: it either expands a pedigree through the coefficients of
 * CHECK_REL_METHOD or sums the diagonal elements of the factor's file. READ_INV_VARSTR collects a
 * file's elements as triplets, has their diagonal checked, and hands them to structure_rows, which
 * spreads them into full symmetric rows and lets encode_values shrink the storage. Results go to
 * st.A_DIAG and st.INV_VARSTR, both indexed by factor number from 1 with entry 0 unused. Input
 * errors end the run.
 */
#include "iod/inv_varstr.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/fio/stream.h"
#include "common/fio/text_fields.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"
#include "iod/listing.h"
#include "mme/structure_diagonal.h"
#include "mme/structure_file.h"

namespace zav::iod {

namespace {

// Compares the first five characters only, so longer type names that begin with PGMIX count too.
bool pgmix(const modelinfo::RmatRecord& r) {
  return r.type.trimmed().substr(0, 5) == "PGMIX";
}

}  // namespace

// The pairs lie flat: level i (from 1) has its first parent at 2(i - 1) and its second right after
// it. Callers use the codes as indices without a further test, so the range check here is what
// keeps them within the L levels.
std::vector<std::int32_t> read_pedigree(Zav5State& st, std::int32_t k, bool groups) {
  const std::int32_t L = st.mi.NRALEV(k);
  const std::string name = "PEDFILE" + std::to_string(k);
  std::vector<std::int32_t> ped(static_cast<std::size_t>(2LL * L));
  fio::IoStatus s = fio::open(unit::kPedfile, {.file = name,
                                               .status = fio::Status::Old,
                                               .form = fio::Form::Unformatted,
                                               .access = fio::Access::Stream,
                                               .action = fio::Action::Read});
  if (s.ok()) s = fio::read_stream(unit::kPedfile, ped);
  (void)fio::close(unit::kPedfile);
  if (!s.ok())
    fatal_stop(st.run, "ERROR reading the internal file contaning", "the recoded pedigree file",
               "for random factor " + std::to_string(k), s.code != 0 ? std::abs(s.code) : 1);
  // A negative code is a parent group, which only method 6 knows.
  const std::int64_t lowest = groups ? -std::int64_t{L} : 0;
  // Entry i belongs to level i / 2 + 1: i = 5 is the second parent of level 3.
  for (std::int32_t i = 0; i < 2 * L; ++i)
    if (const std::int64_t p = ped[static_cast<std::size_t>(i)]; p < lowest || p > L) {
      free_line("ERROR - " + name + ": parent " + std::to_string(p) + " of level " +
                std::to_string(i / 2 + 1) + " outside " + std::to_string(lowest) + " .. " +
                std::to_string(L));
      free_line("Program terminates");
      stop_run(16);
    }
  return ped;
}

bool related_type(const modelinfo::RmatRecord& r) {
  return r.type == "PED" || pgmix(r) || r.type == "DOM" || r.type == "COR" || r.type == "GREL";
}

// For methods 2 and 4 the coefficients are grouped by the known parents: c[1..6] both, c[7..9] the
// first only, c[10..12] the second only, c[13] neither, with the level's own diagonal taken from
// the last of each group. For method 6 they go in threes by the number of parent groups, own
// coefficient first. A method outside 1 to 6 leaves c untouched.
void CHECK_REL_METHOD(std::int32_t method, double (&c)[14]) {
  static constexpr double m2[14] = {0,       0.5,      0.5,     0.5,     -1,       -1,      2,
                                    1.0 / 3, -2.0 / 3, 4.0 / 3, 1.0 / 3, -2.0 / 3, 4.0 / 3, 1};
  static constexpr double m4[14] = {0,         1.0 / 11,  2.0 / 11,  4.0 / 11, -4.0 / 11,
                                    -8.0 / 11, 16.0 / 11, 1.0 / 3,   -2.0 / 3, 4.0 / 3,
                                    1.0 / 15,  -4.0 / 15, 16.0 / 15, 1};
  static constexpr double m6[14] = {0, 2,    -1,   0.5, 4.0 / 3, -2.0 / 3, 1.0 / 3,
                                    1, -0.5, 0.25, 0,   0,       0,        0};
  const double* src = method == 2 ? m2 : method == 4 ? m4 : method == 6 ? m6 : nullptr;
  if (src != nullptr) {
    for (int i = 0; i < 14; ++i) c[i] = src[i];
    return;
  }
  if (method == 1 || method == 3 || method == 5) {
    free_line();
    free_line(method == 1   ? "Relationship method 1 : Sire Dam - inbreed"
              : method == 3 ? "Relationship method 3 : Sire MGS - inbreed"
                            : "Relationship method 5 : Sire DAM with PHG - inbreed");
    free_line("IS NOT IMPLEMENTED IN ZAV5 YET");
    free_line();
    free_line("COMPUTATIONS TERMINATED");
    stop_run(16);
  }
}

void AINVDE(Zav5State& st, std::int32_t& status) {
  status = 0;
  const std::int32_t NR = st.NR();
  st.A_DIAG.assign(static_cast<std::size_t>(NR + 1), {});
  STEP_TIMING(st.run, st.timer, 0, 2, "AINVDES");
  mme::SetupContext cx = st.setup();
  for (std::int32_t k = 1; k <= NR; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    const std::int32_t L = st.mi.NRALEV(k);
    std::vector<double>& d = st.A_DIAG[static_cast<std::size_t>(k)];
    if (r.type == "PED" && (r.method == 2 || r.method == 4 || r.method == 6)) {
      // One element more than the levels, so that d is indexed by level from 1.
      d.assign(static_cast<std::size_t>(L) + 1, 0.0);
      const std::vector<std::int32_t> ped = read_pedigree(st, k, r.method == 6);
      double c[14];
      CHECK_REL_METHOD(r.method, c);
      for (std::int32_t i = 1; i <= L; ++i) {
        const std::int32_t f = ped[2 * static_cast<std::size_t>(i - 1)];
        const std::int32_t s = ped[2 * static_cast<std::size_t>(i - 1) + 1];
        // Method 2 with both parents known adds 2 to the level and 0.5 to each parent; with one
        // known, 4/3 and 1/3; with none, 1. Method 4 treats the two differently (4/11 for the
        // first, 1/11 for the second), so the order within the pair matters.
        if (r.method != 6) {
          if (f != 0 && s != 0) {
            d[i] += c[6];
            d[std::abs(f)] += c[3];
            d[std::abs(s)] += c[1];
          } else if (f != 0) {
            d[i] += c[9];
            d[std::abs(f)] += c[7];
          } else if (s != 0) {
            d[i] += c[12];
            d[std::abs(s)] += c[10];
          } else {
            d[i] += c[13];
          }
        } else if (f != 0 && s != 0) {
          // g counts the parent groups in the pair: none gives 2 and 0.5, one gives 4/3 and 1/3,
          // two give 1 and 0.25. A group code names a level by its magnitude, so -7 adds to d[7].
          const int g = (f < 0) + (s < 0);
          d[i] += c[1 + 3 * g];
          d[std::abs(f)] += c[3 + 3 * g];
          d[std::abs(s)] += c[3 + 3 * g];
        } else if (r.l_random_phg) {  // random phantom groups (the factor's ran_factor flag)
          d[i] += r.ran_factor;
        }
      }
    } else if (r.type == "DOM" || r.type == "COR" || r.type == "GREL" || pgmix(r) ||
               (r.type == "PED" && (r.method == 1 || r.method == 3))) {
      d.assign(static_cast<std::size_t>(L) + 1, 0.0);
      mme::StructureFile file(cx, k, mme::structure_file_name(r.type, k));
      if (!file.found())
        fatal_stop(st.run, "ERROR no internal file contaning", "the inverse DOM/CORR matrix",
                   "for random factor " + std::to_string(k), 1);
      std::int32_t a = 0, b = 0;
      double v = 0;
      // Off-diagonal elements are passed over, and repeated diagonal elements of a level add up.
      while (file.next(a, b, v))
        if (a == b) d[static_cast<std::size_t>(a)] += v;
    }
  }
  if (st.mi.IPRINT >= 2)
    for (std::int32_t k = 1; k <= NR; ++k) {
      const std::vector<double>& d = st.A_DIAG[static_cast<std::size_t>(k)];
      // A factor that took neither branch above, such as one of type I, has no diagonal to list.
      if (d.empty()) continue;
      free_line();
      free_line("FIRST 50 DIAGONAL ELEMENTS IN A**(-1) FOR RANDOM FACTOR", k);
      free_line();
      for (std::int32_t i = 1; i <= std::min<std::int32_t>(50, st.mi.NRALEV(k)); ++i)
        free_line(i, d[i]);
    }
  STEP_TIMING(st.run, st.timer, 2, 2, "AINVDES");
}

namespace {

// Leaves the values in one of three forms: the doubles untouched when there are more than
// max_values distinct ones, 16-bit codes beside the levels, or level and code together in one
// 32-bit word. The code width requires max_values to be at most 65536.
void encode_values(InvVarStr& s, std::int64_t L, std::size_t max_values, bool pack) {
  // Values told apart by their bits, so that each is kept exactly.
  // A direct-mapped cache of the values met last in front of the map.
  struct Seen {
    std::uint64_t bits = 0;
    // -1 marks an empty slot; the bits could not, since 0 is the pattern of the value 0.0.
    std::int32_t code = -1;
  };
  std::vector<Seen> seen(4096);
  std::unordered_map<std::uint64_t, std::uint16_t> number;
  std::vector<std::uint16_t> code(s.val.size());
  std::vector<double> table;
  for (std::size_t e = 0; e < s.val.size(); ++e) {
    const auto bits = std::bit_cast<std::uint64_t>(s.val[e]);
    // The top 12 bits of the product pick one of the 4096 slots, so the shift and the size of
    // `seen` must change together. A collision overwrites the slot and costs a map lookup later.
    Seen& c = seen[(bits * 0x9E3779B97F4A7C15ull) >> 52];
    if (c.code >= 0 && c.bits == bits) {
      code[e] = static_cast<std::uint16_t>(c.code);
      continue;
    }
    // The next code is the size of the table. At 65536 entries the cast wraps to 0, but the test
    // below returns before that code is used.
    auto [it, added] = number.try_emplace(bits, static_cast<std::uint16_t>(table.size()));
    if (added) {
      if (table.size() == max_values) return;  // too many: the values stay as they are
      table.push_back(s.val[e]);
    }
    code[e] = it->second;
    c = {bits, it->second};
  }
  s.table = std::move(table);
  // Assigning an empty vector releases the doubles, where clear() would keep their memory.
  s.val = std::vector<double>();
  // The bits needed for the largest 0-based level: L = 100000 gives 17, which leaves 15 bits for
  // the code and so room for 32768 distinct values.
  const int shift = std::max(1, static_cast<int>(std::bit_width(
                                    static_cast<std::uint64_t>(std::max<std::int64_t>(L - 1, 0)))));
  if (pack && shift < 32 && s.table.size() <= (std::uint64_t{1} << (32 - shift))) {
    s.code_shift = shift;
    s.word.resize(code.size());
    for (std::size_t e = 0; e < code.size(); ++e)
      s.word[e] = static_cast<std::uint32_t>(s.level[e]) | static_cast<std::uint32_t>(code[e])
                                                               << shift;
    s.level = std::vector<std::int32_t>();
    return;
  }
  // Without packing, s.level stays and runs parallel to s.code.
  s.code = std::move(code);
}

}  // namespace

// A counting sort by row. Row l is counted in start[l + 1], so the running sum turns the counts
// into row beginnings: elements (0,0), (1,0), (2,2) with L = 3 count as 0 2 1 1 and become 0 2 3
// 4. A row keeps its elements in input order, and duplicates keep separate slots.
InvVarStr structure_rows(std::int64_t L, const std::vector<std::int32_t>& ra,
                         const std::vector<std::int32_t>& rb, const std::vector<double>& rv,
                         std::size_t max_values, bool pack) {
  InvVarStr s;
  s.file_elements = static_cast<std::int64_t>(rv.size());
  s.start.assign(static_cast<std::size_t>(L) + 1, 0);
  for (std::size_t e = 0; e < rv.size(); ++e) {
    s.start[static_cast<std::size_t>(ra[e]) + 1] += 1;
    if (ra[e] != rb[e]) s.start[static_cast<std::size_t>(rb[e]) + 1] += 1;
  }
  for (std::int64_t l = 1; l <= L; ++l)
    s.start[static_cast<std::size_t>(l)] += s.start[static_cast<std::size_t>(l - 1)];
  s.level.assign(static_cast<std::size_t>(s.start.back()), 0);
  s.val.assign(static_cast<std::size_t>(s.start.back()), 0.0);
  // The next free slot of each row, kept apart because s.start must survive as the row bounds.
  std::vector<std::int64_t> fill(s.start.begin(), s.start.end() - 1);
  for (std::size_t e = 0; e < rv.size(); ++e) {
    auto put = [&](std::int32_t row, std::int32_t col) {
      const auto at = static_cast<std::size_t>(fill[static_cast<std::size_t>(row)]++);
      s.level[at] = col;
      s.val[at] = rv[e];
    };
    put(ra[e], rb[e]);
    if (ra[e] != rb[e]) put(rb[e], ra[e]);
  }
  encode_values(s, L, max_values, pack);
  return s;
}

void READ_INV_VARSTR(Zav5State& st) {
  const std::int32_t NR = st.NR();
  st.INV_VARSTR.assign(static_cast<std::size_t>(NR + 1), {});
  mme::SetupContext cx = st.setup();
  for (std::int32_t k = 1; k <= NR; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    // Other factors keep an empty InvVarStr, whose empty `start` makes the solution check skip it.
    if (!related_type(r)) continue;
    InvVarStr& s = st.INV_VARSTR[static_cast<std::size_t>(k)];
    mme::StructureFile file(cx, k, mme::structure_file_name(r.type, k));
    if (!file.found()) {
      free_line("NO INVERSE VARIANCE STRUCTURE MATRIX FOUND");
      stop_run(16);
    }
    const std::int64_t L = st.mi.NRALEV(k);
    std::vector<std::int32_t> ra, rb;
    std::vector<double> rv;
    // Only a hint for the reservation. A negative count is raised to 0, since the cast would turn
    // it into a huge size.
    const auto expected = static_cast<std::size_t>(std::max<std::int64_t>(r.n_elem(1), 0));
    ra.reserve(expected);
    rb.reserve(expected);
    rv.reserve(expected);
    {
      // The summed diagonal of each level and the element that gave it (16
      // bytes a level) serve the check alone: freed before the rows are
      // built, where the run's memory peaks.
      mme::StructureDiagonal diagonal(st.run, file.name(), L);
      std::int32_t a = 0, b = 0;
      double v = 0;
      while (file.next(a, b, v)) {
        diagonal.add(file.read(), a, b, v);
        // The file numbers levels from 1, structure_rows from 0.
        ra.push_back(a - 1);
        rb.push_back(b - 1);
        rv.push_back(v);
      }
      diagonal.check();
    }
    s = structure_rows(L, ra, rb, rv);
  }
}

}  // namespace zav::iod
