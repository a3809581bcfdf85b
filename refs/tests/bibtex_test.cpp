#include "refs/bibtex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane_refs::bibtex {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using json = nlohmann::json;

TEST(BibtexClean, tex_becomes_plain_text) {
  struct Case {
    std::string raw;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {"{The {Atiyah}--{Singer} Index {Theorem}}", "The Atiyah–Singer Index Theorem"},
           {"Poincar{\\'e}", "Poincaré"},
           // Accents with and without braces, inside and outside a group.
           {"G\\\"odel G\\\"{o}del G{\\\"o}del G{\\\"{o}}del", "Gödel Gödel Gödel Gödel"},
           {"M\\\"{u}ller {\\\"{U}}ber \\'{e}t\\'E \\`a \\^o \\~n", "Müller Über étÉ à ô ñ"},
           {"\\c{c} \\c c \\v{s} \\v s \\v{Z} \\'c \\'n \\'s", "ç ç š š Ž ć ń ś"},
           {"Erd\\H{o}s \\k{a} \\r{A}ngstr\\\"om \\u{g} \\={o} \\.{Z} \\d{h}", "Erdős ą Ångström ğ ō Ż ḥ"},
           {"Mart{\\'\\i}n \\\"{\\i} \\^{\\j}", "Martín ï ĵ"},
           {"\\' e", "é"},
           // Special letters; the space that ends their name is not text.
           {"Stra\\ss e {\\o}stergaard \\O re {\\l}{\\L} {\\ae}{\\AE} {\\oe}{\\OE} {\\aa}{\\AA} {\\i}",
            "Straße østergaard Øre łŁ æÆ œŒ åÅ ı"},
           // A command that is not known is kept as written, also one whose name only
           // begins like a special letter; symbols become their characters.
           {"\\omega \\ldots \\ssl x", "\\omega … \\ssl x"},
           {"Cirel\\cprime son, Cirel{\\cprime}son \\foo{x}, \\foo", "Cirel\\cprime son, Cirel\\cprime son \\foo x, \\foo"},
           {"\\copyright{} 1975, \\S 3, \\LaTeX\\ and \\TeX{} \\dag", "© 1975, § 3, LaTeX and TeX †"},
           // Typeface commands go and leave their text.
           {"The \\emph{main} {\\em and} \\textbf{bold} \\textit{theorem}", "The main and bold theorem"},
           // Formulas stay TeX, braces and all; an escaped dollar does not end one.
           {"Fermat's \\emph{Last} $\\mathbb{R}$~theorem", "Fermat's Last $\\mathbb{R}$ theorem"},
           {"{$p\\equiv 1(\\mod 4)$} and {\\(M\\)-ideals} and \\[x^{2}\\] and $$a--b$$",
            "$p\\equiv 1(\\mod 4)$ and \\(M\\)-ideals and \\[x^{2}\\] and $$a--b$$"},
           {"$a \\$ b$ costs \\$5, $unclosed {x}", "$a \\$ b$ costs $5, $unclosed x"},
           // TeX's double quotes become typographic ones; single ones stay as typed.
           {"``noncommutative'' and `single' and it's", "“noncommutative” and `single' and it's"},
           {"Smith \\& Sons, 50\\% \\_x \\{y\\}", "Smith & Sons, 50% _x y"},
           {"pp. 1--10, \\~{}user, \\'{}", "pp. 1–10, ~user, '"},
           // TeX's dash ligatures, greedily from the left; braces keep hyphens apart.
           {"a---b, 1--2, a----b, a-----b, a------b, {-}--", "a—b, 1–2, a—-b, a—–b, a——b, -–"},
           {"  a \n\t b\u00a0c  ", "a b c"},
           // Letters written decomposed come out composed.
           {"Cafe\u0301", "Café"},
       }) {
    EXPECT_EQ(clean(c.raw), c.text) << c.raw;
  }
}

TEST(BibtexParse, an_entry_with_braced_quoted_and_bare_values) {
  auto entries = parse("@Book{key, title = {Algebra}, year = 1974}");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, "book");
  EXPECT_EQ(entries[0].key, "key");
  EXPECT_THAT(entries[0].fields, ElementsAre(Pair("title", "Algebra"), Pair("year", "1974")));

  entries = parse(
      "% a comment line\n"
      "@ARTICLE( Weird_Key-1 ,\n"
      "  Title = \"A {\"}quoted{\"} title with {nested {braces}}\",\n"
      "  NOTE = {first}, note = {second},\n"
      "  volume = 12 ,pages={1--2}\n"
      ")\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, "article");
  EXPECT_EQ(entries[0].key, "Weird_Key-1");
  EXPECT_THAT(entries[0].fields, ElementsAre(Pair("title", "A \"quoted\" title with nested braces"),
                                             Pair("note", "first"), Pair("note", "second"),
                                             Pair("volume", "12"), Pair("pages", "1–2")));
}

