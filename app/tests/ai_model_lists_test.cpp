// Model lists through the real dispatcher: the provider's answer comes back
// with its status, the stored key is looked up under the account the list's
// own reading of the address gives, and an address the list cannot use is
// refused before the keyring is asked at all (an unlock prompt for nothing).

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <string>

#include "app/secrets.hpp"
#include "command_harness.hpp"
#include "provider.hpp"

namespace secrets = quorvane_lib::secrets;
using quorvane_fakes::ProviderAct;
using quorvane_fakes::ProviderDouble;
using quorvane_lib::testing::CommandHarness;

namespace {

using secrets::kService;

class AiModelLists : public ::testing::Test {
 protected:
  void SetUp() override { secrets::use_keyring(&store_); }
  void TearDown() override { secrets::use_keyring(nullptr); }
  secrets::MemoryKeyStore store_;
  CommandHarness harness_;
};

}  // namespace

TEST_F(AiModelLists, the_key_of_the_hosts_own_account_goes_with_the_list) {
  // Not this computer by name: the host has an account of its own.
  ProviderDouble provider("127.0.0.2");
  store_.plant(std::string(kService), "host:127.0.0.2", "sk-lan");
  ProviderAct act;
  act.body = R"({"data":[{"id":"m"}]})";
  provider.script(act);
  // Trailing slashes belong to the path, not to the host.
  const std::string endpoint = fmt::format("http://127.0.0.2:{}/v1//", provider.port());
  EXPECT_EQ(harness_.call("ai_list_models", {{"provider", "openai"}, {"endpoint", endpoint}}),
            R"(ok: {"body":{"data":[{"id":"m"}]},"keyed":true,"status":200})");
  const auto seen = provider.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/v1/models");
  ASSERT_NE(seen[0].header("authorization"), nullptr);
  EXPECT_EQ(*seen[0].header("authorization"), "Bearer sk-lan");
}

TEST_F(AiModelLists, an_address_the_list_cannot_use_asks_the_keyring_nothing) {
  struct Case {
    const char* endpoint;
    const char* answer;
  };
  const Case cases[] = {
      {"ftp://127.0.0.3/", "error: Only http and https addresses."},
      {"http://127.0.0.3:99999/v1", "error: Not an address: "},
  };
  for (const auto& c : cases) {
    const std::string answer = harness_.call("ai_list_models", {{"provider", "openai"}, {"endpoint", c.endpoint}});
    EXPECT_TRUE(answer.starts_with(c.answer)) << c.endpoint << ": " << answer;
  }
  EXPECT_EQ(store_.finds, 0);
}

TEST_F(AiModelLists, the_providers_answer_comes_back_as_json_with_its_status) {
  ProviderDouble provider;
  struct Case {
    int status;
    const char* body;
    const char* answer;
  };
  const Case cases[] = {
      // Members in the answer writer's order, whatever order the provider used.
      {200, R"({"models":[{"name":"b"}],"a":true})",
       R"(ok: {"body":{"a":true,"models":[{"name":"b"}]},"keyed":false,"status":200})"},
      {503, "<html>busy</html>", R"(ok: {"body":null,"keyed":false,"status":503})"},
  };
  const std::string endpoint = fmt::format("http://127.0.0.1:{}", provider.port());
  for (const auto& c : cases) {
    ProviderAct act;
    act.status = c.status;
    act.body = c.body;
    provider.script(act);
    EXPECT_EQ(harness_.call("ai_list_models", {{"provider", "ollama"}, {"endpoint", endpoint}}), c.answer) << c.body;
  }
}
