// Declaration search: how queries become terms, and how entries rank.

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <set>
#include <string>
#include <vector>

#include "base/runtime.hpp"
#include "bench/index_generator.hpp"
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
  // The marks go on in a fixed order, so a term that is both strict and weak reads "!~", as in
  // "=[eq]!~".
  if (term.strict) out += "!";
  if (term.weak) out += "~";
  return out;
}

std::vector<std::string> terms_of(std::string_view query) {
  std::vector<std::string> out;
  for (const Term& term : read_query(query).terms) out.push_back(term_text(term));
  return out;
}

// Single letters count as terms only while the query holds no symbol: "x y" keeps both, "x = y"
// keeps just the "=". A closing bar adds no term, so "|a| |b|" gives two. A zero joins the
// relation next to it ("0 < x" is one term), but "0 ≠ x" stays two while "x ≠ 0" is one.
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
  // The query is streamed so that a failure names the row of the table.
  for (const auto& c : cases) EXPECT_EQ(terms_of(c.query), c.terms) << c.query;
}

// The guess puts the conclusion first and the hypotheses after "of": "a ≤ b → c < d" becomes
// lt_of_le. An "=" adds nothing to it, so "x = y" guesses the empty string. The text keeps the
// words and symbols in query order, without the variables.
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
  // The 20000 "≤" and 20000 "+" give a term each and the 20000 bars pair up into 10000, which
  // makes the 50000 below.
  const Query query = read_query(symbols);
  EXPECT_EQ(query.terms.size(), 50000u);  // every other bar closes
  EXPECT_TRUE(query.formula);
}

TEST(FindText, AgreesWithAPlainSearch) {
  // Needles of every length up to 40 at every place of texts around the
  // vector width, found and not found, with near misses.
  std::uint64_t state = 7;
  // A linear congruential generator with a fixed start, so each run sees the same cases. Unsigned
  // overflow wraps by definition, and the shift keeps the upper 31 bits because the low ones
  // repeat after short periods.
  auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
  for (int round = 0; round < 3000; ++round) {
    std::string text(next() % 100, 'a');
    // Four letters are few enough that needles repeat and nearly match often; the line feed is one
    // of them.
    for (char& c : text) c = "abc\n"[next() % 4];
    // The start may be as large as size + 1, one past the last valid position, to cover a search
    // that begins beyond the text.
    const std::size_t from = text.empty() ? 0 : next() % (text.size() + 2);
    std::string needle;
    if (!text.empty() && next() % 2 == 0) {
      const std::size_t at = next() % text.size();
      // substr clips at the end of the text, so the needle is never empty but may be shorter than
      // asked for. It can still lie wholly before "from" and then count as not found.
      needle = text.substr(at, 1 + next() % 40);
    } else {
      needle = std::string(1 + next() % 6, 'a');
      // A "d" never occurs in the text, so such a needle must miss even where all its letters
      // before the last one match.
      needle.back() = "abcd"[next() % 4];
    }
    const std::size_t expected = from > text.size() ? std::string::npos : std::string_view(text).find(needle, from);
    ASSERT_EQ(find_text(text, needle, from), expected) << text << " / " << needle << " from " << from;
  }
  // An empty needle is found at the start position itself.
  EXPECT_EQ(find_text("abc", "", 1), 1u);
  EXPECT_EQ(find_text(std::string(1000, 'x') + "needle", "needle"), 1000u);
}

// Builds one entry as a JSON line. Nothing is escaped, so the arguments must hold no quotes,
// backslashes or line feeds. An empty docstring leaves the "d" key out, and the closing line feed
// lets calls be joined with +.
std::string line(std::string_view n, std::string_view m = "Mathlib.Algebra.Basic", std::string_view k = "theorem",
                 std::string_view d = "") {
  std::string out = "{\"n\":\"" + std::string(n) + "\",\"k\":\"" + std::string(k) + "\",\"m\":\"" + std::string(m) + "\"";
  if (!d.empty()) out += ",\"d\":\"" + std::string(d) + "\"";
  return out + "}\n";
}

// Runs a search and copies the names in ranked order; the default limit is above the size of the
// small indexes used here.
std::vector<std::string> found(const Index& index, std::string_view query, std::size_t limit = 50) {
  std::vector<std::string> out;
  for (const Entry* e : index.search(query, limit)) out.emplace_back(e->n);
  return out;
}

