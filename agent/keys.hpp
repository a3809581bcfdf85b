#pragma once
// API key accounts: which stored key a provider and endpoint use, which
// account names the page may touch, whether an endpoint is this computer,
// and the HTTP clients the page's AI commands make their calls with.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/web_address.hpp"
#include "base/http_client.hpp"
#include "base/result.hpp"

namespace quorvane_agent::keys {

inline constexpr std::string_view kOpenAiHost = "api.openai.com";
inline constexpr std::string_view kOpenRouterHost = "openrouter.ai";
// OpenRouter's API; its key exchange is "{base}/auth/keys", a key's
// description "{base}/key".
inline constexpr std::string_view kOpenRouterBase = "https://openrouter.ai/api/v1";
// Sent to OpenRouter as HTTP-Referer and X-OpenRouter-Title, naming the program.
inline constexpr std::string_view kSiteAddress = "https://quorvane.org";
inline constexpr std::string_view kTitle = "Quorvane";

// The endpoint's host as a browser reads it: lower case, an IP address in its
// canonical form, IPv6 without brackets; "" when the endpoint is not an
// absolute address or has no host.
std::string host_of(std::string_view endpoint);
// The same for an address already read, so that one reading serves a caller
// that needs both the address and its host.
std::string host_of(const web::WebAddress& address);
// The host is this computer by name: "::1", "localhost", "127.0.0.1" or a
// name ending in ".localhost".
bool is_local(std::string_view endpoint);
// The account a provider's key is stored under for this endpoint: "" without
// a provider; for "openai" "openrouter", "openai", "local" or "host:{host}";
// any other provider its own name.
std::string key_account(std::string_view provider, std::string_view endpoint);
// "local", "openai", "anthropic", "openrouter", or "host:" and 1 to 253
// lower-case letters, digits, '-' or '.'.
bool account_ok(std::string_view account);

// The same two rules for a host already read with host_of, so that one
// reading of an endpoint serves both.
bool is_local_host(std::string_view host);
std::string key_account_for_host(std::string_view provider, std::string_view host);

// A client whose every request, connecting and reading included, ends after
// `timeout`; or the HTTP client's text when it cannot be made.
quorvane_base::Result<quorvane_base::http::Client> client(std::chrono::milliseconds timeout);

// The two headers every OpenRouter call carries.
std::vector<quorvane_base::http::Header> openrouter_headers();

// OpenRouter's description of a key (the answer's "data", null when it has
// none), or nothing when it cannot be had: no answer in 8 s, an error
// status, or an answer that is not JSON. `base` is OpenRouter's API.
std::optional<nlohmann::json> key_info(std::string_view key, std::string_view base = kOpenRouterBase);

}  // namespace quorvane_agent::keys
