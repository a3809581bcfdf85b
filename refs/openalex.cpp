#include "refs/openalex.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace quorvane_refs::openalex {

namespace {

using nlohmann::json;

std::string csl_type(const std::string* type) {
  if (type == nullptr) return "article";
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"article", "article-journal"}, {"review", "article-journal"}, {"letter", "article-journal"},
      {"editorial", "article-journal"}, {"book", "book"},            {"monograph", "book"},
      {"reference-book", "book"},     {"book-chapter", "chapter"},   {"dissertation", "thesis"},
      {"report", "report"},           {"dataset", "dataset"},
  };
  for (const auto& [from, to] : kTypes) {
    if (*type == from) return std::string(to);
  }
  return "article";
}

Lookup lookup_path(const Client& client, const std::string& path) {
  auto answer = client.fetch_json(query_url(client.catalogues().openalex.url(path), {{"select", std::string(kSelect)}}));
  if (!answer) return answer.error();
  if (!*answer) return std::optional<Found>();
  return from_work(**answer, client.sites());
}

}  // namespace

std::optional<Found> from_work(const json& work, const Sites& sites) {
  const std::string* long_id = string_at(work, "id");
  if (long_id == nullptr) return std::nullopt;
  const std::string* title = string_at(work, "display_name");
  if (title == nullptr) return std::nullopt;
  std::string id = long_id->substr(long_id->rfind('/') == std::string::npos ? 0 : long_id->rfind('/') + 1);

  json csl = json::object();
  csl["type"] = csl_type(string_at(work, "type"));
  csl["title"] = *title;
  json authors = json::array();
  if (const json& authorships = member(work, "authorships"); authorships.is_array()) {
    for (const json& authorship : authorships) {
      if (const std::string* name = string_at(member(authorship, "author"), "display_name")) {
        authors.push_back(csl_name(*name));
      }
    }
  }
  if (!authors.empty()) csl["author"] = std::move(authors);
  if (auto year = whole_number(member(work, "publication_year"))) csl["issued"] = issued_year(*year);
  if (const std::string* venue = string_at(member(member(work, "primary_location"), "source"), "display_name")) {
    csl["container-title"] = *venue;
  }
  if (const std::string* doi = string_at(work, "doi")) {
    std::string prefix = fmt::format("https://{}/", sites.doi_resolver);
    std::string_view bare = *doi;
    while (!prefix.empty() && bare.starts_with(prefix)) bare.remove_prefix(prefix.size());
    csl["DOI"] = std::string(bare);
  }
  const json& biblio = member(work, "biblio");
  for (const char* key : {"volume", "issue"}) {
    if (const std::string* text = string_at(biblio, key)) csl[key] = *text;
  }
  const std::string* first = string_at(biblio, "first_page");
  const std::string* last = string_at(biblio, "last_page");
  if (first != nullptr) csl["page"] = (last != nullptr && *last != *first) ? *first + "-" + *last : *first;

  std::string url = fmt::format("https://{}/{}", sites.openalex, id);
  return Found{.id = std::move(id), .url = std::move(url), .fetched = today(), .csl = std::move(csl), .source = "openalex"};
}

Search search(const Client& client, std::string_view query, int rows) {
  auto answer = client.fetch_json(query_url(client.catalogues().openalex.url("/works"),
                                            {{"search", std::string(query)},
                                             {"per-page", std::to_string(rows)},
                                             {"select", std::string(kSelect)}}));
  if (!answer) return answer.error();
  std::vector<Found> records;
  if (!*answer) return records;
  const json& results = member(**answer, "results");
  if (!results.is_array()) return records;
  for (const json& work : results) {
    if (auto record = from_work(work, client.sites())) records.push_back(std::move(*record));
  }
  return records;
}

Lookup lookup_doi(const Client& client, std::string_view doi) {
  return lookup_path(client, "/works/doi:" + path_encode(doi));
}

Lookup lookup_work(const Client& client, std::string_view work_id) {
  return lookup_path(client, "/works/" + path_encode(work_id));
}

}  // namespace quorvane_refs::openalex
