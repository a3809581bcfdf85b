#pragma once
// DBLP, the computer-science bibliography: searched by text only.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "refs/catalogue.hpp"
#include "refs/client.hpp"

namespace quorvane_refs::dblp {

// The "info" object of one search hit as a record, or nothing without a
// string key and title. Its page is "/rec/{key}" on DBLP's site.
std::optional<Found> from_info(const nlohmann::json& info, const Sites& sites = {});

// An author as DBLP writes it, without the number that tells namesakes
// apart ("Wei Wang 0001" is Wei Wang).
std::string author_text(std::string_view text);

// A search's answer ("result"."hits"."hit", each hit's "info") as records,
// in order; an error when it is not JSON.
Search read_search(std::string_view answer, const Sites& sites = {});

// "q" = the text unchanged, "format" = "json", "h" = rows; a 404 gives none.
Search search(const Client& client, std::string_view query, int rows);

}  // namespace quorvane_refs::dblp
