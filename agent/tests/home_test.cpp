#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "agent/home.hpp"
#include "base/child_process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace home = quorvane_agent::home;
using quorvane_agent::testing::read_file;
using quorvane_agent::testing::TempDir;

TEST(EngineHome, writes_the_three_files_byte_for_byte) {
  TempDir dir;
  const fs::path engine_home = dir / "main-1";
  ASSERT_TRUE(home::write(engine_home, 5123, "main", "gpt \"5\"", 0, 1).ok());

  EXPECT_TRUE(fs::is_directory(engine_home / "tmp"));
  EXPECT_EQ(read_file(engine_home / "config" / "config.yaml"),
            "GOOSE_PROVIDER: quorvane\n"
            "GOOSE_MODEL: \"gpt \\\"5\\\"\"\n"
            "GOOSE_MODE: auto\n"
            "GOOSE_MAX_TURNS: 1\n"
            "GOOSE_TELEMETRY_ENABLED: false\n"
            "GOOSE_DISABLE_SESSION_NAMING: true\n"
            "extensions:\n"
            "  developer: {enabled: false, type: platform, name: developer, bundled: true}\n"
            "  summon: {enabled: false, type: platform, name: summon, bundled: true}\n"
            "  skills: {enabled: false, type: platform, name: skills, bundled: true}\n"
            "  scheduler: {enabled: false, type: platform, name: scheduler, bundled: true}\n"
            "  apps: {enabled: false, type: platform, name: apps, bundled: true}\n"
            "  tom: {enabled: false, type: platform, name: tom, bundled: true}\n"
            "  analyze: {enabled: false, type: platform, name: analyze, bundled: true}\n"
            "  code_execution: {enabled: false, type: platform, name: code_execution, bundled: true}\n"
            "  summarize: {enabled: false, type: platform, name: summarize, bundled: true}\n"
            "  chatrecall: {enabled: false, type: platform, name: chatrecall, bundled: true}\n"
            "  todo: {enabled: false, type: platform, name: todo, bundled: true}\n"
            "  orchestrator: {enabled: false, type: platform, name: orchestrator, bundled: true}\n"
            "  extensionmanager: {enabled: false, type: platform, name: extensionmanager, bundled: true}\n"
            "  computercontroller: {enabled: false, type: platform, name: computercontroller, bundled: true}\n"
            "  memory: {enabled: false, type: platform, name: memory, bundled: true}\n"
            "  tutorial: {enabled: false, type: platform, name: tutorial, bundled: true}\n"
            "  autovisualiser: {enabled: false, type: platform, name: autovisualiser, bundled: true}\n");
  EXPECT_EQ(read_file(engine_home / "config" / "custom_providers" / "quorvane.json"),
            R"({"api_key_env":"QUORVANE_GATEWAY_KEY","base_url":"http://127.0.0.1:5123/w/main",)"
            R"("description":"Quorvane's local model gateway","display_name":"Quorvane","engine":"openai",)"
            R"("models":[{"context_limit":0,"name":"gpt \"5\""}],"name":"quorvane","supports_streaming":true})");
  EXPECT_EQ(read_file(engine_home / "config" / "prompts" / "system.md"),
            "You are the assistant in Quorvane, an app for learning and research in mathematics and computer "
            "science. You help with the lesson open in the app, through the quorvane tools.\n"
            "- Ground answers in the lesson: read it with the tools first. Cite its parts as @thm:x, @eq:x, "
            "@fig:x or @sec:x; the reader can click them.\n"
            "- Explain in steps a student can follow. Write maths in TeX: $...$ inline, $$...$$ on its own "
            "line.\n"
            "- Put formal statements and proofs in ```lean blocks, each checked with lean_check: a block Lean "
            "has not checked is unverified.\n"
            "- Never present a claim as proved, or a number as computed, unless Lean or a tool checked it. "
            "Say plainly what is informal.\n"
            "- Leave the reader room to think: for a proof, give the key idea first and the details when "
            "asked.\n"
            "- Think briefly, then act: your thinking uses up your reply's length. Make figures with "
            "figure_scenarios and figure_check, not by working out coordinates.\n"
            "- To write a lesson: read lesson_reference, write it into a draft in parts with draft_write, "
            "check it with lesson_check. Link a Mathlib name only once read with mathlib_decl (find it with "
            "mathlib_search).\n"
            "- Be brief. Reply in the language of the user's message.\n");
}

