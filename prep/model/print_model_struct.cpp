/*
 * Dumps the model and (co)variance records to the screen for inspection, one labelled component at
 * a time. PRINT_MODEL_STRUCT chooses the parts; each part walks its records and passes every value
 * to a Dump method, which turns it into fixed-width cells, and component breaks the cells into
 * lines. Nothing is changed, and no lines are counted or pages started. Optional components are
 * printed only under the same conditions that give them meaning, so the layout differs between
 * records.
 */
#include "prep/model/print_model_struct.h"
#include "common/listing/listing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/fio/text_fields.h"
#include "common/run/run_services.h"
#include "prep/model/model_io.h"

namespace zav::prep {

namespace {

using modelinfo::Logical;

// Label text: record prefix and component name padded to `pad` characters,
// then ": "; the line shows its first 24 characters.
std::string label(std::string_view prefix, std::string_view name, std::size_t pad = 23) {
  // With the usual pad of 23 the colon lands in column 24 and the blank after it is cut:
  // "model(i)%trait_type" has 19 characters, gets 4 blanks and then the colon. With a pad of 25
  // the colon falls outside the 24 characters shown, so those labels end without one.
  std::string s = pad_right(std::string(prefix) + std::string(name), pad) + ": ";
  return pad_right(s, 24).substr(0, 24);
}

std::string real_cell(double v) {
  // Thirteen characters a cell, so four to a line end at column 78 after the 26 columns of the
  // label.
  return zav::g_field(v, 12, 4) + " ";
}
std::string int_cell(std::int64_t v) {
  // Nine characters a cell; six to a line after the label fill 80 columns.
  return zav::i_field(v, 8) + " ";
}

// One component: the label and its value cells, `per_line` to a line;
// continuation lines start with 26 blanks, and an empty line stands before
// the third and every later line.
void component(const std::string& lab, const std::vector<std::string>& cells,
               std::size_t per_line) {
  // One blank, 24 label characters and one blank make 26, the same as the indent of continuation
  // lines, so the cells stay aligned as long as the caller passes a label of 24 characters.
  std::string line = " " + lab + " ";
  std::size_t on_line = 0, lines = 0;
  auto flush = [&] {
    // Fourteen integers at six to a line give lines of 6, 6 and 2, with an empty line before the
    // last.
    if (++lines >= 3) screen_line("");
    screen_line(line);
    line = std::string(26, ' ');
    on_line = 0;
  };
  for (const auto& c : cells) {
    line += c;
    if (++on_line == per_line) flush();
  }
  // An empty array still prints its label, which shows that the component exists but has no
  // elements. A count that fills the last line exactly, such as 12 integers, leaves nothing over,
  // so no bare line follows.
  if (on_line > 0 || cells.empty()) flush();
}

template <class T, class F>
std::vector<std::string> map_cells(const T& values, F&& f) {
  // One cell for each element, in the array's own order; an empty array gives no cells and thus a
  // line with the label alone.
  std::vector<std::string> v;
  for (const auto& x : values) v.push_back(f(x));
  return v;
}

// Holds the label prefix of one record type. Each method fits one kind of value and fixes both its
// cell form and the number of cells to a line; plural names take arrays, the others single values,
// which are printed as arrays of one.
struct Dump {
  std::string prefix;
  void ints(std::string_view name, const Array1<std::int32_t>& a, std::size_t pad = 23) {
    component(label(prefix, name, pad), map_cells(a, [](std::int32_t x) { return int_cell(x); }),
              6);
  }
  void i(std::string_view name, std::int64_t v, std::size_t pad = 23) {
    component(label(prefix, name, pad), {int_cell(v)}, 6);
  }
  void logs(std::string_view name, const Array1<Logical>& a, std::size_t pad = 23) {
    component(label(prefix, name, pad),
              map_cells(a, [](Logical x) { return std::string(x ? "T " : "F "); }), 24);
  }
  void logs2(std::string_view name, const Array2<Logical>& a, std::size_t pad) {
    // The elements run in the order of a.vec(), without row numbers or breaks between rows, so a
    // reader has to know the dimensions.
    component(label(prefix, name, pad),
              map_cells(a.vec(), [](Logical x) { return std::string(x ? "T " : "F "); }), 24);
  }
  void l(std::string_view name, bool v, std::size_t pad = 23) {
    component(label(prefix, name, pad), {v ? "T " : "F "}, 24);
  }
  template <class R>
  void reals(std::string_view name, const Array1<R>& a) {
    component(label(prefix, name),
              map_cells(a, [](R x) { return real_cell(static_cast<double>(x)); }), 4);
  }
  void r(std::string_view name, double v) { component(label(prefix, name), {real_cell(v)}, 4); }
  template <class N>
  void names(std::string_view name, const Array1<N>& a) {
    component(label(prefix, name),
              map_cells(a, [](const N& x) { return pad_right(x.str(), 8) + " "; }), 6);
  }
  void name(std::string_view n, std::string_view v) {
    component(label(prefix, n), {pad_right(v, 8) + " "}, 6);
  }
  static std::string text_cell(std::string_view s) {
    // Right-aligns in 18 columns and keeps only the first 18 characters of longer text, so long
    // function expressions appear shortened here. Trailing blanks are removed first, otherwise
    // they would spoil the alignment.
    s = trim_right(s);
    if (s.size() >= 18) return std::string(s.substr(0, 18)) + " ";
    return std::string(18 - s.size(), ' ') + std::string(s) + " ";
  }
  template <class N>
  void texts(std::string_view name, const Array1<N>& a) {
    component(label(prefix, name), map_cells(a, [](const N& x) { return text_cell(x.str()); }), 4);
  }
  void text(std::string_view name, std::string_view v) {
    component(label(prefix, name), {text_cell(v)}, 4);
  }
  void file(std::string_view lab_text, std::string_view v) {
    // File names bypass component because they must appear in full; only the label is cut to 24
    // characters.
    screen_line(" " + pad_right(lab_text, 24).substr(0, 24) + " " + std::string(trim_right(v)));
  }
};

// The generalised-model functions and the censoring columns of a trait.
void model_glmm_cens(Dump& d, const modelinfo::ModelRecord& m) {
  if (m.l_glmm) {
    // The value can be a fixed T, since this branch is entered only when l_glmm is set. The label
    // is already 24 characters long and needs no padding.
    component("model(i)%l_glmm       : ", {"T "}, 24);
    d.r("corr_fact", m.corr_fact);
    d.i("offset_inp", m.offset_inp);
    d.i("offset_rci", m.offset_rci);
    d.text("var_fn", m.var_fn.str());
    d.text("link_fn", m.link_fn.str());
    d.text("var_f", m.var_f.str());
    d.text("link_f", m.link_f.str());
    d.text("dlink_f", m.dlink_f.str());
    d.text("invlink_f", m.invlink_f.str());
    d.text("deviance", m.deviance.str());
  }
  // Traits without censoring print none of these lines; the input columns come from the CENS
  // entries handled in MODEL_CHECKS.
  if (m.l_cens) {
    d.l("l_cens", m.l_cens);
    d.i("cens_inp", m.cens_inp);
    d.i("cens_rci", m.cens_rci);
    d.i("int_max_inp", m.int_max_inp);
    d.i("int_max_rci", m.int_max_rci);
  }
}

void model_part(const ModelState& st) {
  screen_line(" ");
  screen_line(" Contents of the model description structure");
  // One Dump serves all traits, as the prefix shows the literal index i and the trait number
  // stands in the heading above each record.
  Dump d{"model(i)%"};
  for (std::int32_t i = 1; i <= st.NTRAIT; ++i) {
    const auto& m = st.MODEL(i);
    screen_line(" ");
    screen_line(" Trait no : " + model_io::list_int(i));
    screen_line(" ");
    d.name("trait_name", m.trait_name.str());
    d.i("trait_type", m.trait_type);
    d.i("trait_inp_no", m.trait_inp_no);
    d.i("trait_rci", m.trait_rci);
    // Types 7 and 8 are the two sides of a cure line. For other traits these fields have no
    // partner to describe and are left out.
    if (m.trait_type == 7 || m.trait_type == 8) {
      d.i("seq_trait", m.seq_trait);
      d.i("mix_trait", m.mix_trait);
      d.i("seq_t_inp_no", m.seq_t_inp_no);
      d.i("mix_t_inp_no", m.mix_t_inp_no);
      d.i("seq_t_rci", m.seq_t_rci);
      d.i("mix_t_rci", m.mix_t_rci);
      d.i("subject", m.subject);
      d.i("seq", m.seq);
      d.i("subject_rci", m.subject_rci);
      d.i("seq_rci", m.seq_rci);
      d.l("l_cure", m.l_cure);
    }
    d.i("idelta", m.idelta);
    d.i("wgt_inp_no", m.wgt_inp_no);
    d.i("wgt_rci", m.wgt_rci);
    d.name("wgt_name", m.wgt_name.str());
    d.l("l_mixture", m.l_mixture);
    d.i("mix_inp_no", m.mix_inp_no);
    d.i("mix_t_no", m.mix_t_no);
    d.i("mix_rci", m.mix_rci);
    d.name("mix_name", m.mix_name.str());
    // The first pair spells out its type because the bare braces after it cannot supply one for
    // the loop; removing it would stop the list from compiling.
    for (auto [n, v] : {std::pair<std::string_view, std::int32_t>{"n_absorb", m.n_absorb},
                        {"n_ef", m.n_ef},
                        {"n_fixed", m.n_fixed},
                        {"n_random", m.n_random},
                        {"n_random_abs", m.n_random_abs},
                        {"n_reg", m.n_reg},
                        {"n_dif_reg", m.n_dif_reg},
                        {"n_f_reg", m.n_f_reg},
                        {"n_f_o_reg", m.n_f_o_reg},
                        {"n_f_n_reg", m.n_f_n_reg},
                        {"n_r_n_reg", m.n_r_n_reg},
                        {"n_cat", m.n_cat}})
      d.i(n, v);
    // Absorbed effects, like the regressions further down, are skipped altogether when their count
    // is 0, while the effect arrays between them are always listed and show a bare label when
    // empty.
    if (m.n_absorb > 0) {
      d.ints("a_ef_inp", m.a_ef_inp);
      d.ints("a_ef_rci", m.a_ef_rci);
      d.names("a_ef_name", m.a_ef_name);
    }
    d.ints("ef_inp", m.ef_inp);
    d.ints("ef_rci", m.ef_rci);
    d.logs("intercept", m.intercept);
    d.reals("ef_coeff", m.ef_coeff);
    d.ints("f_ef_inp", m.f_ef_inp);
    d.ints("f_ef_rci", m.f_ef_rci);
    d.names("f_ef_name", m.f_ef_name);
    d.logs("f_intercept", m.f_intercept);
    d.reals("f_ef_coeff", m.f_ef_coeff);
    d.ints("r_ef_inp", m.r_ef_inp);
    d.ints("r_ef_rci", m.r_ef_rci);
    d.names("r_ef_name", m.r_ef_name);
    d.logs("r_intercept", m.r_intercept);
    d.reals("r_ef_coeff", m.r_ef_coeff);
    d.ints("r_ef_matno", m.r_ef_matno);
    d.i("n_cv_mat", m.n_cv_mat);
    d.logs("merge_prev", m.merge_prev);
    d.ints("reduce", m.reduce);
    d.ints("ass_rf", m.ass_rf);
    if (m.n_reg > 0) {
      d.ints("reg_type", m.reg_type);
      d.ints("reg_inp", m.reg_inp);
      d.logs("reg_mixture", m.reg_mixture);
      d.names("reg_name", m.reg_name);
      d.texts("reg_name_n", m.reg_name_n);
      d.ints("reg_rci", m.reg_rci);
      d.ints("n_times", m.n_times);
      d.ints("reg_n_inp", m.reg_n_inp);
      d.ints("reg_r_matno", m.reg_r_matno);
      d.ints("reg_rmat_pos", m.reg_rmat_pos);
      d.ints("reg_n_rci", m.reg_n_rci);
      d.ints("reg_n_ef_no", m.reg_n_ef_no);
      d.ints("reg_n_level", m.reg_n_level);
    }
    model_glmm_cens(d, m);
  }
}

// Rows 1..n of a matrix: row number, then elements 1..i of row i.
void matrix_rows(const std::string& lab, const Array2<double>& a, std::int32_t n) {
  // Only the lower triangle is printed. Each row is a component of its own, so the label is
  // repeated and the spacing of long components starts anew.
  for (std::int32_t i = 1; i <= n; ++i) {
    // The row number is a cell as wide as a value and uses one of the four places: row 5 has six
    // cells and prints as 4 and 2, with three elements on its first line.
    std::vector<std::string> cells{zav::i_field(i, 12) + " "};
    // The bounds test below drops elements outside the array, so a matrix that is smaller than n,
    // or empty, still lists its row numbers without values.
    for (std::int32_t j = 1; j <= i; ++j)
      if (i <= a.rows() && j <= a.cols()) cells.push_back(real_cell(a(i, j)));
    component(lab, cells, 4);
  }
}

// The matrices of an entry: of the residual its (co)variance matrix or, with
// groups, per group the counts and matrices; of a random factor the
// (co)variance matrix, its determinant and inverse.
void rmat_matrices(const Dump& d, const modelinfo::RmatRecord& r, bool residual) {
  auto rdet = [&](std::int32_t g) {
    std::vector<std::string> cells;
    // The upper bound of the first index is its lower bound plus the rows less one. Without an
    // array, or with g past that bound, the label is printed alone.
    if (r.hetgr_rdet.size() > 0 && g <= r.hetgr_rdet.lo1() + r.hetgr_rdet.rows() - 1)
      cells.push_back(real_cell(r.hetgr_rdet(g, 0)));
    component(pad_right("rmat(k)%hetgr_%rdet             : ", 24).substr(0, 24), cells, 4);
  };
  if (residual) {
    // With a single group the residual matrix comes from cov_mat, although the label names the
    // group matrix.
    if (r.grp_nlev == 1) {
      matrix_rows(pad_right("rmat(k)%het_gr_cov_mat(i,1:i): ", 24).substr(0, 24), r.cov_mat,
                  r.n_rc);
      rdet(1);
    } else {
      // The code array needs more than grp_nlev elements, so 3 groups require at least 4. This one
      // test stands for all the group arrays read in the loop; if it fails, no group is printed.
      const bool have = r.hetgr_code.size() > r.grp_nlev;
      for (std::int32_t g = 1; g <= r.grp_nlev && have; ++g) {
        component("rmat(k)%hetgr_code      ", {int_cell(r.hetgr_code(g))}, 6);
        component("rmat(k)%hetgr_c_num     ", {int_cell(r.hetgr_c_num(g))}, 6);
        component("rmat(k)%hetgr_n_obs     ", {int_cell(r.hetgr_n_obs(g))}, 6);
        for (std::int32_t i = 1; i <= r.n_rc; ++i) {
          std::vector<std::string> cells{int_cell(i)};
          // Counts are integers, so the row number and five elements share the first line, against
          // three for the real matrices.
          for (std::int32_t j = 1; j <= i; ++j) cells.push_back(int_cell(r.hetgr_nobs(g, i, j)));
          component("rmat(k)%hetgr_nobs(j,1:i", cells, 6);
        }
        for (std::int32_t i = 1; i <= r.n_rc; ++i) {
          std::vector<std::string> cells{zav::i_field(i, 12) + " "};
          for (std::int32_t j = 1; j <= i; ++j)
            cells.push_back(real_cell(r.hetgr_cov_mat(g, i, j)));
          component("rmat(k)%hetgr_cov_mat(i,", cells, 4);
        }
        rdet(g);
        for (std::int32_t i = 1; i <= r.n_rc; ++i) {
          std::vector<std::string> cells{zav::i_field(i, 12) + " "};
          // Unlike the matrices above, this one is printed with full rows, as far as its last
          // dimension reaches.
          for (std::int32_t j = 1; j <= r.hetgr_riif.extent(3); ++j)
            cells.push_back(real_cell(r.hetgr_riif(g, 0, i, j)));
          component("rmat(k)%hetgr_riif(i,1.i", cells, 4);
        }
      }
    }
  } else {
    // For a random factor the matrix, its determinant and its inverse follow each other, both
    // matrices with n_rc rows.
    matrix_rows("rmat(k)%cov_mat(i,1:i) :", r.cov_mat, r.n_rc);
    component(pad_right("rmat(k)%gdet             : ", 24).substr(0, 24), {real_cell(r.gdet)}, 4);
    matrix_rows("rmat(k)%gif(i,1:i)     :", r.gif, r.n_rc);
    // Both counts fit on one line, with three places to a line for these wider cells.
    component(label(d.prefix, "n_elem"),
              {zav::i_field(r.n_elem(1), 12) + " ", zav::i_field(r.n_elem(2), 12) + " "}, 3);
  }
}

// The contributions of a random factor: their positions, traits, effects and
// names, and the trait blocks they form.
void rmat_contributions(Dump& d, const modelinfo::RmatRecord& r) {
  // Called for random factors only. None of these arrays is tested for size first, so a factor
  // that lacks one prints its label with no cells.
  d.ints("cont_rc", r.cont_rc);
  d.ints("cont_rc1", r.cont_rc1);
  d.logs("cont_lc", r.cont_lc);
  d.ints("cont_t_no", r.cont_t_no);
  d.ints("cont_t_inp", r.cont_t_inp);
  d.ints("cont_t_rci", r.cont_t_rci);
  d.ints("cont_eff", r.cont_eff);
  d.ints("cont_eff_inp", r.cont_eff_inp);
  d.ints("cont_eff_rci", r.cont_eff_rci);
  d.ints("cont_rr_inp", r.cont_rr_inp);
  d.ints("cont_rr_rci", r.cont_rr_rci);
  d.reals("cont_coeff", r.cont_coeff);
  d.logs("cont_rr_eff", r.cont_rr_eff);
  d.names("cont_id_name", r.cont_id_name);
  d.names("cont_t_name", r.cont_t_name);
  d.texts("cont_rr_name", r.cont_rr_name);
  d.logs("merge_prev", r.merge_prev);
  d.ints("reduce", r.reduce);
  d.l("l_reduce", r.l_reduce);
  d.ints("trait_blk_size", r.trait_blk_size);
  d.ints("trait_blk_start", r.trait_blk_start);
  d.ints("r_eff", r.r_eff);
  d.ints("r_eff_inp", r.r_eff_inp);
  d.ints("t_r_id_rci", r.t_r_id_rci);
  d.ints("n_rr", r.n_rr);
}

void rmat_part(const ModelState& st) {
  screen_line(" ");
  screen_line(" Contents of the (co)variance matrices description structure");
  Dump d{"rmat(k)%"};
  const std::int32_t res = st.NRANDOM + 1;
  // The loop follows the size of RMAT, not NRANDOM: with two random factors, entries 1 and 2 take
  // the random branches and entry 3 is the residual.
  for (std::int32_t k = 1; k <= st.RMAT.size(); ++k) {
    const auto& r = st.RMAT(k);
    const bool random = k <= st.NRANDOM;
    screen_line(" ");
    screen_line(" (Co)variance matrix " + model_io::list_int(k));
    screen_line(" ");
    d.file("rmat(k)%file_name      :", r.file_name.str());
    // For these two types a second name is worth a line only when it differs from the first.
    if ((r.type == "COR" || r.type == "GREL") && !(r.file_name2 == r.file_name))
      d.file("rmat(k)%file_name2      :", r.file_name2.str());
    // The test is for the exact type, so PGMIX_S and PGMIX_R entries do not list the further
    // files, nor the store and reuse switches below.
    if (r.type == "PGMIX") {
      d.file("rmat(k)%file_name2      :", r.file_name2.str());
      d.file("rmat(k)%file_name3      :", r.file_name3.str());
    }
    d.i("n_cont", r.n_cont);
    d.i("n_rc", r.n_rc);
    d.i("n_traits", r.n_traits);
    if (random) {
      d.i("n_r_eff", r.n_r_eff);
      d.i("n_random_id", r.n_random_id);
      d.ints("random_id_inp", r.random_id_inp);
      d.ints("r_id_rci", r.r_id_rci);
      // The type is cut to 8 characters for a random factor; the residual branch prints it uncut.
      d.name("type", r.type.str().substr(0, 8));
      d.i("method", r.method);
      // The n_phg count is shown only for a PED structure with method 6, and the factor only when
      // l_random_phg is set as well.
      if (r.type == "PED" && r.method == 6) {
        d.i("n_phg", r.n_phg);
        if (r.l_random_phg) d.r("ran_factor", r.ran_factor);
      }
      if (r.type == "PGMIX") {
        component("rmat(k)%l_store        :", {r.l_store ? "T " : "F "}, 24);
        component("rmat(k)%l_reuse        :", {r.l_reuse ? "T " : "F "}, 24);
      }
      d.i("ass_rf", r.ass_rf);
      d.logs("intercept", r.intercept);
      d.i("m_n_rr", r.m_n_rr);
      d.l("l_rr", r.l_rr);
      d.l("l_sol_pev", r.l_sol_pev);
    } else {
      component(label(d.prefix, "type"), {r.type.str() + " "}, 4);
      d.i("grp_inp", r.grp_inp);
      d.i("grp_rci", r.grp_rci);
      d.name("grp_name", r.grp_name.str());
      d.i("grp_nlev", r.grp_nlev);
      d.l("l_grp_prior", r.l_grp_prior);
    }
    d.ints("trait_no", r.trait_no);
    d.ints("trait_inp", r.trait_inp);
    if (random) rmat_contributions(d, r);
    d.ints("t_no", r.t_no);
    d.names("t_name", r.t_name);
    // The mask of covariances fixed at zero is listed for the residual entry alone. This group
    // uses a pad of 25 because "l_vratio_mat_rest" with its prefix is 25 characters long.
    if (k == res) d.logs2("l_rcov_zero", r.l_rcov_zero, 25);
    d.logs2("l_cv_rest", r.l_cv_rest, 25);
    d.logs2("l_cor_rest", r.l_cor_rest, 25);
    d.l("l_vratio_nom", r.l_vratio_nom, 25);
    d.l("l_vratio_denon", r.l_vratio_denon, 25);
    d.l("l_vratio_mat_rest", r.l_vratio_mat_rest, 25);
    d.logs("l_vratio_elem", r.l_vratio_elem, 25);
    d.l("l_prior", r.l_prior, 25);
    d.l("l_grp_prior", r.l_grp_prior, 25);
    rmat_matrices(d, r, k == res);
  }
}

}  // namespace

void PRINT_MODEL_STRUCT(const ModelState& st, std::int32_t mode) {
  // Mode 0 prints both parts, 1 the model records only, 2 the matrices only. Any other value
  // prints nothing and raises no error.
  if (mode != 0 && mode != 1 && mode != 2) return;
  // The traits come before the matrices, whose contribution lists refer to traits by number.
  if (mode != 2) model_part(st);
  if (mode != 1) rmat_part(st);
}

}  // namespace zav::prep
