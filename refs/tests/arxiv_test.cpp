// The arXiv reader: Atom entries to records, the recorded feeds, the two
// requests, and feeds that try to make the parser misbehave.

#include "refs/arxiv.hpp"

#include <gtest/gtest.h>

#include "refs/tests/doubles.hpp"

namespace quorvane_refs {
namespace {

using nlohmann::json;
using testing::CatalogueDoubles;
using testing::fixture;
using testing::Reply;
using testing::SeenRequest;
using testing::targets;

std::string feed(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">" + entries +
         "</feed>";
}

std::vector<std::string> ids(const std::vector<Found>& records) {
  std::vector<std::string> out;
  for (const auto& record : records) out.push_back(record.id);
  return out;
}

TEST(ArxivEntryId, cuts_the_address_and_a_final_version) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://arxiv.org/abs/2101.00001v3", "2101.00001"},
      {"http://arxiv.org/abs/solv-int/9901001", "solv-int/9901001"},
      {"http://arxiv.org/abs/solv-int/9901001v2", "solv-int/9901001"},
      {"2101.00001", "2101.00001"},
      {"http://arxiv.org/abs/x/abs/1234.5678v", "1234.5678v"},
      {"http://arxiv.org/abs/hep-th/9901001v12", "hep-th/9901001"},
  };
  for (const auto& [address, id] : cases) EXPECT_EQ(arxiv::entry_id(address), id) << address;
}

struct EntryCase {
  const char* what;
  const char* entry;
  const char* csl;  // null: no record
};

TEST(ArxivParse, entries_become_records) {
  const char* base =
      R"({"type": "article", "title": "T", "container-title": "arXiv", "number": "arXiv:2101.00001",
          "DOI": "10.48550/arXiv.2101.00001", "URL": "https://arxiv.org/abs/2101.00001")";
  auto with = [&](const std::string& more) { return std::string(base) + more + "}"; };
  const std::string rows[][3] = {
      {"id and title only", "<id>http://arxiv.org/abs/2101.00001v3</id><title>T</title>", with("")},
      {"no id", "<title>T</title>", ""},
      {"no title", "<id>http://arxiv.org/abs/2101.00001</id>", ""},
      {"titled Error", "<id>http://arxiv.org/abs/2101.00001</id><title> Error </title>", ""},
      {"a year", "<id>2101.00001</id><title>T</title><published>2021-03-04T10:00:00Z</published>",
       with(R"(, "issued": {"date-parts": [[2021]]})")},
      {"a short date", "<id>2101.00001</id><title>T</title><published>202</published>", with("")},
      {"a date not of digits", "<id>2101.00001</id><title>T</title><published>20x1-01-01</published>", with("")},
      {"a fourth byte inside a character", "<id>2101.00001</id><title>T</title><published>202é</published>",
       with("")},
      {"names: split, The, one word; an author without a name skipped",
       "<id>2101.00001</id><title>T</title><author><name>Ada Lovelace</name></author>"
       "<author><name>The Team</name></author><author><name>Hypatia</name></author><author></author>",
       with(R"(, "author": [{"given": "Ada", "family": "Lovelace"}, {"literal": "The Team"},
               {"literal": "Hypatia"}])")},
      {"white space made single",
       "<id>\n  http://arxiv.org/abs/2101.00001v1 </id><title>\n  T\n  </title>", with("")},
      {"elements of another namespace ignored",
       "<x:id xmlns:x=\"urn:x\">http://arxiv.org/abs/9</x:id><id>2101.00001</id><title>T</title>", with("")},
  };
  for (const auto& row : rows) {
    auto records = arxiv::parse(feed("<entry>" + row[1] + "</entry>"));
    if (row[2].empty()) {
      EXPECT_TRUE(records.empty()) << row[0];
      continue;
    }
    ASSERT_EQ(records.size(), 1u) << row[0];
    EXPECT_EQ(records[0].csl, json::parse(row[2])) << row[0];
    EXPECT_EQ(records[0].source, "arxiv");
    EXPECT_EQ(records[0].url, "https://arxiv.org/abs/2101.00001");
  }
}

TEST(ArxivParse, recorded_feeds) {
  auto search = arxiv::parse(fixture("arxiv_search.xml"));
  ASSERT_EQ(ids(search), (std::vector<std::string>{"2101.00001", "1905.01234", "2306.04567"}));
  EXPECT_EQ(search[0].csl["title"], "Groups of order $p^4$ & their automorphisms");
  EXPECT_EQ(search[0].csl["issued"], json::parse(R"({"date-parts": [[2021]]})"));
  EXPECT_EQ(search[0].csl["author"].size(), 3u);
  // Numeric references and CDATA read as XML reads them.
  EXPECT_EQ(search[1].csl["title"], "Café tables, orders – and <groups> & rings");
  EXPECT_EQ(search[1].csl["author"], json::parse(R"([{"given": "Émile", "family": "Borel"}])"));
  // An escaped reference stays escaped once.
  EXPECT_EQ(search[2].csl["title"], "A preprint with no date &lt; kept");
  EXPECT_FALSE(search[2].csl.contains("issued"));
  EXPECT_FALSE(search[2].csl.contains("author"));

  auto old_style = arxiv::parse(fixture("arxiv_id_list.xml"));
  ASSERT_EQ(ids(old_style), (std::vector<std::string>{"solv-int/9901001"}));
  EXPECT_EQ(old_style[0].csl["title"], "Integrable lattices and their discrete symmetries");
  EXPECT_EQ(old_style[0].csl["DOI"], "10.48550/arXiv.solv-int/9901001");
  EXPECT_EQ(old_style[0].csl["number"], "arXiv:solv-int/9901001");

  EXPECT_TRUE(arxiv::parse(fixture("arxiv_error.xml")).empty());
}

