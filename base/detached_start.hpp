#pragma once
// The one kind of child allowed to outlive the program: started in a session
// of its own through a double fork, with no death signal, reaped at once by
// nobody here, keeping only the program's standard streams and environment.
// Every other child goes through child_process.hpp, which ties children to
// the program's life; use this only for work that must run after the program
// has ended, such as clearing the web view's folders once it is gone.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quorvane_base {

// Starts `program` (no PATH search) with `args` after argv[0], in its own
// session, inheriting the environment and the standard streams; every other
// descriptor is closed. Answers once exec has succeeded; or with the reason
// it could not start, such as a missing program.
Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace quorvane_base
