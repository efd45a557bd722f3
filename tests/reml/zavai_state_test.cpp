// The state of a ZAVAI run withdraws its failure note when it ends: a later
// run in the same process (the fuzz targets) never gets the note of a state
// that is gone.
#include <gtest/gtest.h>

#include "common/process/stop.h"
#include "reml/zavai_state.h"

namespace {

int g_notes = 0;

void count_note(void*) {
  ++g_notes;
}

TEST(ZavaiState, AnEndedStateWithdrawsItsFailureNote) {
  g_notes = 0;
  {
    zav::reml::ZavaiState st;
    zav::set_failure_note(count_note, &st);
  }
  zav::give_failure_note();
  EXPECT_EQ(g_notes, 0);
  // A note set without a state is still given, once.
  zav::set_failure_note(count_note, nullptr);
  zav::give_failure_note();
  zav::give_failure_note();
  EXPECT_EQ(g_notes, 1);
}

// A state withdraws its own note only: the note of another run (here one
// without a state) outlives it.
TEST(ZavaiState, AnEndedStateLeavesTheNoteOfAnotherRun) {
  g_notes = 0;
  int other = 0;
  zav::set_failure_note(count_note, &other);
  { zav::reml::ZavaiState st; }
  zav::give_failure_note();
  EXPECT_EQ(g_notes, 1);
}

}  // namespace
