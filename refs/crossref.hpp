#pragma once
// Crossref: the first catalogue asked for a DOI, and one of the searched
// ones. Works are read from the "message" envelope Crossref answers with.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "refs/catalogue.hpp"
#include "refs/client.hpp"

namespace quorvane_refs::crossref {

// The fields a search asks for ("edition-number" is not among them).
inline constexpr std::string_view kSelect =
    "DOI,title,author,editor,issued,container-title,volume,issue,page,type,publisher,ISBN";

// One Crossref work as a record, or nothing without a string DOI or a title.
// Its page is the DOI at the resolver, the DOI written unchanged.
std::optional<Found> from_item(const nlohmann::json& item, const Sites& sites = {});

// A search's answer ("message"."items") as records, in order; an error when
// it is not JSON.
Search read_search(std::string_view answer, const Sites& sites = {});
// A look-up's answer ("message") as a record; nothing without a readable
// work.
Lookup read_work(std::string_view answer, const Sites& sites = {});

// The query text unchanged as "query.bibliographic", `rows` records at most.
// A 404 gives no records.
Search search(const Client& client, std::string_view query, int rows);
// The work at "/works/{form-encoded DOI}"; nothing for a 404 or an answer
// without a readable work.
Lookup lookup(const Client& client, std::string_view doi);

}  // namespace quorvane_refs::crossref
