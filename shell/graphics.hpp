#pragma once
// Whether the computer has a graphics device that web views can draw with.
// Without one, WebKit composites a page's layers with Mesa's software GL,
// which costs the processor more than drawing the page directly.

#include <filesystem>

namespace quorvane_shell {

// Whether the device folder `dev` holds a GPU's render node ("dri/renderD128"
// and on), which drivers draw through, or the GPU that Windows lends to its
// Linux ("dxg"). A missing or unreadable folder holds none.
bool has_graphics_device(const std::filesystem::path& dev = "/dev");

}  // namespace quorvane_shell
