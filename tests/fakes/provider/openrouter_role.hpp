#pragma once
// The provider double playing OpenRouter's key exchange and key description:
// POST /api/v1/auth/keys and GET /api/v1/key. Both refuse a request without
// the program's HTTP-Referer and X-OpenRouter-Title headers; the exchange
// takes only the expected code (exactly: surrounding blanks are the
// caller's to trim), the expected verifier and the method "S256", and the
// description only the key it issued.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "provider.hpp"

namespace quorvane_fakes {

class OpenRouterRole {
 public:
  struct Options {
    std::string code = "the-code";
    std::string verifier = "the-verifier";
    std::string key = "sk-or-v1-issued";
    std::string title = "Quorvane";
    nlohmann::json info = {{"label", "sk-or-v1-iss...ued"}, {"usage", 0}, {"limit", nullptr}, {"is_free_tier", true}};
  };
  explicit OpenRouterRole(Options options) : options_(std::move(options)) {}
  OpenRouterRole() : OpenRouterRole(Options{}) {}

  // For ProviderDouble::play; other paths are left to the script.
  std::optional<ProviderAct> operator()(const ProviderRequest& request);

  const Options& options() const { return options_; }

 private:
  Options options_;
};

}  // namespace quorvane_fakes
