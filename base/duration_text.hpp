#pragma once
// Durations in the program's messages: waits are configured in milliseconds
// (so tests can use short ones) but told to the user in seconds.

#include <chrono>
#include <string>

namespace quorvane_base {

// "300" for whole seconds, else up to three decimals without trailing zeros
// ("0.25"), for texts like "… did not finish within {} s".
std::string seconds_text(std::chrono::milliseconds duration);

}  // namespace quorvane_base
