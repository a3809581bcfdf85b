// The arXiv reader beside Python's xml.etree.ElementTree (arxiv_etree.py) on
// the recorded feeds and on a generated feed of 2,000 entries: the same
// entries kept, with the same ids, titles, authors and years.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/child_process.hpp"
#include "base/json.hpp"
#include "base/tests/temp_folder.hpp"
#include "refs/arxiv.hpp"
#include "refs/tests/doubles.hpp"
#include "refs/tests/synthetic_answers.hpp"

namespace quorvane_refs {
namespace {

using nlohmann::json;

json ours(const std::string& feed) {
  json out = json::array();
  for (const Found& record : arxiv::parse(feed)) {
    json names = json::array();
    for (const json& name : record.csl.value("author", json::array())) {
      names.push_back(name.contains("literal") ? name["literal"].get<std::string>()
                                               : name["given"].get<std::string>() + " " + name["family"].get<std::string>());
    }
    json year = record.csl.contains("issued") ? record.csl["issued"]["date-parts"][0][0] : json();
    out.push_back({{"id", record.id}, {"title", record.csl["title"]}, {"authors", names}, {"year", year}});
  }
  return out;
}

TEST(ArxivAgainstElementTree, the_same_entries_read_the_same_way) {
  const std::filesystem::path python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) GTEST_SKIP() << "no /usr/bin/python3";
  quorvane_base::testing::TempFolder temp;
  std::vector<std::pair<std::string, std::string>> feeds;  // name, text
  for (const char* name : {"arxiv_search.xml", "arxiv_id_list.xml", "arxiv_error.xml"}) {
    feeds.emplace_back(name, testing::fixture(name));
  }
  feeds.emplace_back("synthetic.xml", testing::synthetic_feed(2000));

  quorvane_base::ProcessSpec spec;
  spec.program = python;
  spec.args = {REFS_ARXIV_ETREE};
  for (const auto& [name, text] : feeds) {
    quorvane_base::testing::write_text(temp / name, text);
    spec.args.push_back((temp / name).string());
  }
  spec.environment = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
  auto run = quorvane_base::run(spec, "", std::chrono::seconds(120));
  ASSERT_TRUE(run.ok()) << run.message();
  ASSERT_TRUE(run->status.success()) << run->stderr_tail;

  std::size_t line_start = 0;
  for (const auto& [name, text] : feeds) {
    auto end = run->stdout_bytes.find('\n', line_start);
    ASSERT_NE(end, std::string::npos) << name;
    auto theirs = quorvane_base::parse_json(std::string_view(run->stdout_bytes).substr(line_start, end - line_start));
    line_start = end + 1;
    ASSERT_TRUE(theirs.ok()) << name << ": " << theirs.message();
    json mine = ours(text);
    ASSERT_EQ(mine.size(), theirs->size()) << name;
    for (std::size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(mine[i], (*theirs)[i]) << name << " entry " << i;
  }
}

}  // namespace
}  // namespace quorvane_refs
