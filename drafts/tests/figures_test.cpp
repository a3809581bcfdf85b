#include "drafts/figures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "drafts/tests/test_support.hpp"

namespace quorvane_drafts::figures {
namespace {

using quorvane_drafts::testing::names_in;
using quorvane_drafts::testing::read_file;
using quorvane_drafts::testing::TempFolder;
using quorvane_drafts::testing::write_file;
using json = nlohmann::json;
namespace fs = std::filesystem;

class Figures : public ::testing::Test {
 protected:
  // A data folder that does not exist yet: both commands make it.
  fs::path data() const { return scratch / "share" / "org.quorvane.desktop"; }
  fs::path file() const { return data() / "figures.json"; }
  TempFolder scratch;
};

template <class T>
std::string message_of(const Result<T>& result) {
  return result ? std::string("(succeeded)") : result.message();
}

TEST_F(Figures, nothing_is_stored_until_the_first_write) {
  auto read = figures_read(data());
  ASSERT_TRUE(read) << read.message();
  EXPECT_TRUE(read->is_null());
  EXPECT_TRUE(fs::is_directory(data()));

  ASSERT_TRUE(figures_write(data(), json::array()));
  EXPECT_EQ(read_file(file()), "[]");
  EXPECT_EQ(figures_read(data())->dump(), "[]");
}

TEST_F(Figures, a_list_of_objects_is_stored_compact_with_sorted_keys) {
  const json figures =
      json::parse(R"([{"b": 1, "a": 2}, {"text": "plot sin(x)\nview", "n": [1, 2.5]}])");
  auto written = figures_write(data(), figures);
  ASSERT_TRUE(written) << written.message();
  EXPECT_TRUE(written->is_null());
  EXPECT_EQ(read_file(file()), R"([{"a":2,"b":1},{"n":[1,2.5],"text":"plot sin(x)\nview"}])");
  EXPECT_EQ(names_in(data()), (std::set<std::string>{"figures.json"}));
  EXPECT_EQ(figures_read(data())->dump(), read_file(file()));
}

TEST_F(Figures, writes_outside_the_shape_are_refused_and_the_stored_list_stays) {
  ASSERT_TRUE(figures_write(data(), json::array({json{{"kept", true}}})));
  const std::string before = read_file(file());
  const std::string too_many = "Your figures must be at most 200 figures, each an object";
  const std::vector<std::pair<json, std::string>> cases = {
      {json::array({json::object(), 1}), too_many},
      {json::array({json::array()}), too_many},
      {json(std::vector<json>(201, json::object())), too_many},
      {json::object(), "Your figures must be a list"},
      {json(), "Your figures must be a list"},
      {json("[]"), "Your figures must be a list"},
  };
  for (const auto& [figures, message] : cases) {
    EXPECT_EQ(message_of(figures_write(data(), figures)), message) << figures.dump().substr(0, 40);
    EXPECT_EQ(read_file(file()), before);
  }
  EXPECT_TRUE(figures_write(data(), json(std::vector<json>(200, json::object()))));
}

TEST_F(Figures, two_instances_saving_at_once_both_succeed) {
  // Two windows of two running copies of the program save their lists over
  // and over; every save succeeds and the file is always one whole list.
  std::atomic<int> failed{0};
  auto saver = [&](const std::string& name) {
    const json figures = json::array({json{{"name", name}, {"text", std::string(2000, 'f')}}});
    for (int i = 0; i < 200; ++i) {
      if (!figures_write(data(), figures)) ++failed;
    }
  };
  ASSERT_TRUE(figures_write(data(), json::array()));
  std::thread first(saver, "first");
  std::thread second(saver, "second");
  first.join();
  second.join();
  EXPECT_EQ(failed.load(), 0);
  auto read = figures_read(data());
  ASSERT_TRUE(read) << read.message();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_TRUE((*read)[0]["name"] == "first" || (*read)[0]["name"] == "second");
  EXPECT_EQ(names_in(data()), (std::set<std::string>{"figures.json"}));
}

TEST_F(Figures, reading_checks_only_that_the_file_holds_a_list) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", "figures.json is not a list of figures"},
      {"\"text\"", "figures.json is not a list of figures"},
      {"[1, 2", "figures.json: "},
      {"", "figures.json: "},
      {"[\"caf\xe9\"]", "stream did not contain valid UTF-8"},
  };
  for (const auto& [text, message] : cases) {
    write_file(file(), text);
    const std::string got = message_of(figures_read(data()));
    EXPECT_TRUE(got.starts_with(message)) << text << " gave " << got;
  }
  // The write rules do not apply: 300 numbers are answered as they are.
  json numbers = json::array();
  for (int i = 0; i < 300; ++i) numbers.push_back(i);
  write_file(file(), numbers.dump());
  EXPECT_EQ(figures_read(data())->dump(), numbers.dump());
}

}  // namespace
}  // namespace quorvane_drafts::figures
