// The Wikidata reader: items to book records as a table, the search of two
// or three requests, the book look-up, batches of ids and refusals.

#include "refs/wikidata.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "refs/tests/doubles.hpp"

namespace quorvane_refs {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::CatalogueDoubles;
using testing::fixture;
using testing::json_reply;
using testing::Reply;
using testing::SeenRequest;
using testing::targets;

// A statement list of one property.
json values(std::initializer_list<json> list) {
  json out = json::array();
  for (const json& value : list) out.push_back({{"mainsnak", {{"datavalue", {{"value", value}}}}}});
  return out;
}
json link(const char* id) { return {{"id", id}}; }

TEST(WikidataFromItem, items_become_book_records) {
  const json labels = json::parse(R"({"Q1": {"labels": {"en": {"value": "Ada Lovelace"}}},
                                      "Q2": {"labels": {}},
                                      "Q3": {"labels": {"en": {"value": "The Publisher"}}}})");
  struct Case {
    const char* what;
    json item;
    const char* csl;
  };
  const Case cases[] = {
      {"no id", {{"labels", {{"en", {{"value", "L"}}}}}}, nullptr},
      {"no title and no label", {{"id", "Q9"}}, nullptr},
      {"the title claim before the label",
       {{"id", "Q9"}, {"labels", {{"en", {{"value", "L"}}}}}, {"claims", {{"P1476", values({{{"text", "T"}}})}}}},
       R"({"type": "book", "title": "T"})"},
      {"the label when the title claim has no text",
       {{"id", "Q9"}, {"labels", {{"en", {{"value", "L"}}}}}, {"claims", {{"P1476", values({"T"})}}}},
       R"({"type": "book", "title": "L"})"},
      {"authors with labels only, the publisher's label",
       {{"id", "Q9"}, {"labels", {{"en", {{"value", "L"}}}}},
        {"claims", {{"P50", values({link("Q2"), link("Q1"), "Q1"})}, {"P123", values({link("Q3")})}}}},
       R"({"type": "book", "title": "L", "author": [{"given": "Ada", "family": "Lovelace"}], "publisher": "The Publisher"})"},
      {"an author without an English label leaves no author key",
       {{"id", "Q9"}, {"labels", {{"en", {{"value", "L"}}}}}, {"claims", {{"P50", values({link("Q2")})}}}},
       R"({"type": "book", "title": "L"})"},
      {"the year after plus signs",
       {{"id", "Q9"}, {"labels", {{"en", {{"value", "L"}}}}},
        {"claims", {{"P577", values({{{"time", "+1843-00-00T00:00:00Z"}}, {{"time", "+1900"}}})}}}},
       R"({"type": "book", "title": "L", "issued": {"date-parts": [[1843]]}})"},
      {"a time too short after its plus signs",
       {{"id", "Q9"}, {"labels", {{"en", {{"value", "L"}}}}}, {"claims", {{"P577", values({{{"time", "++184"}}})}}}},
       R"({"type": "book", "title": "L"})"},
      {"an ISBN-10 only",
       {{"id", "Q9"}, {"labels", {{"en", {{"value", "L"}}}}}, {"claims", {{"P957", values({"0-14"})}}}},
       R"({"type": "book", "title": "L", "ISBN": "0-14"})"},
      {"both ISBNs take the 13, an edition string",
       {{"id", "Q9"}, {"labels", {{"en", {{"value", "L"}}}}},
        {"claims", {{"P957", values({"0-14"})}, {"P212", values({1, "978-0"})}, {"P393", values({"2"})}}}},
       R"({"type": "book", "title": "L", "ISBN": "978-0", "edition": "2"})"},
  };
  for (const auto& c : cases) {
    auto record = wikidata::from_item(c.item, labels);
    if (c.csl == nullptr) {
      EXPECT_FALSE(record) << c.what;
      continue;
    }
    ASSERT_TRUE(record) << c.what;
    EXPECT_EQ(record->csl, json::parse(c.csl)) << c.what;
    EXPECT_EQ(record->url, "https://www.wikidata.org/wiki/Q9");
    EXPECT_EQ(record->source, "wikidata");
  }
  // Without a labels map names are simply absent.
  auto bare = wikidata::from_item(cases[4].item, nullptr);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->csl.contains("author"));
}

TEST(WikidataClaims, values_in_order_skipping_statements_without_one) {
  json item = {{"claims", {{"P50", values({link("Q1"), nullptr, link("Q2")})}}}};
  item["claims"]["P50"].push_back({{"mainsnak", {{"snaktype", "novalue"}}}});
  EXPECT_EQ(wikidata::claims(item, "P50"), (std::vector<json>{link("Q1"), link("Q2")}));
  EXPECT_TRUE(wikidata::claims(item, "P577").empty());
  EXPECT_TRUE(wikidata::claims(json(3), "P50").empty());
}

// A Wikidata double answering from the recorded files by action and props.
Reply recorded(const SeenRequest& request) {
  const std::string& target = request.target;
  if (target.find("action=wbsearchentities") != std::string::npos) return json_reply(fixture("wikidata_search.json"));
  if (target.find("ids=Q7259") != std::string::npos) return json_reply(fixture("wikidata_person.json"));
  if (target.find("props=labels&") != std::string::npos) return json_reply(fixture("wikidata_labels.json"));
  return json_reply(fixture("wikidata_entities.json"));
}

