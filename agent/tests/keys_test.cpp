// Key accounts and the address reading behind them, with Node's URL (the
// WHATWG parser browsers share) as the oracle for hosts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/keys.hpp"
#include "agent/web_address.hpp"
#include "base/child_process.hpp"

namespace keys = quorvane_agent::keys;
namespace web = quorvane_agent::web;
using nlohmann::json;

namespace {

// Endpoints as people type them, and as half-typed or hostile input.
const std::vector<std::string> kEndpoints = {
    "https://api.openai.com/v1",
    "HTTPS://API.OpenAI.COM/v1/",
    "https://openrouter.ai/api/v1",
    "http://127.0.0.1:11434/v1",
    "http://0x7f.1:8080",
    "http://0x7f.0.0.1",
    "http://017700000001/",
    "http://2130706433",
    "http://127.1",
    "http://127.0.0.2:8000",
    "http://0.0.0.0",
    "http://256.0.0.1",
    "http://1.2.3.4.5",
    "http://0x100000000",
    "http://[::1]:8080/v1",
    "http://[0:0:0:0:0:0:0:1]/",
    "http://[::ffff:127.0.0.1]/",
    "http://[2001:DB8:0:0:1:0:0:1]/",
    "http://[1:0:0:2:0:0:0:3]/",
    "http://[::1",
    "http://[:::1]/",
    "http://LOCALHOST:8080",
    "http://ollama.localhost/",
    "http://a.localhost",
    "http://my_host.lan:8000/v1",
    "http://gpu-box.lan:8000/v1",
    "http://user:pw@gpu-box.lan/",
    "https:example.com/v1",
    "https:\\\\example.com\\v1",
    "  http://example.com/v1  ",
    "http://ex\tample.com/",
    "http://ex%41mple.com/",
    "http://ex%00mple.com/",
    "http://exa mple.com/",
    "http://münchen.de/",
    "http://xn--mnchen-3ya.de/",
    "http://example.com:99999/",
    "http://example.com:80/",
    "https://example.com:443/",
    "http://example.com:/",
    "http://example.com:8a/",
    "http:///",
    "http://@/",
    "ftp://files.example.com/",
    "ws://Example.com/",
    "foo://Opaque.Host/x",
    "mailto:me@example.com",
    "file:///etc/passwd",
    "file://localhost/etc",
    "localhost:8080",
    "api.openai.com",
    "",
    "   ",
    "/v1/models",
    "http://" + std::string(300, 'a') + ".com/",
    "http://" + std::string(253, 'b') + "/",
    "https://example.com/a/./b/../c?q=1 2#frag ment",
    "https://example.com/%7Ex/<>",
};

// Node's reading of each input: {"ok", "protocol", "hostname", "href"}.
json node_readings(const std::vector<std::string>& inputs) {
  auto node = quorvane_base::find_executable("node");
  if (!node.ok()) return nullptr;
  quorvane_base::ProcessSpec spec;
  spec.program = *node;
  spec.args = {"-e",
               "let t='';process.stdin.on('data',d=>t+=d).on('end',()=>{"
               "console.log(JSON.stringify(JSON.parse(t).map(s=>{try{const u=new URL(s);"
               "return {ok:true,protocol:u.protocol,hostname:u.hostname,href:u.href}}"
               "catch(e){return {ok:false}}})))})"};
  spec.stdin_mode = quorvane_base::StreamMode::pipe;
  auto ran = quorvane_base::run(spec, json(inputs).dump(), std::chrono::seconds(30));
  if (!ran.ok() || !ran->status.success()) return nullptr;
  return json::parse(ran->stdout_bytes);
}

}  // namespace

