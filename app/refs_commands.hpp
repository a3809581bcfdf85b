#pragma once
// The reference commands' bodies and the one JSON form of a record that
// every reference answer uses.

#include <cstdint>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "refs/check.hpp"
#include "refs/csl.hpp"
#include "refs/search.hpp"

namespace quorvane_lib::refs {

// {"csl", "fetched", "id", "source", "url"}, keys in sorted order.
nlohmann::json found_json(const quorvane_refs::Found& found);

// {"failed": [[catalogue, message]…], "found": [Found…]}
nlohmann::json search_json(const quorvane_refs::RefsSearch& search);
// {"found": Found or null, "notes": [text…], "status": text}
nlohmann::json check_json(const quorvane_refs::RefsCheck& check);

// The most records one search answers, and the number when none is asked.
inline constexpr std::uint64_t kMostSearchRecords = 20;
inline constexpr std::uint64_t kSearchRecords = 8;

// `refs_search` {project?, query, limit?}: the catalogues and the project's
// Mathlib bibliography searched at once on the blocking pool, at most 20
// records (8 when no limit is given), and the catalogues that failed.
void refs_search(Call& call, Reply reply);

// `refs_check` {project?, entry}: the entry checked against the catalogues
// on the blocking pool; every problem is a status with notes.
void refs_check(Call& call, Reply reply);

// `refs_resolve` {project?, ident}: the record the identifier names, asked of
// the catalogues on the blocking pool (their requests wait), or the one
// sentence saying why there is none.
void refs_resolve(Call& call, Reply reply);

}  // namespace quorvane_lib::refs
