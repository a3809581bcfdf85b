// The DBLP reader: hits to records as a table, and the recorded search.

#include "refs/dblp.hpp"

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

TEST(DblpFromInfo, hits_become_records_key_by_key) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"title": "T"})", nullptr},
      {R"({"key": "k"})", nullptr},
      {R"({"key": "k", "title": "T..."})", R"({"type": "article", "title": "T"})"},
      {R"({"key": "k", "title": "..."})", R"({"type": "article", "title": ""})"},
      {R"({"key": "k", "title": "T", "type": "Editorship"})", R"({"type": "book", "title": "T"})"},
      {R"({"key": "k", "title": "T", "type": "Journal Articles"})", R"({"type": "article-journal", "title": "T"})"},
      {R"({"key": "k", "title": "T", "type": "Data and Artifacts"})", R"({"type": "article", "title": "T"})"},
      {R"({"key": "k", "title": "T", "authors": {"author": {"text": "Wei Wang 0001"}}})",
       R"({"type": "article", "title": "T", "author": [{"given": "Wei", "family": "Wang"}]})"},
      {R"({"key": "k", "title": "T", "authors": {"author": [{"text": "Wang 0001"}, {"@pid": "x"},
          {"text": "Wei Wang 2nd"}, {"text": " Ada Lovelace "}]}})",
       R"({"type": "article", "title": "T", "author": [{"literal": "Wang"}, {"given": "Wei Wang", "family": "2nd"},
          {"given": "Ada", "family": "Lovelace"}]})"},
      {R"({"key": "k", "title": "T", "authors": {"author": "Ada"}})", R"({"type": "article", "title": "T"})"},
      {R"({"key": "k", "title": "T", "year": "2019"})",
       R"({"type": "article", "title": "T", "issued": {"date-parts": [[2019]]}})"},
      {R"({"key": "k", "title": "T", "year": 2019})", R"({"type": "article", "title": "T"})"},
      {R"({"key": "k", "title": "T", "year": "2019a"})", R"({"type": "article", "title": "T"})"},
      {R"({"key": "k", "title": "T", "venue": ["A", "B"]})", R"({"type": "article", "title": "T", "container-title": "A"})"},
      {R"({"key": "k", "title": "T", "venue": []})", R"({"type": "article", "title": "T"})"},
      {R"({"key": "k", "title": "T", "ee": ["a", "b"], "volume": 3})", R"({"type": "article", "title": "T"})"},
      {R"({"key": "k", "title": "T", "ee": "u", "volume": "3", "number": "4", "pages": "5-6", "doi": "10.1/d"})",
       R"({"type": "article", "title": "T", "URL": "u", "volume": "3", "issue": "4", "page": "5-6", "DOI": "10.1/d"})"},
  };
  for (const auto& [info, csl] : cases) {
    auto record = dblp::from_info(json::parse(info));
    if (csl == nullptr) {
      EXPECT_FALSE(record) << info;
      continue;
    }
    ASSERT_TRUE(record) << info;
    EXPECT_EQ(record->csl, json::parse(csl)) << info;
    EXPECT_EQ(record->source, "dblp");
  }
}

TEST(DblpSearch, recorded_hits_and_the_request) {
  CatalogueDoubles doubles;
  doubles.on_dblp = [](const SeenRequest&) { return json_reply(fixture("dblp_search.json")); };
  ClientOptions options = doubles.options();
  options.sites.dblp = "dblp.test";
  Client client = CatalogueDoubles::client(options);

  auto found = dblp::search(client, "groups of order", 3);
  ASSERT_TRUE(found.ok()) << found.message();
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].url, "https://dblp.test/rec/journals/jalgebra/Wang19");
  EXPECT_EQ((*found)[0].csl, json::parse(R"({
    "type": "article-journal", "title": "On the Isomorphism of Groups of Order p^4",
    "author": [{"given": "Wei", "family": "Wang"}], "issued": {"date-parts": [[2019]]},
    "container-title": "J. Algebra", "volume": "312", "issue": "2", "page": "100-120",
    "DOI": "10.1016/J.JALGEBRA.2019.01.001"})"));
  EXPECT_EQ((*found)[1].csl["author"].size(), 3u);
  EXPECT_EQ((*found)[1].csl["URL"], "https://arxiv.org/abs/2101.00001");
  EXPECT_EQ(targets(doubles.dblp), (std::vector<std::string>{"/search/publ/api?q=groups+of+order&format=json&h=3"}));
}

TEST(DblpSearch, a_404_or_no_hit_list_gives_nothing) {
  CatalogueDoubles doubles;
  std::string body = R"({"result": {"hits": {"@total": "0"}}})";
  int status = 200;
  doubles.on_dblp = [&](const SeenRequest&) { return json_reply(body, status); };
  Client client = doubles.client();
  for (int each : {200, 404}) {
    status = each;
    auto found = dblp::search(client, "nothing", 3);
    ASSERT_TRUE(found.ok()) << found.message();
    EXPECT_TRUE(found->empty());
  }
}

}  // namespace
}  // namespace quorvane_refs