TEST(EngineHome, escapes_the_model_name_as_a_json_string) {
  const std::string yaml = home::config_yaml("a\\b\tc\x01\x7f\u00e9", 60);
  EXPECT_NE(yaml.find("GOOSE_MODEL: \"a\\\\b\\tc\\u0001\x7f\u00e9\"\n"), std::string::npos) << yaml;
}

TEST(EngineHome, a_failed_config_write_keeps_the_previous_file) {
  TempDir dir;
  ASSERT_TRUE(home::write(dir.path(), 1, "main", "old", 64000, 60).ok());
  // A file size limit makes the write fail part way, for root too.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny{16, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const auto written = home::write_config(dir.path(), "new", 60);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written.ok());
  EXPECT_NE(read_file(dir / "config" / "config.yaml").find("GOOSE_MODEL: \"old\""), std::string::npos);

  ASSERT_TRUE(home::write_config(dir.path(), "new", 7).ok());
  EXPECT_NE(read_file(dir / "config" / "config.yaml").find("GOOSE_MAX_TURNS: 7\n"), std::string::npos);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "config")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.yaml", "custom_providers", "prompts"}));
}

TEST(EngineHome, the_environment_is_exactly_twelve_variables) {
  const home::EnvList expected = {
      {"GOOSE_PATH_ROOT", "/s/main-1"},
      {"HOME", "/s/main-1"},
      {"TMPDIR", "/s/main-1/tmp"},
      {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
      {"LANG", "en_US.UTF-8"},
      {"QUORVANE_GATEWAY_KEY", "0123456789abcdef0123456789abcdef"},
      {"GOOSE_DISABLE_KEYRING", "1"},
      {"GOOSE_TELEMETRY_ENABLED", "false"},
      {"GOOSE_DISABLE_SESSION_NAMING", "true"},
      {"GOOSE_DEFAULT_EXTENSION_TIMEOUT", "900"},
      {"GOOSE_CONTEXT_LIMIT", "0"},
      {"RUST_LOG", "warn"},
  };
  EXPECT_EQ(home::env("/s/main-1", "0123456789abcdef0123456789abcdef", 0), expected);
}

TEST(EngineHome, names_homes_by_safe_label_and_a_shared_counter) {
  struct Case {
    const char* label;
    const char* safe;
  };
  for (const auto& c : {Case{"main", "main"}, Case{"a.b", "a_b"}, Case{"w/\u03b1 b", "w___b"},
                        Case{"doc-2", "doc-2"}, Case{"\xff", "_"}}) {
    EXPECT_EQ(home::safe_name(c.label), c.safe) << c.label;
  }
  home::Scratch scratch("/s");
  EXPECT_EQ(scratch.engine_home("main"), fs::path("/s/main-1"));
  EXPECT_EQ(scratch.engine_home("side"), fs::path("/s/side-2"));
  EXPECT_EQ(scratch.engine_home("main"), fs::path("/s/main-3"));
  EXPECT_EQ(home::Scratch("/t").engine_home("a.b"), fs::path("/t/a_b-1"));
}

TEST(ScratchParent, is_private_to_the_user) {
  EXPECT_EQ(home::scratch_parent({{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"TMPDIR", "/var/tmp"}}),
            fs::path("/run/user/1000/org.quorvane.desktop.agent"));
  const std::string in_temp = "org.quorvane.desktop.agent-" + std::to_string(::geteuid());
  EXPECT_EQ(home::scratch_parent({{"TMPDIR", "/var/tmp"}}), fs::path("/var/tmp") / in_temp);
  EXPECT_EQ(home::scratch_parent({{"XDG_RUNTIME_DIR", "relative"}, {"TMPDIR", "/var/tmp"}}),
            fs::path("/var/tmp") / in_temp);
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(ScratchParent, is_made_private_and_refused_when_someone_else_could_have_made_it) {
  TempDir dir;
  // Made when missing, closed to others; a loose one of ours is tightened.
  const auto made = home::Scratch::create(dir / "parent");
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_EQ(mode_of(dir / "parent"), 0700u);
  EXPECT_EQ(mode_of(made->dir()), 0700u);
  fs::permissions(dir / "parent", fs::perms::all);
  ASSERT_TRUE(home::Scratch::create(dir / "parent").ok());
  EXPECT_EQ(mode_of(dir / "parent"), 0700u);

  // A link planted where the parent goes, pointing at a folder with a
  // dead run's name in it: refused, and the sweep empties nothing there.
  fs::create_directories(dir / "victim" / "999999-5-1");
  fs::create_directory_symlink(dir / "victim", dir / "link");
  const auto linked = home::Scratch::create(dir / "link");
  ASSERT_FALSE(linked.ok());
  EXPECT_NE(linked.message().find("is a symbolic link"), std::string::npos) << linked.message();
  EXPECT_TRUE(fs::exists(dir / "victim" / "999999-5-1"));

  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(home::Scratch::create(dir / "file").ok());

  if (::geteuid() == 0) {
    fs::create_directories(dir / "foreign" / "999999-5-1");
    ASSERT_EQ(::chown((dir / "foreign").c_str(), 4242, 4242), 0);
    const auto foreign = home::Scratch::create(dir / "foreign");
    ASSERT_FALSE(foreign.ok());
    EXPECT_NE(foreign.message().find("belongs to another user"), std::string::npos) << foreign.message();
    EXPECT_TRUE(fs::exists(dir / "foreign" / "999999-5-1"));
  }
}

TEST(Scratch, two_scratch_folders_of_one_process_count_up_and_survive_each_other) {
  TempDir dir;
  const auto first = home::Scratch::create(dir.path());
  const auto second = home::Scratch::create(dir.path());
  ASSERT_TRUE(first.ok() && second.ok());
  const std::string a = first->dir().filename().string();
  const std::string b = second->dir().filename().string();
  const std::string prefix = std::to_string(::getpid()) + "-" + std::to_string(home::process_start_time(::getpid())) + "-";
  ASSERT_EQ(a.substr(0, prefix.size()), prefix);
  ASSERT_EQ(b.substr(0, prefix.size()), prefix);
  EXPECT_EQ(std::stoull(b.substr(prefix.size())), std::stoull(a.substr(prefix.size())) + 1);
  EXPECT_TRUE(fs::is_directory(first->dir())) << "the second create's sweep kept the first";
}

TEST(Sweep, removes_only_the_folders_of_runs_that_ended) {
  TempDir dir;
  auto ended = quorvane_base::Child::spawn({.program = "/bin/true"});
  ASSERT_TRUE(ended.ok());
  const pid_t dead = ended->pid();
  ASSERT_TRUE(ended->wait_for(std::chrono::seconds(5)).ok());
  auto running = quorvane_base::Child::spawn({.program = "/bin/sleep", .args = {"30"}});
  ASSERT_TRUE(running.ok());
  const pid_t live = running->pid();
  const std::uint64_t live_start = home::process_start_time(live);
  ASSERT_NE(live_start, 0u);
  const std::string me = std::to_string(::getpid());

  struct Case {
    std::string name;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"notes", true},
      {"12abc", true},
      {me + "-0-1", true},                                   // our own, start unknown
      {me + "-" + std::to_string(home::process_start_time(::getpid())) + "-9", true},
      {std::to_string(dead) + "-5-1", false},                // its process is gone
      {std::to_string(live) + "-" + std::to_string(live_start + 1) + "-1", false},  // pid reused
      {std::to_string(live) + "-" + std::to_string(live_start) + "-1", true},
      {std::to_string(live) + "-" + std::to_string(live_start), true},  // judged by the pid alone
      {std::to_string(dead), false},
      {"+" + std::to_string(dead) + "-0-1", false},
  };
  for (const auto& c : cases) fs::create_directories(dir / c.name);
  std::ofstream(dir / (std::to_string(dead) + "-5-2")) << "a plain file is not a run's folder";

  home::sweep(dir.path());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::exists(dir / (std::to_string(dead) + "-5-2")));
}

}  // namespace
