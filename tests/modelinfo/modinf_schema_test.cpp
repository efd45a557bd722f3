// The record layout of MODINF against the records: every name of a record
// kind is a component, none is written twice, and every component that is
// not written is one of the few the file leaves out.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "modelinfo/modinf_schema.h"

namespace zm = zav::modelinfo;

namespace {

template <class Rec, std::size_t N>
void check_layout(const zm::RecordDef* const (&defs)[N], const std::set<std::string>& left_out) {
  Rec rec;
  std::vector<std::string> components;
  zm::for_each_component(
      rec, [&](const zm::Component& c, const auto&) { components.emplace_back(c.name); });
  std::map<std::string, int> written;
  for (const zm::RecordDef* d : defs) {
    zm::schema_detail::for_each_word(d->names,
                                     [&](std::string_view w) { ++written[std::string(w)]; });
  }
  for (const auto& [name, times] : written) {
    EXPECT_EQ(times, 1) << name << " written more than once";
    EXPECT_NE(std::find(components.begin(), components.end(), name), components.end())
        << name << " is no component";
  }
  for (const std::string& c : components) {
    EXPECT_NE(written.count(c) + left_out.count(c), 0u) << c << " neither written nor left out";
    EXPECT_FALSE(written.count(c) && left_out.count(c)) << c;
  }
}

}  // namespace

TEST(ModinfLayout, TraitRecordsCoverTheModelRecord) {
  check_layout<zm::ModelRecord>(zm::schema::kTraitRecords,
                                {"r_ef_no", "reg_rmat_pos", "LREG_LEVEL", "n_cv_mat"});
}

TEST(ModinfLayout, EntryRecordsCoverTheVarianceStructureRecord) {
  check_layout<zm::RmatRecord>(
      zm::schema::kEntryRecords,
      {"n_dif_traits", "n_trait_blk", "blend_w", "l_adjust_g", "l_store", "l_reuse", "file_name2",
       "file_name3", "merge_prev", "l_prior", "hetgr_c_num", "hetgr_rii", "l_var_locked",
       "l_rest_zero", "ad", "ld"});
}

// Extents as the counts of the record give them: 0:n holds n+1 elements,
// negative counts none.
TEST(ModinfLayout, ExtentsFollowTheCounts) {
  zm::RmatRecord r;
  r.n_rc = 3;
  r.grp_nlev = 2;
  r.n_isit = -4;
  std::int64_t n = 0;
  ASSERT_TRUE(zm::schema_detail::extent_elements(r, "n_rc,n_rc", 5, n));
  EXPECT_EQ(n, 9);
  ASSERT_TRUE(zm::schema_detail::extent_elements(r, "0:grp_nlev,NTRAIT,NTRAIT", 5, n));
  EXPECT_EQ(n, 75);
  ASSERT_TRUE(zm::schema_detail::extent_elements(r, "0:grp_nlev,0:n_isit", 5, n));
  EXPECT_EQ(n, 3);
  ASSERT_TRUE(zm::schema_detail::extent_elements(r, "n_phg,2", 5, n));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(zm::schema_detail::extent_elements(r, "no_such_count", 5, n));
}
