#include "plugins/python_runtime.hpp"

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "base/atomic_file.hpp"

namespace quorvane_plugins {
namespace {

namespace fs = std::filesystem;

class KvdpyRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = quorvane_base::make_private_dir(fs::temp_directory_path(), "kvdpy-test-");
    ASSERT_TRUE(made.ok());
    root_ = *made;
    runtime_ = root_ / "pyodide";
    fs::create_directories(runtime_ / "sub");
    put(runtime_ / "pyodide.mjs", "export const x = 1;");
    put(runtime_ / "pyodide.asm.wasm", std::string("\0asm", 4));
    put(runtime_ / "pyodide-lock.json", "{}");
    put(runtime_ / "python_stdlib.zip", "PK");
    put(runtime_ / "LICENSE", "licence");
    put(runtime_ / ".hidden", "hidden");
    put(runtime_ / "sub" / "inner.js", "inner");
    put(root_ / "secret.txt", "outside the runtime");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void put(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }

  fs::path root_;
  fs::path runtime_;
};

TEST_F(KvdpyRuntime, serves_the_runtime_files_with_their_content_types) {
  struct Case {
    const char* path;
    const char* type;
    std::string body;
  };
  const Case cases[] = {
      {"/runtime/pyodide.mjs", "text/javascript", "export const x = 1;"},
      {"/runtime/pyodide.asm.wasm", "application/wasm", std::string("\0asm", 4)},
      {"/runtime/pyodide-lock.json", "application/json", "{}"},
      {"/runtime/python_stdlib.zip", "application/zip", "PK"},
      {"/runtime/LICENSE", "application/zip", "licence"},
      {"///runtime/pyodide.mjs?v=2", "text/javascript", "export const x = 1;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = kvdpy_answer(c.path, runtime_);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, c.type);
    EXPECT_EQ(answer.body, c.body);
    const std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", c.type},
                                                                   {"Access-Control-Allow-Origin", "*"}};
    EXPECT_EQ(answer.headers, headers);
  }
}

TEST_F(KvdpyRuntime, refuses_every_address_outside_the_runtime_folder) {
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"/runtime/../secret.txt", 404, "not found"},
      {"/runtime/..", 404, "not found"},
      {"/runtime/.hidden", 404, "not found"},
      {"/runtime/sub/inner.js", 404, "not found"},
      {"/runtime/sub\\inner.js", 404, "not found"},
      {"/runtime/..%2fsecret.txt", 404, "not found"},
      {"/runtime/%2e%2e%2fsecret.txt", 404, RUNTIME_MISSING.data()},
      {"/runtime", 404, "not found"},
      {"/", 404, "not found"},
      {"", 404, "not found"},
      {"/runtime/", 404, RUNTIME_MISSING.data()},
      {"/runtime/sub", 404, RUNTIME_MISSING.data()},
      {"/runtime/absent.js", 404, RUNTIME_MISSING.data()},
      // Plug-in wheels: no such plug-in is installed, so none is found.
      {"/someplugin/pkg-1.0-py3-none-any.whl", 404, "not found"},
      {"/someplugin/../../secret.txt", 404, "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = kvdpy_answer(c.path, runtime_, root_ / "plugins");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.content_type, "text/plain");
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.headers.front().second, "text/plain");
  }
}

TEST_F(KvdpyRuntime, a_missing_runtime_folder_says_to_download_it) {
  for (const fs::path& folder : {fs::path(), root_ / "absent"}) {
    auto answer = kvdpy_answer("/runtime/pyodide.mjs", folder);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, RUNTIME_MISSING);
  }
}

