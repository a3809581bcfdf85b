#include "refs/crossref.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace quorvane_refs::crossref {

namespace {

using nlohmann::json;

std::string csl_type(const std::string* type) {
  if (type == nullptr) return "article";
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

// Every element gives one name, so the list keeps Crossref's length and order.
json names(const json& list) {
  json out = json::array();
  if (!list.is_array()) return out;
  for (const json& person : list) {
    const std::string* family = string_at(person, "family");
    const std::string* given = string_at(person, "given");
    const std::string* name = string_at(person, "name");
    if (family != nullptr) {
      json entry = {{"family", *family}};
      if (given != nullptr) entry["given"] = *given;
      out.push_back(std::move(entry));
    } else if (name != nullptr) {
      out.push_back({{"literal", *name}});
    } else {
      out.push_back({{"literal", "?"}});
    }
  }
  return out;
}

}  // namespace

std::optional<Found> from_item(const json& item, const Sites& sites) {
  const std::string* doi = string_at(item, "DOI");
  if (doi == nullptr) return std::nullopt;
  const std::string* title = first_string(member(item, "title"));
  if (title == nullptr) return std::nullopt;

  json csl = json::object();
  csl["type"] = csl_type(string_at(item, "type"));
  csl["title"] = *title;
  csl["DOI"] = *doi;
  for (const char* role : {"author", "editor"}) {
    json list = names(member(item, role));
    if (!list.empty()) csl[role] = std::move(list);
  }
  const json& parts = member(member(item, "issued"), "date-parts");
  if (parts.is_array() && !parts.empty() && parts[0].is_array() && !parts[0].empty()) {
    if (auto year = whole_number(parts[0][0])) csl["issued"] = issued_year(*year);
  }
  for (const char* key : {"container-title", "ISBN"}) {
    if (const std::string* text = first_string(member(item, key))) csl[key] = *text;
  }
  for (const char* key : {"volume", "issue", "page", "publisher"}) {
    if (const std::string* text = string_at(item, key)) csl[key] = *text;
  }
  if (const std::string* edition = string_at(item, "edition-number")) csl["edition"] = *edition;

  return Found{
      .id = *doi,
      .url = fmt::format("https://{}/{}", sites.doi_resolver, *doi),
      .fetched = today(),
      .csl = std::move(csl),
      .source = "crossref",
  };
}

Search search(const Client& client, std::string_view query, int rows) {
  std::string url = query_url(client.catalogues().crossref.url("/works"), {
                                                                              {"query.bibliographic", std::string(query)},
                                                                              {"rows", std::to_string(rows)},
                                                                              {"select", std::string(kSelect)},
                                                                          });
  auto answer = client.fetch_json(url);
  if (!answer) return answer.error();
  std::vector<Found> records;
  if (!*answer) return records;
  const json& items = member(member(**answer, "message"), "items");
  if (!items.is_array()) return records;
  for (const json& item : items) {
    if (auto record = from_item(item, client.sites())) records.push_back(std::move(*record));
  }
  return records;
}

Lookup lookup(const Client& client, std::string_view doi) {
  auto answer = client.fetch_json(client.catalogues().crossref.url("/works/" + form_encode(doi)));
  if (!answer) return answer.error();
  if (!*answer) return std::optional<Found>();
  return from_item(member(**answer, "message"), client.sites());
}

}  // namespace quorvane_refs::crossref
