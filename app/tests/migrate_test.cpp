#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/migrate.hpp"
#include "base/atomic_file.hpp"

namespace fs = std::filesystem;
using quorvane_lib::migrate::Places;

namespace {

// A private folder standing for the user's data home and web view storage.
class Tree {
 public:
  Tree() {
    char pattern[] = "/tmp/quorvane-migrate-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~Tree() { fs::remove_all(root_); }

  Places places() const { return {root_ / "share", root_ / "share" / "webkitgtk"}; }
  fs::path at(const std::string& relative) const { return root_ / "share" / relative; }

  void file(const std::string& relative, const std::string& text = "x") const {
    fs::create_directories(at(relative).parent_path());
    std::ofstream(at(relative)) << text;
  }
  void dir(const std::string& relative) const { fs::create_directories(at(relative)); }
  std::string read(const std::string& relative) const {
    std::ifstream in(at(relative));
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool has(const std::string& relative) const {
    std::error_code ec;
    return fs::symlink_status(at(relative), ec).type() != fs::file_type::not_found;
  }

 private:
  fs::path root_;
};

constexpr const char* kOld = "org.telbrisk.desktop";
constexpr const char* kNew = "org.quorvane.desktop";

std::string in_old(const std::string& rest) { return std::string(kOld) + "/" + rest; }
std::string in_new(const std::string& rest) { return std::string(kNew) + "/" + rest; }

TEST(Migration, moves_every_former_name_and_reports_each_step_in_order) {
  Tree tree;
  tree.file(in_old("drafts/a.tbk"));
  tree.file(in_old("drafts/b.TBK"));
  tree.file(in_old("plugins/org.telbrisk.graphs/telbrisk-plugin.json"),
            R"({"id": "org.telbrisk.graphs", "needs": "org.telbrisk.base"})");
  tree.file(in_old("plugins/state.json"), R"({"enabled": ["org.telbrisk.graphs"]})");
  tree.file(in_old("lean/pack/Demo/.telbrisk-copied.json"), "{}");
  tree.dir("webkitgtk/telbrisk");

  auto lines = quorvane_lib::migrate::run(tree.places());

  const std::string data = tree.at(kNew).string();
  const std::vector<std::string> expected = {
      "moved " + tree.at(kOld).string() + " to " + data,
      "renamed the draft a.kvd",
      "renamed the plugin org.quorvane.graphs",
      "renamed the manifest of org.quorvane.graphs",
      "renamed the plugins in their on/off state",
      "renamed setup's record in " + data + "/lean/pack/Demo",
      "moved the web view's storage telbrisk to quorvane",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(tree.has(kOld));
  EXPECT_TRUE(tree.has(in_new("drafts/a.kvd")));
  EXPECT_TRUE(tree.has(in_new("drafts/b.TBK")));
  EXPECT_EQ(tree.read(in_new("plugins/org.quorvane.graphs/quorvane-plugin.json")),
            R"({"id": "org.quorvane.graphs", "needs": "org.quorvane.base"})");
  EXPECT_FALSE(tree.has(in_new("plugins/org.quorvane.graphs/telbrisk-plugin.json")));
  EXPECT_EQ(tree.read(in_new("plugins/state.json")), R"({"enabled": ["org.quorvane.graphs"]})");
  EXPECT_TRUE(tree.has(in_new("lean/pack/Demo/.quorvane-copied.json")));
  EXPECT_TRUE(tree.has("webkitgtk/quorvane"));

  EXPECT_TRUE(quorvane_lib::migrate::run(tree.places()).empty()) << "a second run does nothing";
}

TEST(Migration, never_overwrites_what_exists_under_the_current_name) {
  Tree tree;
  tree.file(in_old("drafts/keep.tbk"), "former");
  tree.file(in_new("drafts/a.tbk"), "former a");
  tree.file(in_new("drafts/a.kvd"), "current a");
  tree.file(in_new("plugins/org.telbrisk.x/telbrisk-plugin.json"), "former x");
  tree.file(in_new("plugins/org.quorvane.x/quorvane-plugin.json"), "current x");
  tree.file(in_new("plugins/org.quorvane.y/telbrisk-plugin.json"), "former y");
  tree.file(in_new("plugins/org.quorvane.y/quorvane-plugin.json"), "current y");
  tree.file(in_new("work/.telbrisk-copied.json"), "former record");
  tree.file(in_new("work/.quorvane-copied.json"), "current record");
  tree.dir("webkitgtk/org.telbrisk.desktop");
  tree.file("webkitgtk/org.quorvane.desktop/localstorage", "current storage");

  auto lines = quorvane_lib::migrate::run(tree.places());

  // The folder keeps its former name; its manifest still moves to the new
  // file name, since nothing stands there.
  EXPECT_EQ(lines, std::vector<std::string>{"renamed the manifest of org.telbrisk.x"});
  EXPECT_TRUE(tree.has(kOld)) << "the former folder stays beside the current one";
  EXPECT_EQ(tree.read(in_new("drafts/a.kvd")), "current a");
  EXPECT_EQ(tree.read(in_new("drafts/a.tbk")), "former a");
  EXPECT_TRUE(tree.has(in_new("plugins/org.telbrisk.x")));
  EXPECT_EQ(tree.read(in_new("plugins/org.quorvane.x/quorvane-plugin.json")), "current x");
  EXPECT_EQ(tree.read(in_new("plugins/org.quorvane.y/quorvane-plugin.json")), "current y");
  EXPECT_EQ(tree.read(in_new("work/.quorvane-copied.json")), "current record");
  EXPECT_EQ(tree.read("webkitgtk/org.quorvane.desktop/localstorage"), "current storage");
}

TEST(Migration, a_dangling_link_under_the_current_name_is_not_replaced) {
  Tree tree;
  tree.file(in_new("drafts/a.tbk"), "former");
  fs::create_symlink("nowhere", tree.at(in_new("drafts/a.kvd")));
  EXPECT_TRUE(quorvane_lib::migrate::run(tree.places()).empty());
  EXPECT_TRUE(fs::is_symlink(tree.at(in_new("drafts/a.kvd"))));
}

TEST(Migration, small_cases_of_names_and_contents) {
  Tree tree;
  tree.file(in_new("plugins/org.telbrisk./telbrisk-plugin.json"), R"({"id": "mine"})");
  tree.file(in_new("plugins/org.telbris/telbrisk-plugin.json"), R"({"id": "short"})");
  tree.file(in_new("plugins/state.json"), R"({"enabled": []})");

  auto lines = quorvane_lib::migrate::run(tree.places());

  const std::vector<std::string> renamed_folder = {"renamed the plugin org.quorvane."};
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], renamed_folder[0]);
  // Manifests without a former identifier still move to the new file name;
  // an on/off record without one is left as it is.
  EXPECT_EQ(tree.read(in_new("plugins/org.quorvane./quorvane-plugin.json")), R"({"id": "mine"})");
  EXPECT_EQ(tree.read(in_new("plugins/org.telbris/quorvane-plugin.json")), R"({"id": "short"})");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "renamed the plugins in their on/off state"), 0);
  EXPECT_EQ(lines.size(), 3u);
}

