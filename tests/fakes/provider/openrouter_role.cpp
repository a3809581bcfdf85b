/*
 * Answers the two OpenRouter paths by comparing each request with the Options given at
 * construction, and returns nothing for other paths, so that the double's queue answers those. The
 * checks run from the naming headers over the method to the contents, and the first that fails
 * decides the status. No state is kept between requests, so the key description works without an
 * exchange before it.
 */
#include "openrouter_role.hpp"

namespace quorvane_fakes {

namespace {

ProviderAct json_act(int status, const nlohmann::json& body) {
  ProviderAct act;
  act.status = status;
  act.body = body.dump();
  return act;
}

// The status goes out twice, on the status line and in the body: refuse(403, "invalid code") sends
// {"error":{"code":403,"message":"invalid code"}}.
ProviderAct refuse(int status, const std::string& message) {
  return json_act(status, {{"error", {{"code", status}, {"message", message}}}});
}

}  // namespace

std::optional<ProviderAct> OpenRouterRole::operator()(const ProviderRequest& request) {
  const std::string path = request.target.substr(0, request.target.find('?'));
  if (path != "/api/v1/auth/keys" && path != "/api/v1/key") return std::nullopt;
  const std::string* referer = request.header("HTTP-Referer");
  const std::string* title = request.header("X-OpenRouter-Title");
  if (referer == nullptr || referer->empty() || title == nullptr || *title != options_.title) {
    return refuse(400, "the application is not named");
  }
  if (path == "/api/v1/auth/keys") {
    if (request.method != "POST") return refuse(405, "method not allowed");
    // Without exceptions a broken body parses to a discarded value, which is no object either.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object()) return refuse(400, "the body is not JSON");
    if (body.value("code_challenge_method", "") != "S256") return refuse(400, "unsupported code challenge method");
    if (body.value("code", "") != options_.code) return refuse(403, "invalid code");
    if (body.value("code_verifier", "") != options_.verifier) return refuse(403, "invalid code verifier");
    return json_act(200, {{"key", options_.key}, {"user_id", "user-1"}});
  }
  if (request.method != "GET") return refuse(405, "method not allowed");
  const std::string* authorization = request.header("Authorization");
  if (authorization == nullptr || *authorization != "Bearer " + options_.key) return refuse(401, "no such key");
  return json_act(200, {{"data", options_.info}});
}

}  // namespace quorvane_fakes
