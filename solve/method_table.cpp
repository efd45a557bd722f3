/*
 * Holds the fixed table of solution methods and answers questions about it: a number is looked up
 * to a table row, whose labels then feed the listing heading or the message that ends the run.
 * Rows are constant and live as long as the program, so callers may keep the pointer a lookup
 * returns. Which files are written after the solve is decided from the bare number, without
 * consulting the table.
 */
#include "solve/method_table.h"

#include <array>
#include <string>

#include "common/fio/text_fields.h"
#include "common/listing/listing.h"
#include "common/process/stop.h"
#include "solve/listing.h"

namespace zav::solve {

namespace {

using L = std::string_view;
constexpr L kJcg[] = {" (ITSOLV JCG)"};
constexpr L kJsi[] = {" (ITSOLV JSI)"};
constexpr L kSor[] = {" (ITSOLV SOR)"};
constexpr L kSsorcg[] = {" (ITSOLV SSORCG)"};
constexpr L kSsorsi[] = {" (ITSOLV SSORSI)"};
constexpr L kRscg[] = {" (ITSOLV RSCG)"};
constexpr L kRssi[] = {" (ITSOLV RSSI)"};
constexpr L kSpfac8[] = {" (SPFAC SE/SP calculated element by element)"};
constexpr L kSpfac9[] = {" (SPFAC SE/SP calculated speed optimized)"};
constexpr L kSpfac10[] = {" (SPFAC SE/SP calculated memory optimized)"};
constexpr L kSpfac11[] = {" (SPFAC - METIS SE/SP calculated element by element)"};
constexpr L kSpfac12[] = {" (SPFAC - METIS SE/SP calculated speed optimized)"};
constexpr L kSpfac13[] = {" (SPFAC - METIS SE/SP calculated memory optimized)"};
constexpr L kSnldl14[] = {" (SNLDL - AMD reordering)"};
constexpr L kSnldl15[] = {" (SNLDL - Metis reordering)"};
constexpr L kPardiso20[] = {" (PARDISO -  Minimum degree reordering)"};
constexpr L kPardiso21[] = {" (PARDISO -  Reordering by METIS)"};
constexpr L kPardiso22[] = {" (PARDISO -  Parallel reordering by METIS)"};
constexpr L kDense30[] = {" (DENS MME - PD coefficient matrix)"};
constexpr L kDense31[] = {" (DENS MME - Semi-PD coefficient matrix)"};
// The only method with several labels; the heading prints them one per line, in this order.
constexpr L kCoef[] = {" (Write upper triangular MME to file COEF in)",
                       " (in current working directory. The format is)",
                       " (row, col, element using 2I8,g25.15        )",
                       " (RHS is written as row 0                   )"};

constexpr MmeForm kLists = MmeForm::row_lists;
constexpr FrontEnd kIt = FrontEnd::itsolv, kSp = FrontEnd::spfac, kSn = FrontEnd::snldl;

// Each row holds a view of its label array, not a copy, so those arrays need static storage.
// Numbers in the gaps, such as 16 to 19 or 23 to 29, have no row and are therefore illegal.
const SolutionMethod kMethods[] = {
    {1, kJcg, kLists, kIt, true},
    {2, kJsi, kLists, kIt, true},
    {3, kSor, kLists, kIt, true},
    {4, kSsorcg, kLists, kIt, true},
    {5, kSsorsi, kLists, kIt, true},
    {6, kRscg, kLists, kIt, true},
    {7, kRssi, kLists, kIt, true},
    {8, kSpfac8, kLists, kSp, true},
    {9, kSpfac9, kLists, kSp, true},
    {10, kSpfac10, kLists, kSp, true},
    {11, kSpfac11, kLists, kSp, true},
    {12, kSpfac12, kLists, kSp, true},
    {13, kSpfac13, kLists, kSp, true},
    {14, kSnldl14, kLists, kSn, true},
    {15, kSnldl15, kLists, kSn, true},
    {20, kPardiso20, kLists, FrontEnd::pardiso, true},
    {21, kPardiso21, kLists, FrontEnd::pardiso, true},
    {22, kPardiso22, kLists, FrontEnd::pardiso, true},
    {30, kDense30, MmeForm::dense, FrontEnd::dense_lapack, true},
    {31, kDense31, MmeForm::dense, FrontEnd::dense_lapack, true},
    {100, kCoef, kLists, FrontEnd::coef_export, true},
};

// Method labels are stored blank-padded to 52 characters.
constexpr std::size_t kLabelWidth = 52;

}  // namespace

// The number is not validated: whatever lies outside 1 to 7 gets option 4, so 7 gives 1 while 8
// and 100 give 4.
SolutionOutput solution_output(std::int32_t method) {
  SolutionOutput out;
  out.sol_option = method >= 1 && method <= 7 ? 1 : 4;
  out.sol_pev_files = method == 9;
  return out;
}

// A linear search that ignores the available flag: a non-null result means the number is legal,
// and the caller must still test the flag.
const SolutionMethod* find_method(std::int32_t number) {
  for (const SolutionMethod& m : kMethods)
    if (m.number == number) return &m;
  return nullptr;
}

void print_method_heading(RunContext& run, const SolutionMethod& method) {
  label_line("IN CORE DIRECT/ITERATIVE SOLVER");
  label_line(" ");
  label_int("Method used ........................................ ", method.number);
  // Padding to 52 inside the right-aligned field of 60 puts 8 blanks before each label, so labels
  // of different lengths start in the same column.
  for (const std::string_view l : method.labels) label_line(label(l, kLabelWidth));
  Listing(run).count(7);
}

void method_not_available(const SolutionMethod& method) {
  // Needs at least one label in the row; the stored leading blank is trimmed because the message
  // adds its own.
  std::string name(trim_left(method.labels.front()));
  free_line(" ");
  free_line("Solution method " + std::to_string(method.number) + " " + name +
            " is not available in this build");
  free_line(" ");
  free_line("Program terminates");
  stop_run(16);
}

}  // namespace zav::solve
