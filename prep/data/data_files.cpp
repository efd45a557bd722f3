/*
 * Opens one or two data files and reads them record by record into buffers that the caller has
 * allocated for the same ni and nr. The mode set by open() decides the path: text values land in
 * the 8-byte arrays and reach IINP and FINP through convert_text_record, while binary values go
 * there directly and check_binary_reals then replaces the reals that are not finite.
 */
#include "prep/data/data_files.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "modelinfo/alloc_report.h"

namespace zav::prep::data {

namespace {

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool ends_with(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

void RecordBuffers::allocate(std::int32_t ni, std::int32_t nr, RunContext* run) {
  auto sized = [&](std::string_view name, std::int64_t count, auto&& alloc) {
    if (run != nullptr)
      modelinfo::alloc_or_report(*run, "ZAVFP1", name, count, alloc);
    else
      alloc();
  };
  // The integer arrays have an element 0 besides the ni values; the sum is formed in 64 bits so
  // that it cannot overflow.
  const std::int64_t nis = std::int64_t{ni} + 1;
  sized("IINP", nis, [&] { IINP.assign(ni + 1, 0, 0); });
  sized("IINP", nis, [&] { IINP_PREV.assign(ni + 1, 0, 0); });
  sized("l_IINP", nis, [&] { l_IINP.assign(ni + 1, 0, 0); });
  sized("FINP", nr, [&] { FINP.assign(nr, 0.0f); });
  sized("FINP", nr, [&] { FINP_PREV.assign(nr, 0.0f); });
  sized("L_FINP", nr, [&] { L_FINP.assign(nr, 0.0); });
  clear();
}

// The two PREV arrays are not touched here.
void RecordBuffers::clear() {
  IINP.fill(0);
  l_IINP.fill(0);
  FINP.fill(0.0f);
  L_FINP.fill(0.0);
  IINP(0) = 1;
  l_IINP(0) = 1;
}

int DataFiles::open(const std::vector<std::string>& names, std::int32_t data_format) {
  // Zeroed until every file is open, so is_open() is false after a failure.
  n_files_ = 0;
  ascii_ = data_format == 1;
  // The first name alone decides the record form for both binary files.
  const bool stream = !names.empty() && ends_with(trimmed(names[0]), "BIN");
  for (std::size_t i = 0; i < names.size() && i < 2; ++i) {
    const std::string name = trimmed(names[i]);
    const bool ok = ascii_ ? text_[i].open(name) : bin_[i].open(name, stream);
    // A failure that left errno at 0 is reported as ENOENT, because 0 means success to the caller.
    if (!ok) return errno != 0 ? errno : ENOENT;
  }
  n_files_ = static_cast<int>(names.size() < 2 ? names.size() : 2);
  return 0;
}

bool DataFiles::rewind() {
  bool ok = true;
  // The rewind stands before "&& ok" so that the second file is rewound even when the first one
  // failed.
  for (int i = 0; i < n_files_; ++i) ok = (ascii_ ? text_[i].rewind() : bin_[i].rewind()) && ok;
  return ok;
}

RecordFit DataFiles::fit_of(const ListRecordReader& in, int status, int takes, int file) {
  RecordFit f;
  f.takes = takes;
  f.file = file;
  if (status == kReadEnd) {
    if (in.lines_with_values() > 0) {
      f.kind = RecordFit::Kind::incomplete;
      f.held = in.values_read();
    }
  } else if (status == kReadOk && in.lines_with_values() > 1) {
    // Tested before long_line, so a record that ran over several lines counts as short even if its
    // last line has values left. For long_line, 5 values taken and 2 left give held = 7.
    f.kind = RecordFit::Kind::short_line;
    f.held = in.first_line_values();
  } else if (status == kReadOk && in.values_left() > 0) {
    f.kind = RecordFit::Kind::long_line;
    f.held = in.values_read() + in.values_left();
  }
  return f;
}

int DataFiles::read(RecordBuffers& r, std::int32_t ni, std::int32_t nr) {
  if (ascii_) {
    if (n_files_ == 1) {
      ListRecordReader in(text_[0]);
      // Written as element 0 plus one because element 0 exists even when ni is 0.
      const int s = in.read(&r.l_IINP(0) + 1, ni, nr > 0 ? &r.L_FINP(1) : nullptr, nr);
      fit_ = fit_of(in, s, ni + nr, 0);
      return s;
    }
    ListRecordReader ints(text_[0]);
    const int si = ints.read(&r.l_IINP(0) + 1, ni, nullptr, 0);
    fit_ = fit_of(ints, si, ni, 0);
    if (si != kReadOk) return si;
    ListRecordReader reals(text_[1]);
    const int s = reals.read(nullptr, 0, nr > 0 ? &r.L_FINP(1) : nullptr, nr);
    // A misfit in the integer file is kept and not overwritten by the fit of the reals.
    if (fit_.kind == RecordFit::Kind::exact) fit_ = fit_of(reals, s, nr, 1);
    return s;
  }
  const std::size_t ibytes = 4 * static_cast<std::size_t>(ni);
  const std::size_t rbytes = 4 * static_cast<std::size_t>(nr);
  if (n_files_ == 1) {
    // Integers and reals are fetched in one read, since a second read of a sequential file would
    // go on to the next record.
    bytes_.resize(ibytes + rbytes);
    if (const int s = bin_[0].read(bytes_.data(), bytes_.size()); s != kReadOk) return s;
    if (ni > 0) std::memcpy(&r.IINP(1), bytes_.data(), ibytes);
    if (nr > 0) std::memcpy(&r.FINP(1), bytes_.data() + ibytes, rbytes);
    return kReadOk;
  }
  if (const int s = bin_[0].read(ni > 0 ? &r.IINP(1) : nullptr, ibytes); s != kReadOk) return s;
  return bin_[1].read(nr > 0 ? &r.FINP(1) : nullptr, rbytes);
}

void convert_text_record(RecordBuffers& r, std::int32_t ni, std::int32_t nr, float missing_code,
                         Array1<std::int32_t>& NI_OOR, Array1<std::int32_t>& NR_OOR) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kRealMax = 3.4028234663852886e38;
  std::int64_t* li = r.l_IINP.data();
  std::int32_t* ii = r.IINP.data();
  for (std::int32_t m = 0; m <= ni; ++m) {
    // For example 3000000000 exceeds 2147483647, so it is counted and becomes 0 in both arrays.
    if (li[m] > kMax || li[m] < kMin) {
      ++NI_OOR(m);
      li[m] = 0;
    }
    ii[m] = static_cast<std::int32_t>(li[m]);
  }
  double* lf = r.L_FINP.data();
  float* ff = r.FINP.data();
  for (std::int32_t m = 1; m <= nr; ++m) {
    if (!(std::fabs(lf[m - 1]) <= kRealMax)) {  // NaN too: no number is in range
      ++NR_OOR(m);
      lf[m - 1] = missing_code;
    }
    ff[m - 1] = static_cast<float>(lf[m - 1]);
  }
}

void check_binary_reals(RecordBuffers& r, std::int32_t nr, float missing_code,
                        Array1<std::int32_t>& NR_OOR) {
  float* ff = r.FINP.data();
  for (std::int32_t m = 1; m <= nr; ++m) {
    // Only the reals need this test: every 4-byte pattern is a valid integer.
    if (std::isfinite(ff[m - 1])) continue;
    ++NR_OOR(m);
    ff[m - 1] = missing_code;
  }
}

}  // namespace zav::prep::data
