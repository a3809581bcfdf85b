// What the draft store's tests share: a scratch data folder with bundles
// saved at given moments or made by hand, a save request for a text, and the
// hand-crafted bundles of tests/data.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drafts/store.hpp"
#include "drafts/tests/test_support.hpp"

namespace quorvane_drafts::testing {

inline SaveRequest text(std::string source, std::optional<std::string> id = "lesson") {
  SaveRequest request;
  request.id = std::move(id);
  request.source = std::move(source);
  return request;
}

class Drafts : public ::testing::Test {
 protected:
  fs::path folder() const { return data / "drafts"; }
  fs::path bundle(const std::string& id) const { return folder() / (id + ".kvd"); }

  std::string save(const SaveRequest& request, std::int64_t seconds) {
    auto made = dir(data.path());
    EXPECT_TRUE(made) << made.message();
    auto id = write_bundle(*made, request, at(seconds));
    EXPECT_TRUE(id) << id.message();
    return id ? *id : std::string();
  }

  nlohmann::json meta(const std::string& id) const {
    return nlohmann::json::parse(member_text(bundle(id), "meta.json"));
  }

  // A bundle written by hand, as a user or another program might.
  void hand_made(const std::string& id,
                 const std::vector<std::pair<std::string, std::string>>& members) {
    make_zip(bundle(id), members);
  }

  TempFolder data;
};

// A hand-crafted bundle of tests/data (made by make_fixtures.py there).
inline fs::path fixture(const std::string& name) { return fs::path(DRAFTS_FIXTURES) / name; }

}  // namespace quorvane_drafts::testing
