// Module suggestions and about cards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lean/about.hpp"

namespace quorvane_lean::search {
namespace {

using Names = std::vector<std::string>;

// Builds one line of index text. The arguments ("a", "M", "F", "x") give
// {"n":"a","k":"theorem","m":"M","a":[["F","x"]]}; with `filed` empty the "a" key is left out and
// `letter` has no effect. Nothing is escaped, so names must hold no quotes or backslashes.
std::string filed_line(std::string_view n, std::string_view m, std::string_view filed = "", std::string_view letter = "r") {
  std::string out = "{\"n\":\"" + std::string(n) + "\",\"k\":\"theorem\",\"m\":\"" + std::string(m) + "\"";
  if (!filed.empty()) out += ",\"a\":[[\"" + std::string(filed) + "\",\"" + std::string(letter) + "\"]]";
  return out + "}\n";
}

TEST(ModulesLike, BelowFirstThenCommonTrailingParts) {
  const Index index = Index::from_text(
      filed_line("a", "Mathlib.Order") + filed_line("b", "Mathlib.Order.Lattice.Complete") + filed_line("c", "Mathlib.Order.Basic") +
      filed_line("d", "Mathlib.Order.Basic") + filed_line("e", "Mathlib.Data.Order") + filed_line("f", "Mathlib.Topology.Order.Basic") +
      filed_line("g", "Mathlib.Data.Nat.Basic") + filed_line("h", "Mathlib.Order.Lattice") + filed_line("i", "Mathlib.OrderDual"));
  // Three modules lie below the asked one, and Mathlib.Data.Order follows for its equal last part.
  // The asked module itself is not suggested, nor is Mathlib.OrderDual, which shares the leading
  // text but not a whole part. Mathlib.Order.Basic holds two entries and is listed once.
  EXPECT_EQ(index.modules_like("Mathlib.Order", 20),
            (Names{"Mathlib.Order.Basic", "Mathlib.Order.Lattice", "Mathlib.Order.Lattice.Complete", "Mathlib.Data.Order"}));
  // Nothing lies below this name, so shared trailing parts decide: two modules share both parts
  // and come before the one that shares just "Basic".
  EXPECT_EQ(index.modules_like("Order.Basic", 20),
            (Names{"Mathlib.Order.Basic", "Mathlib.Topology.Order.Basic", "Mathlib.Data.Nat.Basic"}));
  // The limit cuts the ranked list, so the best two remain.
  EXPECT_EQ(index.modules_like("Mathlib.Order", 2), (Names{"Mathlib.Order.Basic", "Mathlib.Order.Lattice"}));
  EXPECT_EQ(index.modules_like("Mathlib.Order", 0), Names{});
  EXPECT_EQ(index.modules_like("Nothing", 20), Names{});
}

TEST(ModulesLike, EqualScoresByName) {
  const Index index = Index::from_text(filed_line("a", "Z.Basic") + filed_line("b", "A.Basic") + filed_line("c", "M.Basic"));
  // Each module shares exactly one trailing part with the asked name. The tie is settled by name,
  // not by the Z, A, M order of the index text.
  EXPECT_EQ(index.modules_like("Q.Basic", 20), (Names{"A.Basic", "M.Basic", "Z.Basic"}));
}

// A copy of an AboutGroup with names in place of entry pointers, so that expected groups can be
// written as literals and compared by value.
struct Group {
  std::string role;
  Names read;
  Names more;
  std::uint32_t total;
  bool operator==(const Group&) const = default;
};
// GoogleTest prints a failed comparison through this operator, which it finds because it stands in
// the same namespace as Group.
std::ostream& operator<<(std::ostream& out, const Group& g) {
  out << g.role << " read:";
  for (const auto& n : g.read) out << " " << n;
  out << " more:";
  for (const auto& n : g.more) out << " " << n;
  return out << " total " << g.total;
}

// `limit` is the number of entries to read over all groups together, while `more` bounds the
// further names within each group.
std::vector<Group> groups_of(const Index& index, std::string_view name, std::string_view module, std::size_t limit = 8,
                             std::size_t more = 6) {
  std::vector<Group> out;
  for (const AboutGroup& g : index.about_groups(name, module, limit, more)) {
    Group group{std::string(role_text(g.role)), {}, {}, g.total};
    for (const Entry* e : g.read) group.read.emplace_back(e->n);
    for (const Entry* e : g.more) group.more.emplace_back(e->n);
    out.push_back(std::move(group));
  }
  return out;
}

TEST(AboutGroups, FirstPassesShareThenTheFirstGroupFillsUp) {
  std::string text;
  // Makes fifteen entries, five for each of three letters, so each group has more than its share
  // of eight places.
  for (const char* letter : {"r", "c", "x"})
    for (int i = 1; i <= 5; ++i) text += filed_line("Foo.bar_" + std::string(letter) + std::to_string(i), "M", "Foo.bar", letter);
  const Index index = Index::from_text(text);
  // Two places for each of three groups use six of the eight, and the remaining two go to the
  // first group, giving 4, 2 and 2. What is left over in a group moves to its `more` list.
  EXPECT_EQ(groups_of(index, "Foo.bar", "M"),
            (std::vector<Group>{
                {"rule", {"Foo.bar_r1", "Foo.bar_r2", "Foo.bar_r3", "Foo.bar_r4"}, {"Foo.bar_r5"}, 5},
                {"characterisation", {"Foo.bar_c1", "Foo.bar_c2"}, {"Foo.bar_c3", "Foo.bar_c4", "Foo.bar_c5"}, 5},
                {"example", {"Foo.bar_x1", "Foo.bar_x2"}, {"Foo.bar_x3", "Foo.bar_x4", "Foo.bar_x5"}, 5},
            }));
  // With no places to read, the single `more` name is the group's best one, and the total still
  // counts all five.
  EXPECT_EQ(groups_of(index, "Foo.bar", "M", 0, 1),
            (std::vector<Group>{{"rule", {}, {"Foo.bar_r1"}, 5},
                                {"characterisation", {}, {"Foo.bar_c1"}, 5},
                                {"example", {}, {"Foo.bar_x1"}, 5}}));
  std::vector<std::string> about;
  for (const Entry* e : index.about("Foo.bar", "M", 8)) about.emplace_back(e->n);
  // about() gives the same eight choices as one flat list, group after group.
  EXPECT_EQ(about, (Names{"Foo.bar_r1", "Foo.bar_r2", "Foo.bar_r3", "Foo.bar_r4", "Foo.bar_c1", "Foo.bar_c2",
                          "Foo.bar_x1", "Foo.bar_x2"}));
  EXPECT_TRUE(index.about("Foo.baz", "M", 8).empty());
}

TEST(AboutGroups, AtMostFourModules) {
  const Index index = Index::from_text(filed_line("Foo.bar_a", "A", "Foo.bar") + filed_line("Foo.bar_b", "B", "Foo.bar") +
                                       filed_line("Foo.bar_c", "C", "Foo.bar") + filed_line("Foo.bar_d", "D", "Foo.bar") +
                                       filed_line("Foo.bar_m", "M", "Foo.bar"));
  // The limit of 8 has room for all five, so it is the number of modules that moves Foo.bar_d to
  // `more`. The asked module M comes first although its line is last in the text.
  EXPECT_EQ(groups_of(index, "Foo.bar", "M"),
            (std::vector<Group>{{"rule", {"Foo.bar_m", "Foo.bar_a", "Foo.bar_b", "Foo.bar_c"}, {"Foo.bar_d"}, 5}}));
}

TEST(AboutGroups, WhoIsACandidate) {
  const Index index = Index::from_text(
      filed_line("Foo.bar_def", "M", "Foo.bar") + filed_line("Foo.BAR_Eq_Def", "M", "Foo.bar") + filed_line("Foo.congr_simp", "M", "Foo.bar") +
      filed_line("Foo.bar_aux", "M", "Foo.bar") + filed_line("Foo._bar", "M", "Foo.bar") + filed_line("Foo.other", "M", "Foo.bar", "x") +
      filed_line("Foo.other", "M", "Foo.bar", "r") + filed_line("Foo.bar'_x", "M", "Foo.bar", "k") +
      filed_line("Foo.bar.spec", "M", "Foo.bar", "q") + filed_line("Foo.Bar_y", "M", "Foo.bar", "p"));
  // The first five names are left out although filed under Foo.bar as rules; Foo.BAR_Eq_Def shows
  // that letter case does not save a name. Foo.other, filed once as an example and once as a rule,
  // appears as a rule alone, and Foo.Bar_y brings no property group.
  EXPECT_EQ(groups_of(index, "Foo.bar", "M"),
            (std::vector<Group>{{"rule", {"Foo.other"}, {}, 1},
                                {"closure", {"Foo.bar'_x"}, {}, 1},
                                {"consequence", {"Foo.bar.spec"}, {}, 1}}));
}

TEST(AboutGroups, PropertiesStayBesideRulesOnly) {
  const Index index = Index::from_text(filed_line("Foo.bar_p", "M", "Foo.bar", "p") + filed_line("Foo.bar_r", "M", "Foo.bar", "r"));
  // The rule group leads even though the property's line comes first in the text.
  EXPECT_EQ(groups_of(index, "Foo.bar", "M"),
            (std::vector<Group>{{"rule", {"Foo.bar_r"}, {}, 1}, {"property", {"Foo.bar_p"}, {}, 1}}));
  const Index with_example = Index::from_text(filed_line("Foo.bar_p", "M", "Foo.bar", "p") + filed_line("Foo.bar_x", "M", "Foo.bar", "x"));
  // With an example but no rule beside it, the property is left out altogether.
  EXPECT_EQ(groups_of(with_example, "Foo.bar", "M"), (std::vector<Group>{{"example", {"Foo.bar_x"}, {}, 1}}));
}

TEST(AboutGroups, ScoresRankWithinAGroup) {
  // From another module, name_eq is worth most; a prime costs; the longer
  // last part loses.
  const Index index = Index::from_text(filed_line("Foo.bar_eq", "Other", "Foo.bar") + filed_line("Foo.bar_comm'", "M", "Foo.bar") +
                                       filed_line("Foo.bar_comm", "M", "Foo.bar") + filed_line("Foo.bar_commutes", "M", "Foo.bar"));
  // All four fit the limit, so this shows the ranking alone. Foo.bar_comm' falls behind the longer
  // Foo.bar_commutes, so the prime costs more here than the extra length.
  EXPECT_EQ(groups_of(index, "Foo.bar", "M", 8, 0),
            (std::vector<Group>{{"rule", {"Foo.bar_eq", "Foo.bar_comm", "Foo.bar_commutes", "Foo.bar_comm'"}, {}, 4}}));
}

TEST(ImportLines, OneLinePerModule) {
  const std::vector<std::string> modules{"A", "B"};
  // The last line ends with a newline too, and an empty list gives an empty string, not a blank
  // line.
  EXPECT_EQ(import_lines(modules), "import A\nimport B\n");
  EXPECT_EQ(import_lines({}), "");
}

}  // namespace
}  // namespace quorvane_lean::search
