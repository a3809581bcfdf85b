/*
 * Presses zoom menu entries on a Zoom value and checks the factor it is left with, both when the
 * callback that applies a factor succeeds and when it fails.
 */
#include <gtest/gtest.h>

#include "app/zoom.hpp"

namespace {

using quorvane_lib::zoom::menu_step;

// Gives the factor after each of times presses, the starting one left out; the callback reports
// success, so menu_step keeps the new factor.
std::vector<double> walk(double start, const char* id, int times) {
  quorvane_lib::zoom::Zoom zoom;
  zoom.factor = start;
  std::vector<double> seen;
  for (int i = 0; i < times; ++i) {
    menu_step(zoom, id, [](double) { return quorvane_base::Result<void>(); });
    seen.push_back(zoom.factor);
  }
  return seen;
}

TEST(Zoom, the_menu_walks_the_ladder_and_stays_at_its_ends) {
  // 3 is the top of the ladder, so the sixth press leaves it at 3.
  EXPECT_EQ(walk(1.25, "zoom-in", 6), (std::vector<double>{1.5, 1.75, 2, 2.5, 3, 3}));
  EXPECT_EQ(walk(1.25, "zoom-out", 8), (std::vector<double>{1.1, 1, 0.9, 0.8, 0.75, 0.67, 0.5, 0.5}));
  EXPECT_EQ(walk(2.5, "zoom-reset", 1), (std::vector<double>{1.25}));
  // A level stored as its nearest double is that level, not between two.
  EXPECT_EQ(walk(1.1, "zoom-in", 1), (std::vector<double>{1.25}));
  EXPECT_EQ(walk(1.1, "zoom-out", 1), (std::vector<double>{1}));
  // Off the ladder: the next level either way.
  EXPECT_EQ(walk(1.3, "zoom-in", 1), (std::vector<double>{1.5}));
  EXPECT_EQ(walk(1.3, "zoom-out", 1), (std::vector<double>{1.25}));
}

TEST(Zoom, a_failed_set_keeps_the_old_factor_and_other_ids_set_nothing) {
  quorvane_lib::zoom::Zoom zoom;
  int sets = 0;
  menu_step(zoom, "zoom-in", [&](double) {
    ++sets;
    return quorvane_base::Result<void>(quorvane_base::fail("no web view"));
  });
  EXPECT_EQ(zoom.factor, 1.25);
  menu_step(zoom, "help:index", [&](double) {
    ++sets;
    return quorvane_base::Result<void>();
  });
  // The failed call counted once; "help:index" did not reach the callback.
  EXPECT_EQ(sets, 1);
  EXPECT_EQ(quorvane_lib::zoom::get(zoom), 1.25);
}

}  // namespace
