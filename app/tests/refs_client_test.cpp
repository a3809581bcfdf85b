#include "app/refs_client.hpp"

#include <gtest/gtest.h>

#include "base/tests/temp_folder.hpp"
#include "refs/client.hpp"

namespace quorvane_lib::refs {
namespace {

using quorvane_base::testing::TempFolder;
using quorvane_base::testing::write_text;

std::vector<std::string> mathlib_ids(const quorvane_refs::Client& client) {
  std::vector<std::string> ids;
  for (const auto& record : client.mathlib()) ids.push_back(record.id);
  return ids;
}

// A project folder whose Mathlib bibliography holds the given keys.
std::string project_with(const TempFolder& temp, const std::string& name, const std::vector<std::string>& keys) {
  auto folder = temp / name;
  auto file = mathlib_bibliography(folder);
  std::filesystem::create_directories(file.parent_path());
  std::string text;
  for (const auto& key : keys) text += "@book{" + key + ", title = {T}}\n";
  write_text(file, text);
  return folder.string();
}

TEST(RefsClient, one_client_is_kept_for_the_project_last_asked_for) {
  TempFolder temp;
  std::string a = project_with(temp, "a", {"a1", "a2"});
  std::string b = project_with(temp, "b", {"b1"});
  Refs state;

  auto first = client(state, a);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(mathlib_ids(**first), (std::vector<std::string>{"a1", "a2"}));

  // The same project, however written: the same client, the file not read again.
  write_text(mathlib_bibliography(a), "@book{changed, title = {T}}");
  for (const std::string& same : {a, a + "/", a + "/./", a + "//"}) {
    auto again = client(state, same);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(*again, *first) << same;
  }
  EXPECT_EQ(mathlib_ids(**first), (std::vector<std::string>{"a1", "a2"}));

  // Another project replaces it, and going back builds anew.
  auto other = client(state, b);
  ASSERT_TRUE(other.ok()) << other.message();
  EXPECT_NE(*other, *first);
  EXPECT_EQ(mathlib_ids(**other), (std::vector<std::string>{"b1"}));
  auto back = client(state, a);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_NE(*back, *first);
  EXPECT_EQ(mathlib_ids(**back), (std::vector<std::string>{"changed"}));
  // The command that still holds the first client keeps it whole.
  EXPECT_EQ(mathlib_ids(**first), (std::vector<std::string>{"a1", "a2"}));

  // No project after a project: a new client without a bibliography, kept.
  auto none = client(state, std::nullopt);
  ASSERT_TRUE(none.ok()) << none.message();
  EXPECT_NE(*none, *back);
  EXPECT_TRUE((*none)->mathlib().empty());
  auto none_again = client(state, std::nullopt);
  ASSERT_TRUE(none_again.ok());
  EXPECT_EQ(*none_again, *none);
}

TEST(RefsClient, a_project_without_mathlib_gets_no_bibliography) {
  TempFolder temp;
  Refs state;
  auto made = client(state, (temp / "plain").string());
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_TRUE((*made)->mathlib().empty());
}

TEST(RefsClient, the_states_options_reach_new_clients) {
  Refs state;
  auto options = std::make_shared<quorvane_refs::ClientOptions>();
  options->catalogues.arxiv = {"http", "127.0.0.12", 8080};
  state.options = options;
  auto made = client(state, std::nullopt);
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_EQ((*made)->catalogues().arxiv.origin(), "http://127.0.0.12:8080");
}

TEST(RefsClient, folders_compare_by_their_components) {
  struct Case {
    std::string a, b;
    bool same;
  };
  for (const auto& c : std::vector<Case>{
           {"/p/a", "/p/a/", true},
           {"/p/a", "/p//a", true},
           {"/p/./a", "/p/a", true},
           {"", "", true},
           {"./a", "./a/", true},
           {"./a", "a", false},
           {"/p/a", "/p/b", false},
           {"/p/a/..", "/p", false},
           {"", "/", false},
           {"a", "/a", false},
       }) {
    EXPECT_EQ(same_folder(c.a, c.b), c.same) << "'" << c.a << "' and '" << c.b << "'";
  }
}

}  // namespace
}  // namespace quorvane_lib::refs
