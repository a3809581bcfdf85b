// The OpenAlex reader: works to records as a table, the recorded work and
// search, and the look-ups' paths.

#include "refs/openalex.hpp"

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

TEST(OpenAlexFromWork, works_become_records_key_by_key) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"display_name": "T"})", nullptr},
      {R"({"id": "W1", "display_name": null})", nullptr},
      {R"({"id": "https://openalex.org/W2741809807", "display_name": "T"})", R"({"type": "article", "title": "T"})"},
      {R"({"id": "W1", "display_name": "T", "type": "article"})", R"({"type": "article-journal", "title": "T"})"},
      {R"({"id": "W1", "display_name": "T", "type": "book-chapter"})", R"({"type": "chapter", "title": "T"})"},
      {R"({"id": "W1", "display_name": "T", "type": "preprint"})", R"({"type": "article", "title": "T"})"},
      {R"({"id": "W1", "display_name": "T", "biblio": {"first_page": "12", "last_page": "30"}})",
       R"({"type": "article", "title": "T", "page": "12-30"})"},
      {R"({"id": "W1", "display_name": "T", "biblio": {"first_page": "7", "last_page": "7"}})",
       R"({"type": "article", "title": "T", "page": "7"})"},
      {R"({"id": "W1", "display_name": "T", "biblio": {"first_page": "7"}})",
       R"({"type": "article", "title": "T", "page": "7"})"},
      {R"({"id": "W1", "display_name": "T", "biblio": {"last_page": "30", "volume": "2", "issue": 3}})",
       R"({"type": "article", "title": "T", "volume": "2"})"},
      {R"({"id": "W1", "display_name": "T", "doi": "https://doi.org/https://doi.org/10.1000/xyz"})",
       R"({"type": "article", "title": "T", "DOI": "10.1000/xyz"})"},
      {R"({"id": "W1", "display_name": "T", "doi": "10.1000/xyz"})",
       R"({"type": "article", "title": "T", "DOI": "10.1000/xyz"})"},
      {R"({"id": "W1", "display_name": "T", "authorships": [{"author": {"display_name": null}}, {"author": {}}]})",
       R"({"type": "article", "title": "T"})"},
      {R"({"id": "W1", "display_name": "T", "authorships": [{"author": {"display_name": "Ada Lovelace"}}, 3]})",
       R"({"type": "article", "title": "T", "author": [{"given": "Ada", "family": "Lovelace"}]})"},
      {R"({"id": "W1", "display_name": "T", "publication_year": 2020.0})", R"({"type": "article", "title": "T"})"},
      {R"({"id": "W1", "display_name": "T", "publication_year": 2020})",
       R"({"type": "article", "title": "T", "issued": {"date-parts": [[2020]]}})"},
      {R"({"id": "W1", "display_name": "T", "primary_location": {"source": null}})",
       R"({"type": "article", "title": "T"})"},
  };
  for (const auto& [work, csl] : cases) {
    auto record = openalex::from_work(json::parse(work));
    if (csl == nullptr) {
      EXPECT_FALSE(record) << work;
      continue;
    }
    ASSERT_TRUE(record) << work;
    EXPECT_EQ(record->csl, json::parse(csl)) << work;
  }
  auto record = openalex::from_work(json::parse(R"({"id": "https://openalex.org/W2741809807", "display_name": "T"})"));
  EXPECT_EQ(record->id, "W2741809807");
  EXPECT_EQ(record->url, "https://openalex.org/W2741809807");
  EXPECT_EQ(record->source, "openalex");
}

TEST(OpenAlexLookup, by_work_id_and_by_doi_with_the_select_list) {
  CatalogueDoubles doubles;
  doubles.on_openalex = [](const SeenRequest&) { return json_reply(fixture("openalex_work.json")); };
  Client client = doubles.client();

  auto work = openalex::lookup_work(client, "W2741809807");
  ASSERT_TRUE(work.ok()) << work.message();
  ASSERT_TRUE(*work);
  EXPECT_EQ((*work)->csl, json::parse(R"({
    "type": "article-journal",
    "title": "The state of OA: a large-scale analysis of the prevalence and impact of Open Access articles",
    "author": [{"given": "Heather", "family": "Piwowar"}, {"given": "Jason", "family": "Priem"},
               {"given": "Stefanie", "family": "Haustein"}],
    "issued": {"date-parts": [[2018]]}, "container-title": "PeerJ", "DOI": "10.7717/peerj.4375",
    "volume": "6", "page": "e4375"})"));

  // Old DOIs hold "#", "?", "%", "<" and ">": each stays inside the path.
  auto by_doi = openalex::lookup_doi(client, "10.1002/(SICI)1097-4636<35:3>3.0.CO;2-#?a%b");
  ASSERT_TRUE(by_doi.ok()) << by_doi.message();
  const std::string select = "select=id%2Cdoi%2Cdisplay_name%2Cpublication_year%2Ctype%2Cauthorships%2Cprimary_location%2Cbiblio";
  EXPECT_EQ(targets(doubles.openalex),
            (std::vector<std::string>{"/works/W2741809807?" + select,
                                      "/works/doi:10.1002/%28SICI%291097-4636%3C35%3A3%3E3.0.CO%3B2-%23%3Fa%25b?" + select}));
}

TEST(OpenAlexLookup, a_404_is_nothing) {
  CatalogueDoubles doubles;
  Client client = doubles.client();
  auto work = openalex::lookup_work(client, "W1");
  ASSERT_TRUE(work.ok()) << work.message();
  EXPECT_FALSE(*work);
}

TEST(OpenAlexSearch, results_in_order_without_the_unreadable) {
  CatalogueDoubles doubles;
  doubles.on_openalex = [](const SeenRequest&) { return json_reply(fixture("openalex_search.json")); };
  Client client = doubles.client();
  auto found = openalex::search(client, "groups of order", 3);
  ASSERT_TRUE(found.ok()) << found.message();
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].id, "W2100837269");
  EXPECT_EQ((*found)[0].csl["page"], "1-19");
  EXPECT_EQ((*found)[1].csl, json::parse(R"({"type": "book", "title": "Groups of prime power order",
                                             "issued": {"date-parts": [[2008]]}})"));
  EXPECT_EQ(targets(doubles.openalex)[0].substr(0, 42), "/works?search=groups+of+order&per-page=3&s");
}

}  // namespace
}  // namespace quorvane_refs