TEST(PagePackages, with_no_plugins_names_only_the_runtime) {
  EXPECT_EQ(page_packages("/nonexistent/plugins").dump(),
            R"({"packages":[],"runtime":"kvdpy://localhost/runtime/","wheels":[]})");
}

// Installed plug-ins with wheels: "org.example.a" (on) and "org.example.b"
// (off) share a file name; "runtime" is a plug-in whose wheels cannot be named.
class KvdpyWheels : public KvdpyRuntime {
 protected:
  void SetUp() override {
    KvdpyRuntime::SetUp();
    plugins_ = root_ / "plugins";
    for (const std::string id : {"org.example.a", "org.example.b", "runtime"}) {
      fs::create_directories(plugins_ / id / "wheels");
      put(plugins_ / id / "quorvane-plugin.json",
          R"({"id":")" + id + R"(","name":"N","version":"1","licence":"MIT","python":{"packages":["numpy"]}})");
      put(plugins_ / id / "wheels/shared-1.0-py3-none-any.whl", "wheel of " + id);
      put(plugins_ / id / "wheels/order.json", R"(["shared-1.0-py3-none-any.whl","own.zip"])");
      put(plugins_ / id / "wheels/own.zip", "own of " + id);
    }
    put(plugins_ / "state.json", R"({"disabled":["org.example.b"]})");
    put(root_ / "SECRET.whl", "SECRET");
    fs::create_symlink(root_ / "SECRET.whl", plugins_ / "org.example.a/wheels/link.whl");
    fs::create_symlink(root_ / "secret.txt", runtime_ / "link.js");
  }
  fs::path plugins_;
};

TEST_F(KvdpyWheels, serves_an_installed_plugins_wheels_even_when_it_is_switched_off) {
  struct Case {
    const char* path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"/org.example.a/shared-1.0-py3-none-any.whl", 200, "wheel of org.example.a"},
      {"/org.example.b/own.zip", 200, "own of org.example.b"},
      {"/org.example.a/x.tar", 404, "not found"},
      {"/org.example.a/order.json", 404, "not found"},
      {"/org.example.a/link.whl", 404, "not found"},
      {"/runtime/link.js", 404, RUNTIME_MISSING.data()},
      {"/runtime/own.zip", 404, RUNTIME_MISSING.data()},
      {"/Org.example.a/own.zip", 404, "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = kvdpy_answer(c.path, runtime_, plugins_);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    if (c.status == 200) EXPECT_EQ(answer.content_type, "application/zip");
  }
  EXPECT_EQ(kvdpy_answer("/org.example.a/own.zip", runtime_, std::nullopt).status, 500);
  EXPECT_EQ(kvdpy_answer("/org.example.a/own.zip", runtime_, std::nullopt).body, "no data folder");
}

TEST_F(KvdpyWheels, every_file_served_lies_in_the_runtime_or_a_plugins_wheels) {
  const std::vector<std::string> pieces = {"runtime", "org.example.a", "org.example.b", "..", ".", "%2e%2e", "",
                                           "link.whl", "link.js", "own.zip", "pyodide.mjs", "wheels", "SECRET.whl",
                                           "secret.txt", "\\", "sub", "x.whl?y"};
  std::mt19937 random(34);
  const auto runtime = fs::canonical(runtime_).string() + "/";
  int served = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string path(random() % 3, '/');
    const int parts = 1 + static_cast<int>(random() % 4);
    for (int p = 0; p < parts; ++p) path += (p ? "/" : "") + pieces[random() % pieces.size()];
    const auto answer = kvdpy_answer(path, runtime_, plugins_);
    if (answer.status != 200) continue;
    ++served;
    EXPECT_EQ(answer.body.find("SECRET"), std::string::npos) << path;
    EXPECT_EQ(answer.body.find("outside"), std::string::npos) << path;
  }
  EXPECT_GT(served, 0);
}

TEST_F(KvdpyWheels, the_package_list_takes_switched_on_plugins_and_each_file_once) {
  const auto list = page_packages(plugins_);
  EXPECT_EQ(list["packages"], nlohmann::json::array({"numpy"}));
  EXPECT_EQ(list["wheels"], nlohmann::json::array({"kvdpy://localhost/org.example.a/shared-1.0-py3-none-any.whl",
                                                   "kvdpy://localhost/org.example.a/own.zip"}));
}

}  // namespace
}  // namespace quorvane_plugins
