#pragma once
// Pages the page stores to show in frames (a plug-in's view, an output),
// kept in memory under "v{n}" (the 64 newest), and served by the `kvdview`
// scheme under a policy that lets them run their own inline code and reach
// nothing else.

#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "app/states.hpp"
#include "plugins/python_runtime.hpp"

namespace quorvane_lib::plugins {

inline constexpr std::string_view VIEW_POLICY =
    "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval'; style-src 'unsafe-inline'; img-src data: blob:; "
    "font-src data:; media-src data: blob:";
inline constexpr std::size_t MAX_VIEW_BYTES = 33554432;  // 32 MiB
inline constexpr std::uint64_t VIEWS_KEPT = 64;

// Stores the page; answers its address, "kvdview://localhost/v{n}", as a JSON string.
Answer view_put(Views& views, const std::string& html);
// The stored page of a `kvdview` path ("/v7"), or 404 "gone"; always with the policy.
quorvane_plugins::SchemeAnswer kvdview_answer(Views& views, std::string_view path);

}  // namespace quorvane_lib::plugins
