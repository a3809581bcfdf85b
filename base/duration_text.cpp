/*
 * Prints whole seconds as integers, others as trimmed decimals.
 */
#include "base/duration_text.hpp"

#include <fmt/format.h>

namespace quorvane_base {

std::string seconds_text(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 == 0) return fmt::format("{}", ms / 1000);
  // 1500 gives "1.500", then "1.5"; a nonzero decimal stops the trimming.
  std::string text = fmt::format("{:.3f}", static_cast<double>(ms) / 1000.0);
  while (text.back() == '0') text.pop_back();
  return text;
}

}  // namespace quorvane_base
