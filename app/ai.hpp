#pragma once
// The page's AI commands: the key checks and key storage, one-shot
// completions, provider model lists, OpenRouter's key exchange and key
// description, and opening a provider's page in the browser.
//
// Keyring work never runs on a runtime thread: an unlock prompt would hold
// the thread, and with it every stream of the assistant's gateway. A body on
// the runtime answers from the key cache when it can and otherwise moves to
// the blocking pool.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/upstream.hpp"
#include "app/dispatcher.hpp"
#include "app/secrets.hpp"

namespace quorvane_lib::ai {

// A configuration with only a provider and an endpoint.
quorvane_agent::UpstreamCfg cfg(std::string_view provider, std::string_view endpoint);
// The stored key for the configuration: none for ollama, else the key of its
// account (from the cache, else the keyring: may block).
std::optional<std::string> key_for(const quorvane_agent::UpstreamCfg& upstream);

// The keyring and cache a body uses: the program's own unless a test brings
// its own.
struct Keys {
  secrets::KeyStore* store;
  secrets::KeyCache* cache;
  static Keys program() { return {&secrets::keyring(), &secrets::key_cache()}; }
};

// OpenRouter's API as this program reaches it (a test build may point it at
// a loopback double).
std::string openrouter_base();

// Bodies of the commands (the table's rows say where each runs).
void ai_complete(Call& call, Reply reply);     // runtime: moves to the pool
void ai_list_models(Call& call, Reply reply);  // pool: the key look-up and the request wait there
void ai_key_needed(Call& call, Reply reply);   // runtime: the pool only on a cache miss
Answer secret_known(std::string_view account);                            // pool
Answer secret_set(std::string_view account, std::string_view value);      // pool
Answer openrouter_finish(std::string_view code, std::string_view verifier, std::string_view base,
                         Keys held = Keys::program());                    // pool
Answer openrouter_key_info(std::string_view base, Keys held = Keys::program());  // pool
// The delivery thread: an https page handed to the app's opener.
Answer open_url(const App& app, std::string_view url);

}  // namespace quorvane_lib::ai
