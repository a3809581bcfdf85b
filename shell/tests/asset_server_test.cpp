/*
 * Compares what an asset server hands out with the files under FIXTURE_DIST, byte for byte, and
 * checks the Content-Security-Policy sent with a page. Each test that needs those files builds its
 * own server from one shared table. The expected script hashes are worked out from the files on
 * disk, not taken from the table, so a stale table shows up as a mismatch. The two policy tests at
 * the end use literal directives alone.
 */
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "shell/asset_server.hpp"

namespace quorvane_shell {
const AssetTable& fixture_assets();
}

namespace {

using quorvane_shell::AssetServer;
using quorvane_shell::ContentPolicy;

// The page test repeats the script-src text in expected_scripts, so the two must change together.
// It already holds 'self', so the hashes are simply appended.
const ContentPolicy::Directives kDirectives = {
    {"default-src", "'self'"},
    {"script-src", "'self' 'wasm-unsafe-eval' kvdpy: http://kvdpy.localhost"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"frame-src", "kvdview: http://kvdview.localhost"},
};

std::vector<std::string> fixture_hashes() {
  std::vector<std::string> out;
  for (auto h : quorvane_shell::fixture_assets().script_hashes) out.emplace_back(h);
  return out;
}

AssetServer fixture_server() {
  return AssetServer(quorvane_shell::fixture_assets(), ContentPolicy(kDirectives, fixture_hashes()));
}

// A file that cannot be opened reads as an empty string, so a wrong path shows up as a mismatch,
// not as an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The 32-byte digest becomes 44 base64 characters; with the 8 of 'sha256- and the closing quote
// that makes the 53 the page test expects. EVP_EncodeBlock also writes a NUL, which n leaves out.
std::string hash_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// The name must match in case, and a missing header reads the same as an empty one.
std::string header(const quorvane_shell::Asset& asset, const std::string& name) {
  for (const auto& [n, v] : asset.headers) {
    if (n == name) return v;
  }
  return {};
}

std::string directive(const std::string& policy, const std::string& name) {
  std::istringstream in(policy);
  for (std::string part; std::getline(in, part, ';');) {
    auto start = part.find_first_not_of(' ');
    // A blank part, as after a trailing semicolon, must be skipped here: substr would throw on
    // npos.
    if (start == std::string::npos) continue;
    part = part.substr(start);
    // The space after the name keeps script-src from matching a longer name such as
    // script-src-elem.
    if (part.rfind(name + " ", 0) == 0) return part.substr(name.size() + 1);
  }
  return {};
}

TEST(AssetServer, every_entry_decompresses_to_the_built_file) {
  auto server = fixture_server();
  const std::filesystem::path dist = FIXTURE_DIST;
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string key = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    auto plain = server.plain(key);
    ASSERT_TRUE(plain.has_value()) << key;
    EXPECT_EQ(*plain, read_file(entry.path())) << key;
  }
  // The walk proves that each file on disk is in the table; the equal count proves that the table
  // holds nothing else.
  EXPECT_EQ(files, quorvane_shell::fixture_assets().entries.size());
}

TEST(AssetServer, paths_resolve_to_their_file_or_fall_back_to_the_page) {
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  };
  // %2D is a hyphen and %61 an "a", so escapes are decoded before the lookup. %zz is no escape and
  // %FF%FE decodes to invalid UTF-8; both end at the page instead of an error. A trailing slash is
  // dropped, and a folder answers with its own index.html.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/no/such/file", "/index.html", "text/html"},
      {"/assets/style-Qq11Ww22.css", "/assets/style-Qq11Ww22.css", "text/css"},
      {"/assets/style-Qq11Ww22.css/", "/assets/style-Qq11Ww22.css", "text/css"},
      {"/assets/main%2DAbCd1234.js", "/assets/main-AbCd1234.js", "text/javascript"},
      {"/%61ssets/main-AbCd1234.js", "/assets/main-AbCd1234.js", "text/javascript"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/assets/%zz", "/index.html", "text/html"},
      {"/assets/%FF%FE", "/index.html", "text/html"},
  };
  auto server = fixture_server();
  for (const auto& c : cases) {
    auto asset = server.serve(c.path);
    ASSERT_TRUE(asset.ok()) << c.path << ": " << (asset.ok() ? "" : asset.message());
    EXPECT_EQ(asset->key, c.key) << c.path;
    EXPECT_EQ(asset->content_type, c.type) << c.path;
  }
}

