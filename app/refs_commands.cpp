#include "app/refs_commands.hpp"

#include "app/app_handle.hpp"
#include "app/refs_client.hpp"
#include "base/runtime.hpp"
#include "refs/resolve.hpp"

namespace quorvane_lib::refs {

nlohmann::json found_json(const quorvane_refs::Found& found) {
  return {{"csl", found.csl}, {"fetched", found.fetched}, {"id", found.id}, {"source", found.source}, {"url", found.url}};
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