TEST(Search, WholeLastPartBeatsPartBeatsSubstring) {
  // Equal name lengths, so only the term's 12, 8 or 4 differ.
  const Index index = Index::from_text(line("Foo.commute_x") + line("Foo.x_comm_yy") + line("Foo.zzzzzcomm"));
  // Foo.commute_x and Foo.zzzzzcomm both score 4 for the term and are 13 bytes long, so they tie
  // and stay in file order.
  EXPECT_EQ(found(index, "comm"), (std::vector<std::string>{"Foo.x_comm_yy", "Foo.commute_x", "Foo.zzzzzcomm"}));
  // The file lists these from worst to best, so file order alone could not pass. Lengths differ
  // too, but at 0.02 a byte they cannot bridge a gap of 4.
  const Index last = Index::from_text(line("Foo.commute") + line("Foo.a_comm") + line("Foo.comm"));
  EXPECT_EQ(found(last, "comm"), (std::vector<std::string>{"Foo.comm", "Foo.a_comm", "Foo.commute"}));
}

TEST(Search, EveryTermButAWeakOneMustMatch) {
  const Index index = Index::from_text(line("Nat.add_comm") + line("Nat.mul_comm", "Mathlib.Foo.Basic") +
                                       line("Nat.comm_thing", "Mathlib.Algebra.Basic", "def", "about foo here"));
  // Nat.add_comm has "foo" nowhere and drops out. The other two come close: 8 + 2 for the module
  // word against 8 + 1.5 for the docstring + 0.5 for having one, so the shorter name decides.
  EXPECT_EQ(found(index, "comm foo"), (std::vector<std::string>{"Nat.mul_comm", "Nat.comm_thing"}));
  EXPECT_EQ(found(index, "math comm").size(), 3u);
  EXPECT_EQ(found(index, "comm nothing_like_this"), std::vector<std::string>{});
  // "x = y" leaves only the weak "=", which excludes nothing.
  EXPECT_EQ(found(index, "x = y").size(), 3u);
  EXPECT_EQ(found(index, "comm", 0), std::vector<std::string>{});
  // A query without terms finds nothing, rather than everything.
  EXPECT_EQ(found(index, " , "), std::vector<std::string>{});
}

TEST(Search, FormulasFindTheirNames) {
  const Index index = Index::from_text(line("lt_of_le_of_lt") + line("mul_pos") + line("lt_of_le") +
                                       line("add_comm") + line("Nat.le_refl") + line("abs_nonneg"));
  // Both lt_of_le and lt_of_le_of_lt contain the guess, but only the first has it as its entire
  // last part, which earns 6 more.
  EXPECT_EQ(found(index, "a ≤ b → c < d", 1), std::vector<std::string>{"lt_of_le"});
  // mul_pos has one part the query does not know, "mul", at a cost of 2; lt_of_le has two, "of"
  // and "le", at a cost of 4.
  EXPECT_EQ(found(index, "0 < x", 1), std::vector<std::string>{"mul_pos"});
  EXPECT_EQ(found(index, "|x|", 1), std::vector<std::string>{"abs_nonneg"});
  EXPECT_EQ(found(index, "a + b = b + a", 1), std::vector<std::string>{"add_comm"});
}

TEST(Search, TiesKeepFileOrderAndTheLimitCuts) {
  const Index forward = Index::from_text(line("A.comm") + line("B.comm") + line("C.comm"));
  EXPECT_EQ(found(forward, "comm"), (std::vector<std::string>{"A.comm", "B.comm", "C.comm"}));
  // The same names reversed show that ties follow the file and not the alphabet.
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
  // Two entries are named Foo.bar, so only the module tells which one was found.
  EXPECT_EQ(index.search("order filter", 5).front()->m, "Mathlib.Order.Filter.Basic");
}

TEST(Search, AHundredKilobytesOfSymbolsIsOneQuery) {
  const Index index = Index::from_text(line("le_add") + line("add_le_add") + line("mul_comm"));
  // Each round adds 10 bytes, as "≤" takes three in UTF-8, so the query repeats its three symbols
  // 10240 times.
  std::string symbols;
  while (symbols.size() < 100 * 1024) symbols += "≤ + \\le ";
  EXPECT_EQ(found(index, symbols), (std::vector<std::string>{"le_add", "add_le_add"}));
}

TEST(Search, LowerCasedNamesAndDocstringsMatch) {
  const Index index = Index::from_text(line("Real.Über", "M", "def") + line("Other", "M", "def", "Ein ÜBER Ding"));
  EXPECT_EQ(found(index, "ÜBER"), (std::vector<std::string>{"Real.Über", "Other"}));
}

