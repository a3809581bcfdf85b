#pragma once
// Catalogue doubles for searches that answer as many records as they are
// asked for (Crossref's "rows", arXiv's "max_results", DBLP's "h",
// OpenAlex's "per-page", Wikidata's "limit"), every record a distinct work
// whose title holds the words "groups of order", so a search's counts and
// rows can be read from the answer and the doubles' logs; and doubles that
// serve the recorded answers. Shared by the
// search tests, the command tests and the search benchmark.

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "refs/tests/doubles.hpp"
#include "refs/tests/synthetic_answers.hpp"

namespace quorvane_refs::testing {

// The query every record of these doubles answers.
inline constexpr std::string_view kGroupsQuery = "groups of order";

// The value of `key` in a request target's query ("" when absent).
inline std::string query_value(std::string_view target, std::string_view key) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (pair.size() > key.size() && pair.starts_with(key) && pair[key.size()] == '=') {
      return std::string(pair.substr(key.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// The number asked for under `key`, 0 when absent or not a number.
inline int rows_asked(std::string_view target, std::string_view key) {
  std::string text = query_value(target, key);
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(text);
}

inline std::string counted_dblp(int hits) {
  std::string text = R"({"result":{"hits":{"@total":"500","hit":[)";
  for (int i = 0; i < hits; ++i) {
    if (i > 0) text += ',';
    text += fmt::format(
        R"({{"info":{{"authors":{{"author":{{"text":"Grace Hopper"}}}},"title":"Orders of groups of order {} in DBLP.",)"
        R"("venue":"CoRR","year":"{}","type":"Journal Articles","key":"journals/corr/counted{}","doi":"10.2000/DBLP.{}"}}}})",
        i, 1990 + i, i, i);
  }
  return text + "]}}}";
}

// Doubles that answer `rows` records of each catalogue.
inline void serve_counted(CatalogueDoubles& doubles) {
  doubles.on_crossref = [](const SeenRequest& r) { return json_reply(synthetic_crossref(rows_asked(r.target, "rows"))); };
  doubles.on_arxiv = [](const SeenRequest& r) {
    return Reply{200, {{"Content-Type", "application/atom+xml"}}, synthetic_feed(rows_asked(r.target, "max_results"))};
  };
  doubles.on_dblp = [](const SeenRequest& r) { return json_reply(counted_dblp(rows_asked(r.target, "h"))); };
  doubles.on_openalex = [](const SeenRequest& r) {
    return json_reply(synthetic_openalex(rows_asked(r.target, "per-page")));
  };
  doubles.on_wikidata = [](const SeenRequest& r) {
    if (r.target.find("action=wbsearchentities") != std::string::npos) {
      std::string hits = R"({"search":[)";
      for (int i = 0; i < rows_asked(r.target, "limit"); ++i) hits += fmt::format(R"({}{{"id":"Q{}"}})", i ? "," : "", 100 + i);
      return json_reply(hits + "]}");
    }
    if (r.target.find("props=labels&") != std::string::npos) return json_reply(synthetic_wikidata_labels());
    return json_reply(synthetic_wikidata(8));
  };
}

// The recorded answers of the five catalogues' searches (and the recorded
// Wikidata items), whatever is asked.
inline void serve_recorded(CatalogueDoubles& doubles) {
  doubles.on_crossref = [](const SeenRequest&) { return json_reply(fixture("crossref_search.json")); };
  doubles.on_arxiv = [](const SeenRequest&) {
    return Reply{200, {{"Content-Type", "application/atom+xml"}}, fixture("arxiv_search.xml")};
  };
  doubles.on_dblp = [](const SeenRequest&) { return json_reply(fixture("dblp_search.json")); };
  doubles.on_openalex = [](const SeenRequest&) { return json_reply(fixture("openalex_search.json")); };
  doubles.on_wikidata = [](const SeenRequest& r) {
    if (r.target.find("action=wbsearchentities") != std::string::npos) return json_reply(fixture("wikidata_search.json"));
    if (r.target.find("props=labels&") != std::string::npos) return json_reply(fixture("wikidata_labels.json"));
    return json_reply(fixture("wikidata_entities.json"));
  };
}

}  // namespace quorvane_refs::testing
