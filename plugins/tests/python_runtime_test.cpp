#include "plugins/python_runtime.hpp"

#include <filesystem>
#include <fstream>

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
      // Plug-in wheels: no plug-in is installed, so none is found.
      {"/someplugin/pkg-1.0-py3-none-any.whl", 404, "not found"},
      {"/someplugin/../../secret.txt", 404, "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = kvdpy_answer(c.path, runtime_);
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
  EXPECT_EQ(page_packages().dump(), R"({"packages":[],"runtime":"kvdpy://localhost/runtime/","wheels":[]})");
}

}  // namespace
}  // namespace quorvane_plugins
