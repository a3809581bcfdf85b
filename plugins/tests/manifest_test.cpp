#include "plugins/manifest.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/tests/temp_folder.hpp"

namespace quorvane_plugins {
namespace {

using quorvane_base::testing::TempFolder;

// A manifest that passes every rule, with `extra` members added.
std::string manifest_text(const std::string& extra, const std::string& id = "org.example.demo") {
  return R"({"id":")" + id + R"(","name":"Demo","version":"1.0","licence":"MIT","packs":["lessons"])" +
         (extra.empty() ? "" : "," + extra) + "}";
}

std::string parse_error(const std::string& text) {
  auto parsed = Manifest::parse(text);
  return parsed.ok() ? "(accepted)" : parsed.message();
}

struct Case {
  const char* what;
  std::string text;
  std::string error;
};

// The reader's own messages, each with where it stopped.
TEST(ManifestParse, ReaderMessagesNameTheFieldAndPosition) {
  const std::string deep = R"({"id":"a.b","name":"n","version":"1","licence":"MIT","tools":{"command":["x"],"runtime":)" +
                           std::string(100000, '[') + std::string(100000, ']') + "}}";
  const Case cases[] = {
      {"no id", R"({"name":"n","version":"1","licence":"MIT"})",
       "quorvane-plugin.json: missing field `id` at line 1 column 42"},
      {"id twice", "{\"id\":\"a.b\",\n\"id\":\"a.c\"}", "quorvane-plugin.json: duplicate field `id` at line 2 column 4"},
      {"lean null", manifest_text(R"("lean":null)"),
       "quorvane-plugin.json: invalid type: null, expected a sequence at line 1 column 102"},
      {"a number for a name", R"({"id":"a.b","name":5})",
       "quorvane-plugin.json: invalid type: integer `5`, expected a string at line 1 column 20"},
      {"tools a list", manifest_text(R"("tools":[])"),
       "quorvane-plugin.json: invalid type: a sequence, expected struct ToolsSpec at line 1 column 100"},
      {"a view a string", manifest_text(R"("views":["v"])"),
       "quorvane-plugin.json: invalid type: \"v\", expected struct View at line 1 column 103"},
      {"a list at the top", "[]", "quorvane-plugin.json: invalid type: a sequence, expected struct Manifest at line 1 column 1"},
      {"network a string", manifest_text(R"("tools":{"command":["python3"],"permissions":{"network":"yes"}})"),
       "quorvane-plugin.json: invalid type: \"yes\", expected a boolean at line 1 column 152"},
      {"nested too deep", deep, "quorvane-plugin.json: recursion limit exceeded at line 1 column 214"},
      {"not UTF-8", "{\"id\":\"a.\xff\"}", "(see below)"},
      {"text after", manifest_text("") + " x", "quorvane-plugin.json: trailing characters at line 1 column 93"},
  };
  // A long text is no fault in itself.
  EXPECT_EQ(parse_error(manifest_text(R"("description":")" + std::string(10 << 20, 'x') + "\"")), "(accepted)");
  for (const auto& c : cases) {
    const std::string error = parse_error(c.text);
    if (std::string(c.what) == "not UTF-8") {
      EXPECT_TRUE(error.starts_with("quorvane-plugin.json: ")) << error;
      EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
      EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(error, c.error) << c.what;
  }
}

// The rules in order; the first that fails is answered, masking later ones.
TEST(ManifestValidate, RulesInOrderWithTheirMessages) {
  const std::string id100 = "a." + std::string(98, 'x');
  const std::string id101 = "a." + std::string(99, 'x');
  const std::string head = R"("name":"Demo","version":"1.0","licence":"MIT")";
  auto bare = [&](const std::string& id, const std::string& rest) {
    return R"({"id":")" + id + R"(",)" + rest + "}";
  };
  const std::string bad_id = "id `{}`: reverse-domain, lower case, like org.example.my-plugin";
  auto id_error = [&](const std::string& id) {
    std::string text = bad_id;
    return text.replace(text.find("{}"), 2, id);
  };
  const Case cases[] = {
      {"only the four", bare("a.b", head), "nothing to add: tools, lean, views, packs or python"},
      {"only dependencies", bare("a.b", head + R"(,"dependencies":[{"name":"x","licence":"MIT"}])"),
       "nothing to add: tools, lean, views, packs or python"},
      {"tools null", bare("a.b", head + R"(,"tools":null)"), "nothing to add: tools, lean, views, packs or python"},
      {"python empty", bare("a.b", head + R"(,"python":{"packages":[]})"), "python.packages: Pyodide package names"},
      {"python with a version", bare("a.b", head + R"(,"python":{"packages":["sympy>=1.13"]})"),
       "python.packages: Pyodide package names"},
      {"id of 100 bytes", manifest_text("", id100), "(accepted)"},
      {"id of 101 bytes", manifest_text("", id101), id_error(id101)},
      {"no dot", manifest_text("", "myplugin"), id_error("myplugin")},
      {"upper case", manifest_text("", "Org.example.x"), id_error("Org.example.x")},
      {"underscore", manifest_text("", "org.example.my_plugin"), id_error("org.example.my_plugin")},
      {"leading dot", manifest_text("", ".hidden.plugin"), id_error(".hidden.plugin")},
      {"dot", manifest_text("", "."), id_error(".")},
      {"dot dot", manifest_text("", ".."), id_error("..")},
      {"slash", manifest_text("", "org/example.x"), id_error("org/example.x")},
      {"NUL", manifest_text("", "org.ex\\u0000ample"), id_error(std::string("org.ex\0ample", 12))},
      {"trailing dot", manifest_text("", "org.example."), "(accepted)"},
      {"a bad id hides a blank name", bare("Bad", R"("name":"   ","version":"1","licence":"MIT")"), id_error("Bad")},
      {"blank name", bare("a.b", R"("name":"   ","version":"1","licence":"MIT","packs":["p"])"), "a name and a version"},
      {"blank version", bare("a.b", R"("name":"n","version":"\u3000","licence":"MIT","packs":["p"])"),
       "a name and a version"},
      {"blank licence", bare("a.b", R"("name":"n","version":"1","licence":" ","packs":["p"])"),
       "a licence (an SPDX expression, such as MIT or Apache-2.0)"},
      {"requirement with spaces", manifest_text(R"("tools":{"command":["python3"],"runtime":{"requires":["numpy >= 1.2"]}})"),
       "tools.runtime.requires `numpy >= 1.2`: a package name and version"},
      {"number among requirements", manifest_text(R"("tools":{"command":["python3"],"runtime":{"requires":["sympy",3]}})"),
       "(accepted)"},
      {"empty command", manifest_text(R"("tools":{"command":[]})"), "tools.command is empty"},
      {"an empty word", manifest_text(R"("tools":{"command":[""]})"), "(accepted)"},
      {"a program in a folder", manifest_text(R"("tools":{"command":["bin/tool","x"]})"), "(accepted)"},
      {"a program elsewhere", manifest_text(R"("tools":{"command":["/proc/self/cwd/.ssh"]})"),
       "tools.command `/proc/self/cwd/.ssh`: a program name, or a path inside the plugin's folder"},
      {"a program above", manifest_text(R"("tools":{"command":["bin/../../x"]})"),
       "tools.command `bin/../../x`: a program name, or a path inside the plugin's folder"},
      {"view up", manifest_text(R"("views":[{"block":"b","entry":"../x.html"}])"),
       "view `b`: a block name and a page inside the plugin's folder"},
      {"view absolute", manifest_text(R"("views":[{"block":"b","entry":"/x.html"}])"),
       "view `b`: a block name and a page inside the plugin's folder"},
      {"view backslash up", manifest_text(R"("views":[{"block":"b","entry":"a\\..\\..\\x"}])"),
       "view `b`: a block name and a page inside the plugin's folder"},
      {"view block underscore", manifest_text(R"("views":[{"block":"my_block","entry":"x.html"}])"),
       "view `my_block`: a block name and a page inside the plugin's folder"},
      {"view dot segment", manifest_text(R"("views":[{"block":"b","entry":"pages/./x.html"}])"), "(accepted)"},
      {"pack up", manifest_text(R"("views":[{"block":"b","entry":"x"}])").replace(
           manifest_text("").find("lessons"), 7, "a/../b"), "pack `a/../b`: a folder inside the plugin's"},
      {"lean folder", manifest_text(R"("lean":[{"name":"L","path":"."}])"), "(accepted)"},
      {"lean both", manifest_text(R"("lean":[{"name":"L","path":"lib","git":"https://x/y"}])"),
       "lean `L`: either a folder inside the plugin's (path) or an https git address and a pinned rev"},
      {"lean http", manifest_text(R"("lean":[{"name":"L","git":"http://x/y","rev":"v1"}])"),
       "lean `L`: either a folder inside the plugin's (path) or an https git address and a pinned rev"},
      {"lean blank rev", manifest_text(R"("lean":[{"name":"L","git":"https://x/y","rev":"  "}])"),
       "lean `L`: either a folder inside the plugin's (path) or an https git address and a pinned rev"},
      {"lean option rev", manifest_text(R"("lean":[{"name":"L","git":"https://x/y","rev":"-x"}])"),
       "lean `L`: either a folder inside the plugin's (path) or an https git address and a pinned rev"},
      {"lean git", manifest_text(R"("lean":[{"name":"L","git":"https://x/y","rev":"v1"}])"), "(accepted)"},
      {"unknown key", manifest_text(R"("colour":{"x":[1,2]})"), "(accepted)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.what;
}

TEST(ManifestRules, PackageNamesAndRelativePaths) {
  struct Name {
    const char* text;
    bool version_allowed;
    bool ok;
  };
  const Name names[] = {
      {"sympy>=1.13", true, true},    {"numpy", true, true},          {"scipy==1.14.1", true, true},
      {"pandas>=2,<3", true, true},   {"numpy >= 1.2", true, false},  {"scikit-learn[all]", true, false},
      {"-r", true, false},            {"sympy>=1.13", false, false},  {"pyyaml", false, true},
      {"x; python_version<'3'", true, false}, {"", true, false},
  };
  for (const auto& n : names) EXPECT_EQ(package_name_ok(n.text, n.version_allowed), n.ok) << n.text;
  EXPECT_TRUE(package_name_ok(std::string(80, 'a'), false));
  EXPECT_FALSE(package_name_ok(std::string(81, 'a'), false));
  EXPECT_TRUE(package_name_ok("a==" + std::string(38, '1'), true));
  EXPECT_FALSE(package_name_ok("a==" + std::string(39, '1'), true));

  for (const char* ok : {"page.html", "web/page.html", "a/./b", "a//b", "..x"}) EXPECT_TRUE(relative_path_ok(ok)) << ok;
  for (const char* bad : {"", "/abs", "..", "../x", "a/../b", "a\\..\\b", "a/.."}) {
    EXPECT_FALSE(relative_path_ok(bad)) << bad;
  }
}

TEST(ManifestRules, RequirementsAreTheStringItemsOfRequires) {
  auto tools = [](const char* runtime) {
    ToolsSpec t;
    t.runtime = nlohmann::ordered_json::parse(runtime);
    return requirements(t);
  };
  EXPECT_EQ(tools(R"({"requires":["sympy",3,"numpy"]})"), (std::vector<std::string>{"sympy", "numpy"}));
  EXPECT_TRUE(tools("null").empty());
  EXPECT_TRUE(tools(R"({"requires":"sympy"})").empty());
  EXPECT_TRUE(tools(R"(["sympy"])").empty());
}

void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(ManifestLoad, NamesTheFileWhenItCannotBeRead) {
  TempFolder temp;
  const auto file = (temp.path() / "quorvane-plugin.json").string();
  EXPECT_EQ(Manifest::load(temp.path()).message(), file + ": No such file or directory");
  std::filesystem::create_directory(temp.path() / "quorvane-plugin.json");
  EXPECT_EQ(Manifest::load(temp.path()).message(), file + ": Is a directory");
  std::filesystem::remove(temp.path() / "quorvane-plugin.json");
  write(temp.path() / "quorvane-plugin.json", "{\"id\":\n\"a.\xc3\x28\"}");
  EXPECT_EQ(Manifest::load(temp.path()).message(), file + ": not UTF-8 text at line 2 column 4");
  write(temp.path() / "quorvane-plugin.json", manifest_text(""));
  EXPECT_EQ(Manifest::load(temp.path())->id, "org.example.demo");
}

TEST(ManifestDiscover, SortsEachRootAndKeepsRefusedManifestsWithTheirReason) {
  TempFolder temp;
  const auto root = temp.path() / "root";
  std::filesystem::create_directories(root / "b");
  write(root / "a" / "quorvane-plugin.json", manifest_text(R"("licence":"GPL-3.0-only")").replace(
                                                 manifest_text("").find("\"licence\":\"MIT\","), 16, ""));
  write(root / "c" / "quorvane-plugin.json", manifest_text("", "C"));
  std::filesystem::create_directories(root / "d" / "quorvane-plugin.json");
  const auto second = temp.path() / "second";
  write(second / ".x.part" / "quorvane-plugin.json", manifest_text("", "x.y"));

  const auto found = discover({root, temp.path() / "missing", second});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].dir, root / "a");
  ASSERT_TRUE(found[0].manifest);
  EXPECT_EQ(found[0].licence, LicenceClass::copyleft);
  EXPECT_FALSE(found[0].error);
  EXPECT_EQ(found[1].dir, root / "c");
  EXPECT_FALSE(found[1].manifest);
  EXPECT_FALSE(found[1].licence);
  EXPECT_EQ(found[1].error, "id `C`: reverse-domain, lower case, like org.example.my-plugin");
  EXPECT_EQ(found[2].dir, second / ".x.part");
}

TEST(ManifestJson, WritesFieldOrderAndReadsBackEqual) {
  const std::string text = manifest_text(
      R"("authors":["Ada"],"description":"Sums \u00e9","tools":{"command":["python3","t.py"],)"
      R"("runtime":{"z":1,"requires":["sympy>=1.13"],"a":[1.5,null]}},"lean":[{"name":"L","path":"lib"},)"
      R"({"name":"G","git":"https://x/y","rev":"v1","modules":["G.A"]}],"views":[{"block":"b","entry":"v.html"}],)"
      R"("python":{"packages":["sympy"]},"dependencies":[{"name":"d","licence":"MIT"}])");
  auto manifest = Manifest::parse(text);
  ASSERT_TRUE(manifest.ok()) << manifest.message();
  const auto json = to_ordered_json(*manifest);
  const std::string compact = json.dump();
  EXPECT_EQ(compact,
            R"({"id":"org.example.demo","name":"Demo","version":"1.0","licence":"MIT","authors":["Ada"],)"
            R"("description":"Sums é","quorvane":"","tools":{"command":["python3","t.py"],)"
            R"("runtime":{"z":1,"requires":["sympy>=1.13"],"a":[1.5,null]},)"
            R"("permissions":{"network":false,"files":""}},"lean":[{"name":"L","path":"lib","toolchain":"","modules":[]},)"
            R"({"name":"G","git":"https://x/y","rev":"v1","toolchain":"","modules":["G.A"]}],)"
            R"("views":[{"block":"b","entry":"v.html"}],"packs":["lessons"],"python":{"packages":["sympy"]},)"
            R"("dependencies":[{"name":"d","licence":"MIT","url":""}]})");
  auto again = Manifest::parse(pretty_file_text(json));
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(*again, *manifest);
  EXPECT_NE(pretty_file_text(json).find("\"Sums \\u00e9\""), std::string::npos);
}

}  // namespace
}  // namespace quorvane_plugins
