#include "refs/wikidata.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace quorvane_refs::wikidata {

namespace {

using nlohmann::json;
using quorvane_base::fail;
using quorvane_base::Result;

const std::string* english_label(const json& item) { return string_at(member(member(item, "labels"), "en"), "value"); }

const std::string* label_of(const json& labels, const json& link) {
  const std::string* id = string_at(link, "id");
  return id == nullptr ? nullptr : english_label(member(labels, *id));
}

std::optional<std::int64_t> year_of(const json& date) {
  const std::string* time = string_at(date, "time");
  if (time == nullptr) return std::nullopt;
  std::string_view text = *time;
  while (text.starts_with('+')) text.remove_prefix(1);
  if (text.size() < 4) return std::nullopt;
  if (text.size() > 4 && (static_cast<unsigned char>(text[4]) & 0xC0) == 0x80) return std::nullopt;
  return decimal(text.substr(0, 4), false);
}

// The values claims() gives, where they are in the item: a record reads
// several properties of each item and copies only what it keeps.
std::vector<const json*> claim_values(const json& item, std::string_view property) {
  std::vector<const json*> values;
  const json& statements = member(member(item, "claims"), property);
  if (!statements.is_array()) return values;
  for (const json& statement : statements) {
    const json& value = member(member(member(statement, "mainsnak"), "datavalue"), "value");
    if (!value.is_null()) values.push_back(&value);
  }
  return values;
}

bool is_work(const json& item) {
  return !claim_values(item, "P50").empty() && !claim_values(item, "P577").empty();
}

// The ids that authors (P50) and then publishers (P123) link to.
void linked_ids(const json& item, std::vector<std::string>& out) {
  for (const char* property : {"P50", "P123"}) {
    for (const json* value : claim_values(item, property)) {
      if (const std::string* id = string_at(*value, "id")) out.push_back(*id);
    }
  }
}

std::string api(const Client& client) { return client.catalogues().wikidata.url("/w/api.php"); }

}  // namespace

std::vector<json> claims(const json& item, std::string_view property) {
  std::vector<json> values;
  for (const json* value : claim_values(item, property)) values.push_back(*value);
  return values;
}

std::optional<Found> from_item(const json& item, const json& labels, const Sites& sites) {
  const std::string* id = string_at(item, "id");
  if (id == nullptr) return std::nullopt;
  auto titles = claim_values(item, "P1476");
  const std::string* title = titles.empty() ? nullptr : string_at(*titles.front(), "text");
  if (title == nullptr) title = english_label(item);
  if (title == nullptr) return std::nullopt;

  // Members in key order (see add_member).
  json csl(json::value_t::object);
  for (const char* property : {"P212", "P957"}) {
    auto values = claim_values(item, property);
    auto isbn = std::find_if(values.begin(), values.end(), [](const json* v) { return v->is_string(); });
    if (isbn != values.end()) {
      add_member(csl, "ISBN", **isbn);
      break;
    }
  }
  json authors;  // null until a name comes
  for (const json* author : claim_values(item, "P50")) {
    if (const std::string* name = label_of(labels, *author)) authors.push_back(csl_name(*name));
  }
  if (!authors.is_null()) add_member(csl, "author", std::move(authors));
  if (auto editions = claim_values(item, "P393"); !editions.empty() && editions.front()->is_string()) {
    add_member(csl, "edition", *editions.front());
  }
  if (auto dates = claim_values(item, "P577"); !dates.empty()) {
    if (auto year = year_of(*dates.front())) add_member(csl, "issued", issued_year(*year));
  }
  if (auto publishers = claim_values(item, "P123"); !publishers.empty()) {
    if (const std::string* name = label_of(labels, *publishers.front())) add_member(csl, "publisher", *name);
  }
  add_member(csl, "title", *title);
  add_member(csl, "type", "book");
  return Found{.id = *id,
               .url = concat({"https://", sites.wikidata, "/wiki/", *id}),
               .fetched = today(),
               .csl = std::move(csl),
               .source = "wikidata"};
}

