/*
 * Turns a provider and its endpoint into the name of the account that holds the key, and asks
 * OpenRouter to describe a key. An endpoint is first reduced to a bare lower-case host; the local
 * test and the account rules then compare that text exactly, so a host from elsewhere must have
 * the same form. Names built from a host pass the same check that judges finished account names.
 */
#include "agent/keys.hpp"

#include <algorithm>

#include "agent/web_address.hpp"

namespace quorvane_agent::keys {

namespace {

bool account_host_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// "host:{host}" when it makes a valid account.
std::optional<std::string> host_account(const std::string& host) {
  std::string account = "host:" + host;
  if (!account_ok(account)) return std::nullopt;
  return account;
}

}  // namespace

std::string host_of(std::string_view endpoint) {
  auto parsed = web::parse(endpoint);
  if (!parsed.ok()) return "";
  return host_of(*parsed);
}

std::string host_of(const web::WebAddress& address) {
  if (!address.host || address.host->empty()) return "";
  std::string host = *address.host;
  // An IPv6 host may come in brackets: "[::1]" becomes "::1", the form is_local_host compares
  // with.
  const auto bracket = [](char c) { return c == '[' || c == ']'; };
  while (!host.empty() && bracket(host.front())) host.erase(host.begin());
  while (!host.empty() && bracket(host.back())) host.pop_back();
  // Only ASCII capitals change, whatever the locale: 'A' (65) + 32 is 'a' (97). account_ok refuses
  // capitals, so without this a host with one could not name its own account.
  std::transform(host.begin(), host.end(), host.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; });
  return host;
}

bool is_local_host(std::string_view host) {
  if (host == "::1" || host == "localhost" || host == "127.0.0.1") return true;
  return host.size() >= 10 && host.ends_with(".localhost");
}

bool is_local(std::string_view endpoint) { return is_local_host(host_of(endpoint)); }

std::string key_account_for_host(std::string_view provider, std::string_view host) {
  if (provider.empty()) return "";
  if (provider != "openai") return std::string(provider);
  // The fixed names must be tried before host_account, which would accept these hosts too:
  // "localhost" would become "host:localhost" instead of "local".
  if (host == kOpenRouterHost) return "openrouter";
  if (host.empty() || host == kOpenAiHost) return "openai";
  if (is_local_host(host)) return "local";
  // A host that cannot name an account (an IPv6 address, an underscore, over
  // 253 bytes) shares the "openai" account.
  if (auto account = host_account(std::string(host))) return *account;
  return "openai";
}

std::string key_account(std::string_view provider, std::string_view endpoint) {
  if (provider.empty()) return "";
  // Returns before the endpoint is read, as only "openai" accounts depend on the host.
  if (provider != "openai") return std::string(provider);
  return key_account_for_host(provider, host_of(endpoint));
}

bool account_ok(std::string_view account) {
  if (account == "local" || account == "openai" || account == "anthropic" || account == "openrouter") return true;
  constexpr std::string_view prefix = "host:";
  // The whole name is 6 to 258 bytes, "host:" being 5. Checking this first also keeps the iterator
  // offset below within the text.
  if (account.size() < prefix.size() + 1 || account.size() > prefix.size() + 253) return false;
  if (!account.starts_with(prefix)) return false;
  return std::all_of(account.begin() + prefix.size(), account.end(), account_host_byte);
}

quorvane_base::Result<quorvane_base::http::Client> client(std::chrono::milliseconds timeout) {
  quorvane_base::http::ClientOptions options;
  options.timeout = timeout;
  return quorvane_base::http::Client::create(std::move(options));
}

std::vector<quorvane_base::http::Header> openrouter_headers() {
  return {{"HTTP-Referer", std::string(kSiteAddress)}, {"X-OpenRouter-Title", std::string(kTitle)}};
}

std::optional<nlohmann::json> key_info(std::string_view key, std::string_view base) {
  auto http = client(std::chrono::seconds(8));
  if (!http.ok()) return std::nullopt;
  quorvane_base::http::Request request;
  request.url = std::string(base) + "/key";
  request.headers.push_back({"Authorization", "Bearer " + std::string(key)});
  for (auto& header : openrouter_headers()) request.headers.push_back(std::move(header));
  auto response = http->send(request);
  if (!response.ok() || response->status < 200 || response->status > 299) return std::nullopt;
  // With exceptions off, text that is not JSON comes back as a discarded value.
  auto body = nlohmann::json::parse(response->body, nullptr, false);
  if (body.is_discarded()) return std::nullopt;
  if (body.is_object()) {
    if (auto data = body.find("data"); data != body.end()) return *data;
  }
  // This is a filled optional holding JSON null, so a caller can tell a successful answer without
  // "data", such as {} or [], from a failed call.
  return nlohmann::json(nullptr);
}

}  // namespace quorvane_agent::keys
