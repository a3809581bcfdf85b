#pragma once
// The system's words for an errno value, safe to call from any thread.

#include <string>
#include <system_error>

namespace quorvane_base {

// "No such file or directory" for ENOENT, and so on.
inline std::string errno_text(int errnum) { return std::generic_category().message(errnum); }

}  // namespace quorvane_base