Result<json> wbgetentities(const Client& client, const std::vector<std::string>& ids, std::string_view props) {
  json merged;  // null until an answer has entities
  for (std::size_t start = 0; start < ids.size(); start += kIdsPerRequest) {
    std::string joined;
    for (std::size_t i = start; i < std::min(ids.size(), start + kIdsPerRequest); ++i) {
      if (!joined.empty()) joined += '|';
      joined += ids[i];
    }
    auto answer = client.fetch_json(query_url(api(client), {{"action", "wbgetentities"},
                                                            {"format", "json"},
                                                            {"languages", "en"},
                                                            {"props", std::string(props)},
                                                            {"ids", joined}}));
    if (!answer) return answer.error();
    if (!*answer) continue;
    // Wikidata refuses with HTTP 200 and an "error" object.
    if (const json& error = member(**answer, "error"); !error.is_null()) {
      const std::string* info = string_at(error, "info");
      if (info == nullptr) info = string_at(error, "code");
      return fail(fmt::format("Wikidata refused the request: {}", info != nullptr ? *info : error.dump()));
    }
    // The answer is ours: its entities are moved, not copied.
    auto entities = (**answer).find("entities");
    if (entities == (**answer).end() || !entities->is_object()) continue;
    if (merged.is_null()) {
      merged = std::move(*entities);
      continue;
    }
    for (auto& [key, value] : entities->items()) merged[key] = std::move(value);
  }
  return merged;
}

Result<std::vector<std::string>> wbsearchentities(const Client& client, std::string_view text, int limit) {
  auto answer = client.fetch_json(query_url(api(client), {{"action", "wbsearchentities"},
                                                          {"format", "json"},
                                                          {"language", "en"},
                                                          {"type", "item"},
                                                          {"limit", std::to_string(limit)},
                                                          {"search", std::string(text)}}));
  if (!answer) return answer.error();
  std::vector<std::string> ids;
  if (!*answer) return ids;
  if (const json& error = member(**answer, "error"); !error.is_null()) {
    const std::string* info = string_at(error, "info");
    return fail(fmt::format("Wikidata refused the request: {}", info != nullptr ? *info : error.dump()));
  }
  const json& hits = member(**answer, "search");
  if (!hits.is_array()) return ids;
  for (const json& hit : hits) {
    if (const std::string* id = string_at(hit, "id")) ids.push_back(*id);
  }
  return ids;
}

Search search(const Client& client, std::string_view text, int rows) {
  auto hits = wbsearchentities(client, text, std::min(rows, kMostHits));
  if (!hits) return hits.error();
  std::vector<Found> records;
  if (hits->empty()) return records;
  auto items = wbgetentities(client, *hits, "claims|labels");
  if (!items) return items.error();
  std::vector<const json*> works;
  for (const auto& id : *hits) {
    const json& item = member(*items, id);
    if (is_work(item)) works.push_back(&item);
  }
  std::vector<std::string> linked;
  for (const json* work : works) linked_ids(*work, linked);
  std::sort(linked.begin(), linked.end());
  linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
  json labels;
  if (!linked.empty()) {
    auto fetched = wbgetentities(client, linked, "labels");
    if (!fetched) return fetched.error();
    labels = std::move(fetched).value();
  }
  for (const json* work : works) {
    if (auto record = from_item(*work, labels, client.sites())) records.push_back(std::move(*record));
  }
  return records;
}

Lookup book(const Client& client, std::string_view item_id) {
  std::string id(item_id);
  auto items = wbgetentities(client, {id}, "claims|labels");
  if (!items) return items.error();
  const json& item = member(*items, id);
  if (!is_work(item)) return std::optional<Found>();
  std::vector<std::string> linked;
  linked_ids(item, linked);
  linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
  json labels;
  if (!linked.empty()) {
    auto fetched = wbgetentities(client, linked, "labels");
    if (!fetched) return fetched.error();
    labels = std::move(fetched).value();
  }
  return from_item(item, labels, client.sites());
}

}  // namespace quorvane_refs::wikidata
