// The command table against the protocol: every name, where it runs, and
// the first required key its arguments are read for, written out here from
// the protocol's own list rather than from the code. Bodies are stand-ins
// that answer "ran", so these tests see only the dispatcher's reading.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"

namespace quorvane_lib {
namespace {

struct TableOutcome {
  std::string ran_on;  // "sync", "async", "pool", or "" when not found
  // Starts false with an empty text, so a reply that never comes cannot pass for a success.
  bool ok = false;
  std::string text;    // the answer's JSON text, or the error message
};

// Runs the real table's names, argument lists and places with harmless bodies. Each of the three
// executors notes its own name and then runs the job at once on the calling thread, so an answer
// is complete by the time dispatch returns and no test has to wait.
class TableCalls {
 public:
  // The executors capture this, so an object of this class must stay where it was built: a copy's
  // dispatcher would still write into the first object's ran_on_. The app pointer can be null
  // because the replaced bodies never use their Call.
  TableCalls()
      : dispatcher_(stubbed(command_table()),
                    {[this](auto job) { run("sync", job); }, [this](auto job) { run("async", job); },
                     [this](auto job) { run("pool", job); }},
                    nullptr) {}

  // Gives one call's place and answer together. The page is fixed at 1; a test can vary the window
  // and whether the payload counts as raw bytes.
  TableOutcome call(const std::string& name, const std::string& payload, bool raw = false,
               const std::string& window = "main") {
    TableOutcome outcome;
    // One object serves many calls, so the place left by the previous call is cleared first.
    // Otherwise a call that reached no executor would seem to have run where the last one did.
    ran_on_.clear();
    // The callback writes into the local outcome by reference. That holds only while the answer
    // comes before call returns, which the inline executors ensure; an executor that queued its
    // job would leave the reference dangling.
    Reply reply(name, [&](Answer answer) {
      outcome.ok = answer.ok();
      outcome.text = answer.ok() ? *answer : answer.message();
    });
    // A false result means the dispatcher has no command of that name. The text is then filled in
    // here with not_found_text, and ran_on stays empty because no job was started.
    if (!dispatcher_.dispatch(name, {payload, raw}, window, 1, reply)) {
      return TableOutcome{"", false, not_found_text(name)};
    }
    // Read after dispatch, since run sets it while dispatch is still under way.
    outcome.ran_on = ran_on_;
    return outcome;
  }

 private:
  // Takes the table by value, so the replacement happens in a copy. Only the body changes; the
  // name, the arguments to read and the place to run stay as the program has them, and those are
  // what the tests compare with the protocol.
  static std::vector<CommandSpec> stubbed(std::vector<CommandSpec> table) {
    for (auto& spec : table) {
      // An answer is JSON text, so the quotation marks belong to it: a success reads as "ran" with
      // its quotes, five characters in all. Tests must compare with the quoted form.
      spec.body = plain([](Call&) -> Answer { return std::string("\"ran\""); });
    }
    return table;
  }
  // The job is finished when this returns. The name in where must match the spelling used in the
  // runs column of kProtocol.
  void run(const char* where, const std::function<void()>& job) {
    ran_on_ = where;
    job();
  }

