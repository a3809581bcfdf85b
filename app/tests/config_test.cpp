/*
 * Builds the program's configuration from JSON text and checks both the result and the refusals.
 * The build step takes that text with an update address and key, and gives either a configuration
 * or a message saying why not. The plugins part of a built configuration then goes to
 * updates::configured, which decides whether self-update is on. The tests share no state: each
 * starts from the embedded text or from small JSON values of its own.
 */
#include <gtest/gtest.h>

#include "app/config.hpp"
#include "app/updates.hpp"

namespace {

using nlohmann::json;

TEST(UpdaterSwitch, is_on_only_with_a_key_and_a_non_empty_endpoint) {
  const std::string url = "https://updates.example/latest.json";
  struct Case {
    const char* name;
    json plugins;
    bool on;
  };
  // In nlohmann::json a braced list of name and value pairs becomes an object and other lists
  // become arrays, so {url} is a list of one while a bare url is a string, which is refused. The
  // key is judged after trimming but an endpoint is not: a key of blanks is off, an endpoint of
  // one space is on. One usable endpoint is enough, whatever stands before it.
  const Case cases[] = {
      {"key and endpoint", {{"updater", {{"pubkey", "KEY"}, {"endpoints", {url}}}}}, true},
      {"blank key", {{"updater", {{"pubkey", "  \t "}, {"endpoints", {url}}}}}, false},
      {"empty key", {{"updater", {{"pubkey", ""}, {"endpoints", {url}}}}}, false},
      {"key not text", {{"updater", {{"pubkey", 7}, {"endpoints", {url}}}}}, false},
      {"no key", {{"updater", {{"endpoints", {url}}}}}, false},
      {"no endpoints", {{"updater", {{"pubkey", "KEY"}, {"endpoints", json::array()}}}}, false},
      {"only an empty endpoint", {{"updater", {{"pubkey", "KEY"}, {"endpoints", {""}}}}}, false},
      {"empty then real", {{"updater", {{"pubkey", "KEY"}, {"endpoints", {"", url}}}}}, true},
      {"a number then real", {{"updater", {{"pubkey", "KEY"}, {"endpoints", {3, url}}}}}, true},
      {"endpoint not trimmed", {{"updater", {{"pubkey", "KEY"}, {"endpoints", {" "}}}}}, true},
      {"endpoints as one text", {{"updater", {{"pubkey", "KEY"}, {"endpoints", url}}}}, false},
      {"no updater", json::object(), false},
      {"not an object", json::array(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quorvane_lib::updates::configured(c.plugins), c.on) << c.name;
  }
}

TEST(Configuration, the_compiled_file_builds_the_window_and_policy) {
  auto config = quorvane_lib::config::build(quorvane_lib::config::embedded_text(), "", "");
  // Fatal, because everything below reads through config.
  ASSERT_TRUE(config.ok()) << config.message();
  EXPECT_EQ(config->product_name, "Quorvane");
  EXPECT_EQ(config->version, "0.1.0");
  EXPECT_EQ(config->identifier, "org.quorvane.desktop");
  ASSERT_EQ(config->windows.size(), 1u);
  const auto& w = config->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Quorvane");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1200, 800));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(640, 480));
  // The policy is a list of pairs that keeps its order, so its first and last entries are checked
  // by position.
  ASSERT_EQ(config->csp.size(), 11u);
  EXPECT_EQ(config->csp.front().first, "default-src");
  EXPECT_EQ(config->csp.back(), std::make_pair(std::string("frame-src"),
                                               std::string("kvdview: http://kvdview.localhost")));
  // A build given no update service has self-update switched off.
  EXPECT_FALSE(quorvane_lib::updates::configured(config->plugins));
}

TEST(Configuration, a_build_setting_supplies_the_update_service) {
  auto config = quorvane_lib::config::build(quorvane_lib::config::embedded_text(),
                                            "http://127.0.0.1:9/latest.json", "RWQkey");
  ASSERT_TRUE(config.ok());
  EXPECT_TRUE(quorvane_lib::updates::configured(config->plugins));
  auto keyless = quorvane_lib::config::build(quorvane_lib::config::embedded_text(),
                                             "http://127.0.0.1:9/latest.json", "");
  // A missing key does not make the build fail; it only leaves the switch off.
  ASSERT_TRUE(keyless.ok());
  EXPECT_FALSE(quorvane_lib::updates::configured(keyless->plugins));
}

TEST(Configuration, a_broken_file_is_refused_with_its_reason) {
  // Changes two fields of a fresh copy of the embedded file, so a refusal can only come from the
  // value a test passed in.
  auto with = [](const std::string& version, const std::string& dev_url) {
    json file = json::parse(quorvane_lib::config::embedded_text());
    file["version"] = version;
    file["build"]["devUrl"] = dev_url;
    return quorvane_lib::config::build(file.dump(), "", "");
  };
  // Shows that the altered file is otherwise valid, and that a version may carry pre-release and
  // build parts.
  EXPECT_TRUE(with("1.2.3-beta.1+build.5", "http://localhost:1420/").ok());
  auto bad_version = with("1.2", "http://localhost:1420/");
  ASSERT_FALSE(bad_version.ok());
  EXPECT_EQ(bad_version.message(), "the version 1.2 is not a semantic version");
  // Semantic versioning forbids leading zeros, so 01 is refused.
  EXPECT_FALSE(with("01.2.3", "http://localhost:1420/").ok());
  EXPECT_FALSE(with("1.2.3", "not an address").ok());
  EXPECT_FALSE(quorvane_lib::config::build("{", "", "").ok());
  // Valid JSON this time, but with none of the fields a configuration needs.
  EXPECT_FALSE(quorvane_lib::config::build("{}", "", "").ok());
}

}  // namespace
