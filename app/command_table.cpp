// The command table: one row per command, binding its name to its
// arguments, where it runs and its body. A subsystem that builds a body
// replaces `not_built()` in its rows with the body and touches nothing else.

#include "app/command_table.hpp"

#include "app/agent.hpp"
#include "app/ai.hpp"
#include "app/app_handle.hpp"
#include "app/command_params.hpp"
#include "app/ask.hpp"
#include "app/dialogs.hpp"
#include "app/downloads.hpp"
#include "app/feedback.hpp"
#include "app/lean_check.hpp"
#include "app/lean_index.hpp"
#include "app/lean_recheck.hpp"
#include "app/lean_setup.hpp"
#include "app/lean_untrusted.hpp"
#include "app/oauth.hpp"
#include "app/plugin_commands.hpp"
#include "app/plugin_folders.hpp"
#include "app/plugin_libraries.hpp"
#include "app/plugin_python.hpp"
#include "app/plugin_tools.hpp"
#include "app/plugin_views.hpp"
#include "app/refs_commands.hpp"
#include "app/storage_commands.hpp"
#include "app/storage_quit.hpp"
#include "app/storage_uninstall.hpp"
#include "app/lean_steps.hpp"
#include "base/paths.hpp"
#include "base/runtime.hpp"
#include "drafts/figures.hpp"
#include "drafts/store.hpp"
#include "drafts/transfer.hpp"
#include "plugins/python_runtime.hpp"
#include "shell/opener.hpp"