TEST(ArxivParse, hostile_and_broken_feeds_give_what_can_be_read) {
  const std::string good = "<entry><id>2101.00001</id><title>Good</title></entry>";
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE feed [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
      "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><id>2101.00001</id><title>Good &i;</title></entry></feed>";
  const std::string passwd =
      "<?xml version=\"1.0\"?><!DOCTYPE feed [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><id>2101.00001</id><title>Good&x;</title></entry></feed>";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"a feed cut inside its second entry", feed(good).substr(0, feed(good).size() - 7) +
                                                 "<entry><id>1905.01234</id><title>Cut", {"2101.00001", "1905.01234"}},
      {"an element left open and stray text",
       feed(good + "junk<entry><id>1</id><title>T</title><summary>open</entry>"), {"2101.00001", "1"}},
      {"a feed without the Atom namespace", "<feed><entry><id>1</id><title>T</title></entry></feed>", {}},
      {"not XML at all", "{\"message\": 1}", {}},
      {"empty", "", {}},
      {"a billion laughs", laughs, {"2101.00001"}},
      // Entities are never looked up, so nothing stops the parse at the
      // laughing title and the entry after it is read.
      {"an entry after a billion laughs",
       laughs.substr(0, laughs.size() - 7) + "<entry><id>2101.00002</id><title>After</title></entry></feed>",
       {"2101.00001", "2101.00002"}},
      {"an external entity", passwd, {"2101.00001"}},
  };
  for (const auto& c : cases) {
    auto records = arxiv::parse(c.text);
    EXPECT_EQ(ids(records), c.ids) << c.what;
    for (const auto& record : records) {
      std::string title = record.csl["title"];
      EXPECT_LT(title.size(), 100u) << c.what;
      EXPECT_EQ(title.find("root:"), std::string::npos) << c.what;
    }
  }
}

TEST(ArxivParse, text_is_read_as_utf8_whatever_it_declares) {
  const std::string body =
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><id>2101.00001</id><title>Caf\xC3\xA9</title></entry></feed>";
  const std::pair<const char*, std::string> cases[] = {
      {"a byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body},
      {"a byte order mark and no declaration", "\xEF\xBB\xBF" + body},
      {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body},
      {"UTF-16 declared", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body},
      {"an encoding libxml2 does not know", "<?xml version=\"1.0\" encoding=\"x-unknown\"?>" + body},
  };
  for (const auto& [what, text] : cases) {
    auto records = arxiv::parse(text);
    ASSERT_EQ(records.size(), 1u) << what;
    EXPECT_EQ(records[0].csl["title"], "Caf\xC3\xA9") << what;
  }
}

TEST(ArxivText, invalid_utf8_is_replaced) {
  EXPECT_EQ(arxiv::utf8_replacing("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(arxiv::utf8_replacing("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(ArxivSearch, words_of_two_bytes_or_more_become_terms) {
  CatalogueDoubles doubles;
  doubles.on_arxiv = [](const SeenRequest&) { return Reply{200, {{"Content-Type", "application/atom+xml"}}, fixture("arxiv_search.xml")}; };
  Client client = doubles.client();

  auto none = arxiv::search(client, "a b c", 5);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(doubles.arxiv.requests().empty());

  auto found = arxiv::search(client, "groups of order 2", 3);
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_EQ(found->size(), 3u);
  EXPECT_EQ(targets(doubles.arxiv),
            (std::vector<std::string>{"/api/query?search_query=all%3Agroups+AND+all%3Aof+AND+all%3Aorder&max_results=3"}));
}

TEST(ArxivLookup, the_first_entry_of_the_id_list_and_every_status_outside_2xx_fails) {
  CatalogueDoubles doubles;
  Reply reply{200, {}, fixture("arxiv_id_list.xml")};
  doubles.on_arxiv = [&](const SeenRequest&) { return reply; };
  Client client = doubles.client();

  auto found = arxiv::lookup(client, "solv-int/9901001v2");
  ASSERT_TRUE(found.ok()) << found.message();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->id, "solv-int/9901001");
  EXPECT_EQ(targets(doubles.arxiv), (std::vector<std::string>{"/api/query?id_list=solv-int%2F9901001v2"}));

  reply.body = fixture("arxiv_error.xml");
  auto missing = arxiv::lookup(client, "9999.99999");
  ASSERT_TRUE(missing.ok()) << missing.message();
  EXPECT_FALSE(*missing);

  // Bytes that are not UTF-8 are replaced, not refused.
  reply.body = feed("<entry><id>2101.00001</id><title>Bad \xFF byte</title></entry>");
  auto replaced = arxiv::lookup(client, "2101.00001");
  ASSERT_TRUE(replaced.ok()) << replaced.message();
  ASSERT_TRUE(*replaced);
  EXPECT_EQ((*replaced)->csl["title"], "Bad \xEF\xBF\xBD byte");

  for (int status : {404, 503, 301}) {
    reply.status = status;
    auto failed = arxiv::lookup(client, "2101.00001");
    ASSERT_FALSE(failed.ok()) << status;
    EXPECT_EQ(failed.message(), quorvane_base::http::status_text(status));
  }
}

}  // namespace
}  // namespace quorvane_refs
