#pragma once
// Where the windows' pages come from: the front-end compiled into the
// program, or, in a development run, the front-end's development server
// (the configuration's "build.devUrl"), whose page reloads itself as its
// sources change. Only a development build can make a development run; a
// release build shows its embedded pages and nothing else.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane_lib {

// True in a build configured for development runs.
bool development_build();

// The origin the windows show: empty for the embedded front-end; for a
// development run, the development server's ("http://localhost:1420").
// Refused, with the reason in the program's words, when a development run
// is asked of a release build, or when the server's address is not plain
// http on this computer: the program never shows a remote page as its own.
quorvane_base::Result<std::string> page_origin(std::string_view dev_url, bool development_run, bool development_build);

}  // namespace quorvane_lib
