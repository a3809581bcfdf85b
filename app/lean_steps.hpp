#pragma once
// Proof steps of a Lean text for the page: the body of `lean_steps`, which
// places the project's Lean and runs the reader tool through its `lake env`.

#include <string>

#include "app/dispatcher.hpp"

namespace quorvane_lib {

// The steps document as JSON text, or the placement's or the run's error
// text. Blocks for the whole run: it runs on the blocking pool.
Answer lean_steps(const std::string& project, const std::string& code);

}  // namespace quorvane_lib
