#pragma once
// Whether self-update is available in this build.

#include <nlohmann/json.hpp>

namespace quorvane_lib::updates {

// The self-update switch, computed once at start.
struct Updates {
  bool configured = false;
};

// True only when `plugins` has an "updater" whose "pubkey" is text that is
// not blank and whose "endpoints" list holds at least one non-empty text.
bool configured(const nlohmann::json& plugins);

}  // namespace quorvane_lib::updates