// The ranking done the plain way: every entry scored on its own from its
// lowered texts and its module's words, then a stable sort. The passes,
// pieces, threads and shortcuts of Index::search must give exactly this.
std::vector<std::size_t> plain_search(const Index& index, std::string_view text, std::size_t limit) {
  // The query reading, lowered texts and module words are shared with the real search, so
  // comparing against this function tests matching, scoring and order, not those inputs.
  const Query query = read_query(text);
  const std::vector<Term>& terms = query.terms;
  if (limit == 0 || terms.empty()) return {};
  // This belongs to the whole query: one term with alternatives changes how every term and entry
  // is scored below.
  const bool alternatives_present =
      std::any_of(terms.begin(), terms.end(), [](const Term& t) { return !t.alternatives.empty(); });
  // Splits at any one of the separator characters and keeps empty pieces: "a__b" at "_" gives "a",
  // "" and "b", and an empty text gives one empty piece.
  auto parts = [](std::string_view whole, std::string_view separators) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
      const std::size_t end = whole.find_first_of(separators, start);
      out.push_back(whole.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) return out;
      start = end + 1;
    }
  };
  auto has = [](std::string_view whole, std::string_view part) { return whole.find(part) != std::string_view::npos; };
  // Holds views into the terms, which live in "query" until the function returns.
  std::set<std::string_view> known;
  for (const Term& term : terms) {
    known.insert(term.text);
    known.insert(term.alternatives.begin(), term.alternatives.end());
  }

  std::vector<std::pair<double, std::size_t>> scored;
  for (std::size_t e = 0; e < index.size(); ++e) {
    const Entry& entry = index.entries()[e];
    const std::string_view name = index.lowered_name(e);
    const std::string_view doc = index.lowered_doc(e);
    // The text after the last dot, or the whole name if it has none: "foo.x_comm" gives "x_comm".
    const std::string_view last = name.substr(name.rfind('.') == std::string_view::npos ? 0 : name.rfind('.') + 1);
    const std::string_view words = index.module_words()[index.module_of()[e]];
    const std::vector<std::string_view> module_words = parts(words, " ");
    double score = 0;
    bool dropped = false;
    for (const Term& term : terms) {
      const bool in_name = has(name, term.text);
      const bool alternative_in_name =
          std::any_of(term.alternatives.begin(), term.alternatives.end(), [&](std::string_view a) { return has(name, a); });
      bool whole = false;
      if (in_name)
        for (std::string_view part : parts(last, "_")) whole = whole || part == term.text;
      // With alternatives in the query, parts before the last dot count as well. For "nat" in
      // "nat.prime" a plain query sees only a substring, worth 4, while a query with a symbol sees
      // a whole part, worth 8.
      if (!whole && ((in_name && alternatives_present) || alternative_in_name))
        for (std::string_view part : parts(name, "_."))
          whole = whole || part == term.text ||
                  std::find(term.alternatives.begin(), term.alternatives.end(), part) != term.alternatives.end();
      // A strict term needs a whole part, so "≤" with its "le" does not hit "left"; a plain "comm"
      // does hit "commute".
      const bool hit = whole || (in_name && !term.strict);
      const bool in_doc = has(doc, term.text);
      const bool in_module =
          !term.strict && std::find(module_words.begin(), module_words.end(), term.text) != module_words.end();
      double adds = 0;
      if (hit || in_doc) {
        // A term found only in the docstring gets 0 here and its 1.5 from the next line.
        adds = last == term.text ? 12 : whole ? 8 : hit ? 4 : 0;
        if (in_doc && !(alternatives_present && whole)) adds += 1.5;
      } else if (in_module) {
        adds = 2;
      } else if (!term.weak) {
        // One missing term that is not weak removes the entry, however well the others match; a
        // missing weak term just adds nothing.
        dropped = true;
      }
      score += adds;
    }
    if (dropped) continue;
    // An empty guess is found in every name, so it lifts all entries alike and leaves their order
    // as it was. The spaces put around the module words and the phrase make it match at word
    // borders only.
    if (terms.size() >= 2) {
      if (has(doc, query.text)) score += 10;
      if (has(name, query.guess)) score += 6;
      if (has(" " + std::string(words) + " ", " " + query.text + " ")) score += 14;
    }
    if (alternatives_present) {
      std::size_t unmatched = 0;
      for (std::string_view part : parts(last, "_")) unmatched += known.contains(part) ? 0 : 1;
      score -= 2.0 * static_cast<double>(unmatched);
      if (unmatched == 0) score += 10;
      const std::string_view guess = query.guess;
      // The last part may also be the guess cut off before an underscore: "le" fits "le_of_pos",
      // but "l" does not. The size test comes first and keeps the index in range.
      if (last == guess || (guess.size() > last.size() && guess.starts_with(last) && guess[last.size()] == '_'))
        score += 6;
    }
    score -= 0.02 * static_cast<double>(name.size());
    if (entry.k == "def" || entry.k == "theorem") score += 1;
    if (entry.m.starts_with("Lean.") || entry.m.starts_with("Init.Grind")) score -= 4;
    if (entry.d && !alternatives_present) score += 0.5;
    scored.emplace_back(score, e);
  }
  // Scores are compared exactly, without a tolerance. Floating-point sums depend on the order of
  // additions, so reordering the steps above can make or split ties and change the expected
  // ranking.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) > 0; });
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < scored.size() && i < limit; ++i) out.push_back(scored[i].second);
  return out;
}