TEST(BibtexParse, joined_values_keep_the_fields_after_them) {
  auto entries = parse(
      "@article{z, journal = amm # { (Notes)}, title = {A} # \" B\" # 2,\n volume = {97}}\n"
      "@book{next, title = {N}}");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_THAT(entries[0].fields,
              ElementsAre(Pair("journal", "amm (Notes)"), Pair("title", "A B2"), Pair("volume", "97")));
  EXPECT_EQ(entries[1].key, "next");
}

TEST(BibtexParse, addresses_keep_tildes_and_double_hyphens) {
  auto entries = parse(
      "@misc{u, url = {https://www.example.edu/~jrh13/a--b\\_c.html}, doi = {10.1000/x--y},"
      " howpublished = {https://www.example.edu/~jrh13/}}");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_THAT(entries[0].fields, ElementsAre(Pair("url", "https://www.example.edu/~jrh13/a--b_c.html"),
                                             Pair("doi", "10.1000/x--y"),
                                             Pair("howpublished", "https://www.example.edu/ jrh13/")));
  Found record = found(entries[0]);
  EXPECT_EQ(record.csl["URL"], "https://www.example.edu/~jrh13/a--b_c.html");
  EXPECT_EQ(record.csl["DOI"], "10.1000/x--y");
}

TEST(BibtexParse, strings_comments_and_broken_text) {
  struct Case {
    std::string text;
    std::vector<std::string> keys;
  };
  for (const auto& c : std::vector<Case>{
           {"@String{x = {y}}\n@book{a, title={A}}", {"a"}},
           {"@comment{nothing here}\n@preamble{\"\\newcommand\"}\n@book{a, title={A}}", {"a"}},
           {"@book{, title={no key}}\n@book{b, title={B}}", {"b"}},
           // A mail address in free text is not an entry, and does not swallow the next one.
           {"Ask maintainer@example.org (or the list).\n@book{c, title={C}}", {"c"}},
           {"@comment{ see foo@bar.org }\n@book{d, title={D}}", {"d"}},
           {"@book{e title={no comma}}", {}},
           {"@book{f, title={never closed", {"f"}},
           {"no entries at all", {}},
       }) {
    std::vector<std::string> keys;
    for (const auto& entry : parse(c.text)) keys.push_back(entry.key);
    EXPECT_EQ(keys, c.keys) << c.text;
  }
  auto open = parse("@book{f, title={never closed");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_THAT(open[0].fields, ElementsAre(Pair("title", "never closed")));
  auto mail = parse("Ask maintainer@example.org (or the list).\n@book{c, title={C}}");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].type, "book");
}

TEST(BibtexFound, records_from_entries) {
  auto record = [](std::string text) { return found(parse(text).at(0)); };

  Found book = record("@Book{key, title = {Algebra}, year = 1974}");
  EXPECT_EQ(book.csl, (json{{"type", "book"}, {"title", "Algebra"}, {"issued", {{"date-parts", {{1974}}}}}}));
  EXPECT_EQ(book.id, "key");
  EXPECT_EQ(book.source, "mathlib");
  EXPECT_EQ(book.url, "https://github.com/leanprover-community/mathlib4/blob/master/docs/references.bib#:~:text=key");
  EXPECT_EQ(book.fetched, today());

  Found names = record("@article{n, author = {Poincar{\\'e}, Henri and Emmy Noether and The IMO}, editor = {}}");
  EXPECT_EQ(names.csl["author"], (json{{{"family", "Poincaré"}, {"given", "Henri"}},
                                       {{"given", "Emmy"}, {"family", "Noether"}},
                                       {{"literal", "The IMO"}}}));
  EXPECT_EQ(names.csl["editor"], json::array());
  EXPECT_EQ(names.csl["type"], "article-journal");

  Found fields = record(
      "@inproceedings{p, booktitle = {Proc}, journal = {J}, pages = {1--10}, number = {3}, series = {LNM},"
      " doi = {10.1/x}, url = {https://x.org/a\\_b}, isbn = {978}, edition = {2nd}, volume = {7},"
      " publisher = {AMS}, month = {jan}, note = {dropped}, year = {2019a}}");
  EXPECT_EQ(fields.csl, (json{{"type", "paper-conference"},
                              {"container-title", "J"},
                              {"collection-title", "LNM"},
                              {"publisher", "AMS"},
                              {"volume", "7"},
                              {"issue", "3"},
                              {"page", "1-10"},
                              {"DOI", "10.1/x"},
                              {"URL", "https://x.org/a_b"},
                              {"ISBN", "978"},
                              {"edition", "2nd"},
                              {"issued", {{"date-parts", {{2019}}}}}}));
}