TEST(WebAddress, reads_hosts_as_node_does) {
  const json readings = node_readings(kEndpoints);
  if (readings.is_null()) GTEST_SKIP() << "node is not installed";
  ASSERT_EQ(readings.size(), kEndpoints.size());
  for (std::size_t i = 0; i < kEndpoints.size(); ++i) {
    const std::string& input = kEndpoints[i];
    const json& node = readings[i];
    auto ours = web::parse(input);
    ASSERT_EQ(ours.ok(), node["ok"].get<bool>()) << "[" << input << "] " << (ours.ok() ? "" : ours.message());
    if (!ours.ok()) {
      EXPECT_EQ(keys::host_of(input), "") << input;
      continue;
    }
    EXPECT_EQ(ours->scheme + ":", node["protocol"]) << input;
    std::string hostname = node["hostname"];
    EXPECT_EQ(ours->host.value_or(""), hostname) << input;
    if (ours->scheme == "http" || ours->scheme == "https") EXPECT_EQ(ours->href(), node["href"]) << input;
    // host_of: Node's hostname without brackets, lower case.
    if (hostname.size() >= 2 && hostname.front() == '[') hostname = hostname.substr(1, hostname.size() - 2);
    for (auto& c : hostname) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(keys::host_of(input), hostname) << input;
  }
}

TEST(KeyAccount, follows_provider_and_host) {
  struct Case {
    std::string provider, endpoint, account;
  };
  const std::string long_label(63, 'c');
  const std::string host_253 = long_label + "." + long_label + "." + long_label + "." + std::string(61, 'c');
  const std::vector<Case> cases = {
      {"", "https://api.openai.com/v1", ""},
      {"anthropic", "http://127.0.0.1:9000", "anthropic"},
      {"ollama", "http://gpu-box.lan:11434", "ollama"},
      {"openai", "https://openrouter.ai/api/v1", "openrouter"},
      {"openai", "https://OpenRouter.AI/api/v1", "openrouter"},
      {"openai", "https://api.openai.com/v1", "openai"},
      {"openai", "not an address", "openai"},
      {"openai", "", "openai"},
      {"openai", "http://[::1]:8080/v1", "local"},
      {"openai", "http://[0:0::1]/v1", "local"},
      {"openai", "http://LOCALHOST:1234/v1", "local"},
      {"openai", "http://models.localhost/v1", "local"},
      {"openai", "http://127.0.0.2:8000/v1", "host:127.0.0.2"},
      {"openai", "http://0x7f.1/v1", "local"},
      {"openai", "http://[2001:db8::1]/v1", "openai"},
      {"openai", "http://my_host.lan/v1", "openai"},
      {"openai", "http://GPU-Box.LAN:8000/v1", "host:gpu-box.lan"},
      {"openai", "http://" + host_253 + "/v1", "host:" + host_253},
      {"openai", "http://" + host_253 + "c/v1", "openai"},
  };
  ASSERT_EQ(host_253.size(), 253u);
  for (const auto& c : cases) {
    EXPECT_EQ(keys::key_account(c.provider, c.endpoint), c.account) << c.provider << " " << c.endpoint;
  }
}

TEST(KeyAccount, names_the_page_may_use) {
  struct Case {
    std::string account;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"openai", true},          {"anthropic", true},       {"openrouter", true},
      {"local", true},           {"host:a", true},          {"host:127.0.0.2", true},
      {"host:" + std::string(253, 'x'), true},              {"host:" + std::string(254, 'x'), false},
      {"", false},               {"ollama", false},         {"host:", false},
      {"HOST:a", false},         {"host:A", false},         {"Openai", false},
      {"host:a_b", false},       {"host:a/b", false},       {std::string("host:a\0b", 8), false},
      {"openai ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(keys::account_ok(c.account), c.ok) << c.account;
}

TEST(KeyAccount, local_means_this_computer_by_name) {
  struct Case {
    std::string endpoint;
    bool local;
  };
  const std::vector<Case> cases = {
      {"http://localhost:11434", true},   {"http://LocalHost", true},      {"http://127.0.0.1:8080/v1", true},
      {"http://[::1]/", true},            {"http://[0::0:1]/", true},      {"http://0x7f000001/", true},
      {"http://x.localhost/", true},      {"http://.localhost/", true},   {"http://127.0.0.2/", false},
      {"http://0.0.0.0/", false},         {"http://[::]/", false},         {"http://localhost.evil.com/", false},
      {"localhost", false},               {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(keys::is_local(c.endpoint), c.local) << c.endpoint;
}
