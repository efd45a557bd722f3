/*
 * Turns the growth counts of the groups into one boxed table on the listing, and returns before
 * any output or page break when no count is positive. The two name tables run parallel to the
 * caller's array, so a group's index alone selects its labels. The lines written are added to the
 * page count in one sum at the end.
 */
#include "common/listing/dim_expansion_report.h"
#include "common/listing/listing.h"

#include <string>

#include "common/fio/format.h"
#include "common/fio/text_fields.h"
#include "common/run/run_log.h"

namespace zav {

namespace {

constexpr std::array<std::string_view, 5> kArrays = {"IFL", "IDL,IF,AD,LD", "AI", "ZHZ,IVCOL,INEXT",
                                                     "IW"};
constexpr std::array<std::string_view, 5> kDepends = {"MFL", "MDL", "MAXNRM", "MAXZHZ", "IFSPWSP"};
// The column widths add up to 78; a width changed here must also change in both formats and in the
// fixed() calls, or the right border shifts.
constexpr std::size_t kInner = 16 + 13 + 15 + 11 + 11 + 12;

// The table's columns: the head row takes the texts, the group rows the counts.
constexpr std::string_view kHead = "(1X,'* ',A,A,A15,A11,A11,A12,' *')";
constexpr std::string_view kRow = "(1X,'* ',A,A,I15,I11,I11,I12,' *')";

std::string boxed(std::string_view inner) {
  return " * " + pad_right(inner, kInner) + " *";
}

}  // namespace

void DIM_EXPANSION_REPORT(RunContext& run, const DimExpansions& groups) {
  bool any = false;
  for (const DimExpansion& g : groups) any = any || g.expansions > 0;
  if (!any) return;
  Listing(run).page_after(43);

  const std::string stars = " " + std::string(kInner + 4, '*');
  const std::string title = "Dimension(s) has been expanded";
  screen_line(" ");
  screen_line(stars);
  // The 30-character title gets (78 - 30) / 2 = 24 leading blanks.
  screen_line(boxed(std::string((kInner - title.size()) / 2, ' ') + title));
  screen_line(stars);
  screen_line(fio::format_text(kHead, fio::fixed("Array(s)", 16), fio::fixed("Depending on", 13),
                               "# of expansions", "Org. dim.", "Final dim.", "Needed dim."));
  screen_line(stars);
  // Six lines are out by now and six follow the rows, so two grown groups count 6 + 2 + 6 = 14.
  std::int32_t lines = 6;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].expansions <= 0) continue;
    screen_line(fio::format_text(kRow, fio::fixed(kArrays[g], 16), fio::fixed(kDepends[g], 13),
                                 groups[g].expansions, groups[g].original, groups[g].final_dim,
                                 groups[g].needed));
    ++lines;
  }
  screen_line(stars);
  screen_line(" ");
  screen_line(" To avoid the expansions, create a file named ZAVDIM with lines of the form");
  screen_line("     &zavdim xx=zz /");
  screen_line(" with xx the name under \"Depending on\" and zz at least the needed dimension.");
  screen_line(" See the User's Guide for more details");
  Listing(run).count(lines + 6);
}

}  // namespace zav
