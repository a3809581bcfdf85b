#pragma once
// Checking one entry of a bibliography against the catalogues: an entry
// that carries an identifier is looked up by it in the catalogue that owns
// it; one without is looked for by title and first author through the
// search. The record found is compared with the entry, and the answer says
// whether the entry is confirmed, differs (with notes saying how), was not
// found, or could not be checked because the catalogues were unreachable.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "refs/client.hpp"
#include "refs/csl.hpp"

namespace quorvane_refs {

enum class Status { confirmed, differs, not_found, unreachable };

// "confirmed", "differs", "not-found" or "unreachable".
std::string_view status_text(Status status);

struct RefsCheck {
  Status status = Status::not_found;
  std::optional<Found> found;      // the record the entry was compared with
  std::vector<std::string> notes;  // the differences, or why there is no record
};

namespace check {

// The identifier an entry's `custom.found` ({id, source}) names: the id for
// "crossref", "openalex" and "wikidata", "mathlib:" or "arXiv:" before it
// for those two; nothing for any other source (DBLP's keys are no
// identifiers), nor when either field is not a string.
std::optional<std::string> found_ident(const nlohmann::json& found);

// How the catalogue's record differs from the entry, in this order: its
// title when the two are less than 0.85 alike, its first author when the
// entry's is not among its authors, its year when both have one and they
// differ. Empty when they agree.
std::vector<std::string> compare(const nlohmann::json& entry, const nlohmann::json& record);

// The whole check of one entry (any JSON value: what is not a CSL record
// simply has no identifier and no title). It never fails: every problem is
// a status with its notes.
RefsCheck run(const Client& client, const nlohmann::json& entry);

}  // namespace check
}  // namespace quorvane_refs
