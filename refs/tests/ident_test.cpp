#include "refs/ident.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quorvane_refs {
namespace {

using Kind = Ident::Kind;

struct Case {
  std::string text;
  std::optional<Ident> expected;
};

std::string describe(const std::optional<Ident>& ident) {
  if (!ident) return "nothing";
  return "kind " + std::to_string(static_cast<int>(ident->kind)) + " '" + ident->text + "'";
}

void expect_cases(const std::vector<Case>& cases, const Sites& sites = {}) {
  for (const auto& c : cases) {
    auto parsed = Ident::parse(c.text, sites);
    EXPECT_EQ(parsed, c.expected) << "'" << c.text << "' gave " << describe(parsed) << ", expected "
                                  << describe(c.expected);
  }
}

TEST(IdentParse, dois_bare_prefixed_and_linked) {
  expect_cases({
      {" DOI:10.1000/ABC ", Ident{Kind::Doi, "10.1000/ABC"}},
      {"doi 10.1000/x", Ident{Kind::Doi, "10.1000/x"}},
      {"10.1000.5/a(b)c", Ident{Kind::Doi, "10.1000.5/a(b)c"}},
      {"https://doi.org/10.1000/Abc", Ident{Kind::Doi, "10.1000/Abc"}},
      {"HTTPS://DOI.ORG/10.1000/Abc", Ident{Kind::Doi, "10.1000/Abc"}},
      {"http://dx.doi.org/10.1000/abc", Ident{Kind::Doi, "10.1000/abc"}},
      {"\u00a010.1000/abc\u2003", Ident{Kind::Doi, "10.1000/abc"}},  // Unicode white space is trimmed
      {"10.1000/", std::nullopt},
      {"10./x", std::nullopt},
      {"10.10a0/x", std::nullopt},
      {"10.1000/a b", std::nullopt},
      {"10.1000/a\u2003b", std::nullopt},
      // Once a DOI prefix is seen, only a DOI will do.
      {"doi:2101.00001", std::nullopt},
      {"https://doi.org/not-a-doi", std::nullopt},
  });
}

TEST(IdentParse, arxiv_ids_new_and_old_style) {
  expect_cases({
      {"arXiv:2101.00001v2", Ident{Kind::Arxiv, "2101.00001v2"}},
      {"arxiv:2101.0001", Ident{Kind::Arxiv, "2101.0001"}},
      {"2101.00001", Ident{Kind::Arxiv, "2101.00001"}},
      {"https://arxiv.org/abs/2101.00001v12", Ident{Kind::Arxiv, "2101.00001v12"}},
      {"hep-th/9901001", Ident{Kind::Arxiv, "hep-th/9901001"}},
      {"math.AG/0601001v1", Ident{Kind::Arxiv, "math.AG/0601001v1"}},
      // An archive name with a "v" of its own: the version is cut at the last "v".
      {"solv-int/9901001v2", Ident{Kind::Arxiv, "solv-int/9901001v2"}},
      {"arXiv:solv-int/9901001", Ident{Kind::Arxiv, "solv-int/9901001"}},
      {"2101.000012", std::nullopt},
      {"2101.00001v", std::nullopt},
      {"2101.00001v2a", std::nullopt},
      {"hep-th/990100", std::nullopt},
      {"hep_th/9901001", std::nullopt},
      {"ARXIV:2101.00001", std::nullopt},
      {"HTTPS://arxiv.org/abs/2101.00001", std::nullopt},
  });
}

TEST(IdentParse, openalex_wikidata_and_mathlib) {
  expect_cases({
      {"W123", Ident{Kind::OpenAlex, "W123"}},
      {"https://openalex.org/W2741809807", Ident{Kind::OpenAlex, "W2741809807"}},
      {"w123", std::nullopt},
      {"W", std::nullopt},
      {"W12a", std::nullopt},
      {"Q42", Ident{Kind::Wikidata, "Q42"}},
      {"wikidata:Q42", Ident{Kind::Wikidata, "Q42"}},
      {"https://www.wikidata.org/wiki/Q42", Ident{Kind::Wikidata, "Q42"}},
      {"Q", std::nullopt},
      {"mathlib:Serre1973", Ident{Kind::Mathlib, "Serre1973"}},
      {"mathlib:  spaced key ", Ident{Kind::Mathlib, "spaced key"}},
      {"mathlib:", Ident{Kind::Mathlib, ""}},
      {"Mathlib:Serre1973", std::nullopt},
      {"", std::nullopt},
      {"a title, not an identifier", std::nullopt},
  });
}

TEST(IdentParse, links_follow_the_configured_sites) {
  Sites sites;
  sites.doi_resolver = "resolver.test";
  sites.arxiv = "preprints.test";
  expect_cases(
      {
          {"https://resolver.test/10.1/x", Ident{Kind::Doi, "10.1/x"}},
          {"http://dx.resolver.test/10.1/x", Ident{Kind::Doi, "10.1/x"}},
          {"https://preprints.test/abs/2101.00001", Ident{Kind::Arxiv, "2101.00001"}},
          {"https://doi.org/10.1/x", std::nullopt},
      },
      sites);
}

}  // namespace
}  // namespace quorvane_refs
