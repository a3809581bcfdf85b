#pragma once
// List-building steps over JSON answers of catalogues and model providers
// and over the services' own lists. Each walks its input once, in order,
// keeps the input's order and never fails on data: a missing or mistyped
// member only leaves its value out.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane_lib {

// The elements of the array under `key` of `value`; empty when `value` is
// not an object, has no such member, or the member is not an array.
std::vector<const nlohmann::json*> value_list(const nlohmann::json& value, std::string_view key);
// The elements of `value` when it is an array, else none.
std::vector<const nlohmann::json*> value_list(const nlohmann::json& value);

// The strings under `key` of each value, as views of the values; values
// without a string there are skipped. Names are compared exactly.
std::vector<std::string_view> strings_pick(const std::vector<const nlohmann::json*>& values,
                                           std::string_view key);

// Applies `reader` to each value and keeps, in order, what it makes.
template <class Record>
std::vector<Record> records_collect(const std::vector<const nlohmann::json*>& values,
                                    const std::function<std::optional<Record>(const nlohmann::json&)>& reader) {
  std::vector<Record> records;
  for (const auto* value : values) {
    if (auto record = reader(*value)) records.push_back(std::move(*record));
  }
  return records;
}

// Every run of consecutive equal strings cut to its first element; a caller
// that wants every duplicate gone sorts first.
std::vector<std::string_view> strings_dedup(std::vector<std::string_view> strings);
std::vector<std::string> strings_dedup_owned(std::vector<std::string> strings);

namespace refs {

// The "id" strings of a value list (resolving and checking a reference).
std::vector<std::string_view> ids_collect(const std::vector<const nlohmann::json*>& values);
// The entity ids of Wikidata search hits.
std::vector<std::string_view> wikidata_ids_collect(const std::vector<const nlohmann::json*>& values);
// The Wikidata entities that have both an author claim (P50) and a
// publication-date claim (P577).
std::vector<const nlohmann::json*> wikidata_works_collect(const std::vector<const nlohmann::json*>& entities);
// The ids the entities link to, entity by entity: their author claims
// (P50), then their publisher claims (P123); a claim value without an "id"
// string is skipped.
std::vector<std::string_view> wikidata_linked_ids_collect(const std::vector<const nlohmann::json*>& entities);
// One arXiv search term "all:{word}" per word longer than one byte.
std::vector<std::string> arxiv_terms_collect(const std::vector<std::string_view>& words);
// "{catalogue}: {message}" per pair.
std::vector<std::string> failure_lines_collect(const std::vector<std::pair<std::string, std::string>>& failures);

// Each record with its relevance score against the query and its position
// in the input, counting from 0.
template <class Record>
struct Scored {
  const Record* record;
  double score;
  std::size_t position;
};
template <class Record>
std::vector<Scored<Record>> score_records_collect(const std::vector<Record>& records,
                                                  const std::function<double(const Record&)>& relevance) {
  std::vector<Scored<Record>> scored;
  scored.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) scored.push_back({&records[i], relevance(records[i]), i});
  return scored;
}

}  // namespace refs

namespace ai {
// The "text" strings of a model answer's content blocks, in order.
std::vector<std::string_view> answer_texts_collect(const std::vector<const nlohmann::json*>& blocks);
}  // namespace ai

namespace plugins {
// The ids of the installed plug-ins that are switched on, in order.
template <class Installed>
std::vector<std::string> enabled_library_ids_collect(const std::vector<Installed>& installed) {
  std::vector<std::string> ids;
  for (const auto& plugin : installed) {
    if (plugin.enabled) ids.push_back(plugin.id);
  }
  return ids;
}
}  // namespace plugins

namespace storage {
// One {"bytes", "id", "removable"} object per stored part.
template <class Part>
std::vector<nlohmann::json> part_rows_collect(const std::vector<Part>& parts) {
  std::vector<nlohmann::json> rows;
  rows.reserve(parts.size());
  for (const auto& part : parts) {
    rows.push_back(nlohmann::json{{"id", part.id}, {"bytes", part.bytes}, {"removable", part.removable}});
  }
  return rows;
}
}  // namespace storage

}  // namespace quorvane_lib
