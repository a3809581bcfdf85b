#pragma once
// The catalogue client of the reference commands: one client is kept, for
// the project it was last asked for, so its connections and the project's
// Mathlib bibliography are reused until another project is asked for.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/states.hpp"
#include "base/result.hpp"

namespace quorvane_lib::refs {

// The project's Mathlib bibliography, inside its Lake packages.
std::filesystem::path mathlib_bibliography(const std::filesystem::path& project);

// The kept client when it was built for this project (no project counts as
// the empty path); otherwise a new one, with the project's Mathlib
// bibliography when the project has one, which then replaces the kept one.
// When the client cannot be made, its message, and the kept one stays.
// Holds the state's lock for the whole call.
quorvane_base::Result<std::shared_ptr<quorvane_refs::Client>> client(Refs& refs,
                                                                     const std::optional<std::string>& project);

// Whether two folders are the same by their components: "a/b/", "a//b" and
// "a/./b" all name "a/b".
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace quorvane_lib::refs