namespace quorvane_lib {

namespace {

namespace drafts = quorvane_drafts;
namespace figures = quorvane_drafts::figures;
using K = ArgKind;
using namespace params;


// ---- bodies of the shell's own commands

Answer updates_enabled(Call& call) { return answer(call.app->states.updates.configured); }

// The version comes from the running app's info record. `answer` writes the JSON as compact text,
// and the row's `plain` wrapper sends the returned value as the one reply.
Answer feedback_info(Call& call) { return answer(feedback::to_json(feedback::info(call.app->info.version))); }

// The mail program opens with the message; the opener's failure is the answer.
Answer feedback_mail(Call& call) {
  // The dispatcher has read both arguments into `args` before this body starts, so the keys used
  // here must stay the same as those declared in the `feedback_mail` row.
  auto opened = call.app->opener->open(feedback::mailto(call.args.text("subject"), call.args.text("body")));
  // An error converts straight into an Answer, so the page receives the opener's own message
  // instead of a null that would read as success.
  if (!opened.ok()) return opened.error();
  return answer_null();
}

// ---- drafts moved through the file dialogs

// The data folder recorded at set-up, or resolved now when set-up has not
// recorded it.
quorvane_base::Result<std::filesystem::path> data_folder() {
  // The cell is asked first so that every command works in the same folder once set-up has
  // recorded one.
  if (auto cell = quorvane_base::data_dir_cell()) return *cell;
  // The folder found here is returned but not stored by this function, so a later call resolves it
  // again for as long as the cell stays empty.
  return quorvane_base::resolve_data_dir();
}

// Turns a Reply into the completion callback the draft transfer functions take. The closure holds
// a copy that shares its state with the original, so whichever copy answers first wins. If the
// callback is dropped without being called and no other copy is left, the page still gets a
// failure such as "draft_import ended without an answer."
drafts::CommandDone reply_with(Reply reply) {
  return [reply](quorvane_base::Result<nlohmann::ordered_json> result) {
    // The error is wrapped in Answer by hand because both arms of the conditional must come to one
    // type.
    reply(result.ok() ? answer(*result) : Answer(result.error()));
  };
}

// Takes the Reply itself, unlike the bodies wrapped in `plain`, because the answer is known only
// when the file dialog has closed. Returning from this function therefore does not end the call;
// the callback made by `reply_with` does.
void draft_import(Call& call, Reply reply) {
  auto folder = data_folder();
  // Answers and leaves in one statement, before a dialog opens, so the user is not asked to pick a
  // file that could not be stored.
  if (!folder.ok()) return reply(folder.error());
  drafts::draft_import(*folder, *call.app->dialogs, call.window, reply_with(reply));
}

// Works in two stages: the folder is resolved on the thread that runs the body, then the rest is
// posted to the blocking pool. The posted task copies the window, id, format and reply out of
// `call`, because the Call is a local of `Dispatcher::run` and may be gone when the task starts.
// Capturing `call` by reference would leave the task reading a dead object.
void draft_export(Call& call, Reply reply) {
  auto folder = data_folder();
  // A missing data folder is answered here, without taking up a pool thread.
  if (!folder.ok()) return reply(folder.error());
  // The draft is read before the dialog shows: file work, so it runs on the
  // blocking pool rather than on the runtime.
  call.app->runtime.post_blocking([folder = std::move(*folder), dialogs = call.app->dialogs, window = call.window,
                                   id = call.args.text("id"), format = call.args.text("format"), reply] {
    // The task's own copy of `reply` keeps the call open until the export reports back. Should the
    // task be discarded before it runs, the last copy of the Reply answers with a failure as it
    // goes.
    drafts::draft_export(folder, *dialogs, window, id, format, reply_with(reply));
  });
}

// ---- drafts and the figure list, read and written in the data folder

// A store body over the data folder and the call's arguments.
using StoreBody = std::function<quorvane_base::Result<nlohmann::ordered_json>(
    const std::filesystem::path& data, const Args& args)>;

// Wraps a store function so that its row need not deal with the folder or with errors. For
// `draft_read` with an id, the wrapper finds the folder, calls the row's lambda with that folder
// and the arguments, and turns the result into the answer. The store function is moved into the
// closure and so lives as long as the row's body.
Body in_data_folder(StoreBody body) {
  return plain([body = std::move(body)](Call& call) -> Answer {
    // Looked up on each call, not when the table is built, so a folder recorded after the table
    // was made is still the one used.
    auto folder = data_folder();
    // A folder failure ends the call before the store function runs, so that function can rely on
    // having a resolved path.
    if (!folder.ok()) return folder.error();
    auto result = body(*folder, call.args);
    // `result.error()` and `answer(*result)` have different types, which is why the lambda names
    // Answer as its return type.
    if (!result.ok()) return result.error();
    // The result is ordered JSON, which picks the `answer` overload for that type and keeps the
    // keys in the order the store wrote them.
    return answer(*result);
  });
}

// Gathers the arguments of `draft_save` into one request. The reader used for each key has to
// agree with the kind its row declares: `source` is plain text, `author` an optional JSON value,
// and the other three optional texts.
drafts::SaveRequest save_request(const Args& args) {
  // The values are given by position, so they must follow the order of the request's fields. `id`,
  // `transcript` and `editedBy` are read as the same type, so exchanging two of them would still
  // compile and would store them in the wrong places.
  return drafts::SaveRequest{args.optional_text("id"), args.text("source"), args.optional_value("author"),
                             args.optional_text("transcript"), args.optional_text("editedBy")};
}

// Hooks for scripted development runs of the page: this program has none,
// and the page goes on normally on a null or false answer.
Answer no_development_request(Call&) { return answer_null(); }
// The rows using this declare a `json` argument, so the dispatcher still reads it and answers a
// failure there before this body starts. The value itself is ignored.
Answer no_development_output(Call&) { return answer(false); }

}  // namespace

// Builds the rows the Dispatcher looks up by name. Arguments are read in the order listed and the
// first failure is the answer: if both `project` and `code` of `lean_check` are bad, the page
// hears about `project`. A `window()` entry refuses a call that comes with no window, while
// `app()` and `state(...)` entries are passed over when arguments are read. Bodies fetch values by
// key, so a key renamed in a row must be renamed in its body too.
std::vector<CommandSpec> command_table() {
  // `Dispatcher::dispatch` sends sync rows to its delivery executor. On a `DeliveryThread`, jobs
  // run one after another, so a slow body in a sync row holds up the ones queued behind it.
  const auto sync = Runs::sync;
  // Async rows run on the runtime. A body here should hand long file work on, as `draft_export`
  // does, instead of doing it in place.
  const auto async = Runs::async;
  // Pool rows run on the blocking executor, the place for bodies that wait or work for long.
  const auto pool = Runs::pool;
  // The table is returned by value and the Dispatcher takes it over. Row order has no effect on
  // lookup unless a name is repeated, in which case the first row is kept and the later one is
  // never found.
  return {
      // The shell (message boxes, feedback, the update switch, development hooks).
      {"ask", {window(), key("message", K::text), key("ok", K::text), key("cancel", K::text)}, async, ask::ask},
      {"say", {window(), key("message", K::text)}, async, ask::say},
      {"tell", {window(), key("message", K::text)}, async, ask::tell},
      {"feedback_info", {app()}, sync, plain(feedback_info)},
      {"feedback_mail", {app(), key("subject", K::text), key("body", K::text)}, sync, plain(feedback_mail)},
      {"updates_enabled", {state("updates::Updates")}, sync, plain(updates_enabled)},
      {"dev_python", {}, sync, plain(no_development_request)},
      {"dev_auto_ask", {}, sync, plain(no_development_request)},
      {"dev_python_out", {key("json", K::text)}, sync, plain(no_development_output)},
      {"dev_save_transcript", {key("json", K::text)}, sync, plain(no_development_output)},

      // Lean checking.
      {"lean_check", {app(), key("project", K::text), key("code", K::text), state("LeanServers")}, pool, plain([](Call& c) { return lean_check(c.args.text("project"), c.args.text("code"), c.app->states.lean_servers); })},
      {"lean_check_untrusted", {app(), key("project", K::text), key("code", K::text)}, pool, plain([](Call& c) { return lean_check_untrusted(c.args.text("project"), c.args.text("code")); })},
      {"lean_recheck",
       {app(), key("project", K::text), key("module", K::text), key("decl", K::text), state("LeanServers")},
       pool, plain([](Call& c) { return lean_recheck(c.args.text("project"), c.args.text("module"), c.args.text("decl"), c.app->states.lean_servers); })},
      {"lean_steps", {app(), key("project", K::text), key("code", K::text)}, pool, plain([](Call& c) { return lean_steps(c.args.text("project"), c.args.text("code")); })},

      // The Lean environment.
      {"lean_search",
       {app(), key("project", K::text), key("query", K::text), key("limit", K::whole), state("LeanIndexes")},
       async, lean_search},
      {"lean_modules_like",
       {app(), key("project", K::text), key("module", K::text), key("limit", K::whole), state("LeanIndexes")},
       async, lean_modules_like},
      {"lean_library_card",
       {app(), key("project", K::text), key("name", K::text), key("module", K::text), state("LeanIndexes")},
       pool, plain([](Call& c) {
         // The project, name and module are all texts passed by position, so the compiler will not
         // notice if two of them change places. Keep this order in step with the function's
         // parameters.
         return lean_library_card(c.app->states.lean_indexes, c.args.text("project"), c.args.text("name"),
                                  c.args.text("module"));
       })},
      {"lean_library_about",
       {app(), key("project", K::text), key("name", K::text), key("module", K::text), state("LeanIndexes")},
       async, lean_library_about},
      {"lean_index_build", {app(), key("project", K::text), state("LeanIndexes")}, pool,
       plain([](Call& c) { return lean_index_build(c.app->states.lean_indexes, c.args.text("project")); })},
      {"lean_toolchain", {app()}, sync, plain([](Call&) { return lean_setup::lean_toolchain(); })},
      {"lean_setup_start",
       {app(), key("project", K::text), key("onEvent", K::channel), state("lean_setup::LeanSetup")}, sync,
       plain([](Call& c) {
         // `c.channel` ties the sender to the window and page that made this call, so the events
         // go to the page that passed `onEvent` and not to another window.
         return lean_setup::lean_setup_start(c.app->states.lean_setup, c.args.text("project"), c.channel("onEvent"));
       })},
      {"lean_setup_status", {app(), key("project", K::text)}, sync,
       plain([](Call& c) { return lean_setup::lean_setup_status(c.args.text("project")); })},
      {"lean_setup_watch", {key("onEvent", K::channel), state("lean_setup::LeanSetup")}, sync,
       plain([](Call& c) { return lean_setup::lean_setup_watch(c.app->states.lean_setup, c.channel("onEvent")); })},
      {"lean_setup_cancel", {state("lean_setup::LeanSetup")}, sync,
       plain([](Call& c) { return lean_setup::lean_setup_cancel(c.app->states.lean_setup); })},
      {"downloads_start", {app(), key("part", K::text), state("downloads::Downloads")}, sync,
       plain([](Call& c) { return downloads::downloads_start(*c.app, c.args.text("part")); })},
      {"downloads_status", {state("downloads::Downloads")}, sync,
       plain([](Call& c) { return downloads::downloads_status(*c.app); })},
      {"downloads_cancel", {key("part", K::text), state("downloads::Downloads")}, sync,
       plain([](Call& c) { return downloads::downloads_cancel(c.app->states.downloads, c.args.text("part")); })},

      // Drafts and storage.
      {"drafts_list", {app()}, sync, in_data_folder([](auto& data, auto&) { return drafts::drafts_list(data); })},
      {"draft_read", {app(), key("id", K::text)}, sync,
       in_data_folder([](auto& data, auto& args) { return drafts::draft_read(data, args.text("id")); })},
      {"draft_save",
       {app(), key("id", K::optional_text), key("source", K::text), key("author", K::optional_value),
        key("transcript", K::optional_text), key("editedBy", K::optional_text)},
       sync, in_data_folder([](auto& data, auto& args) { return drafts::draft_save(data, save_request(args)); })},
      {"draft_delete", {app(), key("id", K::text)}, sync,
       in_data_folder([](auto& data, auto& args) { return drafts::draft_delete(data, args.text("id")); })},
      {"draft_versions", {app(), key("id", K::text)}, sync,
       in_data_folder([](auto& data, auto& args) { return drafts::draft_versions(data, args.text("id")); })},
      {"draft_export", {app(), window(), key("id", K::text), key("format", K::text)}, async, draft_export},
      {"draft_import", {app(), window()}, async, draft_import},
      {"draft_references_save", {app(), key("id", K::text), key("references", K::value)}, sync,
       in_data_folder([](auto& data, auto& args) {
         // `references` is read as a JSON value, not as text, and is handed to the store whole;
         // this row does not look at its shape.
         return drafts::draft_references_save(data, args.text("id"), args.value("references"));
       })},
      {"figures_read", {app()}, sync, in_data_folder([](auto& data, auto&) { return figures::figures_read(data); })},
      {"figures_write", {app(), key("figures", K::value)}, sync,
       in_data_folder([](auto& data, auto& args) { return figures::figures_write(data, args.value("figures")); })},
      {"storage_status", {app()}, sync, plain([](Call&) { return storage_commands::storage_status(); })},
      {"storage_remove", {app(), key("part", K::text), state("LeanServers")}, sync,
       plain([](Call& c) { return storage_commands::storage_remove(c.app->states, c.args.text("part")); })},
      {"storage_quit", {app()}, sync, plain([](Call& c) { return storage_quit::storage_quit(*c.app); })},
      {"storage_uninstall", {app(), key("keepWork", K::flag), key("accounts", K::texts), state("LeanServers")},
       sync, plain([](Call& c) {
         // The keyring is obtained when the command is called, not when the table is built.
         // `keepWork` and `accounts` are read with the flag and list readers that match their
         // kinds in the row.
         return storage_uninstall::storage_uninstall(c.app->states, storage_uninstall::keyring(),
                                                     c.args.flag("keepWork"), c.args.texts("accounts"));
       })},

      // References.
      {"refs_search",
       {state("refs::Refs"), key("project", K::optional_text), key("query", K::text),
        key("limit", K::optional_whole)},
       async, refs::refs_search},
      {"refs_resolve", {state("refs::Refs"), key("project", K::optional_text), key("ident", K::text)}, async,
       refs::refs_resolve},
      {"refs_check", {state("refs::Refs"), key("project", K::optional_text), key("entry", K::value)}, async,
       refs::refs_check},

      // Plug-ins.
      {"plugins_list", {app()}, pool, plain([](Call& c) { return plugins::plugins_list(*c.app); })},
      {"plugin_install", {app(), key("id", K::text)}, pool,
       plain([](Call& c) { return plugins::plugin_install(*c.app, c.args.text("id")); })},
      {"plugin_uninstall", {app(), key("id", K::text)}, pool,
       plain([](Call& c) { return plugins::plugin_uninstall(*c.app, c.args.text("id")); })},
      {"plugin_set_enabled", {app(), key("id", K::text), key("enabled", K::flag)}, pool,
       plain([](Call& c) { return plugins::plugin_set_enabled(*c.app, c.args.text("id"), c.args.flag("enabled")); })},
      {"plugin_add_folder", {app(), window()}, pool, plugins::plugin_add_folder_call},
      {"plugin_lean_build", {app(), key("id", K::text)}, pool,
       plain([](Call& c) { return plugins::plugin_lean_build(c.args.text("id")); })},
      {"plugin_tools", {app(), key("id", K::text)}, pool,
       plain([](Call& c) { return plugins::plugin_tools(c.args.text("id")); })},
      {"plugin_call", {app(), key("id", K::text), key("tool", K::text), key("arguments", K::value)}, pool,
       plain([](Call& c) {
         // `arguments` is a single key of this command holding the tool's own input. It is passed
         // on as one JSON value, so the tool's keys never mix with `id` and `tool`.
         return plugins::plugin_call(c.args.text("id"), c.args.text("tool"), c.args.value("arguments"));
       })},
      {"plugin_python", {app(), key("id", K::text)}, pool,
       plain([](Call& c) { return plugins::plugin_python(c.args.text("id")); })},
      {"plugin_python_setup", {app(), key("id", K::text)}, pool,
       plain([](Call& c) { return plugins::plugin_python_setup(c.args.text("id")); })},
      {"python_packages", {app()}, pool,
       plain([](Call&) -> Answer {
         // The registry is fetched anew on each call, so the list reflects the folder in use at
         // that moment.
         auto reg = plugins::registry();
         // The registry may fail to open; its error becomes the answer, and `folder()` is reached
         // only when there is a registry to ask.
         if (!reg) return reg.error();
         // The return type is written out on the lambda because this line gives an Answer while
         // the line above gives an error.
         return answer(quorvane_plugins::page_packages(reg->folder()));
       })},
      {"view_put", {state("plugins::Views"), key("html", K::text)}, sync,
       plain([](Call& c) { return plugins::view_put(c.app->states.views, c.args.text("html")); })},

      // The AI gateway and keys.
      {"ai_complete", {key("upstream", K::upstream), key("system", K::text), key("messages", K::values)}, async,
       ai::ai_complete},
      {"ai_list_models", {key("provider", K::text), key("endpoint", K::text)}, pool, ai::ai_list_models},
      {"ai_key_needed", {key("upstream", K::upstream)}, async, ai::ai_key_needed},
      {"ai_open_url", {app(), key("url", K::text)}, sync,
       plain([](Call& c) { return ai::open_url(*c.app, c.args.text("url")); })},
      {"openrouter_key_info", {}, pool, plain([](Call&) { return ai::openrouter_key_info(ai::openrouter_base()); })},
      {"openrouter_finish", {key("code", K::text), key("verifier", K::text)}, pool, plain([](Call& c) {
         // The code goes first and the verifier second. The base address comes from the same
         // function as in the `openrouter_key_info` row, so both commands talk to the same
         // service.
         return ai::openrouter_finish(c.args.text("code"), c.args.text("verifier"), ai::openrouter_base());
       })},
      {"oauth_listen", {key("path", K::text)}, async, plain([](Call& c) { return oauth::listen(c.args.text("path")); })},
      {"oauth_wait",
       {key("port", K::port), key("timeoutSecs", K::whole), key("okTitle", K::text), key("okMessage", K::text),
        key("failTitle", K::text), key("failMessage", K::text)},
       pool, plain([](Call& c) {
         // This body waits, so it runs on the pool, while `oauth_listen` and `oauth_cancel` run on
         // the runtime: a cancel for the same port need not queue behind the wait. The four page
         // texts are filled in by position, title before message and success before failure.
         return oauth::wait(c.args.port("port"), c.args.whole("timeoutSecs"),
                            oauth::Pages{c.args.text("okTitle"), c.args.text("okMessage"), c.args.text("failTitle"),
                                         c.args.text("failMessage")});
       })},
      {"oauth_cancel", {key("port", K::port)}, async, plain([](Call& c) { return oauth::cancel(c.args.port("port")); })},
      {"secret_known", {key("account", K::text)}, pool,
       plain([](Call& c) { return ai::secret_known(c.args.text("account")); })},
      {"secret_set", {key("account", K::text), key("value", K::text)}, pool,
       plain([](Call& c) { return ai::secret_set(c.args.text("account"), c.args.text("value")); })},

      // The assistant engine bridge.
      {"agent_start",
       {app(), window(), state("agent::AgentState"), key("upstream", K::upstream), key("tools", K::values),
        key("web", K::optional_value), key("onEvent", K::channel)},
       pool, agent::agent_start},
      {"agent_new_session", {window(), state("agent::AgentState")}, async, agent::agent_new_session},
      {"agent_prompt", {window(), state("agent::AgentState"), key("prompt", K::values)}, async, agent::agent_prompt},
      {"agent_cancel", {window(), state("agent::AgentState")}, async, agent::agent_cancel},
      {"agent_detach", {window(), state("agent::AgentState")}, async, agent::agent_detach},
      {"agent_reset", {window(), state("agent::AgentState")}, async, agent::agent_reset},
      {"agent_usage", {app(), key("sinceMs", K::whole)}, async, agent::agent_usage},
      {"agent_tool_result",
       {window(), state("agent::AgentState"), key("callId", K::text), key("answer", K::value)}, async,
       agent::agent_tool_result},
      {"agent_note_approval",
       {state("agent::AgentState"), key("tool", K::text), key("waitMs", K::whole), key("approved", K::flag)},
       async, agent::agent_note_approval},
      {"agent_permission_answer",
       {window(), state("agent::AgentState"), key("requestId", K::text), key("optionId", K::optional_text)},
       async, agent::agent_permission_answer},
  };
}

}  // namespace quorvane_lib
