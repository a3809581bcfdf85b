#pragma once
// Catalogue answers of the recorded shapes, generated in any number: an
// arXiv Atom feed with the awkward parts real feeds have (titles over two
// lines, references, CDATA, old-style ids, versions, entries without a date
// or authors, error entries), and JSON answers of Crossref, OpenAlex and
// Wikidata. Shared by the peer tests and the benchmark.

#include <fmt/format.h>

#include <string>

namespace quorvane_refs::testing {

inline std::string synthetic_feed(int entries) {
  static const char* const kNames[] = {"Ada Lovelace", "Émile Borel", "The Kourovka Collective", "Hypatia",
                                       "Sofia  Kovalevskaya", "Jean-Pierre Serre", "Paul Erd&#337;s"};
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
      "  <title type=\"html\">ArXiv Query: search_query=all:groups&amp;max_results=2000</title>\n"
      "  <id>http://arxiv.org/api/synthetic</id>\n";
  for (int i = 0; i < entries; ++i) {
    std::string id = i % 7 == 3 ? fmt::format("math.GR/{:07}", 100000 + i) : fmt::format("{:04}.{:05}", 2000 + i % 400, i);
    std::string title = i % 11 == 5 ? "Error"
                        : i % 5 == 0 ? fmt::format("On groups of order {}\n      and their &amp; automorphisms", i)
                        : i % 5 == 1 ? fmt::format("Caf&#233; &#x2013; <![CDATA[<tables> & {}]]>", i)
                                     : fmt::format("Finite simple groups &lt;{}&gt; of Lie type", i);
    text += "  <entry>\n";
    text += fmt::format("    <id>http://arxiv.org/abs/{}v{}</id>\n", id, i % 4 + 1);
    text += fmt::format("    <updated>2021-03-04T10:00:00Z</updated>\n");
    if (i % 9 != 4) text += fmt::format("    <published>{}-01-02T10:00:00Z</published>\n", 1991 + i % 34);
    text += fmt::format("    <title>{}</title>\n", title);
    text += "    <summary>We study groups of order p^n and show that the count is finite.</summary>\n";
    for (int a = 0; a < i % 4; ++a) text += fmt::format("    <author>\n      <name>{}</name>\n    </author>\n", kNames[(i + a) % 7]);
    if (i % 13 == 6) text += "    <author><uri>http://example.org/no-name</uri></author>\n";
    text += fmt::format("    <link href=\"http://arxiv.org/abs/{}v1\" rel=\"alternate\" type=\"text/html\"/>\n", id);
    text += "    <arxiv:primary_category xmlns:arxiv=\"http://arxiv.org/schemas/atom\" term=\"math.GR\"/>\n";
    text += "  </entry>\n";
  }
  return text + "</feed>\n";
}

inline std::string synthetic_crossref(int items) {
  std::string text = R"({"status":"ok","message-type":"work-list","message":{"total-results":1000000,"items":[)";
  for (int i = 0; i < items; ++i) {
    if (i > 0) text += ',';
    text += fmt::format(
        R"({{"DOI":"10.{}/synthetic.{}","type":"{}","title":["On groups of order {} and their automorphisms"],)"
        R"("author":[{{"given":"Ada","family":"Lovelace","sequence":"first","affiliation":[]}},)"
        R"({{"given":"Émile","family":"Borel","sequence":"additional","affiliation":[]}},{{"name":"The Collective"}}],)"
        R"("issued":{{"date-parts":[[{},5,3]]}},"container-title":["Journal of Synthetic Results"],)"
        R"("volume":"{}","issue":"{}","page":"{}-{}","publisher":"Synthetic Press","ISBN":["978-0-{}"]}})",
        1000 + i % 9000, i, i % 3 == 0 ? "journal-article" : i % 3 == 1 ? "book-chapter" : "posted-content", i,
        1950 + i % 75, i % 120, i % 12, i, i + 20, i);
  }
  return text + "]}}";
}

inline std::string synthetic_openalex(int works) {
  std::string text = R"({"meta":{"count":1000,"per_page":200},"results":[)";
  for (int i = 0; i < works; ++i) {
    if (i > 0) text += ',';
    text += fmt::format(
        R"({{"id":"https://openalex.org/W{}","doi":"https://doi.org/10.{}/oa.{}","display_name":"Groups of order {}",)"
        R"("publication_year":{},"type":"{}","authorships":[{{"author":{{"display_name":"Ada Lovelace"}}}},)"
        R"({{"author":{{"display_name":"Hypatia"}}}},{{"author":{{"display_name":null}}}}],)"
        R"("primary_location":{{"source":{{"display_name":"Journal of Synthetic Results"}}}},)"
        R"("biblio":{{"volume":"{}","issue":null,"first_page":"{}","last_page":"{}"}}}})",
        2000000000 + i, 1000 + i, i, i, 1950 + i % 75, i % 2 ? "article" : "book", i % 50, i, i + 9);
  }
  return text + "]}";
}

inline std::string synthetic_wikidata(int items) {
  std::string text = R"({"entities":{)";
  for (int i = 0; i < items; ++i) {
    if (i > 0) text += ',';
    auto value = [](const std::string& v) { return R"({"mainsnak":{"datavalue":{"value":)" + v + "}}}"; };
    text += fmt::format(R"("Q{}":{{"id":"Q{}","labels":{{"en":{{"value":"Book {}"}}}},"claims":{{)", 100 + i, 100 + i, i);
    text += R"("P1476":[)" + value(fmt::format(R"({{"text":"A book of groups {}","language":"en"}})", i)) + "],";
    text += R"("P50":[)" + value(fmt::format(R"({{"id":"Q{}"}})", 9000 + i % 10)) + "," +
            value(fmt::format(R"({{"id":"Q{}"}})", 9000 + (i + 1) % 10)) + "],";
    text += R"("P577":[)" + value(fmt::format(R"({{"time":"+{}-00-00T00:00:00Z"}})", 1800 + i)) + "],";
    text += R"("P123":[)" + value(R"({"id":"Q8000"})") + "],";
    text += R"("P212":[)" + value(fmt::format(R"("978-0-{}")", i)) + "]}}";
  }
  return text + "}}";
}

// The labels of the linked items of synthetic_wikidata.
inline std::string synthetic_wikidata_labels() {
  std::string text = R"({"entities":{"Q8000":{"id":"Q8000","labels":{"en":{"value":"Synthetic Press"}}})";
  for (int i = 0; i < 10; ++i) text += fmt::format(R"(,"Q{}":{{"id":"Q{}","labels":{{"en":{{"value":"Author Number{}"}}}}}})", 9000 + i, 9000 + i, i);
  return text + "}}";
}

}  // namespace quorvane_refs::testing
