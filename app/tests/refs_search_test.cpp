// refs_search and refs_check through the command path: the limit as the
// page gives it, and the answers' JSON forms.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/refs_commands.hpp"
#include "app/tests/command_harness.hpp"
#include "refs/tests/doubles.hpp"
#include "refs/tests/search_doubles.hpp"

namespace quorvane_lib {
namespace {

using nlohmann::json;
using quorvane_refs::testing::CatalogueDoubles;
using quorvane_refs::testing::json_reply;
using quorvane_refs::testing::query_value;
using quorvane_refs::testing::SeenRequest;

json answer_of(const std::string& answer) {
  EXPECT_EQ(answer.substr(0, 4), "ok: ") << answer;
  return answer.size() > 4 ? json::parse(answer.substr(4)) : json();
}

std::vector<std::string> keys(const json& object) {
  std::vector<std::string> names;
  for (const auto& [key, value] : object.items()) names.push_back(key);
  return names;
}

TEST(RefsSearchCommand, the_limit_gives_each_catalogues_rows_and_the_records_answered) {
  struct Case {
    json limit;
    std::string rows;
    std::string hits;
    std::size_t found;
  };
  const Case cases[] = {{nullptr, "8", "8", 8}, {50, "10", "8", 20}, {3, "3", "3", 3}, {0, "1", "1", 1},
                        {json(std::uint64_t{18446744073709551615u}), "10", "8", 20}};
  for (const Case& c : cases) {
    CatalogueDoubles doubles;
    quorvane_refs::testing::serve_counted(doubles);
    testing::CommandHarness harness;
    harness.states().refs.options = std::make_shared<quorvane_refs::ClientOptions>(doubles.options());
    json args = {{"query", quorvane_refs::testing::kGroupsQuery}};
    if (!c.limit.is_null()) args["limit"] = c.limit;
    json answer = answer_of(harness.call("refs_search", args));
    EXPECT_EQ(keys(answer), (std::vector<std::string>{"failed", "found"}));
    EXPECT_EQ(answer["failed"], json::array());
    EXPECT_EQ(answer["found"].size(), c.found) << c.limit;
    for (const auto& found : answer["found"]) {
      EXPECT_EQ(keys(found), (std::vector<std::string>{"csl", "fetched", "id", "source", "url"}));
    }
    EXPECT_EQ(query_value(doubles.crossref.requests().at(0).target, "rows"), c.rows) << c.limit;
    EXPECT_EQ(query_value(doubles.wikidata.requests().at(0).target, "limit"), c.hits) << c.limit;
  }
}

TEST(RefsSearchCommand, failed_catalogues_are_pairs_of_name_and_message) {
  CatalogueDoubles doubles;
  quorvane_refs::testing::serve_counted(doubles);
  doubles.on_dblp = [](const SeenRequest&) { return json_reply("{}", 503); };
  testing::CommandHarness harness;
  harness.states().refs.options = std::make_shared<quorvane_refs::ClientOptions>(doubles.options());
  json answer = answer_of(harness.call("refs_search", {{"query", "groups of order"}, {"limit", 2}, {"project", nullptr}}));
  EXPECT_EQ(answer["failed"], json::parse(R"([["dblp", "503 Service Unavailable"]])"));
  EXPECT_EQ(answer["found"].size(), 2u);
  // The dispatcher refuses what is not a whole number before anything is asked.
  EXPECT_THAT(harness.call("refs_search", {{"query", "groups"}, {"limit", -1}}), ::testing::StartsWith("error: "));
  EXPECT_EQ(doubles.crossref.requests().size(), 1u);
}

TEST(RefsCheckCommand, answers_status_notes_and_the_record_or_null) {
  CatalogueDoubles doubles;
  doubles.on_crossref = [](const SeenRequest& r) {
    if (r.target.starts_with("/works/10.1000%2Fab%3Bcd")) {
      return json_reply(quorvane_refs::testing::fixture("crossref_work.json"));
    }
    return json_reply("{}", 404);
  };
  testing::CommandHarness harness;
  harness.states().refs.options = std::make_shared<quorvane_refs::ClientOptions>(doubles.options());

  json differs = answer_of(harness.call(
      "refs_check", {{"entry", {{"DOI", "10.1000/ab;cd"},
                                {"title", "Groups of order sixteen and their automorphisms"},
                                {"author", {{{"family", "Noether"}}}},
                                {"issued", {{"date-parts", {{2018}}}}}}}}));
  EXPECT_EQ(keys(differs), (std::vector<std::string>{"found", "notes", "status"}));
  EXPECT_EQ(differs["status"], "differs");
  EXPECT_EQ(differs["notes"], json::array({"the catalogue's year is 2019, not 2018"}));
  EXPECT_EQ(differs["found"]["source"], "crossref");
  EXPECT_EQ(keys(differs["found"]), (std::vector<std::string>{"csl", "fetched", "id", "source", "url"}));

  json nothing = answer_of(harness.call("refs_check", {{"entry", "not a record"}, {"project", nullptr}}));
  EXPECT_EQ(nothing, json::parse(R"({"found": null, "notes": ["the entry has no title to look for"], "status": "not-found"})"));
}

}  // namespace
}  // namespace quorvane_lib
