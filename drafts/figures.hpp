#pragma once
// The user's figure list: one JSON list in "figures.json" at the top of the
// data folder. The page owns the figures' content; the core only stores and
// answers the whole list, checking its outer shape.

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quorvane_drafts::figures {

using quorvane_base::Result;

// At most this many figures are written.
inline constexpr std::size_t kMaxFigures = 200;

// "figures.json" in the data folder, after creating the data folder with
// every missing parent; fails with the operating system's message.
Result<std::filesystem::path> path(const std::filesystem::path& data_folder);

// figures_read: the stored list as it is, or null before the first write.
// Fails with "figures.json: {}" (not JSON) or "figures.json is not a list of
// figures"; the 200-figure rule of writing is not applied.
Result<nlohmann::ordered_json> figures_read(const std::filesystem::path& data_folder);

// figures_write: stores a list of at most 200 objects as compact JSON with
// sorted keys, through a unique temporary sibling and a rename; answers null. Fails
// with "Your figures must be a list" or "Your figures must be at most {}
// figures, each an object" and leaves the stored list as it was.
Result<nlohmann::ordered_json> figures_write(const std::filesystem::path& data_folder,
                                             const nlohmann::json& figures);

}  // namespace quorvane_drafts::figures
