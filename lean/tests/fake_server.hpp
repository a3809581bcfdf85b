#pragma once
// What the server and check tests share: a project folder in a private
// scratch folder, the fake `lake` started with a scenario and a log of what
// it received, and short waits so faults fail fast.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/tests/temp_folder.hpp"
#include "lean/server.hpp"

namespace quorvane_lean::testing {

using namespace std::chrono_literals;
using nlohmann::json;

inline const std::filesystem::path kFakeLake = QUORVANE_FAKE_LAKE;

// A wait for something another process does, bounded so a fault fails the
// test instead of hanging it.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class FakeProject {
 public:
  explicit FakeProject(const std::string& name = "project") {
    root_ = folder_.path() / name;
    std::filesystem::create_directories(root_);
    quorvane_base::testing::write_text(root_ / "lean-toolchain", "leanprover/lean4:v4.35.0\n");
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path log_path() const { return folder_.path() / "fake-lake.log"; }
  const quorvane_base::testing::TempFolder& folder() const { return folder_; }

  // Options with the fake's scenario and log, and waits short enough that a
  // test of a wait takes a fraction of a second.
  server::ServerOptions options(const std::string& scenario = "") const {
    server::ServerOptions options;
    options.environment = quorvane_base::Environment{
        {"PATH", "/usr/bin:/bin"},
        {"QUORVANE_FAKE_LAKE_LOG", log_path().string()},
        {"QUORVANE_FAKE_LAKE_SCENARIO", scenario},
    };
    options.initialize_timeout = 5s;
    options.diagnostics_timeout = 5s;
    options.goal_timeout = 5s;
    options.shutdown_timeout = 1s;
    options.write_timeout = 2s;
    options.kill_grace = 200ms;
    return options;
  }

  std::unique_ptr<server::Server> start(const std::string& scenario = "") const {
    auto started = server::Server::start(root_, kFakeLake, options(scenario));
    if (!started) throw std::runtime_error(started.error().text());
    return std::move(started).value();
  }

  // Every line the fake logged, in order.
  std::vector<json> log() const {
    std::vector<json> entries;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) entries.push_back(json::parse(line));
    return entries;
  }

  // The messages the fake received with this method.
  std::vector<json> received(const std::string& method) const {
    std::vector<json> found;
    for (const auto& entry : log()) {
      if (entry.contains("received") && entry["received"].value("method", "") == method) {
        found.push_back(entry["received"]);
      }
    }
    return found;
  }

  // The fake's starts, each {args, cwd, PATH, pid}.
  std::vector<json> starts() const {
    std::vector<json> found;
    for (const auto& entry : log()) {
      if (entry.contains("start")) found.push_back(entry["start"]);
    }
    return found;
  }

 private:
  quorvane_base::testing::TempFolder folder_;
  std::filesystem::path root_;
};

}  // namespace quorvane_lean::testing
