/*
 * Loads declaration indexes, shares them by workspace in a map behind a mutex, and answers the
 * page's library queries from them. Searches, module suggestions and about cards go through
 * with_index, which moves to the blocking pool, finds the index and runs the command's own
 * function on it. A workspace without an index yields a null pointer, which those functions turn
 * into an empty answer. Entries travel as bare pointers, so the shared index is held until the
 * JSON is written. After a rebuild the loaded index is dropped, and the next query reads the new
 * file.
 */
#include "app/lean_index.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <exception>

#include "app/app_handle.hpp"
#include "app/lean_servers.hpp"
#include "app/lean_setup.hpp"
#include "base/runtime.hpp"
#include "lean/about.hpp"
#include "lean/index_build.hpp"
#include "lean/steps.hpp"

#include <fmt/format.h>

namespace quorvane_lib {

namespace search = quorvane_lean::search;
using nlohmann::ordered_json;

namespace {

// The workspace as the map compares it: its components, without "." parts
// and without a trailing separator, so every spelling of one folder is one
// key ("a/./b/" is "a/b"; ".." is kept, as it may cross a link).
std::filesystem::path workspace_key(const std::filesystem::path& workspace) {
  std::filesystem::path key;
  bool first = true;
  for (const auto& part : workspace) {
    // The first component is kept whatever it is, so "." stays "." and does not become an empty
    // key. The empty part that ends "a/" is skipped, since appending it would put the separator
    // back.
    if (!first && (part == "." || part.empty())) continue;
    key /= part;
    first = false;
  }
  return key;
}

}  // namespace

quorvane_base::Result<SharedIndex> index_of(LeanIndexes& indexes, const std::filesystem::path& workspace,
                                           search::Helpers helpers) {
  const std::filesystem::path key = workspace_key(workspace);
  {
    std::lock_guard lock(indexes.mutex);
    if (auto found = indexes.indexes.find(key); found != indexes.indexes.end()) return found->second;
  }
  const std::filesystem::path file = search::index_path(workspace);
  struct stat info {};
  // A missing file is a success with a null pointer. It is not put in the map, so an index built
  // later is found by the next call.
  if (::stat(file.c_str(), &info) != 0) return SharedIndex{};
  auto loaded = search::Index::load(file, std::move(helpers));
  if (!loaded) return loaded.error();
  auto shared = std::make_shared<const search::Index>(std::move(*loaded));
  std::lock_guard lock(indexes.mutex);
  // Replaces what another load may have stored meanwhile; callers that got the earlier index keep
  // it alive through their own pointer.
  indexes.indexes[key] = shared;
  return shared;
}

void forget_index(LeanIndexes& indexes, const std::filesystem::path& workspace) {
  std::lock_guard lock(indexes.mutex);
  // Drops the map's share only: a query still running goes on with the index it holds. The key
  // must be made as index_of makes it, or the entry would not be found.
  indexes.indexes.erase(workspace_key(workspace));
}

ordered_json search_answer_json(const search::Index* index, const std::vector<const search::Entry*>& found) {
  ordered_json out;
  // Without an index this is ready false, stale false and total 0. An older index is both ready
  // and stale: it is still searched. The total counts the whole index, not the matches.
  out["ready"] = index != nullptr;
  out["stale"] = index != nullptr && index->version() < search::CURRENT_VERSION;
  out["total"] = index ? index->size() : 0;
  auto entries = ordered_json::array();
  for (const search::Entry* entry : found) entries.push_back(search::entry_json(*entry));
  out["entries"] = std::move(entries);
  return out;
}

ordered_json about_json(const std::vector<search::AboutGroup>& groups) {
  auto out = ordered_json::array();
  for (const auto& group : groups) {
    ordered_json row;
    row["role"] = search::role_text(group.role);
    auto read = ordered_json::array();
    // The first list carries bare names, the second whole entries. The total is the group's own
    // figure and not the sum of the two lists.
    for (const search::Entry* entry : group.read) read.push_back(entry->n);
    row["read"] = std::move(read);
    auto more = ordered_json::array();
    for (const search::Entry* entry : group.more) more.push_back(search::entry_json(*entry));
    row["more"] = std::move(more);
    row["total"] = group.total;
    out.push_back(std::move(row));
  }
  return out;
}

std::string card_code(std::string_view name, std::string_view module, const search::Index* index) {
  std::vector<const search::Entry*> related;
  if (index) {
    // Names from the index end up in Lean source as well, so an entry is left out when its name or
    // its module is not a Lean name.
    for (const search::Entry* entry : index->about(name, module, ABOUT_LIMIT))
      if (is_lean_name(entry->n) && is_lean_name(entry->m)) related.push_back(entry);
  }
  std::vector<std::string> modules{std::string(module)};
  // Keeps the declaration's module first and adds others as they first appear. For module A with
  // related entries from A, B and B, the modules are A and B, followed later by four `#check`
  // lines.
  for (const search::Entry* entry : related)
    if (std::find(modules.begin(), modules.end(), entry->m) == modules.end()) modules.emplace_back(entry->m);
  // Lean accepts imports only at the head of a file, so they come before the first `#check`.
  std::string code = search::import_lines(modules);
  code += "#check @";
  code += name;
  code += '\n';
  for (const search::Entry* entry : related) {
    code += "#check @";
    code += entry->n;
    code += '\n';
  }
  return code;
}

namespace {

// Places the project's Lean, takes its workspace's index and answers what
// `use` makes of it (the index is null when the workspace has none). Runs
// on the blocking pool: placing stats files and loading reads one.
template <class Use>
void with_index(Call& call, Reply reply, Use use) {
  App* app = call.app;
  // The project is read from the call here, before the work is posted, so the work does not touch
  // `call` after the command returns. The app is held as a plain pointer and must outlive the
  // work.
  app->runtime.post_blocking([app, project = call.args.text("project"), reply, use = std::move(use)] {
    try {
      auto placed = lean_setup::place(project);
      if (!placed) return reply(placed.error());
      // The load shares its work with the blocking pool. The runtime is
      // taken by reference: the index lives inside the app, so holding the
      // app from it would make a cycle.
      auto index = index_of(app->states.lean_indexes, placed->workspace,
                            [&runtime = app->runtime](std::function<void()> work) { runtime.post_blocking(std::move(work)); });
      if (!index) return reply(index.error());
      // The local `index` shares ownership until `use` has returned, so the pointer handed over
      // stays valid throughout.
      reply(use(index->get()));
    } catch (const std::exception& failure) {
      // An exception becomes an error answer, so the page's call does not stay open.
      reply(quorvane_base::fail(failure.what()));
    }
  });
}

}  // namespace

void lean_search(Call& call, Reply reply) {
  const std::string query = call.args.text("query");
  // The page's limit is capped: 500 becomes 200, while 50 stays 50.
  const std::uint64_t limit = std::min(call.args.whole("limit"), SEARCH_LIMIT);
  with_index(call, reply, [query, limit](const search::Index* index) {
    if (!index) return answer(search_answer_json(nullptr, {}));
    return answer(search_answer_json(index, index->search(query, limit)));
  });
}

void lean_modules_like(Call& call, Reply reply) {
  const std::string module = call.args.text("module");
  const std::uint64_t limit = std::min(call.args.whole("limit"), MODULES_LIMIT);
  with_index(call, reply, [module, limit](const search::Index* index) {
    ordered_json names = ordered_json::array();
    // Without an index the names stay an empty array, which is a normal answer and not an error.
    if (index)
      for (auto& name : index->modules_like(module, limit)) names.push_back(std::move(name));
    return answer(names);
  });
}

void lean_library_about(Call& call, Reply reply) {
  const std::string name = call.args.text("name");
  const std::string module = call.args.text("module");
  with_index(call, reply, [name, module](const search::Index* index) {
    if (!index) return answer(ordered_json::array());
    return answer(about_json(index->about_groups(name, module, ABOUT_LIMIT, ABOUT_MORE)));
  });
}

Answer lean_library_card(LeanIndexes& indexes, const std::string& project, const std::string& name,
                         const std::string& module) {
  // The names go into Lean source: anything else could smuggle in commands.
  if (!is_lean_name(name) || !is_lean_name(module)) return quorvane_base::fail(fmt::format("not a Lean name: {} in {}", name, module));
  auto placed = lean_setup::place(project);
  if (!placed) return placed.error();
  // A null index is no failure here: the card then holds one import and one `#check` line, for the
  // declaration itself.
  auto index = index_of(indexes, placed->workspace);
  if (!index) return index.error();
  const std::string code = card_code(name, module, index->get());
  auto outcome = quorvane_lean::steps::steps(placed->workspace, placed->lake, placed->reader, code);
  if (auto* failure = std::get_if<quorvane_lean::steps::StepsError>(&outcome))
    return quorvane_base::fail(failure->text());
  return quorvane_lean::steps::write_steps(std::get<quorvane_lean::steps::Steps>(outcome));
}

Answer lean_index_build(LeanIndexes& indexes, const std::string& project) {
  auto placed = lean_setup::place(project);
  if (!placed) return placed.error();
  auto outcome = search::build(placed->workspace, placed->lake, placed->reader, "Mathlib");
  if (auto* failure = std::get_if<quorvane_lean::steps::StepsError>(&outcome))
    return quorvane_base::fail(failure->text());
  // Must come after the build: if it came before, a query during the build could load the old file
  // and keep it in the map.
  forget_index(indexes, placed->workspace);
  return answer(nlohmann::json(std::get<std::uint64_t>(outcome)));
}

}  // namespace quorvane_lib
