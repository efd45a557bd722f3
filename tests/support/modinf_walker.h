// An independent reader of the model-information file MODINF for the tests:
// it walks the records R00 to R76 in the order and with the item codes and
// extents of the file's record table, with its own conditions, and knows
// nothing of the package's layout code. Every item it reads is kept under
// "Rnn.name" (header and closing records), "Rnn.name[t]" (per trait t) or
// "Rnn.name[k]" (per variance-structure entry k); numbers as doubles (l4 as
// its lowest bit), texts as strings. A record that holds more or fewer bytes
// than its items, a missing record or bytes after R76 end the walk with
// `error` set.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zav::test {

// The constructor does the whole walk over its own copy of the file's bytes, and the public
// members then answer from what was read. walk() names the records in order: begin() loads one
// record's payload into rec_, the item readers take bytes from rec_pos_ onward and file them under
// key(), and end() checks that nothing is left over. Counts read early, such as the number of
// traits, set the extents of later items, so the order of the calls is the file format itself. A
// mismatch throws through fail(), and the constructor turns that into `error`.
class ModinfWalk {
 public:
  // Items and records read before a mismatch stay available, so a test should look at `error`
  // first and can still see how far the walk came.
  explicit ModinfWalk(const std::string& bytes) : bytes_(bytes) {
    try {
      walk();
      // walk() stops after its last record, so surplus bytes show up here: a file of 500 bytes
      // whose records fill 480 is refused.
      if (pos_ != bytes_.size()) fail("bytes after the last record");
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
  }

  // Also holds the kind at which the file ended early or a record ran past its end, since begin()
  // adds it before failing.
  std::vector<std::string> records;  // record kinds in file order ("R00", ...)
  // For a split record this is the offset of its first segment.
  std::vector<std::size_t> starts;   // byte offset of each record's first length word
  std::string error;                 // empty when the file is as the table says

  // True also for an item of extent zero, because the readers create the entry before they take a
  // value.
  bool has(const std::string& key) const { return num_.count(key) || text_.count(key); }
  // An absent key, or the key of a text item, gives a shared empty vector, so the returned
  // reference is valid either way; a found one lives as long as this object.
  const std::vector<double>& values(const std::string& key) const {
    static const std::vector<double> none;
    const auto it = num_.find(key);
    return it == num_.end() ? none : it->second;
  }
  // Index i counts from 0, although the [t] and [k] inside keys count from 1. An absent key or an
  // index past the end gives -1.0e300, so a comparison with an ordinary expected value fails
  // instead of reading out of bounds.
  double value(const std::string& key, std::size_t i = 0) const {
    const std::vector<double>& v = values(key);
    return i < v.size() ? v[i] : -1.0e300;
  }
  // Texts keep the full field width with any padding: an 8-byte name comes back as 8 characters.
  // An absent item gives an empty string.
  std::string text(const std::string& key, std::size_t i = 0) const {
    const auto it = text_.find(key);
    return it == text_.end() || i >= it->second.size() ? std::string() : it->second[i];
  }
  // How often a record kind occurs.
  int count(const std::string& kind) const {
    int n = 0;
    for (const std::string& r : records) n += r == kind;
    return n;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(what + (records.empty() ? "" : " (at " + records.back() + ")"));
  }

  // The next record's payload; split records are joined.
  void begin(const std::string& kind) {
    // Checked before rec_ is replaced, while records.back() still names the record that has the
    // leftover bytes.
    if (!records.empty() && rec_pos_ != rec_.size())
      fail(std::to_string(rec_.size() - rec_pos_) + " bytes left in the record");
    rec_.clear();
    rec_pos_ = 0;
    starts.push_back(pos_);
    // Each pass reads one segment: a 4-byte length, the payload and the length again. A negative
    // first length means another segment follows. With length words -10 and 10, then 6 and -6,
    // rec_ gets 16 bytes, pos_ moves by 18 and then 14, and the 6 ends the loop.
    for (;;) {
      if (pos_ + 4 > bytes_.size()) {
        // Added before fail() so that both the message and `records` name the kind that was
        // expected.
        records.push_back(kind);
        fail("the file ends before " + kind);
      }
      std::int32_t head = 0, tail = 0;
      std::memcpy(&head, bytes_.data() + pos_, 4);
      // Widened to 64 bits before the sign change, because the lowest 32-bit value has no positive
      // 32-bit counterpart.
      const std::size_t n =
          static_cast<std::size_t>(head < 0 ? -static_cast<std::int64_t>(head) : head);
      // The 8 covers both length words, so payload and closing word are known to lie inside bytes_
      // before they are copied.
      if (pos_ + 8 + n > bytes_.size()) {
        records.push_back(kind);
        fail("record " + kind + " runs past the end of the file");
      }
      rec_.append(bytes_, pos_ + 4, n);
      std::memcpy(&tail, bytes_.data() + pos_ + 4 + n, 4);
      pos_ += 8 + n;
      // Compares magnitudes, since in a split record the signs of the two words can differ.
      if (static_cast<std::size_t>(tail < 0 ? -static_cast<std::int64_t>(tail) : tail) != n)
        fail("record markers of " + kind + " differ");
      if (head >= 0) break;
    }
    records.push_back(kind);
    // From here on key() files items under this kind.
    kind_ = kind;
  }
  void end() {
    if (rec_pos_ != rec_.size())
      fail(std::to_string(rec_.size() - rec_pos_) + " bytes left in the record");
  }

  // Takes the next item in the machine's own byte order. The copy goes through memcpy because an
  // item need not be aligned for T inside the payload, such as an r8 that follows a single i4.
  template <class T>
  T take() {
    if (rec_pos_ + sizeof(T) > rec_.size()) fail("record shorter than its items");
    T v;
    std::memcpy(&v, rec_.data() + rec_pos_, sizeof(T));
    rec_pos_ += sizeof(T);
    return v;
  }
  // The name of the second trait is filed as R19.trait_name[2]. With the kind in the key, equal
  // item names in different records, such as ass_rf in R33 and R46, stay apart.
  std::string key(const std::string& name) const { return kind_ + "." + name + suffix_; }

  // A negative extent counts as zero: it takes no bytes but still makes the entry. Integers of 8
  // bytes are exact as doubles up to 2^53.
  template <class T>
  std::vector<double>& numbers(const std::string& name, std::int64_t n, bool logical = false) {
    if (n < 0) n = 0;
    std::vector<double>& v = num_[key(name)];
    v.clear();
    for (std::int64_t i = 0; i < n; ++i) {
      const T x = take<T>();
      // The lowest bit alone decides a logical: 1 and -1 both give 1, while 2 gives 0.
      v.push_back(logical ? static_cast<double>(static_cast<std::int64_t>(x) & 1)
                          : static_cast<double>(x));
    }
    return v;
  }
  // The i4 and l4 forms without an extent return the value, for the counts and flags that steer
  // walk(); the forms with an extent just store. Indexing [0] is valid because take() throws if
  // the one value is missing.
  std::int32_t i4(const std::string& name) {
    return static_cast<std::int32_t>(numbers<std::int32_t>(name, 1)[0]);
  }
  void i4(const std::string& name, std::int64_t n) { numbers<std::int32_t>(name, n); }
  void i8(const std::string& name, std::int64_t n) { numbers<std::int64_t>(name, n); }
  void r4(const std::string& name, std::int64_t n = 1) { numbers<float>(name, n); }
  void r8(const std::string& name, std::int64_t n = 1) { numbers<double>(name, n); }
  bool l4(const std::string& name) { return numbers<std::int32_t>(name, 1, true)[0] != 0; }
  void l4(const std::string& name, std::int64_t n) { numbers<std::int32_t>(name, n, true); }
  // Reads n texts of `width` bytes each, unpadded and untrimmed; an extent of zero or less leaves
  // an empty entry.
  void c(const std::string& name, std::size_t width, std::int64_t n = 1) {
    std::vector<std::string>& v = text_[key(name)];
    v.clear();
    for (std::int64_t i = 0; i < n; ++i) {
      if (rec_pos_ + width > rec_.size()) fail("record shorter than its items");
      v.push_back(rec_.substr(rec_pos_, width));
      rec_pos_ += width;
    }
  }

  // Records carry no kind in the file, so the names given to begin() are labels by position. A
  // wrong condition or extent here makes later records be read under the wrong kind, which
  // normally shows as a size mismatch at the next end() or take().
  void walk() {
    suffix_.clear();
    begin("R00");
    c("version", 1);
    c("release", 3);
    i4("RUN_STAMP", 6);
    end();
    begin("R01");
    c("OPTIONAL_INPUT_FILE", 200, 5);
    i4("DATA_FORMAT");
    end();
    begin("R02");
    l4("L_RESIDUAL");
    i4("RESIDUAL_FORMAT");
    l4("L_SOLUTION");
    end();
    begin("R03");
    i4("ITASK");
    i4("IMETHOD");
    i4("ISCALE");
    i4("IPRINT");
    r4("MISSING_VALUE");
    i4("DATA_COUNTS", 4);
    i4("NTHREADS");
    l4("L_RESERVED");
    end();
    begin("R04");
    i4("MAXZHZ");
    i4("IFSPWSP");
    i4("GLM_MAXIT");
    r8("GLM_CRIT");
    i4("GLMM_MAXIT");
    r8("GLMM_CRIT");
    end();
    begin("R05");
    const std::int32_t nt = i4("NTRAIT");
    i4("NGaussTraits");
    i4("NRightCensTraits");
    i4("NCatTraits");
    i4("NBinTraits");
    end();
    begin("R06");
    i4("N_CONT_TRAITS");
    i4("N_DISC_TRAITS");
    i4("N_WEIGHTED_TRAITS");
    i4("TraitIdWithWeight", nt);
    end();
    begin("R07");
    const std::int32_t max_absorb = i4("MAX_N_ABSORB");
    i4("IPRECOND");
    end();
    // R08 is expected only for a positive maximum; R26, R30 to R32, R44, R47 and R76 depend in the
    // same way on a count or flag read before them.
    if (max_absorb > 0) {
      begin("R08");
      i4("NABGR", max_absorb);
      i4("MN_ABGR", max_absorb);
      i4("constant");
      end();
    }
    begin("R09");
    i4("N_SEQ_SUBJECTS");
    i4("MAX_SEQ_RECORDS");
    end();
    begin("R10");
    const std::int32_t max_ef = i4("MAX_N_EF");
    i4("MAX_N_FIXED");
    i4("MAX_N_RANDOM");
    const std::int32_t max_reg = i4("MAX_N_REG");
    end();
    begin("R11");
    const std::int32_t nr = i4("NRANDOM");
    i4("NRANDOM_NOABS");
    end();
    begin("R12");
    i4("N_COVARIABLES");
    i4("IRESERVED1");
    i4("NEQ_REG");
    i4("N_RANDOM_COVARIABLES");
    end();
    begin("R13");
    i4("MAX_N_DIF_REG");
    i4("N_REAL_USED");
    end();
    begin("R14");
    i4("n_fixed_levels");
    i4("N_FIXED_EFFECTS");
    end();
    begin("R15");
    // The product is formed in 64 bits, as are the other products of counts, so large counts do
    // not overflow.
    i4("NLEV", std::int64_t{nt} * max_ef);
    i4("NRALEV", nr);
    i4("NEQ_RANDOM");
    end();
    begin("R16");
    i4("N_RCOV_ZERO");
    end();
    begin("R17");
    // Two values for each pair of traits, a trait with itself included: 3 traits give 3 * 4 / 2 *
    // 2 = 12.
    i4("NORCOV", std::int64_t{nt} * (nt + 1) / 2 * 2);
    end();
    begin("R18");
    l4("L_INTERVAL_CENS");
    end();

    for (std::int32_t t = 1; t <= nt; ++t) {
      // Traits and variance structures both use a bare [number]; their keys cannot clash because
      // R19 to R44 and R45 to R69 are different kinds.
      suffix_ = "[" + std::to_string(t) + "]";
      begin("R19");
      i4("trait_type");
      i4("trait_inp_no");
      c("trait_name", 8);
      i4("trait_rci");
      i4("mix_trait");
      i4("seq_trait");
      i4("mix_t_inp_no");
      i4("seq_t_inp_no");
      i4("mix_t_rci");
      i4("seq_t_rci");
      i4("subject_rci");
      i4("seq_rci");
      i4("subject");
      i4("seq");
      l4("l_cure");
      end();
      begin("R20");
      i4("idelta");
      i4("wgt_inp_no");
      c("wgt_name", 8);
      i4("wgt_rci");
      l4("l_mixture");
      i4("mix_t_no");
      i4("mix_inp_no");
      c("mix_name", 8);
      i4("mix_rci");
      end();
      begin("R21");
      const std::int32_t na = i4("n_absorb");
      end();
      begin("R22");
      // Declarators in one declaration are initialised from left to right, so the reads keep the
      // file order. Reordering them would swap the counts.
      const std::int32_t ne = i4("n_ef"), nf = i4("n_fixed"), nrnd = i4("n_random");
      i4("n_random_abs");
      end();
      begin("R23");
      const std::int32_t ng = i4("n_reg"), nd = i4("n_dif_reg");
      end();
      begin("R24");
      i4("n_f_reg");
      i4("n_f_o_reg");
      i4("n_f_n_reg");
      i4("n_r_n_reg");
      end();
      begin("R25");
      i4("n_cat");
      i4("n_rec");
      end();
      if (na > 0) {
        begin("R26");
        i4("a_ef_inp", na);
        c("a_ef_name", 8, na);
        i4("a_ef_rci", na);
        end();
      }
      // Extents differ within the record: ne for all effects, nf for the fixed and nrnd for the
      // random ones.
      begin("R27");
      i4("ef_inp", ne);
      i4("ef_rci", ne);
      i4("reduce", ne);
      l4("intercept", ne);
      l4("f_intercept", nf);
      l4("r_intercept", nrnd);
      r4("ef_coeff", ne);
      r4("f_ef_coeff", nf);
      r4("r_ef_coeff", nrnd);
      l4("merge_prev", nrnd);
      end();
      // Expected even when nf is 0, as a record with an empty payload; R29 is handled the same way
      // for nrnd.
      begin("R28");
      i4("f_ef_inp", nf);
      c("f_ef_name", 8, nf);
      i4("f_ef_rci", nf);
      end();
      begin("R29");
      i4("r_ef_inp", nrnd);
      c("r_ef_name", 8, nrnd);
      i4("r_ef_rci", nrnd);
      end();
      if (ng > 0) {
        begin("R30");
        i4("reg_type", ng);
        i4("reg_inp", ng);
        l4("reg_mixture", ng);
        c("reg_name", 8, ng);
        i4("reg_rci", ng);
        i4("n_times", nd);
        end();
        begin("R31");
        i4("reg_n_inp", ng);
        c("reg_name_n", 18, ng);
        i4("reg_n_rci", ng);
        i4("reg_n_ef_no", ng);
        end();
        begin("R32");
        i4("reg_r_matno", ng);
        i4("reg_n_level", ng);
        end();
      }
      begin("R33");
      i4("r_ef_matno", nrnd);
      i4("ass_rf", nrnd);
      end();
      begin("R34");
      l4("l_glmm");
      end();
      begin("R35");
      r4("corr_fact");
      i4("offset_inp");
      i4("offset_rci");
      end();
      // Seven records of one text each, which become R36 to R42 in this order.
      for (const char* name :
           {"var_fn", "link_fn", "var_f", "link_f", "dlink_f", "invlink_f", "deviance"}) {
        begin(next_text_record());
        c(name, 256);
        end();
      }
      begin("R43");
      const bool cens = l4("l_cens");
      end();
      if (cens) {
        begin("R44");
        i4("cens_inp");
        i4("cens_rci");
        i4("int_max_inp");
        i4("int_max_rci");
        end();
      }
    }

    // The largest contribution count over all entries, the residual one included; R70 needs it
    // after the loop.
    std::int64_t max_cont = 0;
    // Entries 1 to nr are the random effects and entry nr + 1 is the residual, which has no R51 to
    // R56.
    for (std::int32_t k = 1; k <= nr + 1; ++k) {
      suffix_ = "[" + std::to_string(k) + "]";
      const bool random = k <= nr;
      begin("R45");
      const std::int32_t ncont = i4("n_cont"), nrc = i4("n_rc"), ntr = i4("n_traits"),
                         nid = i4("n_random_id"), nre = i4("n_r_eff");
      end();
      if (ncont > max_cont) max_cont = ncont;
      begin("R46");
      c("type", 12);
      i4("method");
      l4("l_ram");
      i4("ass_rf");
      i8("n_anim", 3);
      i8("n_elem", 2);
      const std::int32_t nphg = i4("n_phg");
      end();
      if (nphg > 0) {
        begin("R47");
        i4("phg_list", std::int64_t{nphg} * 2);
        end();
      }
      begin("R48");
      l4("l_random_phg");
      r8("ran_factor");
      i4("file_format");
      c("file_name", 200);
      r8("ldet");
      l4("l_ldet");
      end();
      begin("R49");
      i4("m_n_rr");
      l4("l_rr");
      l4("l_sol_pev");
      end();
      begin("R50");
      i4("trait_no", ntr);
      i4("trait_inp", ntr);
      end();
      if (random) {
        begin("R51");
        i4("cont_rc", ncont);
        i4("cont_rc1", ncont);
        i4("cont_t_no", ncont);
        l4("cont_lc", ncont);
        i4("cont_t_inp", ncont);
        i4("cont_t_rci", ncont);
        i4("cont_eff", ncont);
        i4("cont_eff_inp", ncont);
        i4("cont_eff_rci", ncont);
        i4("cont_rr_inp", ncont);
        i4("cont_rr_rci", ncont);
        c("cont_id_name", 8, ncont);
        c("cont_t_name", 8, ncont);
        c("cont_rr_name", 8, ncont);
        r8("cont_coeff", ncont);
        l4("cont_rr_eff", ncont);
        end();
        begin("R52");
        i4("reduce", ntr);
        l4("l_reduce");
        i4("r_eff", ntr);
        i4("r_eff_inp", nre);
        i4("trait_blk_size", ntr);
        i4("trait_blk_start", ntr);
        end();
        begin("R53");
        i4("n_rr", nre);
        end();
        begin("R54");
        i4("t_r_id_rci", nre);
        end();
        begin("R55");
        i4("random_id_inp", nid);
        l4("intercept", nre);
        end();
        begin("R56");
        i4("r_id_rci", nid);
        end();
      }
      begin("R57");
      i4("t_no", ntr);
      end();
      begin("R58");
      c("t_name", 8, ntr);
      end();
      const std::int64_t sq = std::int64_t{nrc} * nrc;
      begin("R59");
      r8("cov_mat", sq);
      r8("p_cov_mat", sq);
      end();
      // After R59 the two sorts of entry part: a random effect has R62 alone, the residual has
      // R60, R61 and R63 to R65. Both meet again at R66.
      if (random) {
        begin("R62");
        r8("gif", sq);
        r8("gdet");
        end();
      } else {
        begin("R60");
        l4("l_rcov_zero", sq);
        const std::int32_t nisit = i4("n_isit");
        end();
        begin("R61");
        i4("grp_inp");
        i4("grp_rci");
        c("grp_name", 8);
        const std::int32_t ng = i4("grp_nlev");
        l4("l_grp_prior");
        end();
        // The pattern and group extents have one place more than their counts. With 2 patterns, 1
        // group and 3 traits, p is 3, g is 2 and tt is 9, so hetgr_riif holds 2 * 3 * 9 = 54
        // values.
        const std::int64_t p = nisit + 1, g = ng + 1, tt = std::int64_t{nt} * nt;
        begin("R63");
        i4("isit", p);
        i4("isit_c_num", p);
        i4("isit_n_obs", p);
        end();
        begin("R64");
        i4("hetgr_code", g);
        i4("hetgr_n_obs", g);
        i4("hetgr_nobs", g * tt);
        r8("hetgr_cov_mat", g * tt);
        l4("hetgr_l_pr", g);
        end();
        begin("R65");
        r8("hetgr_rdet", g * p);
        r8("hetgr_riif", g * p * tt);
        end();
      }
      begin("R66");
      l4("l_cv_rest", sq);
      end();
      begin("R67");
      l4("l_cor_rest", sq);
      end();
      begin("R68");
      l4("l_vratio_nom");
      l4("l_vratio_denon");
      end();
      begin("R69");
      l4("l_vratio_mat_rest");
      l4("l_vratio_elem", nrc);
      r8("p_ratio", nrc);
      end();
    }

    // The closing records belong to no trait or entry, so their keys must lose the last [k].
    suffix_.clear();
    begin("R70");
    i4("NBEGREG", std::int64_t{nt} * max_reg);
    i4("NBEGF", std::int64_t{nt} * max_ef);
    i4("NBEGRA", nr + 1);
    // Sized by the largest entry for every entry: 2 random effects and at most 4 contributions
    // give 4 * 3 = 12 values.
    i4("NBEGRAT", max_cont * (nr + 1));
    end();
    begin("R71");
    r8("SPRE", nt);
    r8("H2", nt);
    end();
    begin("R72");
    i4("IRESERVED2");
    r8("RRESERVED");
    end();
    begin("R73");
    i4("NI_RC");
    i4("NR_RC");
    end();
    begin("R74");
    l4("L_TD_PTD");
    l4("L_TD_PTD_PED");
    i4("TD_PTD_EFFECT");
    c("TD_PTD_TYPE", 4);
    i4("TD_PTD_PAR1");
    i4("TD_PTD_PAR2");
    end();
    begin("R75");
    const std::int32_t nspec = i4("NSPEC_SOL");
    end();
    if (nspec > 0) {
      begin("R76");
      i4("SOL_CV%EQ_NO", nspec);
      end();
    }
  }

  // R36 to R42 in turn: the record after the last one read.
  std::string next_text_record() const {
    // Relies on begin() having added the previous record already: after "R36" the digits give 36
    // and the result is "R37".
    const std::string& last = records.back();
    const int n = last == "R35" ? 36 : std::stoi(last.substr(1)) + 1;
    return "R" + std::to_string(n);
  }

  const std::string bytes_;
  // Offset in bytes_ of the next unread segment; rec_pos_ is the matching offset inside the joined
  // payload.
  std::size_t pos_ = 0;
  std::string rec_;
  std::size_t rec_pos_ = 0;
  std::string kind_;
  std::string suffix_;
  std::map<std::string, std::vector<double>> num_;
  std::map<std::string, std::vector<std::string>> text_;
};

}  // namespace zav::test