TEST(BibtexFound, names_become_csl_names) {
  struct Case {
    std::string raw;
    json names;
  };
  for (const auto& c : std::vector<Case>{
           // The particles belong to the family name, as BibTeX shows it.
           {"Ludwig van Beethoven", json{{{"family", "van Beethoven"}, {"given", "Ludwig"}}}},
           {"de la Vall{\\'e}e Poussin, Charles", json{{{"family", "de la Vallée Poussin"}, {"given", "Charles"}}}},
           // A braced group is one word, wherever it stands.
           {"{Garc\\'{\\i}a Lorca}, Federico", json{{{"family", "García Lorca"}, {"given", "Federico"}}}},
           {"Miguel {Cabrera Garc\\'{\\i}a}", json{{{"family", "Cabrera García"}, {"given", "Miguel"}}}},
           {"King, Jr., Martin Luther",
            json{{{"family", "King"}, {"given", "Martin Luther"}, {"suffix", "Jr."}}}},
           // One last name alone, or a name that begins with "The ", is not split.
           {"{The Team} and Euclid and The IMO and {Barnes and Noble}",
            json{{{"literal", "The Team"}}, {{"literal", "Euclid"}}, {{"literal", "The IMO"}},
                 {{"literal", "Barnes and Noble"}}}},
           {"Euclid,", json{{{"family", "Euclid"}, {"given", ""}}}},
           // "and" in any case between names, across line breaks; names with nothing in them are skipped.
           {"Smith, A.\n  AND Jones, B. and {} and ~", json{{{"family", "Smith"}, {"given", "A."}},
                                                            {{"family", "Jones"}, {"given", "B."}}}},
           // An unclosed brace holds the rest of the value.
           {"{Unclosed, A and B", json{{{"literal", "Unclosed, A and B"}}}},
           {"", json::array()},
       }) {
    Found record = found(BibEntry{"article", "k", {{"author", c.raw}, {"editor", c.raw}}});
    EXPECT_EQ(record.csl["author"], c.names) << c.raw;
    EXPECT_EQ(record.csl["editor"], c.names) << c.raw;
  }
  // The name fields keep their TeX until they are split.
  auto entries = parse("@article{k, author = {{\\v{C}}ech, Eduard}}");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_THAT(entries[0].fields, ElementsAre(Pair("author", "{\\v{C}}ech, Eduard")));
}

TEST(BibtexFound, types_and_years_by_the_tables) {
  struct Case {
    std::string type;
    std::string csl_type;
  };
  for (const auto& c : std::vector<Case>{{"article", "article-journal"}, {"book", "book"}, {"inbook", "chapter"},
                                         {"incollection", "chapter"}, {"inproceedings", "paper-conference"},
                                         {"conference", "paper-conference"}, {"phdthesis", "thesis"},
                                         {"mastersthesis", "thesis"}, {"thesis", "thesis"}, {"techreport", "report"},
                                         {"unpublished", "manuscript"}, {"misc", "article"}, {"online", "article"}}) {
    EXPECT_EQ(found(parse("@" + c.type + "{k, title={T}}").at(0)).csl["type"], c.csl_type) << c.type;
  }
  struct Year {
    std::string value;
    std::optional<std::int64_t> year;
  };
  for (const auto& c : std::vector<Year>{{"199", std::nullopt}, {"2019a", 2019}, {" 1974 ", 1974},
                                         {"+199", 199}, {"-300", -300}, {"c. 1900", std::nullopt},
                                         {"19é9", std::nullopt}, {"", std::nullopt}}) {
    auto record = found(BibEntry{"book", "k", {{"year", c.value}}});
    if (c.year) {
      EXPECT_EQ(record.csl["issued"], (json{{"date-parts", {{*c.year}}}})) << c.value;
    } else {
      EXPECT_FALSE(record.csl.contains("issued")) << c.value;
    }
  }
}

TEST(BibtexSearch, best_first_ties_in_file_order_and_limited) {
  std::vector<Found> entries;
  for (const auto& entry : parse(R"(
      @book{long, title = {Algebra and its many applications in number theory}}
      @book{short1, title = {Algebra}}
      @book{serre, title = {A Course in Arithmetic}, author = {Serre, Jean-Pierre}, year = 1973}
      @book{short2, title = {Algebra}}
      @book{topology, title = {Topology}}
  )")) {
    entries.push_back(found(entry));
  }
  auto ids = [](const std::vector<Found>& records) {
    std::vector<std::string> out;
    for (const auto& record : records) out.push_back(record.id);
    return out;
  };
  EXPECT_THAT(ids(search(entries, "algebra", 10)), ElementsAre("short1", "short2", "long"));
  EXPECT_THAT(ids(search(entries, "algebra", 2)), ElementsAre("short1", "short2"));
  EXPECT_THAT(ids(search(entries, "Serre arithmetic 1973", 10)), ElementsAre("serre"));
  // Two of three query words are enough (2/3 + 0.1*2/4); one of three is not.
  EXPECT_THAT(ids(search(entries, "serre course analysis", 10)), ElementsAre("serre"));
  EXPECT_THAT(ids(search(entries, "serre analysis geometry", 10)), ElementsAre());
  EXPECT_THAT(ids(search(entries, "homotopy", 10)), ElementsAre());
  EXPECT_THAT(ids(search(entries, "algebra", 0)), ElementsAre());
  EXPECT_THAT(ids(search(entries, "", 10)), ElementsAre());
}

}  // namespace
}  // namespace quorvane_refs::bibtex
