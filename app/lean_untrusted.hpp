#pragma once
// Lean from outside the packs for the page: the body of
// `lean_check_untrusted`, which runs the reader tool on the text in the
// sandbox, with the plug-ins' Lean libraries on the search path.

#include <filesystem>
#include <string>

#include "app/dispatcher.hpp"

namespace quorvane_lib {

// "{executable folder}/quorvane-sandbox", the sandbox's launcher.
std::filesystem::path sandbox_launcher();

// The steps document as JSON text, or the placement's or the run's error
// text; the answer is what the text's own run printed, not a proof check.
// Blocks: it runs on the blocking pool.
Answer lean_check_untrusted(const std::string& project, const std::string& code,
                            const std::filesystem::path& launcher = sandbox_launcher());

}  // namespace quorvane_lib
