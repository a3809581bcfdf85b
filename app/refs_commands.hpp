#pragma once
// The reference commands' bodies and the one JSON form of a record that
// every reference answer uses.

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "refs/csl.hpp"

namespace quorvane_lib::refs {

// {"csl", "fetched", "id", "source", "url"}, keys in sorted order.
nlohmann::json found_json(const quorvane_refs::Found& found);

// `refs_resolve` {project?, ident}: the record the identifier names, asked of
// the catalogues on the blocking pool (their requests wait), or the one
// sentence saying why there is none.
void refs_resolve(Call& call, Reply reply);

}  // namespace quorvane_lib::refs