TEST(WikidataSearch, three_requests_and_one_label_request_naming_a_shared_author_once) {
  CatalogueDoubles doubles;
  doubles.on_wikidata = recorded;
  Client client = doubles.client();

  auto found = wikidata::search(client, "pride prejudice", 10);
  ASSERT_TRUE(found.ok()) << found.message();
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].csl, json::parse(R"({"type": "book", "title": "Pride and Prejudice",
    "author": [{"given": "Jane", "family": "Austen"}], "issued": {"date-parts": [[1813]]},
    "publisher": "T. Egerton", "ISBN": "978-0-14-143951-8", "edition": "1"})"));
  EXPECT_EQ((*found)[1].id, "Q208460");
  EXPECT_EQ((*found)[1].csl["ISBN"], "0-14-143966-1");
  EXPECT_EQ((*found)[1].csl["author"].size(), 1u);
  EXPECT_EQ(targets(doubles.wikidata),
            (std::vector<std::string>{
                "/w/api.php?action=wbsearchentities&format=json&language=en&type=item&limit=8&search=pride+prejudice",
                "/w/api.php?action=wbgetentities&format=json&languages=en&props=claims%7Clabels"
                "&ids=Q170583%7CQ36322%7CQ208460%7CQ99999999",
                "/w/api.php?action=wbgetentities&format=json&languages=en&props=labels"
                "&ids=Q36322%7CQ4000000%7CQ7691246"}));
}

TEST(WikidataSearch, few_rows_no_hits_and_no_works) {
  CatalogueDoubles doubles;
  std::string hits = R"({"search": []})";
  doubles.on_wikidata = [&](const SeenRequest& request) {
    if (request.target.find("wbsearchentities") != std::string::npos) return json_reply(hits);
    return json_reply(fixture("wikidata_person.json"));
  };
  Client client = doubles.client();

  auto none = wikidata::search(client, "x", 3);
  ASSERT_TRUE(none.ok()) << none.message();
  EXPECT_TRUE(none->empty());
  EXPECT_THAT(targets(doubles.wikidata), ::testing::ElementsAre(HasSubstr("&limit=3&")));

  // A person is no work and needs no label request.
  hits = R"({"search": [{"id": "Q7259"}]})";
  auto person = wikidata::search(client, "ada", 3);
  ASSERT_TRUE(person.ok()) << person.message();
  EXPECT_TRUE(person->empty());
  EXPECT_EQ(doubles.wikidata.requests().size(), 3u);
}

TEST(WikidataBook, a_book_a_person_a_missing_item) {
  CatalogueDoubles doubles;
  doubles.on_wikidata = recorded;
  Client client = doubles.client();

  auto book = wikidata::book(client, "Q170583");
  ASSERT_TRUE(book.ok()) << book.message();
  ASSERT_TRUE(*book);
  EXPECT_EQ((*book)->csl["publisher"], "T. Egerton");
  EXPECT_EQ(targets(doubles.wikidata).back(),
            "/w/api.php?action=wbgetentities&format=json&languages=en&props=labels&ids=Q36322%7CQ7691246");

  auto person = wikidata::book(client, "Q7259");
  ASSERT_TRUE(person.ok()) << person.message();
  EXPECT_FALSE(*person);
  auto missing = wikidata::book(client, "Q1");  // not among the recorded entities
  ASSERT_TRUE(missing.ok()) << missing.message();
  EXPECT_FALSE(*missing);
}

TEST(WikidataEntities, ids_go_fifty_at_a_time_and_a_refusal_fails) {
  CatalogueDoubles doubles;
  bool refuse = false;
  doubles.on_wikidata = [&](const SeenRequest& request) {
    if (refuse) {
      return json_reply(R"({"error": {"code": "too-many-values",
        "info": "Too many values supplied for parameter \"ids\". The limit is 50.", "*": "See the API help"}})");
    }
    // Each answer names the ids it was asked for.
    std::string ids = request.target.substr(request.target.find("&ids=") + 5);
    json entities = json::object();
    for (std::size_t at = 0; at < ids.size();) {
      auto bar = ids.find("%7C", at);
      std::string id = ids.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
      entities[id] = {{"id", id}};
      at = bar == std::string::npos ? ids.size() : bar + 3;
    }
    return json_reply(json{{"entities", entities}}.dump());
  };
  Client client = doubles.client();

  std::vector<std::string> ids;
  for (int i = 1; i <= 120; ++i) ids.push_back("Q" + std::to_string(i));
  auto merged = wikidata::wbgetentities(client, ids, "labels");
  ASSERT_TRUE(merged.ok()) << merged.message();
  EXPECT_EQ(merged->size(), 120u);
  EXPECT_EQ(doubles.wikidata.requests().size(), 3u);

  refuse = true;
  auto refused = wikidata::wbgetentities(client, {"Q1"}, "labels");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.message(), HasSubstr("The limit is 50."));
  auto search = wikidata::search(client, "x", 3);
  ASSERT_FALSE(search.ok());
}

}  // namespace
}  // namespace quorvane_refs
