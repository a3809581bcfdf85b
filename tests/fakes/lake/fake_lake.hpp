#pragma once
// The fake Lean toolchain's parts: what each played program does. Every part
// reads its behaviour from the environment, which real runs never set:
//
//   QUORVANE_FAKE_LAKE_LOG       a file that gets one JSON line per start and
//                                per message received
//   QUORVANE_FAKE_LAKE_SCENARIO  comma-separated words choosing faults (see
//                                lake_serve.cpp)

#include <string>
#include <vector>

namespace fake_lake {

// `lake serve`: a Lean language server over LSP on the standard streams.
int serve(const std::vector<std::string>& args);
// `lake build`, run by the set-up; `self` is this program's path.
int build(const std::vector<std::string>& args, const char* self);
// `lake exe cache get`, run by the set-up.
int cache_get(const std::vector<std::string>& args);

}  // namespace fake_lake
