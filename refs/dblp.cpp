#include "refs/dblp.hpp"

#include <fmt/format.h>

#include <utility>

#include "refs/words.hpp"

namespace quorvane_refs::dblp {

namespace {

using nlohmann::json;

std::string csl_type(const std::string* type) {
  if (type == nullptr) return "article";
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"Journal Articles", "article-journal"}, {"Conference and Workshop Papers", "paper-conference"},
      {"Parts in Books or Collections", "chapter"}, {"Books and Theses", "book"}, {"Editorship", "book"},
  };
  for (const auto& [from, to] : kTypes) {
    if (*type == from) return std::string(to);
  }
  return "article";
}

}  // namespace

std::string author_text(std::string_view text) {
  text = trim_white(text);
  auto space = text.rfind(' ');
  if (space != std::string_view::npos && space + 1 < text.size() &&
      text.find_first_not_of("0123456789", space + 1) == std::string_view::npos) {
    text = text.substr(0, space);
  }
  return std::string(text);
}

std::optional<Found> from_info(const json& info, const Sites& sites) {
  const std::string* key = string_at(info, "key");
  if (key == nullptr) return std::nullopt;
  const std::string* raw_title = string_at(info, "title");
  if (raw_title == nullptr) return std::nullopt;
  std::string title = *raw_title;
  while (!title.empty() && title.back() == '.') title.pop_back();

  json authors = json::array();
  const json& listed = member(member(info, "authors"), "author");
  auto add = [&authors](const json& person) {
    if (const std::string* text = string_at(person, "text")) authors.push_back(csl_name(author_text(*text)));
  };
  if (listed.is_object()) {
    add(listed);
  } else if (listed.is_array()) {
    for (const json& person : listed) add(person);
  }

  json csl = json::object();
  csl["type"] = csl_type(string_at(info, "type"));
  csl["title"] = std::move(title);
  if (!authors.empty()) csl["author"] = std::move(authors);
  if (const std::string* year = string_at(info, "year")) {
    if (auto number = decimal(*year)) csl["issued"] = issued_year(*number);
  }
  if (const std::string* venue = first_string(member(info, "venue"))) csl["container-title"] = *venue;
  const std::pair<const char*, const char*> copied[] = {
      {"volume", "volume"}, {"number", "issue"}, {"pages", "page"}, {"doi", "DOI"}, {"ee", "URL"}};
  for (const auto& [from, to] : copied) {
    if (const std::string* text = string_at(info, from)) csl[to] = *text;
  }
  return Found{.id = *key,
               .url = fmt::format("https://{}/rec/{}", sites.dblp, *key),
               .fetched = today(),
               .csl = std::move(csl),
               .source = "dblp"};
}

Search search(const Client& client, std::string_view query, int rows) {
  auto answer = client.fetch_json(query_url(client.catalogues().dblp.url("/search/publ/api"),
                                            {{"q", std::string(query)}, {"format", "json"}, {"h", std::to_string(rows)}}));
  if (!answer) return answer.error();
  std::vector<Found> records;
  if (!*answer) return records;
  const json& hits = member(member(member(**answer, "result"), "hits"), "hit");
  if (!hits.is_array()) return records;
  for (const json& hit : hits) {
    if (auto record = from_info(member(hit, "info"), client.sites())) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace quorvane_refs::dblp
