// The Crossref reader: works to records as a table over item JSON, and the
// search and look-up against a recorded answer served by a double.

#include "refs/crossref.hpp"

#include <gtest/gtest.h>

#include "refs/tests/doubles.hpp"

namespace quorvane_refs {
namespace {

using nlohmann::json;
using testing::CatalogueDoubles;
using testing::fixture;
using testing::json_reply;
using testing::SeenRequest;
using testing::targets;

struct ItemCase {
  const char* what;
  const char* item;
  const char* csl;  // the expected record, or null for none
};

TEST(CrossrefFromItem, works_become_records_key_by_key) {
  const ItemCase cases[] = {
      {"no DOI", R"({"title": ["T"]})", nullptr},
      {"a DOI that is not a string", R"({"DOI": 10, "title": ["T"]})", nullptr},
      {"an empty title array", R"({"DOI": "d", "title": []})", nullptr},
      {"a title array of a number", R"({"DOI": "d", "title": [1]})", nullptr},
      {"an empty first title is a title", R"({"DOI": "d", "title": ["", "x"]})",
       R"({"DOI": "d", "title": "", "type": "article"})"},
      {"a plain string title", R"({"DOI": "d", "title": "T", "type": "journal-article"})",
       R"({"DOI": "d", "title": "T", "type": "article-journal"})"},
      {"type in another case", R"({"DOI": "d", "title": "T", "type": "Journal-Article"})",
       R"({"DOI": "d", "title": "T", "type": "article"})"},
      {"an unlisted type", R"({"DOI": "d", "title": "T", "type": "posted-content"})",
       R"({"DOI": "d", "title": "T", "type": "article"})"},
      {"types of the table",
       R"({"DOI": "d", "title": "T", "type": "reference-entry"})",
       R"({"DOI": "d", "title": "T", "type": "chapter"})"},
      {"dissertation", R"({"DOI": "d", "title": "T", "type": "dissertation"})",
       R"({"DOI": "d", "title": "T", "type": "thesis"})"},
      {"proceedings", R"({"DOI": "d", "title": "T", "type": "proceedings-article"})",
       R"({"DOI": "d", "title": "T", "type": "paper-conference"})"},
      {"names: given only, name only, all three, not an object",
       R"({"DOI": "d", "title": "T", "author": [{"given": "G"}, {"name": "N"},
           {"family": "F", "given": "G", "name": "N"}, 7, {"family": "Solo", "given": 3}]})",
       R"({"DOI": "d", "title": "T", "type": "article", "author": [{"literal": "?"}, {"literal": "N"},
           {"family": "F", "given": "G"}, {"literal": "?"}, {"family": "Solo"}]})"},
      {"an empty author list writes no author; editors kept",
       R"({"DOI": "d", "title": "T", "author": [], "editor": [{"family": "E"}]})",
       R"({"DOI": "d", "title": "T", "type": "article", "editor": [{"family": "E"}]})"},
      {"the year alone is kept", R"({"DOI": "d", "title": "T", "issued": {"date-parts": [[2021, 5, 3]]}})",
       R"({"DOI": "d", "title": "T", "type": "article", "issued": {"date-parts": [[2021]]}})"},
      {"a null year", R"({"DOI": "d", "title": "T", "issued": {"date-parts": [[null]]}})",
       R"({"DOI": "d", "title": "T", "type": "article"})"},
      {"a fractional year", R"({"DOI": "d", "title": "T", "issued": {"date-parts": [[2021.5]]}})",
       R"({"DOI": "d", "title": "T", "type": "article"})"},
      {"a year past 64 bits", R"({"DOI": "d", "title": "T", "issued": {"date-parts": [[18446744073709551615]]}})",
       R"({"DOI": "d", "title": "T", "type": "article"})"},
      {"no date parts", R"({"DOI": "d", "title": "T", "issued": {"date-parts": []}})",
       R"({"DOI": "d", "title": "T", "type": "article"})"},
      {"container, ISBN, strings copied, a numeric volume dropped",
       R"({"DOI": "d", "title": "T", "container-title": ["J", "K"], "ISBN": "978", "volume": 12,
           "issue": "3", "page": "1-2", "publisher": "P", "edition-number": "2"})",
       R"({"DOI": "d", "title": "T", "type": "article", "container-title": "J", "ISBN": "978", "issue": "3",
           "page": "1-2", "publisher": "P", "edition": "2"})"},
      {"the volume as a string", R"({"DOI": "d", "title": "T", "volume": "12"})",
       R"({"DOI": "d", "title": "T", "type": "article", "volume": "12"})"},
      {"not an object", R"([1, 2])", nullptr},
  };
  for (const auto& c : cases) {
    auto record = crossref::from_item(json::parse(c.item));
    if (c.csl == nullptr) {
      EXPECT_FALSE(record) << c.what;
      continue;
    }
    ASSERT_TRUE(record) << c.what;
    EXPECT_EQ(record->csl, json::parse(c.csl)) << c.what;
    EXPECT_EQ(record->source, "crossref");
    EXPECT_EQ(record->fetched, today());
  }
}

