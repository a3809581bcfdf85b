#pragma once
// What the catalogue readers' tests share: a clock that only pretends to
// sleep, the five catalogue doubles each on its own loopback address, a
// client pointed at them, and the recorded answers in data/.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "refs/client.hpp"
#include "refs/tests/loopback_server.hpp"

namespace quorvane_refs::testing {

// Time that passes only when someone sleeps.
class PretendTime final : public Clock {
 public:
  time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_until(time_point when) override {
    std::lock_guard lock(mutex_);
    if (when > now_) now_ = when;
  }

 private:
  std::mutex mutex_;  // guards now_
  time_point now_ = time_point{} + std::chrono::hours(1000);
};

// A recorded or written answer from refs/tests/data.
inline std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(REFS_TEST_DATA) / name, std::ios::binary);
  if (!in) throw std::runtime_error("no fixture " + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A double that answers 404 to everything.
inline Reply not_found(const SeenRequest&) { return json_reply(R"({"status": "not found"})", 404); }

// The five catalogue doubles, 127.0.0.11 to 127.0.0.15, each with its own
// handler (404 unless the test says otherwise).
struct CatalogueDoubles {
  LoopbackServer::Handler on_crossref = not_found, on_arxiv = not_found, on_dblp = not_found,
                          on_openalex = not_found, on_wikidata = not_found;
  LoopbackServer crossref{"127.0.0.11", [this](const SeenRequest& r) { return on_crossref(r); }};
  LoopbackServer arxiv{"127.0.0.12", [this](const SeenRequest& r) { return on_arxiv(r); }};
  LoopbackServer dblp{"127.0.0.13", [this](const SeenRequest& r) { return on_dblp(r); }};
  LoopbackServer openalex{"127.0.0.14", [this](const SeenRequest& r) { return on_openalex(r); }};
  LoopbackServer wikidata{"127.0.0.15", [this](const SeenRequest& r) { return on_wikidata(r); }};

  ClientOptions options() const {
    ClientOptions options;
    options.catalogues = {crossref.endpoint(), arxiv.endpoint(), dblp.endpoint(), openalex.endpoint(),
                          wikidata.endpoint()};
    options.pacing = std::make_shared<PacingTable>(std::make_shared<PretendTime>());
    return options;
  }
  Client client() const { return client(options()); }
  static Client client(ClientOptions options) {
    auto made = Client::create(std::move(options));
    if (!made) throw std::runtime_error(made.message());
    return std::move(made).value();
  }
};

// The request targets a double saw, in order.
inline std::vector<std::string> targets(const LoopbackServer& server) {
  std::vector<std::string> seen;
  for (const auto& request : server.requests()) seen.push_back(request.target);
  return seen;
}

}  // namespace quorvane_refs::testing
