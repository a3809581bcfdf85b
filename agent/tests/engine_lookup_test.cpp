#include "agent/engine_lookup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;
using quorvane_agent::EngineSearch;
using quorvane_agent::find_engine;

struct EngineLookup : ::testing::Test {
  fs::path dir = quorvane_base::make_private_dir(fs::temp_directory_path(), "quorvane-engine-lookup-").value();
  fs::path app = dir / "app";
  fs::path bin = dir / "bin";
  fs::path nodes = dir / "nodes";

  EngineLookup() {
    fs::create_directories(app);
    fs::create_directories(bin);
    fs::create_directories(nodes);
  }
  ~EngineLookup() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  static void file(const fs::path& path, mode_t mode = 0755) {
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
  }
  EngineSearch search(quorvane_base::Environment env) const {
    return EngineSearch{.app_folder = app, .env = std::move(env), .node_folders = {nodes}};
  }
  std::string found(const EngineSearch& where) const {
    auto program = find_engine(where);
    return program ? program->string() : "error: " + program.message();
  }
};

TEST_F(EngineLookup, takes_the_variable_then_beside_the_app_then_path_then_its_own_engine) {
  file(app / "quorvane-engine.mjs");
  file(nodes / "node");
  // Before the real goose on PATH: a folder named goose, a file that may not
  // run, and relative entries.
  fs::create_directories(dir / "folder" / "goose");
  fs::create_directories(dir / "plain");
  file(dir / "plain" / "goose", 0644);
  file(bin / "goose");
  const std::string path = "relative::" + (dir / "folder").string() + ":" + (dir / "plain").string() + ":" +
                           bin.string() + ":" + (dir / "later").string();
  fs::create_directories(dir / "later");
  file(dir / "later" / "goose");

  EXPECT_EQ(found(search({{"QUORVANE_GOOSE_BIN", "/no/such/goose"}, {"PATH", path}})), "/no/such/goose");
  EXPECT_EQ(found(search({{"QUORVANE_GOOSE_BIN", ""}})), "") << "set but empty stands as it is";
  EXPECT_EQ(found(search({{"QUORVANE_GOOSE_BIN", "/bad/\xff"}, {"PATH", path}})), (bin / "goose").string())
      << "a value that is not UTF-8 counts as unset";
  EXPECT_EQ(found(search({{"PATH", path}})), (bin / "goose").string());
  EXPECT_EQ(found(search({{"PATH", "relative:" + (dir / "plain").string()}})),
            (app / "quorvane-engine.mjs").string());
  EXPECT_EQ(found(search({})), (app / "quorvane-engine.mjs").string());

  file(app / "goose", 0644);
  EXPECT_EQ(found(search({{"PATH", path}})), (app / "goose").string()) << "beside the app comes before PATH";
}

TEST_F(EngineLookup, says_what_was_looked_for_and_what_to_install) {
  const std::string looked = "error: The assistant's engine was not found: QUORVANE_GOOSE_BIN is not set, there is no "
                             "goose beside the app (" +
                             app.string() + ") nor on PATH, and the app's own engine (" +
                             (app / "quorvane-engine.mjs").string() + ")";
  EXPECT_EQ(found(search({{"PATH", bin.string()}})),
            looked + " is missing. Install goose on your PATH, or install the app again with its engine "
                     "(cmake --install).");

  file(app / "quorvane-engine.mjs");
  file(dir / "node");  // not in the node folders
  EXPECT_EQ(found(search({})), looked + " needs Node.js, which is not installed. Install Node.js (on Debian or Ubuntu: "
                                        "sudo apt install nodejs), or install goose on your PATH.");

  EngineSearch nowhere = search({});
  nowhere.app_folder.reset();
  EXPECT_EQ(found(nowhere), "error: The assistant's engine was not found: QUORVANE_GOOSE_BIN is not set, there is no "
                            "goose beside the app nor on PATH, and the app's own folder could not be found. Install "
                            "goose on your PATH.");
}

}  // namespace
