// ZAV1's pedigree steps on work arrays, dimension arrays and structure
// records of their own, in a scratch directory: a pedigree file is written,
// the factor's data levels are entered, and the read and processing passes
// run as the random-factor phase runs them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/run/step_timing.h"
#include "dense_relationship.h"
#include "matrix_file_reader.h"
#include "prep/core/code_tree.h"
#include "prep/core/model_dims.h"
#include "prep/core/work_arrays.h"
#include "prep/pedigree/pedigree_phase.h"
#include "prep/pedigree/pedigree_run.h"
#include "test_util.h"

namespace pedigree_test {

// One pedigree line: ID, first parent, second parent, sort variable.
struct Line {
  std::int32_t id, sire, dam, sort;
};

// Writes the lines as text, as an unformatted stream ("...BIN") or as
// unformatted sequential records, by the ending of the name and `kind`.
enum class FileKind { Text, Stream, Records };
inline void write_pedigree(const std::string& path, const std::vector<Line>& lines, FileKind kind) {
  if (kind == FileKind::Text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    for (const Line& l : lines) std::fprintf(f, "%d %d %d %d\n", l.id, l.sire, l.dam, l.sort);
    std::fclose(f);
  } else if (kind == FileKind::Stream) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (const Line& l : lines) std::fwrite(&l, sizeof l, 1, f);
    std::fclose(f);
  } else {
    zav::fio::open(
        71,
        {.file = path, .status = zav::fio::Status::Replace, .form = zav::fio::Form::Unformatted});
    for (const Line& l : lines) zav::fio::write_record(71, l.id, l.sire, l.dam, l.sort);
    zav::fio::close(71);
  }
}

class Flow {
 public:
  explicit Flow(const zav_test::ScratchDir& dir, std::int32_t nrandom = 1,
                std::int32_t capacity = 8)
      : here_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir.path());
    w.MFL = capacity;
    w.MDL = capacity;
    w.MAXNRM = capacity;
    std::int32_t st = 0;
    zav::prep::data::ALLOC_MFL(w, run, 0);
    zav::prep::data::ALLOC_MDL(w, run, 0, st);
    zav::prep::data::ALLOC_MAXNRM(w, run, 0);
    zav::prep::ModelExtents e;
    e.NTRAIT = 1;
    e.MAXNEF = 1;
    e.MAXNFIXED = 1;
    e.NRANDOM = nrandom;
    e.n_cont.assign(static_cast<std::size_t>(nrandom) + 1, 1);
    zav::prep::ALLOC_MODEL_DIMS(run, e, dims);
    RMAT.assign(nrandom + 1);
    zav::fio::open(10, {.file = "PEDDATA", .status = zav::fio::Status::Replace});
    zav::fio::open(11, {.file = "INBREED", .status = zav::fio::Status::Replace});
  }
  ~Flow() {
    zav::fio::close(10);
    zav::fio::close(11);
    std::filesystem::current_path(here_);
  }
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;

  void factor(std::int32_t k, const std::string& file, std::int32_t format, std::int32_t method) {
    RMAT(k).type = "PED";
    RMAT(k).method = method;
    RMAT(k).file_format = format;
    RMAT(k).file_name = file;
  }
  void data_level(std::int32_t k, std::int32_t code, std::int32_t records) {
    std::int32_t flag = 0;
    zav::prep::data::ifl_insert(w, run, code, dims.ITOPR(k), records, flag);
  }
  void read(std::int32_t k) {
    std::int32_t st = 0;
    zav::prep::pedigree::PEDIGREE_READ_PASS(p, k, st);
  }
  void process(std::int32_t k) {
    std::int32_t n_ids = 0;
    zav::prep::pedigree::PEDIGREE_PROCESS_PASS(p, timer, k, running, n_ids);
    zav::fio::flush(11);
  }
  // The IDL row and recoded number of an ID of factor k.
  std::int32_t row_of(std::int32_t k, std::int32_t id) {
    std::int32_t flag = 0;
    return zav::prep::data::CODE_TREE(id, dims.ITOPA(k), 0, w.IDL, zav::prep::data::kIdlLinkOffset,
                                      w.MDL, zav::prep::data::kIdlRowLength,
                                      zav::prep::data::kTreeFind, w.IDL_USED, flag);
  }
  std::int32_t number_of(std::int32_t k, std::int32_t id) { return w.IDL(4, row_of(k, id)); }

  zav::RunContext run{"ZAV1"};
  zav::prep::data::WorkArrays w;
  zav::prep::ModelDims dims;
  zav::modelinfo::RmatArray RMAT;
  zav::StepTimer timer;
  std::int32_t running = 0;
  zav::prep::pedigree::PedigreeRun p{run, w, dims, RMAT};

 private:
  std::filesystem::path here_;
};

// A matrix file as (row, column) -> value.
inline std::map<std::pair<int, int>, double> matrix_of(const std::string& path) {
  std::vector<SparseElement> e;
  std::map<std::pair<int, int>, double> m;
  if (!read_sparse_matrix_file(path, e)) return m;
  for (const SparseElement& x : e) m[{x.row, x.column}] = x.value;
  return m;
}

}  // namespace pedigree_test