TEST(Search, RanksAGeneratedIndexAsPlainScoringDoes) {
  const std::string text = quorvane_bench::IndexGenerator().generate(10'000);
  quorvane_base::Runtime runtime;
  ASSERT_TRUE(runtime.start(1, 4).ok());
  // Holds the runtime by reference. The runtime is declared before the indexes, so it is destroyed
  // after them, and it is stopped only after the last search.
  const Helpers pool = [&runtime](std::function<void()> work) { runtime.post_blocking(std::move(work)); };
  const Index alone = Index::from_text(text);
  const Index shared = Index::from_text(text, pool);

  // Forty different pieces of one long entry's name and docstring: a query
  // past the number of terms whose finds are kept, which still finds it.
  std::size_t longest = 0;
  for (std::size_t e = 0; e < alone.size(); ++e)
    if (alone.lowered_name(e).size() + alone.lowered_doc(e).size() >
        alone.lowered_name(longest).size() + alone.lowered_doc(longest).size())
      longest = e;
  std::string many;
  std::set<std::string> pieces;
  const std::string own = std::string(alone.lowered_name(longest)) + " " + std::string(alone.lowered_doc(longest));
  // The window moves one byte at a time. Allowing only a to z keeps out split UTF-8 letters and
  // the space between name and docstring, so each piece really occurs in one of the two. Insertion
  // is tested last, so only letter pairs enter the set and repeats are skipped.
  for (std::size_t at = 0; at + 2 <= own.size() && pieces.size() < 40; ++at) {
    const std::string piece = own.substr(at, 2);
    if (std::all_of(piece.begin(), piece.end(), [](char c) { return c >= 'a' && c <= 'z'; }) && pieces.insert(piece).second)
      many += piece + " ";
  }

  const std::vector<std::string> queries = {
      "comm", "le_iff", "a + b ≤ c", "0 < x", "x ≠ 0", "1 < x", "|x|", "‖x‖ ≤ 1", "\\sum", "x = y", "a → b",
      "positive continuous function", "math", "mathematics comm", "algebra group", "order lattice",
      "derivative of exp", "add_comm add comm", "comm comm comm", "⨆ i, f i", "∑ x ∈ s, f x", "nat prime",
      "ÄquivalenzKlassen", "σ", "zzzz_not_there", many};
  for (const std::string& query : queries) {
    // Ranked once without a limit; each limit's expectation is then a prefix of this list.
    const std::vector<std::size_t> ranked = plain_search(alone, query, SIZE_MAX);
    for (const std::size_t limit : {std::size_t{7}, SIZE_MAX}) {
      const std::vector<std::size_t> expected(ranked.begin(), ranked.begin() + std::min(limit, ranked.size()));
      for (const Index* index : {&alone, &shared}) {
        std::vector<std::size_t> got;
        // Positions are compared instead of names, since names can repeat. The subtraction relies
        // on search returning pointers into the array behind entries().
        for (const Entry* entry : index->search(query, limit)) got.push_back(entry - index->entries().data());
        ASSERT_EQ(got, expected) << query << " (limit " << limit << (index == &shared ? ", shared" : "") << ")";
      }
    }
  }
  // Without this check, the comparison for this query would also pass if both sides found nothing.
  EXPECT_FALSE(plain_search(alone, many, SIZE_MAX).empty()) << many;
  (void)runtime.stop();
}

// A line feed inside a name (written \n in the file) ends no part of it:
// "lt" before one is no whole part, whatever the pass over the lines saw.
TEST(Search, ALineFeedInsideANameEndsNoPart) {
  // In the raw string \n stays a backslash and an n, which the JSON reader turns into a line feed;
  // the real line breaks separate the entries.
  const Index index = Index::from_text(R"({"n":"lt\nx","k":"theorem","m":"M"}
{"n":"Foo.lt_x","k":"theorem","m":"M"}
{"n":"x\nlt.y","k":"theorem","m":"M"}
{"n":"a.lt\n","k":"def","m":"M"}
{"n":"pos\nzero","k":"theorem","m":"M"}
)");
  ASSERT_EQ(index.size(), 5u);
  for (const char* query : {"a < b", "0 < x", "x = y", "lt", "a ≤ b → c < d"}) {
    std::vector<std::size_t> got;
    for (const Entry* entry : index.search(query, SIZE_MAX)) got.push_back(entry - index.entries().data());
    EXPECT_EQ(got, plain_search(index, query, SIZE_MAX)) << query;
  }
  // The other names with "lt" have the parts "lt\nx", "x\nlt" and "lt\n", none of which equals
  // "lt", and a strict term accepts nothing less.
  EXPECT_EQ(found(index, "a < b"), std::vector<std::string>{"Foo.lt_x"});
}

}  // namespace
}  // namespace quorvane_lean::search
