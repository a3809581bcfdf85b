#include "base/paths.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/tests/temp_folder.hpp"

namespace quorvane_base {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_text;

// The expected answer: a folder, or the error text when it starts with '!'.
std::string answer(const Result<fs::path>& result) {
  return result.ok() ? result->string() : "!" + result.message();
}

TEST(Paths, data_folder_follows_xdg_data_home) {
  struct Case {
    Environment env;
    std::string xdg_data_home;  // the folder, or "!" and the error text
  };
  const std::string no_home = "!The home folder is not known: HOME is not set.";
  // clang-format off
  const Case cases[] = {
      {{{"HOME", "/home/ada"}},                            "/home/ada/.local/share"},
      {{{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/data"}}, "/data"},
      {{{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "rel"}},   "/home/ada/.local/share"},  // relative: ignored
      {{{"XDG_DATA_HOME", "/data"}},                       "/data"},  // needs no home
      {{},                                                 no_home},
      {{{"HOME", ""}},                                     no_home},
      {{{"HOME", "ada"}}, "!The home folder is not known: HOME (ada) is not an absolute path."},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg_data_home);
    EXPECT_EQ(answer(xdg_data_home(c.env)), c.xdg_data_home);
    const bool failed = c.xdg_data_home.front() == '!';
    EXPECT_EQ(answer(resolve_data_dir(c.env)),
              failed ? c.xdg_data_home : c.xdg_data_home + "/org.quorvane.desktop");
  }
}

TEST(Paths, documents_come_from_user_dirs_or_default) {
  TempFolder folder;
  const std::string home = (folder / "home").string();
  fs::create_directories(folder / "home" / ".config");
  fs::create_directories(folder / "config");
  struct Case {
    const char* label;
    std::string user_dirs;  // written to {home}/.config/user-dirs.dirs; empty: no file
    bool in_xdg_config_home;
    std::string documents;
  };
  const Case cases[] = {
      {"no file", "", false, home + "/Documents"},
      {"relative to home",
       "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", false,
       home + "/Papers"},
      {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", false, "/srv/docs"},
      {"escaped quote", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", false,
       home + "/My \"Docs\""},
      {"switched off", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", false, home + "/Documents"},
      {"not a path", "XDG_DOCUMENTS_DIR=\"docs\"\n", false, home + "/Documents"},
      {"from XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\n", true,
       home + "/Elsewhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(folder / "home" / ".config" / "user-dirs.dirs");
    fs::remove(folder / "config" / "user-dirs.dirs");
    Environment env{{"HOME", home}};
    if (c.in_xdg_config_home) env["XDG_CONFIG_HOME"] = (folder / "config").string();
    if (!c.user_dirs.empty()) {
      write_text((c.in_xdg_config_home ? folder / "config" : folder / "home" / ".config") /
                     "user-dirs.dirs",
                 c.user_dirs);
    }
    EXPECT_EQ(answer(documents_dir(env)), c.documents);
  }
  EXPECT_EQ(answer(documents_dir(Environment{})),
            "!The home folder is not known: HOME is not set.");
}

TEST(Paths, home_and_temp_folders) {
  EXPECT_EQ(answer(home_dir({{"HOME", "/home/ada"}})), "/home/ada");
  EXPECT_EQ(temp_dir({{"TMPDIR", "/scratch"}}), fs::path("/scratch"));
  EXPECT_EQ(temp_dir({{"TMPDIR", "relative"}}), fs::path("/tmp"));
  EXPECT_EQ(temp_dir(Environment{}), fs::path("/tmp"));
}

TEST(Paths, resource_folder_from_environment_or_beside_the_executable) {
  TempFolder folder;
  const fs::path bin = folder / "prefix" / "bin";
  fs::create_directories(bin);
  const fs::path installed = folder / "prefix" / "share" / "quorvane";

  EXPECT_EQ(answer(resolve_resource_dir(bin, {})),
            "!The resource folder was not found: neither " + (bin / "resources").string() +
                " nor " + installed.string() + " exists, and QUORVANE_RESOURCES is not set.");
  fs::create_directories(installed);
  EXPECT_EQ(answer(resolve_resource_dir(bin, {})), installed.string());
  fs::create_directories(bin / "resources");
  EXPECT_EQ(answer(resolve_resource_dir(bin, {})), (bin / "resources").string());
  EXPECT_EQ(answer(resolve_resource_dir(bin, {{"QUORVANE_RESOURCES", "/opt/res"}})), "/opt/res");
  EXPECT_TRUE(executable_dir().ok());
}

TEST(SetOnce, first_set_wins_and_readers_see_it_from_any_thread) {
  SetOnce<fs::path> cell;
  EXPECT_EQ(cell.get(), std::nullopt);
  std::vector<std::thread> writers;
  std::atomic<int> winners = 0;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] { winners += cell.set("/data/" + std::to_string(i)) ? 1 : 0; });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(winners, 1);
  const auto kept = cell.get();
  ASSERT_TRUE(kept.has_value());
  EXPECT_FALSE(cell.set("/later"));
  EXPECT_EQ(cell.get(), kept);
}

TEST(SetOnce, process_cells_keep_their_first_folder) {
  // The only test that touches the process-wide cells; written so that it
  // also holds when the test program repeats it.
  set_data_dir("/first/data");
  EXPECT_FALSE(set_data_dir("/second/data"));
  EXPECT_EQ(data_dir_cell(), fs::path("/first/data"));
  set_resource_dir("/first/resources");
  EXPECT_FALSE(set_resource_dir("/second/resources"));
  EXPECT_EQ(resource_dir_cell(), fs::path("/first/resources"));
}

}  // namespace
}  // namespace quorvane_base
