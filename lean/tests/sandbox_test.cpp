// The sandbox policy text, byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tests/temp_folder.hpp"
#include "lean/sandbox.hpp"

namespace quorvane_lean::sandbox {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  fs::path home;
  std::vector<fs::path> readable;
  std::vector<fs::path> runnable;
  fs::path writable;
  std::string expected;
};

const std::string kHead = "(version 1)\n(allow default)\n(deny network*)\n";
const std::string kDevices = R"( (literal "/dev/null") (literal "/dev/dtracehelper") (literal "/dev/tty")))";

TEST(SandboxProfile, matches_the_golden_texts) {
  const std::vector<Case> cases = {
      {"empty lists and the root as the writable folder", "/nowhere/home", {}, {}, "/",
       kHead + "(deny file-read* (subpath \"/nowhere/home\"))\n"
               "(allow file-read*  (subpath \"/\"))\n"
               "(allow file-read-metadata )\n"
               "(deny file-write*)\n"
               "(allow file-write* (subpath \"/\")" + kDevices + "\n"
               "(deny process-exec*)\n"
               "(allow process-exec* )\n"},
      {"quotes and backslashes, shared ancestors listed once", "/nowhere/home",
       {"/nowhere/p/a\"b\\c", "/nowhere/p/d"}, {"/nowhere/run", "/nowhere/r2"}, "/nowhere/w/x",
       kHead + "(deny file-read* (subpath \"/nowhere/home\"))\n"
               "(allow file-read* (subpath \"/nowhere/p/a\\\"b\\\\c\") (subpath \"/nowhere/p/d\") (subpath \"/nowhere/w/x\"))\n"
               "(allow file-read-metadata (literal \"/nowhere/p\") (literal \"/nowhere\") (literal \"/\") (literal \"/nowhere/w\"))\n"
               "(deny file-write*)\n"
               "(allow file-write* (subpath \"/nowhere/w/x\")" + kDevices + "\n"
               "(deny process-exec*)\n"
               "(allow process-exec* (subpath \"/nowhere/run\") (subpath \"/nowhere/r2\"))\n"},
      {"bytes that are not UTF-8", "/nowhere/h", {std::string("/nowhere/\xff")}, {}, "/nowhere/w",
       kHead + "(deny file-read* (subpath \"/nowhere/h\"))\n"
               "(allow file-read* (subpath \"/nowhere/\xEF\xBF\xBD\") (subpath \"/nowhere/w\"))\n"
               "(allow file-read-metadata (literal \"/nowhere\") (literal \"/\"))\n"
               "(deny file-write*)\n"
               "(allow file-write* (subpath \"/nowhere/w\")" + kDevices + "\n"
               "(deny process-exec*)\n"
               "(allow process-exec* )\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(profile(c.home, c.readable, c.runnable, c.writable), c.expected) << c.name;
}

TEST(SandboxProfile, links_are_resolved_and_the_toolchain_root_found) {
  quorvane_base::testing::TempFolder folder;
  const fs::path real = folder / "toolchains/v4/bin";
  fs::create_directories(real);
  quorvane_base::testing::write_text(real / "lake", "");
  fs::create_symlink(folder / "toolchains/v4", folder / "linked");
  const fs::path root = fs::canonical(folder.path());
  EXPECT_EQ(toolchain_root(folder / "linked/bin/lake"), root / "toolchains/v4");
  EXPECT_EQ(toolchain_root("/nowhere/lib/lake"), "/nowhere/lib");
  EXPECT_EQ(toolchain_root("lake"), "");
  EXPECT_EQ(toolchain_root("/bin/nowhere-lake"), "/");
  const std::string text = profile("/nowhere", {folder / "linked"}, {}, "/nowhere/w");
  EXPECT_NE(text.find("(subpath " + quote(root / "toolchains/v4") + ")"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvane_lean::sandbox
