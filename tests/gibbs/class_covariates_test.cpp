// The bounded redraw of the label-switching guard: it draws until a draw is
// accepted and stops the run (exit 16) instead of drawing without end.
#include <gtest/gtest.h>

#include "common/process/stop.h"
#include "gibbs/class_covariates.h"

namespace {

struct Stopped {
  int status;
};
[[noreturn]] void throw_stop(int status) {
  throw Stopped{status};
}

TEST(ClassCovariates, MixtureRedrawIsBounded) {
  int draws = 0;
  EXPECT_EQ(zav::gibbs::redraw_mixture_distances(
                7, [&] { return draws < 3; }, [&] { ++draws; }),
            3);
  EXPECT_EQ(draws, 3);

  zav::set_stop_handler(throw_stop);
  draws = 0;
  int status = 0;
  try {
    zav::gibbs::redraw_mixture_distances(
        7, [] { return true; }, [&] { ++draws; });
  } catch (const Stopped& s) {
    status = s.status;
  }
  zav::set_stop_handler(nullptr);
  EXPECT_EQ(status, 16);
  EXPECT_EQ(draws, zav::gibbs::kMaxMixtureRedraws);
}

}  // namespace
