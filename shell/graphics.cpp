#include "shell/graphics.hpp"

#include <system_error>

namespace quorvane_shell {

bool has_graphics_device(const std::filesystem::path& dev) {
  std::error_code error;
  if (std::filesystem::exists(dev / "dxg", error)) return true;
  for (std::filesystem::directory_iterator it(dev / "dri", error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace quorvane_shell
