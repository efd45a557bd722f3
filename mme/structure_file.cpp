/*
 * Reads a structure file as a sequence of 16-byte elements, two 32-bit levels followed by a
 * double. The constructor opens the file and derives the element count from its size; next() then
 * hands the elements out in file order from a block buffer and returns false after the last. A
 * file that cannot be opened does not stop the run here, but one with a bad size, a failed read or
 * a level out of range does.
 */
#include "mme/structure_file.h"

#include <algorithm>
#include <cstring>

#include "common/fio/list_output.h"
#include "common/fio/stream.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"

namespace zav::mme {

namespace {
constexpr std::int64_t kElementBytes = 16;
constexpr std::int64_t kBlockElements = 4096;
}  // namespace

void no_structure_found(std::int32_t k, const std::string& second_line) {
  fio::write_list(fio::kStdout, "ERROR - Random effect: ", k);
  fio::write_list(fio::kStdout, second_line);
  stop_run(16);
}

StructureFile::StructureFile(SetupContext& cx, std::int32_t k, const std::string& name)
    : StructureFile(cx, k, name, cx.tab.NRALEV(k), cx.RMAT(k).n_elem(1)) {}

StructureFile::StructureFile(SetupContext& cx, std::int32_t k, const std::string& name,
                             std::int32_t levels, std::int64_t expected)
    : cx_(cx), k_(k), levels_(levels), name_(name) {
  // Reset before the early returns, so that no count from an earlier file remains.
  cx_.out.NREC_READ = 0;
  if (name_.empty()) return;
  const fio::IoStatus st = fio::open(unit::kStructure, {.file = name_,
                                                        .status = fio::Status::Old,
                                                        .form = fio::Form::Unformatted,
                                                        .access = fio::Access::Stream,
                                                        .action = fio::Action::Read});
  if (!st.ok()) return;
  open_ = true;
  const std::int64_t size = fio::file_size(unit::kStructure);
  // A size of 40 bytes, for example, is two elements and 8 bytes over, and stops the run.
  if (size % kElementBytes != 0) fail("ends inside an element");
  elements_ = size / kElementBytes;
  // An empty file passes, and so does one with more elements than expected.
  if (elements_ > 0 && elements_ < expected)
    fail("holds " + std::to_string(elements_) + " elements, the model information counts " +
         std::to_string(expected));
}

StructureFile::~StructureFile() {
  if (open_) fio::close(unit::kStructure);
}

bool StructureFile::next(std::int32_t& a, std::int32_t& b, double& v) {
  if (read_ >= elements_) return false;
  // The block is used up. With 10000 elements the reads take 4096, 4096 and 1808.
  if (at_ == held_) {
    // The elements come in blocks: one read of the file layer per block,
    // not per element (the set-up reads these files every round).
    held_ = static_cast<std::size_t>(std::min<std::int64_t>(kBlockElements, elements_ - read_));
    // Four 32-bit words per element.
    block_.resize(held_ * 4);
    const fio::IoStatus st = fio::read_stream(unit::kStructure, block_);
    if (!st.ok()) fail("cannot be read: " + st.message);
    at_ = 0;
  }
  const std::int32_t* e = block_.data() + at_ * 4;
  a = e[0];
  b = e[1];
  // The double lies across two integer words, so its bytes are copied rather than read through a
  // cast pointer.
  std::memcpy(&v, e + 2, sizeof v);
  ++at_;
  ++read_;
  cx_.out.NREC_READ = read_;
  // Tested after the count is raised, so the message gives the 1-based element number.
  if (a < 1 || a > levels_ || b < 1 || b > levels_)
    fail("element " + std::to_string(read_) + ": levels " + std::to_string(a) + ", " +
         std::to_string(b) + " outside 1 .. " + std::to_string(levels_));
  return true;
}

void StructureFile::fail(const std::string& what) const {
  fio::write_list(fio::kStdout, "ERROR - Random effect: ", k_);
  fio::write_list(fio::kStdout, "        Structure file " + name_ + " " + what);
  stop_run(16);
}

}  // namespace zav::mme
