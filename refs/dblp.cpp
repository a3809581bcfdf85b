#include "refs/dblp.hpp"


#include <utility>

#include "refs/json_view.hpp"
#include "refs/words.hpp"

namespace quorvane_refs::dblp {

namespace {

using nlohmann::json;

std::string csl_type(std::optional<std::string_view> type) {
  if (!type) return "article";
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

namespace {

template <class View>
std::optional<Found> record(const View& info, const Sites& sites, const std::string& fetched) {
  auto key = json_view::string_at(info, "key");
  if (!key) return std::nullopt;
  auto raw_title = json_view::string_at(info, "title");
  if (!raw_title) return std::nullopt;
  std::string_view title = *raw_title;
  while (!title.empty() && title.back() == '.') title.remove_suffix(1);

  json authors;  // null until a name comes
  const View listed = info["authors"]["author"];
  auto add = [&authors](const View& person) {
    if (auto text = json_view::string_at(person, "text")) authors.push_back(csl_name(author_text(*text)));
  };
  if (listed.is_object()) {
    add(listed);
  } else {
    listed.each(add);
  }

  // Members in key order (see add_member).
  json csl(json::value_t::object);
  if (auto doi = json_view::string_at(info, "doi")) add_member(csl, "DOI", *doi);
  if (auto ee = json_view::string_at(info, "ee")) add_member(csl, "URL", *ee);
  if (!authors.is_null()) add_member(csl, "author", std::move(authors));
  if (auto venue = json_view::first_string(info["venue"])) add_member(csl, "container-title", *venue);
  if (auto number = json_view::string_at(info, "number")) add_member(csl, "issue", *number);
  if (auto year = json_view::string_at(info, "year")) {
    if (auto number = decimal(*year)) add_member(csl, "issued", issued_year(*number));
  }
  if (auto pages = json_view::string_at(info, "pages")) add_member(csl, "page", *pages);
  add_member(csl, "title", title);
  add_member(csl, "type", csl_type(json_view::string_at(info, "type")));
  if (auto volume = json_view::string_at(info, "volume")) add_member(csl, "volume", *volume);
  std::string id(*key);
  std::string url = concat({"https://", sites.dblp, "/rec/", id});
  return Found{.id = std::move(id), .url = std::move(url), .fetched = fetched, .csl = std::move(csl), .source = "dblp"};
}

}  // namespace

std::optional<Found> from_info(const json& info, const Sites& sites) {
  return record(json_view::Tree(info), sites, today());
}

Search read_search(std::string_view answer, const Sites& sites) {
  return json_view::read_answer(answer, [&sites](const auto& root) {
    std::vector<Found> records;
    const std::string fetched = today();
    root["result"]["hits"]["hit"].each([&](const auto& hit) {
      if (auto found = record(hit["info"], sites, fetched)) records.push_back(std::move(*found));
    });
    return records;
  });
}

Search search(const Client& client, std::string_view query, int rows) {
  auto answer = client.fetch_data(query_url(client.catalogues().dblp.url("/search/publ/api"),
                                            {{"q", std::string(query)}, {"format", "json"}, {"h", std::to_string(rows)}}));
  if (!answer) return answer.error();
  if (!*answer) return std::vector<Found>();
  return read_search(**answer, client.sites());
}

}  // namespace quorvane_refs::dblp