TEST(Migration, the_record_walk_stays_shallow_visible_and_inside_the_data_folder) {
  Tree tree;
  tree.file(in_new("a/b/c/d/.telbrisk-copied.json"));    // five components: found
  tree.file(in_new("a/b/c/d/e/.telbrisk-copied.json"));  // six: not found
  tree.file(in_new("lean/pack/.lake/build/.telbrisk-copied.json"));
  tree.file(in_new(".git/.telbrisk-copied.json"));
  // A link that leads out of the data folder is never entered.
  tree.file("outside/.telbrisk-copied.json");
  fs::create_symlink(tree.at("outside"), tree.at(in_new("linked")));

  auto found = quorvane_lib::migrate::find_records(tree.at(kNew), 4);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], tree.at(in_new("a/b/c/d/.telbrisk-copied.json")));
  quorvane_lib::migrate::run(tree.places());
  EXPECT_TRUE(tree.has("outside/.telbrisk-copied.json"));
}

TEST(Migration, without_home_nothing_is_resolved) {
  const char* home = getenv("HOME");
  std::string saved = home ? home : "";
  unsetenv("HOME");
  EXPECT_FALSE(quorvane_lib::migrate::places_from_environment().has_value());
  if (home) setenv("HOME", saved.c_str(), 1);
}

}  // namespace
