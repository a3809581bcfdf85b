// Naming the libraries the loader searches most first (cmake/library_order.cmake)
// must only make the search shorter: a library moved to the front would win
// every symbol it defines as well as a library that used to come before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/child_process.hpp"
#include "base/tests/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// (file asking, symbol) -> file that defines it, for one start of `probe`,
// which is named "probe" wherever it appears.
std::map<std::pair<std::string, std::string>, std::string> bindings_of(const fs::path& probe) {
  quorvane_base::testing::TempFolder scratch;
  quorvane_base::ProcessSpec spec;
  spec.program = probe;
  spec.environment = quorvane_base::process_environment();
  spec.environment["LD_DEBUG"] = "bindings";
  spec.environment["LD_DEBUG_OUTPUT"] = (scratch / "bindings").string();
  auto ran = quorvane_base::run(spec, "", 60s);
  EXPECT_TRUE(ran.ok() && ran->status.success()) << (ran.ok() ? ran->status.describe() : ran.message());

  auto named = [&](std::string_view file) {
    return file == probe.string() ? std::string("probe") : std::string(file);
  };
  // "binding file {asker} [0] to {definer} [0]: normal symbol `{name}' [{version}]"
  auto field = [](std::string_view text, std::string_view before, std::string_view after) {
    auto start = text.find(before);
    if (start == std::string_view::npos) return std::string_view();
    start += before.size();
    auto end = text.find(after, start);
    return end == std::string_view::npos ? std::string_view() : text.substr(start, end - start);
  };
  std::map<std::pair<std::string, std::string>, std::string> found;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      const std::string_view text = line;
      const auto asker = field(text, "binding file ", " [");
      const auto definer = field(text, " to ", " [");
      const auto symbol = field(text, "symbol `", "'");
      if (!asker.empty() && !definer.empty() && !symbol.empty()) {
        found[{named(asker), std::string(symbol)}] = named(definer);
      }
    }
  }
  return found;
}

TEST(LoaderOrder, naming_the_busiest_libraries_first_binds_every_symbol_where_it_bound_before) {
  const auto plain = bindings_of(LOADER_PROBE_PLAIN);
  const auto first = bindings_of(LOADER_PROBE_FIRST);
  // The engine's own references number in the tens of thousands: far fewer
  // means the loader's report was not read at all.
  ASSERT_GT(plain.size(), 10000u);
  std::string moved;
  int shown = 0;
  for (const auto& [reference, definer] : plain) {
    auto other = first.find(reference);
    const std::string now = other == first.end() ? "nothing" : other->second;
    if (now != definer && shown++ < 10) {
      moved += reference.second + " in " + reference.first + ": " + definer + " -> " + now + "\n";
    }
  }
  EXPECT_EQ(moved, "") << "bound elsewhere with the libraries named first";
}

}  // namespace