TEST(AssetServer, pages_carry_the_policy_with_one_hash_per_script_and_other_files_none) {
  auto server = fixture_server();
  auto page = server.serve("/unknown");
  ASSERT_TRUE(page.ok());
  std::string policy = header(*page, "Content-Security-Policy");
  ASSERT_FALSE(policy.empty());

  std::string expected_scripts = "'self' 'wasm-unsafe-eval' kvdpy: http://kvdpy.localhost";
  std::vector<std::string> hashes;
  for (const char* script : {"assets/main-AbCd1234.js", "assets/py-worker-XyZ98765.js"}) {
    hashes.push_back(hash_source(read_file(std::filesystem::path(FIXTURE_DIST) / script)));
    EXPECT_EQ(hashes.back().size(), 53u);
  }
  // The policy lists its hashes in sorted order, whatever order the scripts are read in here.
  std::sort(hashes.begin(), hashes.end());
  for (const auto& h : hashes) expected_scripts += " " + h;
  EXPECT_EQ(directive(policy, "script-src"), expected_scripts);
  EXPECT_EQ(directive(policy, "style-src"), "'self' 'unsafe-inline'");
  EXPECT_EQ(directive(policy, "frame-src"), "kvdview: http://kvdview.localhost");

  auto css = server.serve("/assets/style-Qq11Ww22.css");
  ASSERT_TRUE(css.ok());
  EXPECT_TRUE(header(*css, "Content-Security-Policy").empty());
}

TEST(AssetServer, files_unpacked_ahead_are_served_as_built_however_often_and_whenever_asked) {
  const std::filesystem::path dist = FIXTURE_DIST;
  struct Case {
    const char* path;
    const char* file;
  };
  const Case cases[] = {
      {"/", "index.html"},
      {"/assets/main-AbCd1234.js", "assets/main-AbCd1234.js"},
      {"/assets/style-Qq11Ww22.css", "assets/style-Qq11Ww22.css"},
      {"/assets/py-worker-XyZ98765.js", "assets/py-worker-XyZ98765.js"},
  };
  auto server = fixture_server();
  // One file is asked for before the unpacking ahead, the rest after it;
  // each is then asked for again.
  auto early = server.serve("/assets/main-AbCd1234.js");
  ASSERT_TRUE(early.ok());
  server.warm();
  // The second round would catch a body that was moved out of the server's store when it was first
  // served.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      auto asset = server.serve(c.path);
      ASSERT_TRUE(asset.ok()) << c.path;
      EXPECT_EQ(asset->body, read_file(dist / c.file)) << c.path << " round " << round;
    }
  }
  auto page = server.serve("/");
  ASSERT_TRUE(page.ok());
  EXPECT_FALSE(header(*page, "Content-Security-Policy").empty());
}

TEST(AssetServer, a_page_names_the_addresses_in_its_quoted_attributes_in_order) {
  struct Case {
    const char* html;
    std::vector<std::string> named;
  };
  // Quotes are matched, not markup: the "/" in the paragraph's text counts, while "/b without its
  // closing quote does not. Addresses that do not begin with a slash, such as https: and data:
  // ones, are passed over.
  const Case cases[] = {
      {R"(<script src="/assets/a.js"></script><link href="/assets/b.css">)", {"/assets/a.js", "/assets/b.css"}},
      {R"(<a href="https://x.org/y">x</a><img src="data:,">)", {}},
      {R"(<script src="/a.js"><p>"/" and an unclosed "/b)", {"/a.js", "/"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(quorvane_shell::named_addresses(c.html), c.named) << c.html;
}

TEST(AssetServer, a_table_without_the_page_answers_asset_not_found) {
  const quorvane_shell::AssetTable empty{{}, {}, nullptr};
  AssetServer server(empty, ContentPolicy(kDirectives, {}));
  auto asset = server.serve("/assets/x.js");
  ASSERT_FALSE(asset.ok());
  // With no page to fall back to, the lookup fails, and the message names the path without its
  // leading slash.
  EXPECT_EQ(asset.message(), "asset not found: assets/x.js");
}

TEST(ContentPolicy, hashes_join_script_src_and_bring_self_where_it_is_missing) {
  struct Case {
    ContentPolicy::Directives directives;
    std::vector<std::string> hashes;
    std::string expected;
  };
  // A missing script-src is added with 'self' before the hash, and one that lacks 'self' gains it
  // after its own sources. Without hashes nothing is added, though the double space still shrinks
  // to one. Hashes keep the order given and never reach style-src.
  const Case cases[] = {
      {{{"default-src", "'self'"}}, {"'sha256-A'"}, "default-src 'self'; script-src 'self' 'sha256-A'"},
      {{{"script-src", "kvdpy:"}}, {"'sha256-A'"}, "script-src kvdpy: 'self' 'sha256-A'"},
      {{{"script-src", "'self'  kvdpy:"}}, {}, "script-src 'self' kvdpy:"},
      {{{"script-src", "'self'"}, {"style-src", "'self'"}},
       {"'sha256-A'", "'sha256-B'"},
       "script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContentPolicy(c.directives, c.hashes).header_for("/index.html"), c.expected);
  }
}

TEST(ContentPolicy, page_specific_sources_follow_the_shared_list) {
  // The third argument maps a page's key to hashes of its own: /other.html gets 'sha256-P' after
  // the shared 'sha256-A', and /index.html does not see it.
  ContentPolicy policy({{"script-src", "'self'"}}, {"'sha256-A'"}, {{"/other.html", {"'sha256-P'"}}});
  EXPECT_EQ(policy.header_for("/index.html"), "script-src 'self' 'sha256-A'");
  EXPECT_EQ(policy.header_for("/other.html"), "script-src 'self' 'sha256-A' 'sha256-P'");
}

}  // namespace
