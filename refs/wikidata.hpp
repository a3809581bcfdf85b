#pragma once
// Wikidata as a catalogue of books: an item counts as a work only when it
// names an author (P50) and a publication date (P577). The names of authors
// and publishers are items of their own, so a search takes two or three
// requests and a look-up one or two.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "refs/catalogue.hpp"
#include "refs/client.hpp"

namespace quorvane_refs::wikidata {

// Wikidata refuses more ids than this in one wbgetentities request.
inline constexpr std::size_t kIdsPerRequest = 50;
// A search asks for at most this many hits.
inline constexpr int kMostHits = 8;

// The values of a property's statements, in order, skipping statements
// without a value ("mainsnak"."datavalue"."value").
std::vector<nlohmann::json> claims(const nlohmann::json& item, std::string_view property);

// An item as a book record given the labels of the items it links to (null
// when there are none), or nothing without an id and a title.
std::optional<Found> from_item(const nlohmann::json& item, const nlohmann::json& labels, const Sites& sites = {});

// The "entities" of wbgetentities for the ids with these props, asked at
// most kIdsPerRequest ids at a time and merged; null when no answer has
// any. An answer carrying an "error" object fails with its text.
quorvane_base::Result<nlohmann::json> wbgetentities(const Client& client, const std::vector<std::string>& ids,
                                                    std::string_view props);
// The ids of the hits of wbsearchentities, in order.
quorvane_base::Result<std::vector<std::string>> wbsearchentities(const Client& client, std::string_view text,
                                                                 int limit);

// At most min(rows, kMostHits) books for the text, in hit order.
Search search(const Client& client, std::string_view text, int rows);
// The item as a book; nothing when it is missing or not a book.
Lookup book(const Client& client, std::string_view item_id);

}  // namespace quorvane_refs::wikidata
