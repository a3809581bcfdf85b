// The draft and figure-list commands through the dispatcher: the rows read
// their arguments and reach the store in the data folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "app/tests/command_harness.hpp"
#include "base/paths.hpp"
#include "base/tests/temp_folder.hpp"

namespace quorvane_lib {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Sends the draft and figure-list commands by name and reads their textual replies, with HOME and
// XDG_DATA_HOME pointing into a temporary folder. The first test carries one draft from creation
// to deletion, each step using the id that the first save returned. The second covers refusals and
// the figure list. Successful replies are cut after "ok: " and parsed when their content matters.
class StoreCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(quorvane_base::data_dir_cell().has_value());
    ::setenv("HOME", folder_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1);
  }

  std::string call(const std::string& name, const json& args) { return commands_.call(name, args, 10s); }

  quorvane_base::testing::TempFolder folder_;
  testing::CommandHarness commands_;
};

TEST_F(StoreCommands, a_draft_goes_round_through_the_commands) {
  std::string saved = call("draft_save", {{"source", "# Limits\n\nText."}, {"editedBy", "reader"}});
  // Fatal, because the id that all later steps need is parsed from this reply.
  ASSERT_EQ(saved.rfind("ok: \"", 0), 0u) << saved;
  std::string id = json::parse(saved.substr(4)).get<std::string>();

  auto read = json::parse(call("draft_read", {{"id", id}}).substr(4));
  EXPECT_EQ(read["source"], "# Limits\n\nText.");

  EXPECT_EQ(call("draft_references_save", {{"id", id}, {"references", json::array({{{"id", "k"}}})}}), "ok: null");
  EXPECT_EQ(json::parse(call("draft_read", {{"id", id}}).substr(4))["references"][0]["id"], "k");

  auto listed = json::parse(call("drafts_list", json::object()).substr(4));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);
  // Passing the id updates that draft and returns the same id; the first save, without one, made
  // it.
  EXPECT_EQ(call("draft_save", {{"id", id}, {"source", "# Limits\n\nMore text."}}), "ok: \"" + id + "\"");
  EXPECT_FALSE(json::parse(call("draft_versions", {{"id", id}}).substr(4)).empty());

  EXPECT_EQ(call("draft_delete", {{"id", id}}), "ok: null");
  EXPECT_EQ(call("drafts_list", json::object()), "ok: []");
}

TEST_F(StoreCommands, refusals_keep_their_own_words) {
  // The id is checked before it can become a path leading out of the drafts folder.
  EXPECT_EQ(call("draft_read", {{"id", "../x"}}), "error: not a draft id: ../x");
  EXPECT_EQ(call("figures_write", {{"figures", json::object()}}), "error: Your figures must be a list");
  // Null means no list was ever written, so the refused write above left nothing behind.
  EXPECT_EQ(call("figures_read", json::object()), "ok: null");
  EXPECT_EQ(call("figures_write", {{"figures", json::array({{{"name", "a"}}})}}), "ok: null");
  EXPECT_EQ(call("figures_read", json::object()), "ok: [{\"name\":\"a\"}]");
}

}  // namespace
}  // namespace quorvane_lib
