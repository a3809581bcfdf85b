// Declaration search: how queries become terms, and how entries rank.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lean/search.hpp"

namespace quorvane_lean::search {
namespace {

// A term written as "text[alt,alt]" with "!" for strict and "~" for weak.
std::string term_text(const Term& term) {
  std::string out = term.text;
  if (!term.alternatives.empty()) {
    out += "[";
    for (std::size_t i = 0; i < term.alternatives.size(); ++i) {
      if (i > 0) out += ",";
      out += term.alternatives[i];
    }
    out += "]";
  }
  if (term.strict) out += "!";
  if (term.weak) out += "~";
  return out;
}

std::vector<std::string> terms_of(std::string_view query) {
  std::vector<std::string> out;
  for (const Term& term : read_query(query).terms) out.push_back(term_text(term));
  return out;
}

TEST(ReadQuery, TermsOfWordsSymbolsAndFormulas) {
  struct Case {
    const char* query;
    std::vector<std::string> terms;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" , ,,", {}},
      {"x y", {"x", "y"}},
      {"x = y", {"=[eq]!~"}},
      {"Positive", {"positive[pos]"}},
      {"non-negative", {"non-negative[nonneg]"}},
      {"\\leq", {"\\leq[le,ge]!"}},
      {"\\leqx", {"\\leqx"}},
      {"\\left", {"\\left"}},
      {"\\le(x)", {"\\le[le,ge]!"}},
      {"<->", {"<->[iff]!~"}},
      {"a<=b", {"<=[le,ge]!"}},
      {"|x|", {"|[abs]!"}},
      {"|a| |b|", {"|[abs]!", "|[abs]!"}},
      {"‖v‖", {"‖[norm]!"}},
      {"f(x)", {"fx"}},
      {"$\\sum$ F", {"\\sum[sum]!"}},
      {"⋃₀ ⋃", {"⋃₀[sunion]!", "⋃[iunion,biunion]!"}},
      {"x⁻¹", {"⁻¹[inv]!"}},
      {"a → b", {"→[of,imp]!~"}},
      {"0 < x", {"0 <[pos,lt,zero]!"}},
      {"x > 0", {"> 0[pos,lt,zero]!"}},
      {"x ≥ 0", {"≥ 0[nonneg,le,zero]!"}},
      {"x ≤ 0", {"≤ 0[nonpos,le,zero]!"}},
      {"0 ≥ x", {"0 ≥[nonpos,le,zero]!"}},
      {"x < 0", {"< 0[neg,lt,zero]!"}},
      {"x ≠ 0", {"≠ 0[ne,zero]!"}},
      {"0 ≠ x", {"0[zero]!", "≠[ne]!"}},
      {"1 + 2 + 10", {"1[one]!", "+[add]!", "2[two]!", "+[add]!", "10"}},
      {"1 2", {"1", "2"}},
      {"math comm", {"math~", "comm"}},
      {"\\", {"\\"}},
      {"a\\", {"a\\"}},
      {"ÉTÉ", {"été"}},
  };
  for (const auto& c : cases) EXPECT_EQ(terms_of(c.query), c.terms) << c.query;
}

TEST(ReadQuery, NameGuessFollowsLeanNaming) {
  struct Case {
    const char* query;
    const char* guess;
    const char* text;
  };
  const Case cases[] = {
      {"a ≤ b → c < d", "lt_of_le", "≤ → <"},
      {"a + b = b + a", "add_add", "+ = +"},
      {"comm foo", "comm_foo", "comm foo"},
      {"x = y", "", "="},
      {"→ b ≤ c", "le_of", "→ ≤"},
      {"positive implies b ≤ c", "le_of_pos", "positive implies ≤"},
  };
  for (const auto& c : cases) {
    const Query query = read_query(c.query);
    EXPECT_EQ(query.guess, c.guess) << c.query;
    EXPECT_EQ(query.text, c.text) << c.query;
  }
}

TEST(ReadQuery, SurvivesOddInput) {
  // A lone backslash, combining marks, a long run of symbols.
  EXPECT_EQ(terms_of("e\u0301\u0301 \u0301"), (std::vector<std::string>{"e\u0301\u0301", "\u0301"}));
  std::string symbols;
  for (int i = 0; i < 20000; ++i) symbols += "≤+|";
  const Query query = read_query(symbols);
  EXPECT_EQ(query.terms.size(), 50000u);  // every other bar closes
  EXPECT_TRUE(query.formula);
}

TEST(FindText, AgreesWithAPlainSearch) {
  // Needles of every length up to 40 at every place of texts around the
  // vector width, found and not found, with near misses.
  std::uint64_t state = 7;
  auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
  for (int round = 0; round < 3000; ++round) {
    std::string text(next() % 100, 'a');
    for (char& c : text) c = "abc\n"[next() % 4];
    const std::size_t from = text.empty() ? 0 : next() % (text.size() + 2);
    std::string needle;
    if (!text.empty() && next() % 2 == 0) {
      const std::size_t at = next() % text.size();
      needle = text.substr(at, 1 + next() % 40);
    } else {
      needle = std::string(1 + next() % 6, 'a');
      needle.back() = "abcd"[next() % 4];
    }
    const std::size_t expected = from > text.size() ? std::string::npos : std::string_view(text).find(needle, from);
    ASSERT_EQ(find_text(text, needle, from), expected) << text << " / " << needle << " from " << from;
  }
  EXPECT_EQ(find_text("abc", "", 1), 1u);
  EXPECT_EQ(find_text(std::string(1000, 'x') + "needle", "needle"), 1000u);
}

std::string line(std::string_view n, std::string_view m = "Mathlib.Algebra.Basic", std::string_view k = "theorem",
                 std::string_view d = "") {
  std::string out = "{\"n\":\"" + std::string(n) + "\",\"k\":\"" + std::string(k) + "\",\"m\":\"" + std::string(m) + "\"";
  if (!d.empty()) out += ",\"d\":\"" + std::string(d) + "\"";
  return out + "}\n";
}

std::vector<std::string> found(const Index& index, std::string_view query, std::size_t limit = 50) {
  std::vector<std::string> out;
  for (const Entry* e : index.search(query, limit)) out.emplace_back(e->n);
  return out;
}

TEST(Search, WholeLastPartBeatsPartBeatsSubstring) {
  // Equal name lengths, so only the term's 12, 8 or 4 differ.
  const Index index = Index::from_text(line("Foo.commute_x") + line("Foo.x_comm_yy") + line("Foo.zzzzzcomm"));
  EXPECT_EQ(found(index, "comm"), (std::vector<std::string>{"Foo.x_comm_yy", "Foo.commute_x", "Foo.zzzzzcomm"}));
  const Index last = Index::from_text(line("Foo.commute") + line("Foo.a_comm") + line("Foo.comm"));
  EXPECT_EQ(found(last, "comm"), (std::vector<std::string>{"Foo.comm", "Foo.a_comm", "Foo.commute"}));
}

TEST(Search, EveryTermButAWeakOneMustMatch) {
  const Index index = Index::from_text(line("Nat.add_comm") + line("Nat.mul_comm", "Mathlib.Foo.Basic") +
                                       line("Nat.comm_thing", "Mathlib.Algebra.Basic", "def", "about foo here"));
  EXPECT_EQ(found(index, "comm foo"), (std::vector<std::string>{"Nat.mul_comm", "Nat.comm_thing"}));
  EXPECT_EQ(found(index, "math comm").size(), 3u);
  EXPECT_EQ(found(index, "comm nothing_like_this"), std::vector<std::string>{});
  // "x = y" leaves only the weak "=", which excludes nothing.
  EXPECT_EQ(found(index, "x = y").size(), 3u);
  EXPECT_EQ(found(index, "comm", 0), std::vector<std::string>{});
  EXPECT_EQ(found(index, " , "), std::vector<std::string>{});
}

TEST(Search, FormulasFindTheirNames) {
  const Index index = Index::from_text(line("lt_of_le_of_lt") + line("mul_pos") + line("lt_of_le") +
                                       line("add_comm") + line("Nat.le_refl") + line("abs_nonneg"));
  EXPECT_EQ(found(index, "a ≤ b → c < d", 1), std::vector<std::string>{"lt_of_le"});
  EXPECT_EQ(found(index, "0 < x", 1), std::vector<std::string>{"mul_pos"});
  EXPECT_EQ(found(index, "|x|", 1), std::vector<std::string>{"abs_nonneg"});
  EXPECT_EQ(found(index, "a + b = b + a", 1), std::vector<std::string>{"add_comm"});
}

TEST(Search, TiesKeepFileOrderAndTheLimitCuts) {
  const Index forward = Index::from_text(line("A.comm") + line("B.comm") + line("C.comm"));
  EXPECT_EQ(found(forward, "comm"), (std::vector<std::string>{"A.comm", "B.comm", "C.comm"}));
  const Index backward = Index::from_text(line("C.comm") + line("B.comm") + line("A.comm"));
  EXPECT_EQ(found(backward, "comm"), (std::vector<std::string>{"C.comm", "B.comm", "A.comm"}));
  EXPECT_EQ(found(backward, "comm", 2), (std::vector<std::string>{"C.comm", "B.comm"}));
  EXPECT_EQ(found(backward, "comm", SIZE_MAX).size(), 3u);
}

TEST(Search, ModuleWordsAndPhrasesCount) {
  const Index index = Index::from_text(line("Foo.bar", "Mathlib.Order.Filter.Basic") + line("Foo.bar", "Mathlib.Data.Set") +
                                       line("Foo.baz", "Mathlib.Order.Lattice"));
  // "order" matches two modules by a word; "order filter" only one as a phrase.
  EXPECT_EQ(found(index, "order"), (std::vector<std::string>{"Foo.bar", "Foo.baz"}));
  EXPECT_EQ(found(index, "order filter"), (std::vector<std::string>{"Foo.bar"}));
  EXPECT_EQ(index.search("order filter", 5).front()->m, "Mathlib.Order.Filter.Basic");
}

TEST(Search, AHundredKilobytesOfSymbolsIsOneQuery) {
  const Index index = Index::from_text(line("le_add") + line("add_le_add") + line("mul_comm"));
  std::string symbols;
  while (symbols.size() < 100 * 1024) symbols += "≤ + \\le ";
  EXPECT_EQ(found(index, symbols), (std::vector<std::string>{"le_add", "add_le_add"}));
}

TEST(Search, LowerCasedNamesAndDocstringsMatch) {
  const Index index = Index::from_text(line("Real.Über", "M", "def") + line("Other", "M", "def", "Ein ÜBER Ding"));
  EXPECT_EQ(found(index, "ÜBER"), (std::vector<std::string>{"Real.Über", "Other"}));
}

}  // namespace
}  // namespace quorvane_lean::search
