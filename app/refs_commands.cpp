#include "app/refs_commands.hpp"

#include <algorithm>

#include "app/app_handle.hpp"
#include "app/refs_client.hpp"
#include "base/runtime.hpp"
#include "refs/client.hpp"
#include "refs/resolve.hpp"

namespace quorvane_lib::refs {

nlohmann::json found_json(const quorvane_refs::Found& found) {
  return {{"csl", found.csl}, {"fetched", found.fetched}, {"id", found.id}, {"source", found.source}, {"url", found.url}};
}

nlohmann::json search_json(const quorvane_refs::RefsSearch& search) {
  nlohmann::json failed = nlohmann::json::array();
  for (const auto& [catalogue, message] : search.failed) failed.push_back(nlohmann::json::array({catalogue, message}));
  nlohmann::json found = nlohmann::json::array();
  for (const auto& record : search.found) found.push_back(found_json(record));
  return {{"failed", std::move(failed)}, {"found", std::move(found)}};
}

nlohmann::json check_json(const quorvane_refs::RefsCheck& check) {
  return {{"found", check.found ? found_json(*check.found) : nlohmann::json(nullptr)},
          {"notes", check.notes},
          {"status", quorvane_refs::status_text(check.status)}};
}

void refs_search(Call& call, Reply reply) {
  std::uint64_t limit = std::min(call.args.optional_whole("limit").value_or(kSearchRecords), kMostSearchRecords);
  call.app->runtime.post_blocking([&state = call.app->states.refs, project = call.args.optional_text("project"),
                                   query = call.args.text("query"), limit, reply] {
    auto client = refs::client(state, project);
    if (!client) return reply(client.error());
    reply(answer(search_json((*client)->search(query, static_cast<std::size_t>(limit)))));
  });
}

void refs_check(Call& call, Reply reply) {
  call.app->runtime.post_blocking([&state = call.app->states.refs, project = call.args.optional_text("project"),
                                   entry = call.args.value("entry"), reply] {
    auto client = refs::client(state, project);
    if (!client) return reply(client.error());
    reply(answer(check_json(quorvane_refs::check::run(**client, entry))));
  });
}

void refs_resolve(Call& call, Reply reply) {
  call.app->runtime.post_blocking([&state = call.app->states.refs, project = call.args.optional_text("project"),
                                   ident = call.args.text("ident"), reply] {
    auto client = refs::client(state, project);
    if (!client) return reply(client.error());
    auto found = quorvane_refs::resolve(**client, ident);
    if (!found) return reply(found.error());
    reply(answer(found_json(*found)));
  });
}

}  // namespace quorvane_lib::refs