TEST(CrossrefLookup, asks_for_the_form_encoded_doi_and_links_it_unchanged) {
  CatalogueDoubles doubles;
  doubles.on_crossref = [](const SeenRequest&) { return json_reply(fixture("crossref_work.json")); };
  ClientOptions options = doubles.options();
  options.sites.doi_resolver = "resolver.test";
  Client client = CatalogueDoubles::client(options);

  auto found = crossref::lookup(client, "10.1000/ab;cd");
  ASSERT_TRUE(found.ok()) << found.message();
  ASSERT_TRUE(*found);
  const Found& record = **found;
  EXPECT_EQ(record.id, "10.1000/ab;cd");
  EXPECT_EQ(record.url, "https://resolver.test/10.1000/ab;cd");
  EXPECT_EQ(record.csl, json::parse(R"({
    "type": "article-journal", "title": "Groups of order sixteen and their automorphisms",
    "DOI": "10.1000/ab;cd", "container-title": "Inventiones mathematicae", "issued": {"date-parts": [[2019]]},
    "volume": "217", "issue": "2", "page": "301-340", "edition": "2",
    "publisher": "Springer Science and Business Media LLC",
    "author": [{"family": "Noether", "given": "Emmy"}, {"literal": "The Bourbaki Group"}, {"literal": "?"}]})"));
  EXPECT_EQ(targets(doubles.crossref), (std::vector<std::string>{"/works/10.1000%2Fab%3Bcd"}));
}

TEST(CrossrefLookup, a_404_or_no_work_is_nothing_and_other_statuses_fail) {
  CatalogueDoubles doubles;
  int status = 404;
  std::string body = "{}";
  doubles.on_crossref = [&](const SeenRequest&) { return json_reply(body, status); };
  Client client = doubles.client();

  auto missing = crossref::lookup(client, "10.1/x");
  ASSERT_TRUE(missing.ok()) << missing.message();
  EXPECT_FALSE(*missing);

  status = 200;
  body = R"({"status": "ok"})";  // no "message"
  auto empty = crossref::lookup(client, "10.1/x");
  ASSERT_TRUE(empty.ok()) << empty.message();
  EXPECT_FALSE(*empty);

  status = 503;
  auto failed = crossref::lookup(client, "10.1/x");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "503 Service Unavailable");
}

TEST(CrossrefSearch, sends_three_pairs_and_keeps_readable_items_in_order) {
  CatalogueDoubles doubles;
  doubles.on_crossref = [](const SeenRequest&) { return json_reply(fixture("crossref_search.json")); };
  Client client = doubles.client();

  auto found = crossref::search(client, "groups of order", 5);
  ASSERT_TRUE(found.ok()) << found.message();
  std::vector<std::string> ids;
  for (const auto& record : *found) ids.push_back(record.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"10.1090/s0002-9947-1965-0179249-1", "10.1007/978-1-4612-4176-8",
                                           "10.4153/cjm-1960-001-2"}));
  EXPECT_EQ((*found)[1].csl["type"], "book");
  EXPECT_EQ((*found)[1].csl["ISBN"], "9783110204186");
  EXPECT_FALSE((*found)[2].csl.contains("author"));
  EXPECT_FALSE((*found)[2].csl.contains("volume"));
  EXPECT_EQ(targets(doubles.crossref),
            (std::vector<std::string>{"/works?query.bibliographic=groups+of+order&rows=5&select=DOI%2Ctitle%2Cauthor"
                                      "%2Ceditor%2Cissued%2Ccontainer-title%2Cvolume%2Cissue%2Cpage%2Ctype"
                                      "%2Cpublisher%2CISBN"}));
}

TEST(CrossrefSearch, envelopes_without_items_give_no_records_and_no_failure) {
  CatalogueDoubles doubles;
  std::string body;
  doubles.on_crossref = [&](const SeenRequest&) { return json_reply(body); };
  Client client = doubles.client();
  for (const char* answer : {R"({})", R"({"message": []})", R"({"message": {"items": {}}})", R"([])"}) {
    body = answer;
    auto found = crossref::search(client, "q", 3);
    ASSERT_TRUE(found.ok()) << answer << ": " << found.message();
    EXPECT_TRUE(found->empty()) << answer;
  }
}

}  // namespace
}  // namespace quorvane_refs
