#include "plugins/catalogue.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/tests/temp_folder.hpp"
#include "plugins/tests/plugin_files.hpp"

namespace quorvane_plugins::registry {
namespace {

using quorvane_base::testing::TempFolder;
using testing::manifest_json;
using testing::write_file;

std::string entry(const std::string& id, const std::string& licence, const std::string& source = "{}") {
  return R"({"id":")" + id + R"(","name":"N )" + id + R"(","licence":")" + licence +
         R"(","kinds":["tools"],"description":"d","source":)" + source + "}";
}

std::string catalogue(const std::string& entries) { return R"({"entries":[)" + entries + "]}"; }

TEST(Catalogue, RefusesTheWholeFileAtTheFirstBadEntry) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // "" for accepted; the reader's messages come after "{path}: "
  };
  const Case cases[] = {
      {"empty", catalogue(""), ""},
      {"copyleft last", catalogue(entry("a.b", "MIT") + "," + entry("c.d", "GPL-3.0-only")),
       "c.d: the catalogue lists only permissive licences"},
      {"a grouped copyleft", catalogue(entry("a.b", "(MIT OR Apache-2.0) AND GPL-3.0-only")),
       "a.b: the catalogue lists only permissive licences"},
      {"bundled plain", catalogue(entry("a.b", "MIT", R"({"bundled":"Demo-2"})")), ""},
      {"bundled up", catalogue(entry("a.b", "MIT", R"({"bundled":"../x"})")), "a.b: a bundled folder is a plain name"},
      {"bundled underscore", catalogue(entry("a.b", "MIT", R"({"bundled":"a_b"})")),
       "a.b: a bundled folder is a plain name"},
      {"bundled slash", catalogue(entry("a.b", "MIT", R"({"bundled":"a/b"})")), "a.b: a bundled folder is a plain name"},
      {"bundled empty", catalogue(entry("a.b", "MIT", R"({"bundled":""})")), "a.b: a bundled folder is a plain name"},
      {"inline refused", catalogue(entry("a.b", "MIT", R"({"manifest":)" + manifest_json("a.b", R"("packs":[])") + "}")),
       "nothing to add: tools, lean, views, packs or python"},
      {"inline of another id", catalogue(entry("a.b", "MIT", R"({"manifest":)" + manifest_json("x.y") + "}")),
       "a.b: its manifest says x.y"},
      {"no entries", "{}", "missing field `entries` at line 1 column 2"},
      {"a source list", catalogue(entry("a.b", "MIT", "[]")),
       "invalid type: a sequence, expected struct Source at line 1 column 101"},
      {"an entry twice keyed", R"({"entries":[{"id":"a","id":"b"}]})", "duplicate field `id` at line 1 column 26"},
  };
  TempFolder temp;
  const auto path = temp.path() / "catalogue.json";
  for (const auto& c : cases) {
    write_file(path, c.text);
    auto loaded = Catalogue::load(path);
    if (c.error.empty()) {
      EXPECT_TRUE(loaded.ok()) << c.what << ": " << loaded.message();
    } else {
      const bool reader = c.error.find(" at line ") != std::string::npos;
      EXPECT_EQ(loaded.ok() ? "(accepted)" : loaded.message(), (reader ? path.string() + ": " : "") + c.error)
          << c.what;
    }
  }
  EXPECT_EQ(Catalogue::load(temp.path() / "none.json").message(),
            (temp.path() / "none.json").string() + ": No such file or directory");
}

TEST(Catalogue, ReadsEntriesInFileOrderAndFindsTheFirstById) {
  const std::string text = catalogue(
      entry("a.b", "MIT", R"({"git":"https://g/x","rev":"v1","modules":["X.Y"]})") + "," +
      R"({"id":"a.b","name":"second","licence":"ISC","kinds":[],"description":"","brings":[{"name":"z","licence":"MIT"}],"trust":"t","size":"1 MB","home":"https://h"})");
  auto loaded = Catalogue::parse(text, "c.json");
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  ASSERT_EQ(loaded->entries.size(), 2u);
  const Entry* first = loaded->get("a.b");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "N a.b");
  EXPECT_EQ(first->source.git, "https://g/x");
  EXPECT_EQ(first->source.modules, std::vector<std::string>{"X.Y"});
  EXPECT_FALSE(first->source.bundled);
  EXPECT_EQ(loaded->entries[1].brings.at(0).name, "z");
  EXPECT_EQ(loaded->get("A.b"), nullptr);
}

}  // namespace
}  // namespace quorvane_plugins::registry
