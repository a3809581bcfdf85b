#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "shell/asset_server.hpp"

namespace {

namespace fs = std::filesystem;

// The program carries exactly the files the front-end build wrote, byte for
// byte, and a hash source for each of its scripts.
TEST(EmbeddedFrontEnd, holds_every_built_file_unchanged) {
  const auto& table = quorvane_shell::embedded_assets();
  quorvane_shell::AssetServer server(table, quorvane_shell::ContentPolicy({}, {}));
  const fs::path dist = FRONTEND_DIST;
  size_t files = 0, scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    auto ext = entry.path().extension();
    if (ext == ".js" || ext == ".mjs") ++scripts;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto key = "/" + fs::relative(entry.path(), dist).generic_string();
    auto plain = server.plain(key);
    ASSERT_TRUE(plain.has_value()) << key;
    EXPECT_EQ(*plain, bytes.str()) << key;
  }
  EXPECT_EQ(table.entries.size(), files);
  EXPECT_EQ(table.script_hashes.size(), scripts);
  EXPECT_TRUE(server.plain("/index.html").has_value());
}

}  // namespace
