#pragma once
// The web view's zoom: one factor for the whole program, moved along a fixed
// ladder by the menu and put back on every page that finishes loading.

#include <functional>
#include <string_view>

#include "app/states.hpp"
#include "base/result.hpp"

namespace quorvane_lib::zoom {

// "Actual Size": the program's own reading size, not 1.
inline constexpr double kActualSize = 1.25;

// The factor a menu id leads to from `current`, or nothing for an id that
// is not a zoom item. At either end of the ladder the factor stays.
std::optional<double> step_for(std::string_view id, double current);

// Sets a factor on the main window's web view; may fail.
using SetZoom = std::function<quorvane_base::Result<void>(double)>;

// The zoom step for a menu id, with the state locked across the set so that
// two steps never interleave; a failed set keeps the old factor.
void menu_step(Zoom& zoom, std::string_view id, const SetZoom& set);

// The stored factor, for a page that has finished loading.
double get(Zoom& zoom);

}  // namespace quorvane_lib::zoom
