/*
 * Finds the next zoom level for a menu id and stores it only after the web view has accepted it.
 */
#include "app/zoom.hpp"

#include <array>

namespace quorvane_lib::zoom {

namespace {

constexpr std::array<double, 13> kLadder = {0.5, 0.67, 0.75, 0.8, 0.9, 1,  1.1,
                                            1.25, 1.5, 1.75, 2,   2.5, 3};
// Keeps a factor that equals a level from counting as lying between two.
constexpr double kTolerance = 1e-9;

}  // namespace

std::optional<double> step_for(std::string_view id, double current) {
  if (id == "zoom-reset") return kActualSize;
  if (id == "zoom-in") {
    for (double level : kLadder) {
      // A factor between two levels moves to the nearest one above: from 1.3 to 1.5, and from 1.25
      // also to 1.5.
      if (level > current + kTolerance) return level;
    }
    return current;
  }
  if (id == "zoom-out") {
    for (auto it = kLadder.rbegin(); it != kLadder.rend(); ++it) {
      if (*it < current - kTolerance) return *it;
    }
    return current;
  }
  return std::nullopt;
}

// At an end of the ladder the set still runs, with the unchanged factor; an unknown id returns
// before it.
void menu_step(Zoom& zoom, std::string_view id, const SetZoom& set) {
  std::lock_guard lock(zoom.mutex);
  auto next = step_for(id, zoom.factor);
  if (!next) return;
  if (set(*next).ok()) zoom.factor = *next;
}

double get(Zoom& zoom) {
  std::lock_guard lock(zoom.mutex);
  return zoom.factor;
}

}  // namespace quorvane_lib::zoom
