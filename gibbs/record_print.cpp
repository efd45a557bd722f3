/*
 * Lists one record of the buffers for checking, reading the state without changing it. The
 * record's residual group picks the inverse matrix shown, and nxd picks a heading and a format
 * that belong together. The solution on an entry's line is found through the equation number in
 * the entry's first column.
 */
#include "gibbs/record_print.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

void VELKO_XD_PRINT(const QornState& st, std::string_view name, std::int32_t r, std::int32_t nxd) {
  static constexpr std::string_view heading[6] = {
      "   No   Equation Trait  Contribution         Solutions",
      "   No   Equation Trait Group  Contribution         Solutions",
      "   No   Equation Trait Group    level  Contribution         Solutions",
      "   No   Equation Trait Group    level Eq/level  Contribution         Solutions",
      "   No   Equation Trait Group    level Eq/level Eq type  Contribution         Solutions",
      "   No   Equation Trait Group    level Eq/level Eq type  R eff. Contribution         "
      "Solutions"};
  // Element i has one integer field for the entry number and i + 2 for the entry columns, so it
  // must stay in step with heading.
  static constexpr std::string_view layout[6] = {
      "(1X,I4,I9,I6,2G19.8)",      "(1X,I4,I9,2I6,2G19.8)",        "(1X,I4,I9,2I6,I9,2G19.8)",
      "(1X,I4,I9,2I6,2I9,2G19.8)", "(1X,I4,I9,2I6,2I9,I8,2G19.8)", "(1X,I4,I9,2I6,2I9,2I8,2G19.8)"};
  const RecordBuffersGibbs& b = st.rec;
  const std::int32_t NT = st.NT, g = b.IRESG_M(r);
  std::vector<float> y, wv;
  for (std::int32_t t = 1; t <= NT; ++t) {
    y.push_back(b.Y_M(t, r));
    // Without a weight array the record is listed with weight 1 for every trait.
    wv.push_back(b.WV_M.size() > 0 ? b.WV_M(t, r) : 1.0f);
  }
  // Groups count from 1, the vector from 0.
  const Array2<double>& ri = st.RCOVI[static_cast<std::size_t>(g - 1)];
  const std::vector<double> riif(ri.data(), ri.data() + static_cast<std::size_t>(NT) * NT);
  free_line(" ");
  free_line(std::string(name), "  OBS= ", r, "Isit= ", b.ISIT_M(r), "iresg= ", g);
  free_line(" ");
  free_line("RINP : ", y);
  free_line(" ");
  free_line("RIIF : ", riif);
  free_line(" ");
  free_line("WEIGHT_VEC : ", wv);
  free_line(" ");
  // For example, nxd 4 gives index 2: the heading that ends its columns with level, and four
  // column fields after the entry number.
  const std::size_t c = static_cast<std::size_t>(std::clamp(nxd, 2, 7) - 2);
  formatted_line("(A)", heading[c]);
  free_line(" ");
  for (std::int32_t u = 1; u <= b.M_M(r); ++u) {
    std::vector<std::int32_t> cols;
    for (std::int32_t f = 0; f < nxd; ++f)
      cols.push_back(b.XD_M[static_cast<std::size_t>(f)](u, r));
    formatted_line(layout[c], u, cols, b.ZD_M(u, r), st.sol(b.XD_M[0](u, r)));
  }
}

}  // namespace zav::gibbs