  // Holds the place of the current call only; call clears it and run sets it.
  std::string ran_on_;
  Dispatcher dispatcher_;
};

// One command as the protocol states it. The strings are compared by content with the table's
// names and with the places recorded by TableCalls, so a misspelt place fails the test for that
// row.
struct Row {
  const char* name;
  const char* runs;
  const char* first_key;  // nullptr: the command reads no required key
};

// Every command of the protocol, in its order.
const Row kProtocol[] = {
    {"ask", "async", "message"},
    {"say", "async", "message"},
    {"tell", "async", "message"},
    {"feedback_info", "sync", nullptr},
    {"feedback_mail", "sync", "subject"},
    {"updates_enabled", "sync", nullptr},
    {"dev_python", "sync", nullptr},
    {"dev_auto_ask", "sync", nullptr},
    {"dev_python_out", "sync", "json"},
    {"dev_save_transcript", "sync", "json"},
    {"lean_check", "pool", "project"},
    {"lean_check_untrusted", "pool", "project"},
    {"lean_recheck", "pool", "project"},
    {"lean_steps", "pool", "project"},
    {"lean_search", "async", "project"},
    {"lean_modules_like", "async", "project"},
    {"lean_library_card", "pool", "project"},
    {"lean_library_about", "async", "project"},
    {"lean_index_build", "pool", "project"},
    {"lean_toolchain", "sync", nullptr},
    {"lean_setup_start", "sync", "project"},
    {"lean_setup_status", "sync", "project"},
    {"lean_setup_watch", "sync", "onEvent"},
    {"lean_setup_cancel", "sync", nullptr},
    {"downloads_start", "sync", "part"},
    {"downloads_status", "sync", nullptr},
    {"downloads_cancel", "sync", "part"},
    {"drafts_list", "sync", nullptr},
    {"draft_read", "sync", "id"},
    {"draft_save", "sync", "source"},
    {"draft_delete", "sync", "id"},
    {"draft_versions", "sync", "id"},
    {"draft_export", "async", "id"},
    {"draft_import", "async", nullptr},
    {"draft_references_save", "sync", "id"},
    {"figures_read", "sync", nullptr},
    {"figures_write", "sync", "figures"},
    {"storage_status", "sync", nullptr},
    {"storage_remove", "sync", "part"},
    {"storage_quit", "sync", nullptr},
    {"storage_uninstall", "sync", "keepWork"},
    {"refs_search", "async", "query"},
    {"refs_resolve", "async", "ident"},
    {"refs_check", "async", "entry"},
    {"plugins_list", "pool", nullptr},
    {"plugin_install", "pool", "id"},
    {"plugin_uninstall", "pool", "id"},
    {"plugin_set_enabled", "pool", "id"},
    {"plugin_add_folder", "pool", nullptr},
    {"plugin_lean_build", "pool", "id"},
    {"plugin_tools", "pool", "id"},
    {"plugin_call", "pool", "id"},
    {"plugin_python", "pool", "id"},
    {"plugin_python_setup", "pool", "id"},
    {"python_packages", "pool", nullptr},
    {"view_put", "sync", "html"},
    {"ai_complete", "async", "upstream"},
    {"ai_list_models", "pool", "provider"},
    {"ai_key_needed", "async", "upstream"},
    {"ai_open_url", "sync", "url"},
    {"openrouter_key_info", "pool", nullptr},
    {"openrouter_finish", "pool", "code"},
    {"oauth_listen", "async", "path"},
    {"oauth_wait", "pool", "port"},
    {"oauth_cancel", "async", "port"},
    {"secret_known", "pool", "account"},
    {"secret_set", "pool", "account"},
    {"agent_start", "pool", "upstream"},
    {"agent_new_session", "async", nullptr},
    {"agent_prompt", "async", "prompt"},
    {"agent_cancel", "async", nullptr},
    {"agent_detach", "async", nullptr},
    {"agent_reset", "async", nullptr},
    {"agent_usage", "async", "sinceMs"},
    {"agent_tool_result", "async", "callId"},
    {"agent_note_approval", "async", "tool"},
    {"agent_permission_answer", "async", "requestId"},
};

// A new command needs a row in kProtocol and a higher count here, as well as its entry in the
// command table.
TEST(CommandTable, holds_exactly_the_protocols_names) {
  std::set<std::string> expected;
  for (const auto& row : kProtocol) expected.insert(row.name);
  std::set<std::string> names;
  // insert reports false in second when the name is already there. Without that check a command
  // listed twice in the table would vanish into the set and the comparison below would still pass.
  for (const auto& spec : command_table()) EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
  // Guards the list above in the same way: a row repeated in kProtocol would shrink the set below
  // 77.
  EXPECT_EQ(expected.size(), 77u);
  EXPECT_EQ(names, expected);
}

// Sends every command an empty object. The first required key is then the one that fails, so the
// message shows which key is read first, not merely that one is missing.
TEST(CommandTable, an_empty_call_runs_where_the_protocol_says_and_fails_on_its_first_key) {
  TableCalls calls;
  for (const auto& row : kProtocol) {
    SCOPED_TRACE(row.name);
    const TableOutcome outcome = calls.call(row.name, "{}");
    // Checked for failing rows too: a call with a missing key is still handed to the command's own
    // executor, and its error comes back from there.
    EXPECT_EQ(outcome.ran_on, row.runs);
    if (row.first_key) {
      EXPECT_FALSE(outcome.ok);
      // For draft_read the whole text is: invalid args `id` for command `draft_read`: command
      // draft_read missing required key id.
      EXPECT_EQ(outcome.text, std::string("invalid args `") + row.first_key + "` for command `" + row.name +
                                  "`: command " + row.name + " missing required key " + row.first_key);
    } else {
      EXPECT_TRUE(outcome.ok);
      EXPECT_EQ(outcome.text, "\"ran\"");
    }
  }
}

// Builds the frame that argument errors share, with the key and the command in backticks and the
// reason after the colon. An unknown name, a malformed channel reference and a payload that is not
// JSON have texts of their own, so their cases are written out without it.
std::string wrapped(const char* key, const char* command, const std::string& reason) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
}

TEST(CommandTable, argument_edge_cases_give_their_exact_texts) {
  // The text a replaced body answers. In the table below it marks the cases that must succeed.
  const std::string ran = "\"ran\"";
  // The cells are std::string because wrapped returns temporaries, which pointers would outlive.
  // The parser's number type decides: 5.0 is refused although whole, and 18446744073709551615, the
  // largest 64-bit value, is accepted, while one more is parsed as a floating point number and
  // refused as such. Null counts as left out for an optional argument and as a wrong type for a
  // required text, but is a valid value for figures. An array payload has no keys, so draft_read
  // reports id as missing. An upstream may also be an array read by position, with at most 8
  // elements.
  const std::string cases_storage[][4] = {
      // what, name, payload, answer
      {"a name differing in case is not found", "Lean_check", "{}", "Command Lean_check not found"},
      {"a trailing space is not found", "lean_check ", "{}", "Command lean_check  not found"},
      {"a text given as a number", "lean_check", R"({"project":"p","code":5})",
       wrapped("code", "lean_check", "invalid type: integer `5`, expected a string")},
      {"a text given as null", "lean_check", R"({"project":null,"code":"x"})",
       wrapped("project", "lean_check", "invalid type: null, expected a string")},
      {"an optional text given as null", "draft_save", R"({"id":null,"source":"s"})", ran},
      {"an optional text left out", "draft_save", R"({"source":"s"})", ran},
      {"an optional text given as a number", "draft_save", R"({"id":7,"source":"s"})",
       wrapped("id", "draft_save", "invalid type: integer `7`, expected a string")},
      {"an optional value of any kind", "draft_save", R"({"source":"s","author":{"kind":"reader"}})", ran},
      {"an optional count left out", "refs_search", R"({"query":"q"})", ran},
      {"an optional count given as null", "refs_search", R"({"project":null,"query":"q","limit":null})", ran},
      {"a required count left out", "lean_search", R"({"project":"p","query":"q"})",
       wrapped("limit", "lean_search", "command lean_search missing required key limit")},
      {"a negative count", "agent_usage", R"({"sinceMs":-1})",
       wrapped("sinceMs", "agent_usage", "invalid value: integer `-1`, expected a whole number")},
      {"a count with a fraction", "agent_usage", R"({"sinceMs":1.5})",
       wrapped("sinceMs", "agent_usage", "invalid type: floating point `1.5`, expected a whole number")},
      {"a whole count written as a float", "agent_usage", R"({"sinceMs":5.0})",
       wrapped("sinceMs", "agent_usage", "invalid type: floating point `5.0`, expected a whole number")},
      {"the largest count", "agent_usage", R"({"sinceMs":18446744073709551615})", ran},
      {"a count beyond 64 bits", "agent_usage", R"({"sinceMs":18446744073709551616})",
       wrapped("sinceMs", "agent_usage",
               "invalid type: floating point `1.8446744073709552e+19`, expected a whole number")},
      {"a port above 65535", "oauth_wait", R"({"port":70000})",
       wrapped("port", "oauth_wait", "invalid value: integer `70000`, expected a port number from 0 to 65535")},
      {"a port given as text", "oauth_cancel", R"({"port":"80"})",
       wrapped("port", "oauth_cancel", "invalid type: string \"80\", expected a port number from 0 to 65535")},
      {"a flag given as a number", "plugin_set_enabled", R"({"id":"x","enabled":1})",
       wrapped("enabled", "plugin_set_enabled", "invalid type: integer `1`, expected a boolean")},
      {"a list of texts holding a number", "storage_uninstall", R"({"keepWork":true,"accounts":["a",1]})",
       wrapped("accounts", "storage_uninstall", "invalid type: integer `1`, expected a string")},
      {"an empty list of texts", "storage_uninstall", R"({"keepWork":false,"accounts":[]})", ran},
      {"a list of texts left out", "storage_uninstall", R"({"keepWork":true})",
       wrapped("accounts", "storage_uninstall", "command storage_uninstall missing required key accounts")},
      {"a list of values given as an object", "agent_prompt", R"({"prompt":{}})",
       wrapped("prompt", "agent_prompt", "invalid type: object, expected an array")},
      {"keys the command does not read", "draft_read", R"({"id":"a","other":[1,2],"more":null})", ran},
      {"a JSON value given as null", "figures_write", R"({"figures":null})", ran},
      {"a payload that is not an object", "draft_read", R"(["id"])",
       wrapped("id", "draft_read", "command draft_read missing required key id")},
      {"the development output without its text", "dev_python_out", "{}",
       wrapped("json", "dev_python_out", "command dev_python_out missing required key json")},
      {"arguments read by a command without any", "openrouter_key_info", R"({"anything":[1]})", ran},
      {"arguments read by another without any", "plugin_add_folder", R"([1,2,3])", ran},
      {"a channel given as a number", "lean_setup_watch", R"({"onEvent":5})",
       wrapped("onEvent", "lean_setup_watch", "invalid type: integer `5`, expected a string")},
      {"a channel in another form", "lean_setup_watch", R"({"onEvent":"channel:5"})",
       "invalid channel value `channel:5`, expected a string in the `__CHANNEL__:ID` format"},
      {"a channel without its number", "lean_setup_watch", R"({"onEvent":"__CHANNEL__:"})",
       "invalid channel value `__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format"},
      {"a channel reference", "lean_setup_watch", R"({"onEvent":"__CHANNEL__:42"})", ran},
      {"an upstream with an extra key and a null", "ai_key_needed",
       R"({"upstream":{"provider":"openai","endpoint":"e","model":"m","maxOutput":null,"x":1}})", ran},
      {"an upstream of the three texts", "ai_key_needed", R"({"upstream":["openai","e","m"]})", ran},
      {"an upstream without its model", "ai_key_needed", R"({"upstream":{"provider":"openai","endpoint":"e"}})",
       wrapped("upstream", "ai_key_needed", "missing field `model`")},
      {"an upstream with a negative ceiling", "ai_key_needed",
       R"({"upstream":{"provider":"openai","endpoint":"e","model":"m","maxOutput":-1}})",
       wrapped("upstream", "ai_key_needed", "invalid value: integer `-1`, expected a whole number")},
      {"an upstream of nine values", "ai_complete", R"({"upstream":["a","b","c",1,"e","f",2,3,4]})",
       wrapped("upstream", "ai_complete", "invalid length 9, expected at most 8 elements")},
      {"an upstream given as text", "ai_complete", R"({"upstream":"openai"})",
       wrapped("upstream", "ai_complete", "invalid type: string \"openai\", expected an upstream object")},
      {"arguments that are not JSON", "draft_read", R"({"id":)",
       "the arguments of draft_read are not JSON: line 1, column 7: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
  };
  // Shared by all the cases, which is fine because no result carries over from one call to the
  // next.
  TableCalls calls;
  for (const auto& c : cases_storage) {
    // Puts the case's description into any failure message, since the loop gives every case the
    // same source line.
    SCOPED_TRACE(c[0]);
    const TableOutcome outcome = calls.call(c[1], c[2]);
    // Compares the whole text, so a change of wording, spacing or quoting in a message fails here.
    // The name with a trailing space, for example, must give two spaces before "not found".
    EXPECT_EQ(outcome.text, c[3]);
    // Success needs no column of its own: a case is expected to succeed exactly when its expected
    // text is the body's answer.
    EXPECT_EQ(outcome.ok, c[3] == ran);
  }
}

// A raw payload has no keys to look up, so lean_check fails on project, its first key, with a
// reason that names the bytes payload instead of calling the key missing.
TEST(CommandTable, a_bytes_payload_fails_the_first_read_and_runs_commands_that_read_none) {
  TableCalls calls;
  EXPECT_EQ(calls.call("lean_check", "\x01\x02", true).text,
            wrapped("project", "lean_check",
                    "command lean_check expected a value for key project but the IPC call used a bytes payload"));
  // These two bytes are not valid JSON, yet the call succeeds: dev_python reads no argument, so
  // nothing asks for the payload's contents.
  const TableOutcome none = calls.call("dev_python", "\x01\x02", true);
  EXPECT_TRUE(none.ok);
}

// The second call comes from doc-2, which shows that the command is not tied to the main window.
TEST(CommandTable, a_call_that_injects_its_window_needs_one) {
  TableCalls calls;
  EXPECT_EQ(calls.call("agent_cancel", "{}", false, "").text, "current webview is not a WebviewWindow");
  EXPECT_EQ(calls.call("agent_cancel", "{}", false, "doc-2").text, "\"ran\"");
}

// The bodies this build has for the shell's constant commands.
TEST(CommandTable, the_development_hooks_answer_their_constants) {
  // Here the table keeps its real bodies, though the app pointer is still null. Only commands
  // whose bodies work without an app can be called through this dispatcher.
  Dispatcher dispatcher(command_table(),
                        {[](auto job) { job(); }, [](auto job) { job(); }, [](auto job) { job(); }}, nullptr);
  // Ignores what dispatch returns: for an unknown name text would stay empty and the comparison
  // would fail. Failures and successes both land in text, so an error message cannot be mistaken
  // for a constant.
  auto answer_of = [&](const char* name, const char* payload) {
    std::string text;
    dispatcher.dispatch(name, {payload}, "main", 1, Reply(name, [&](Answer a) { text = a.ok() ? *a : a.message(); }));
    return text;
  };
  // The answers are JSON texts, so null and false are compared as words.
  EXPECT_EQ(answer_of("dev_python", "{}"), "null");
  EXPECT_EQ(answer_of("dev_auto_ask", "{\"x\":1}"), "null");
  EXPECT_EQ(answer_of("dev_python_out", "{\"json\":\"{}\"}"), "false");
  EXPECT_EQ(answer_of("dev_save_transcript", "{\"json\":\"\"}"), "false");
}

TEST(CommandTable, a_body_not_built_yet_says_so) {
  // A table of one row, built by hand so that the test does not depend on which real bodies exist.
  // Its second field is empty, so "{}" gets through to the body, although lean_steps in the full
  // table fails without project.
  Dispatcher dispatcher({{"lean_steps", {}, Runs::sync, not_built()}},
                        {[](auto job) { job(); }, [](auto job) { job(); }, [](auto job) { job(); }}, nullptr);
  std::string text;
  // Reads message without asking ok first, which suits this test alone, where the answer has to be
  // a failure. The text must begin with the name of the command that was called.
  dispatcher.dispatch("lean_steps", {"{}"}, "main", 1, Reply("lean_steps", [&](Answer a) { text = a.message(); }));
  EXPECT_EQ(text, "lean_steps is not available in this build yet.");
}

}  // namespace
}  // namespace quorvane_lib
