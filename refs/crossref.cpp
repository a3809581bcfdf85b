#include "refs/crossref.hpp"


#include <string>
#include <utility>

#include "refs/json_view.hpp"

namespace quorvane_refs::crossref {

namespace {

using nlohmann::json;

std::string csl_type(std::optional<std::string_view> type) {
  if (!type) return "article";
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"book", "book"},           {"book-set", "book"},         {"monograph", "book"},
      {"edited-book", "book"},    {"reference-book", "book"},   {"report", "report"},
      {"report-component", "report"}, {"dataset", "dataset"},   {"book-part", "chapter"},
      {"book-chapter", "chapter"}, {"book-section", "chapter"}, {"reference-entry", "chapter"},
      {"dissertation", "thesis"}, {"journal-article", "article-journal"},
      {"proceedings-article", "paper-conference"},
  };
  for (const auto& [from, to] : kTypes) {
    if (*type == from) return std::string(to);
  }
  return "article";
}

// Every element gives one name, so the list keeps Crossref's length and
// order; null when the list is empty or missing.
template <class View>
json names(const View& list) {
  json out;
  list.each([&out, &list](const View& person) {
    if (out.is_null()) {
      out = json::array();
      out.get_ref<json::array_t&>().reserve(list.size());
    }
    auto family = json_view::string_at(person, "family");
    auto given = json_view::string_at(person, "given");
    auto name = json_view::string_at(person, "name");
    json entry(json::value_t::object);
    if (family) {
      add_member(entry, "family", *family);
      if (given) add_member(entry, "given", *given);
    } else {
      add_member(entry, "literal", name ? *name : "?");
    }
    out.push_back(std::move(entry));
  });
  return out;
}

template <class View>
std::optional<Found> record(const View& item, const Sites& sites, const std::string& fetched) {
  auto doi = json_view::string_at(item, "DOI");
  if (!doi) return std::nullopt;
  auto title = json_view::first_string(item["title"]);
  if (!title) return std::nullopt;

  // Members in key order (see add_member).
  json csl(json::value_t::object);
  add_member(csl, "DOI", *doi);
  if (auto isbn = json_view::first_string(item["ISBN"])) add_member(csl, "ISBN", *isbn);
  if (json authors = names(item["author"]); !authors.is_null()) add_member(csl, "author", std::move(authors));
  if (auto venue = json_view::first_string(item["container-title"])) add_member(csl, "container-title", *venue);
  if (auto edition = json_view::string_at(item, "edition-number")) add_member(csl, "edition", *edition);
  if (json editors = names(item["editor"]); !editors.is_null()) add_member(csl, "editor", std::move(editors));
  if (auto issue = json_view::string_at(item, "issue")) add_member(csl, "issue", *issue);
  if (auto year = item["issued"]["date-parts"].front().front().whole_number()) {
    add_member(csl, "issued", issued_year(*year));
  }
  for (const char* key : {"page", "publisher"}) {
    if (auto text = json_view::string_at(item, key)) add_member(csl, key, *text);
  }
  add_member(csl, "title", *title);
  add_member(csl, "type", csl_type(json_view::string_at(item, "type")));
  if (auto volume = json_view::string_at(item, "volume")) add_member(csl, "volume", *volume);

  std::string id(*doi);
  std::string url = concat({"https://", sites.doi_resolver, "/", id});
  return Found{.id = std::move(id), .url = std::move(url), .fetched = fetched, .csl = std::move(csl), .source = "crossref"};
}

}  // namespace

std::optional<Found> from_item(const json& item, const Sites& sites) {
  return record(json_view::Tree(item), sites, today());
}

Search read_search(std::string_view answer, const Sites& sites) {
  return json_view::read_answer(answer, [&sites](const auto& root) {
    std::vector<Found> records;
    const std::string fetched = today();
    const auto items = root["message"]["items"];
    records.reserve(items.size());
    items.each([&](const auto& item) {
      if (auto found = record(item, sites, fetched)) records.push_back(std::move(*found));
    });
    return records;
  });
}

Lookup read_work(std::string_view answer, const Sites& sites) {
  return json_view::read_answer(answer, [&sites](const auto& root) { return record(root["message"], sites, today()); });
}

Search search(const Client& client, std::string_view query, int rows) {
  std::string url = query_url(client.catalogues().crossref.url("/works"), {
                                                                              {"query.bibliographic", std::string(query)},
                                                                              {"rows", std::to_string(rows)},
                                                                              {"select", std::string(kSelect)},
                                                                          });
  auto answer = client.fetch_data(url);
  if (!answer) return answer.error();
  if (!*answer) return std::vector<Found>();
  return read_search(**answer, client.sites());
}

Lookup lookup(const Client& client, std::string_view doi) {
  auto answer = client.fetch_data(client.catalogues().crossref.url("/works/" + form_encode(doi)));
  if (!answer) return answer.error();
  if (!*answer) return std::optional<Found>();
  return read_work(**answer, client.sites());
}

}  // namespace quorvane_refs::crossref
