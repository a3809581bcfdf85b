#include "refs/openalex.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "refs/json_view.hpp"

namespace quorvane_refs::openalex {

namespace {

using nlohmann::json;

std::string csl_type(std::optional<std::string_view> type) {
  if (!type) return "article";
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

template <class View>
std::optional<Found> record(const View& work, const Sites& sites, const std::string& fetched) {
  auto long_id = json_view::string_at(work, "id");
  if (!long_id) return std::nullopt;
  auto title = json_view::string_at(work, "display_name");
  if (!title) return std::nullopt;
  std::string_view id = *long_id;
  if (auto slash = id.rfind('/'); slash != std::string_view::npos) id.remove_prefix(slash + 1);

  // Members in key order (see add_member).
  json csl(json::value_t::object);
  if (auto doi = json_view::string_at(work, "doi")) {
    std::string prefix = concat({"https://", sites.doi_resolver, "/"});
    std::string_view bare = *doi;
    while (!prefix.empty() && bare.starts_with(prefix)) bare.remove_prefix(prefix.size());
    add_member(csl, "DOI", bare);
  }
  json authors;  // null until a name comes
  work["authorships"].each([&](const View& authorship) {
    if (auto name = json_view::string_at(authorship["author"], "display_name")) {
      if (authors.is_null()) {
        authors = json::array();
        authors.get_ref<json::array_t&>().reserve(work["authorships"].size());
      }
      authors.push_back(csl_name(*name));
    }
  });
  if (!authors.is_null()) add_member(csl, "author", std::move(authors));
  if (auto venue = json_view::string_at(work["primary_location"]["source"], "display_name")) {
    add_member(csl, "container-title", *venue);
  }
  const View biblio = work["biblio"];
  if (auto issue = json_view::string_at(biblio, "issue")) add_member(csl, "issue", *issue);
  if (auto year = work["publication_year"].whole_number()) add_member(csl, "issued", issued_year(*year));
  auto first = json_view::string_at(biblio, "first_page");
  auto last = json_view::string_at(biblio, "last_page");
  if (first) {
    add_member(csl, "page", (last && *last != *first) ? fmt::format("{}-{}", *first, *last) : std::string(*first));
  }
  add_member(csl, "title", *title);
  add_member(csl, "type", csl_type(json_view::string_at(work, "type")));
  if (auto volume = json_view::string_at(biblio, "volume")) add_member(csl, "volume", *volume);

  std::string url = concat({"https://", sites.openalex, "/", id});
  return Found{.id = std::string(id), .url = std::move(url), .fetched = fetched, .csl = std::move(csl), .source = "openalex"};
}

Lookup lookup_path(const Client& client, const std::string& path) {
  auto answer = client.fetch_data(query_url(client.catalogues().openalex.url(path), {{"select", std::string(kSelect)}}));
  if (!answer) return answer.error();
  if (!*answer) return std::optional<Found>();
  return read_work(**answer, client.sites());
}

}  // namespace

std::optional<Found> from_work(const json& work, const Sites& sites) {
  return record(json_view::Tree(work), sites, today());
}

Search read_search(std::string_view answer, const Sites& sites) {
  return json_view::read_answer(answer, [&sites](const auto& root) {
    std::vector<Found> records;
    const std::string fetched = today();
    const auto works = root["results"];
    records.reserve(works.size());
    works.each([&](const auto& work) {
      if (auto found = record(work, sites, fetched)) records.push_back(std::move(*found));
    });
    return records;
  });
}

Lookup read_work(std::string_view answer, const Sites& sites) {
  return json_view::read_answer(answer, [&sites](const auto& root) { return record(root, sites, today()); });
}

Search search(const Client& client, std::string_view query, int rows) {
  auto answer = client.fetch_data(query_url(client.catalogues().openalex.url("/works"),
                                            {{"search", std::string(query)},
                                             {"per-page", std::to_string(rows)},
                                             {"select", std::string(kSelect)}}));
  if (!answer) return answer.error();
  if (!*answer) return std::vector<Found>();
  return read_search(**answer, client.sites());
}

Lookup lookup_doi(const Client& client, std::string_view doi) {
  return lookup_path(client, "/works/doi:" + path_encode(doi));
}

Lookup lookup_work(const Client& client, std::string_view work_id) {
  return lookup_path(client, "/works/" + path_encode(work_id));
}

}  // namespace quorvane_refs::openalex
