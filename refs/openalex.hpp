#pragma once
// OpenAlex: searched by text, and asked for a work by DOI (when Crossref has
// none) or by its own W-id.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "refs/catalogue.hpp"
#include "refs/client.hpp"

namespace quorvane_refs::openalex {

// The fields every request asks for.
inline constexpr std::string_view kSelect =
    "id,doi,display_name,publication_year,type,authorships,primary_location,biblio";

// One work as a record, or nothing without a string id or display name.
std::optional<Found> from_work(const nlohmann::json& work, const Sites& sites = {});

// A search's answer ("results") as records, in order; an error when it is
// not JSON.
Search read_search(std::string_view answer, const Sites& sites = {});
// A look-up's answer (the work itself) as a record; nothing without a
// readable work.
Lookup read_work(std::string_view answer, const Sites& sites = {});

// "search" = the text unchanged, `rows` works per page; a 404 gives none.
Search search(const Client& client, std::string_view query, int rows);
// "/works/doi:{DOI}", the DOI percent-encoded as a path ("/" kept) so that
// "#", "?" and "%" in old DOIs stay part of it; nothing for a 404.
Lookup lookup_doi(const Client& client, std::string_view doi);
// "/works/{W-id}"; nothing for a 404.
Lookup lookup_work(const Client& client, std::string_view work_id);

}  // namespace quorvane_refs::openalex
