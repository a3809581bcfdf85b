#pragma once
// The parameters of a command as the command tables write them: a key of the
// payload, or what the dispatcher hands in.

#include <string>
#include <utility>

#include "app/dispatcher.hpp"

namespace quorvane_lib::params {

inline Param key(std::string name, ArgKind kind) { return Param{std::move(name), kind, Inject::none}; }
inline Param app() { return Param{"app", ArgKind::text, Inject::app}; }
inline Param window() { return Param{"window", ArgKind::text, Inject::window}; }
inline Param state(std::string name) { return Param{std::move(name), ArgKind::text, Inject::state}; }

}  // namespace quorvane_lib::params
