// The commands that go through the desktop's native services, with a
// scripted dialog double and a recording opener in place of the desktop:
// the message boxes, feedback, and drafts moved through the file dialogs.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/utsname.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "app/feedback.hpp"
#include "app/tests/command_harness.hpp"
#include "app/tests/scripted_dialogs.hpp"
#include "base/tests/temp_folder.hpp"
#include "shell/opener.hpp"

namespace quorvane_lib {
namespace {

using quorvane_shell::MessageBox;
using testing::ScriptedDialogs;
namespace fs = std::filesystem;

using testing::Outcome;

Outcome ok(std::string text) { return {true, std::move(text)}; }
Outcome failed(std::string text) { return {false, std::move(text)}; }

class NativeCommands : public ::testing::Test {
 protected:
  NativeCommands() {
    ::setenv("XDG_DATA_HOME", (folder_ / "share").c_str(), 1);
  }
  ~NativeCommands() override { ::unsetenv("XDG_DATA_HOME"); }

  // Starts a call as the page of `window` makes it; its answer comes later.
  std::future<Outcome> call(const std::string& name, const std::string& payload, const std::string& window = "main") {
    return commands_.start(name, payload, window);
  }

  static Outcome answer_of(std::future<Outcome>& answered) {
    if (answered.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return failed("no answer");
    return answered.get();
  }
  static bool still_waiting(std::future<Outcome>& answered) {
    return answered.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
  }

  quorvane_base::testing::TempFolder folder_;
  ScriptedDialogs dialogs_;
  std::vector<std::string> opened_;
  std::optional<std::string> opener_failure_;
  quorvane_shell::Opener opener_{[this](const std::string& uri) -> quorvane_base::Result<void> {
    opened_.push_back(uri);
    if (opener_failure_) return quorvane_base::fail(*opener_failure_);
    return {};
  }};
  testing::CommandHarness commands_{&dialogs_, &opener_};
};

TEST_F(NativeCommands, message_boxes_carry_the_programs_name_their_kind_buttons_and_the_calling_window) {
  const struct {
    const char* command;
    const char* payload;
    const char* window;
    MessageBox::Kind kind;
    std::vector<std::string> buttons;
    const char* message;
  } cases[] = {
      {"ask", R"({"message":"Delete this draft?\nIt cannot be undone.","ok":"Delete","cancel":"Cancel"})", "main",
       MessageBox::Kind::Warning, {"Delete", "Cancel"}, "Delete this draft?\nIt cannot be undone."},
      {"ask", R"({"message":"Leave?","ok":"Leave","cancel":"Stay"})", "doc-2", MessageBox::Kind::Warning,
       {"Leave", "Stay"}, "Leave?"},
      {"say", R"({"message":"Quorvane is up to date.\nVersion 0.1.0."})", "doc-2", MessageBox::Kind::Info, {},
       "Quorvane is up to date.\nVersion 0.1.0."},
      {"tell", R"({"message":"The plug-in could not be installed:\nno network"})", "main",
       MessageBox::Kind::Error, {}, "The plug-in could not be installed:\nno network"},
  };
  for (const auto& c : cases) {
    auto answered = call(c.command, c.payload, c.window);
    auto shown = dialogs_.showing();
    EXPECT_EQ(shown.kind, "message");
    EXPECT_EQ(shown.window, c.window) << c.command;
    EXPECT_EQ(shown.box.title, "Quorvane");
    EXPECT_EQ(shown.box.message, c.message);
    EXPECT_EQ(shown.box.kind, c.kind) << c.command;
    EXPECT_EQ(shown.box.buttons, c.buttons) << c.command;
    dialogs_.close_message(false);
    answer_of(answered);
  }
}

TEST_F(NativeCommands, each_box_answers_only_once_closed_and_any_close_is_an_answer) {
  const struct {
    const char* command;
    const char* payload;
    bool accepted;  // the accepting button, or any other way of closing
    const char* answer;
  } cases[] = {
      {"ask", R"({"message":"Delete?","ok":"Delete","cancel":"Cancel"})", true, "true"},
      {"ask", R"({"message":"Delete?","ok":"Delete","cancel":"Cancel"})", false, "false"},
      {"say", R"({"message":"Done."})", true, "null"},
      {"say", R"({"message":"Done."})", false, "null"},
      {"tell", R"({"message":"Failed."})", true, "null"},
      {"tell", R"({"message":"Failed."})", false, "null"},
  };
  for (const auto& c : cases) {
    auto answered = call(c.command, c.payload);
    dialogs_.showing();
    EXPECT_TRUE(still_waiting(answered)) << c.command << " answered before its box was closed";
    dialogs_.close_message(c.accepted);
    EXPECT_EQ(answer_of(answered), ok(c.answer)) << c.command << " accepted=" << c.accepted;
  }
}

TEST_F(NativeCommands, boxes_from_two_windows_wait_side_by_side_and_each_answers_its_own_call) {
  auto first = call("ask", R"({"message":"One?","ok":"Yes","cancel":"No"})", "main");
  dialogs_.showing();
  auto second = call("ask", R"({"message":"Two?","ok":"Yes","cancel":"No"})", "doc-2");
  while (dialogs_.open_count() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(still_waiting(first));
  dialogs_.close_message(false);  // the box of "main"
  dialogs_.close_message(true);   // the box of "doc-2"
  EXPECT_EQ(answer_of(first), ok("false"));
  EXPECT_EQ(answer_of(second), ok("true"));
}

TEST_F(NativeCommands, a_missing_argument_fails_before_any_box_shows) {
  auto answered = call("ask", R"({"message":"Delete?","ok":"Delete"})");
  EXPECT_EQ(answer_of(answered),
            failed("invalid args `cancel` for command `ask`: command ask missing required key cancel"));
  EXPECT_EQ(dialogs_.open_count(), 0u);
}

TEST_F(NativeCommands, feedback_mail_hands_the_exact_mail_address_to_the_opener) {
  const std::string prefix = "mailto:" + std::string(feedback::kAddress) + "?subject=";
  std::string two_byte;
  std::string two_byte_encoded;
  for (int i = 0; i < 6000; ++i) {
    two_byte += "\u00e9";
    two_byte_encoded += "%C3%A9";
  }
  const struct {
    std::string subject;
    std::string body;
    std::string address;
  } cases[] = {
      {"a b", "x\ny", prefix + "a%20b&body=x%0D%0Ay"},
      {"Lean", "x\r\ny\rz", prefix + "Lean&body=x%0D%0Ay%0Dz"},
      {"", "", prefix + "&body="},
      {"long", std::string(7000, 'a'), prefix + "long&body=" + std::string(6000, 'a')},
      {"\u00e9", two_byte, prefix + "%C3%A9&body=" + two_byte_encoded},
      {"cut", two_byte + "\u00e9", prefix + "cut&body=" + two_byte_encoded},
  };
  for (const auto& c : cases) {
    opened_.clear();
    nlohmann::json args = {{"subject", c.subject}, {"body", c.body}};
    auto answered = call("feedback_mail", args.dump());
    EXPECT_EQ(answer_of(answered), ok("null"));
    EXPECT_EQ(opened_, std::vector<std::string>{c.address}) << c.subject;
  }
}

TEST_F(NativeCommands, feedback_mail_answers_the_openers_failure_and_feedback_info_the_facts_in_order) {
  opener_failure_ = "The address could not be opened: no mail program is set up";
  auto mailed = call("feedback_mail", R"({"subject":"s","body":"b"})");
  EXPECT_EQ(answer_of(mailed), failed("The address could not be opened: no mail program is set up"));

  auto asked = call("feedback_info", "{}");
  auto info = answer_of(asked);
  ASSERT_TRUE(info.ok) << info.text;
  auto json = nlohmann::ordered_json::parse(info.text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"to", "version", "system", "chip"}));
  EXPECT_EQ(json["to"], std::string(feedback::kAddress));
  EXPECT_EQ(json["version"], "0.1.0");
  EXPECT_FALSE(json["system"].get<std::string>().empty());
  struct utsname machine {};
  ASSERT_EQ(uname(&machine), 0);
  EXPECT_EQ(json["chip"], machine.machine);
}

TEST_F(NativeCommands, drafts_are_imported_and_exported_through_the_calling_windows_file_dialogs) {
  // Import: the open dialog of the calling window, with the lesson filter.
  auto cancelled = call("draft_import", "{}", "doc-2");
  auto shown = dialogs_.showing();
  EXPECT_EQ(shown.kind, "open");
  EXPECT_EQ(shown.window, "doc-2");
  EXPECT_EQ(shown.filter.name, "Quorvane lesson or Markdown");
  EXPECT_EQ(shown.filter.extensions, (std::vector<std::string>{"kvd", "tbk", "md"}));
  EXPECT_TRUE(still_waiting(cancelled));
  dialogs_.close_file(std::optional<fs::path>());
  EXPECT_EQ(answer_of(cancelled), ok("null"));

  const fs::path lesson = folder_ / "ring.md";
  std::ofstream(lesson) << "# Rings\n\nA ring has two operations.\n";
  auto imported = call("draft_import", "{}");
  dialogs_.showing();
  dialogs_.close_file(std::optional<fs::path>(lesson));
  auto id = answer_of(imported);
  ASSERT_TRUE(id.ok) << id.text;
  const std::string draft = nlohmann::json::parse(id.text).get<std::string>();

  // Export: the save dialog proposes "{id}.{format}" under the format's filter.
  const fs::path target = folder_ / "out" / "rings.md";
  fs::create_directories(target.parent_path());
  auto exported = call("draft_export", nlohmann::json{{"id", draft}, {"format", "md"}}.dump());
  shown = dialogs_.showing();
  EXPECT_EQ(shown.kind, "save");
  EXPECT_EQ(shown.window, "main");
  EXPECT_EQ(shown.name, draft + ".md");
  EXPECT_EQ(shown.filter.name, "Markdown");
  EXPECT_EQ(shown.filter.extensions, std::vector<std::string>{"md"});
  dialogs_.close_file(std::optional<fs::path>(target));
  EXPECT_EQ(answer_of(exported), ok(nlohmann::json(target.string()).dump()));
  std::ifstream written(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "# Rings\n\nA ring has two operations.\n");

  // A pick the dialog layer could not make local, and a cancelled export.
  auto not_local = call("draft_export", nlohmann::json{{"id", draft}, {"format", "kvd"}}.dump());
  EXPECT_EQ(dialogs_.showing().name, draft + ".kvd");
  dialogs_.close_file(quorvane_base::fail("The chosen file is not on this computer; choose a local file."));
  EXPECT_EQ(answer_of(not_local), failed("The chosen file is not on this computer; choose a local file."));
  auto cancelled_export = call("draft_export", nlohmann::json{{"id", draft}, {"format", "kvd"}}.dump());
  dialogs_.showing();
  dialogs_.close_file(std::optional<fs::path>());
  EXPECT_EQ(answer_of(cancelled_export), ok("null"));

  // A format that is not one fails before any dialog.
  auto wrong = call("draft_export", nlohmann::json{{"id", draft}, {"format", "pdf"}}.dump());
  EXPECT_EQ(answer_of(wrong), failed("not an export format: pdf"));
  EXPECT_EQ(dialogs_.open_count(), 0u);
}

}  // namespace
}  // namespace quorvane_lib
