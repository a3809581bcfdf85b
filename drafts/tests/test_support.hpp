#pragma once
// What the draft, import and figure tests share: a private data folder,
// hand-made zip files (written by libzip, or by Python's zipfile and the zip
// program for bundles made elsewhere), and running the real zip readers.

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/child_process.hpp"
#include "base/paths.hpp"

namespace quorvane_drafts::testing {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    auto made = quorvane_base::make_private_dir(quorvane_base::temp_dir(), "quorvane-drafts-test-");
    if (!made) throw std::runtime_error(made.message());
    path_ = *made;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A store's clock reading `seconds` after the epoch.
inline std::chrono::system_clock::time_point at(std::int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// What a command answered: its error message, or "(succeeded)".
template <class T>
std::string message_of(const quorvane_base::Result<T>& result) {
  return result ? std::string("(succeeded)") : result.message();
}

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

inline std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A zip written by libzip on a fresh handle, members in the order given;
// `stored` writes them uncompressed. libzip refuses two entries of one
// name, so duplicates are made by patching names afterwards (rename_in).
inline void make_zip(const fs::path& file,
                     const std::vector<std::pair<std::string, std::string>>& members,
                     bool stored = false) {
  fs::create_directories(file.parent_path());
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const auto& [name, bytes] : members) {
    zip_int64_t index;
    if (name.ends_with('/')) {
      index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
      index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index >= 0 && stored) zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
    }
    ASSERT_GE(index, 0) << name << ": " << zip_strerror(archive);
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Replaces every occurrence of one entry name by another of the same length
// in the file's bytes (local headers and central directory alike).
inline void rename_in(const fs::path& file, const std::string& from, const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = read_file(file);
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
    bytes.replace(at, from.size(), to);
  }
  write_file(file, bytes);
}

// The members as a fresh libzip handle reads them, in directory order.
inline std::vector<std::pair<std::string, std::string>> unzip_all(const fs::path& file) {
  std::vector<std::pair<std::string, std::string>> members;
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(archive, nullptr) << file << ": " << error;
  if (archive == nullptr) return members;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    std::string bytes(stat.size, '\0');
    zip_file_t* member = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    EXPECT_NE(member, nullptr);
    if (member == nullptr) continue;
    EXPECT_EQ(zip_fread(member, bytes.data(), bytes.size()),
              static_cast<zip_int64_t>(bytes.size()));
    zip_fclose(member);
    members.emplace_back(stat.name, std::move(bytes));
  }
  zip_discard(archive);
  return members;
}

inline std::vector<std::string> member_names(const fs::path& file) {
  std::vector<std::string> names;
  for (auto& [name, bytes] : unzip_all(file)) names.push_back(name);
  return names;
}

inline std::string member_text(const fs::path& file, const std::string& name) {
  for (auto& [member, bytes] : unzip_all(file)) {
    if (member == name) return bytes;
  }
  ADD_FAILURE() << file << " has no " << name;
  return {};
}

// A program of the machine (unzip, zipinfo, zip, python3), run with this
// process's environment; fails the test when it is missing or outlasts
// `timeout`.
inline quorvane_base::RunOutput run_tool(const std::string& name, std::vector<std::string> args,
                                         const std::string& input = {},
                                         const fs::path& working_dir = {},
                                         std::chrono::seconds timeout = std::chrono::seconds(60)) {
  auto program = quorvane_base::find_executable(name);
  if (!program) {
    ADD_FAILURE() << program.message();
    return {};
  }
  quorvane_base::ProcessSpec spec;
  spec.program = *program;
  spec.args = std::move(args);
  spec.environment = quorvane_base::process_environment();
  spec.working_dir = working_dir;
  auto output = quorvane_base::run(spec, input, timeout);
  if (!output) {
    ADD_FAILURE() << output.message();
    return {};
  }
  return std::move(*output);
}

inline quorvane_base::RunOutput run_python(const std::string& script,
                                           std::vector<std::string> args = {},
                                           std::chrono::seconds timeout = std::chrono::seconds(60)) {
  std::vector<std::string> all{"-c", script};
  all.insert(all.end(), args.begin(), args.end());
  return run_tool("python3", std::move(all), {}, {}, timeout);
}

// The zip programs of the machine each test the whole file: unzip, zipinfo,
// Python's zipfile and 7-Zip.
inline void expect_every_zip_reader_takes(const fs::path& file) {
  auto unzip = run_tool("unzip", {"-tq", file.string()});
  EXPECT_EQ(unzip.status.code, 0) << "unzip: " << unzip.stdout_bytes << unzip.stderr_tail;
  auto zipinfo = run_tool("zipinfo", {file.string()});
  EXPECT_EQ(zipinfo.status.code, 0) << "zipinfo: " << zipinfo.stdout_bytes << zipinfo.stderr_tail;
  auto python = run_python(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "    bad = z.testzip()\n"
      "    assert bad is None, bad\n",
      {file.string()});
  EXPECT_EQ(python.status.code, 0) << "zipfile: " << python.stderr_tail;
  auto seven = run_tool("7z", {"t", file.string()});
  EXPECT_EQ(seven.status.code, 0) << "7z: " << seven.stdout_bytes << seven.stderr_tail;
  EXPECT_NE(seven.stdout_bytes.find("Everything is Ok"), std::string::npos) << seven.stdout_bytes;
  EXPECT_EQ(seven.stdout_bytes.find("Warning"), std::string::npos) << seven.stdout_bytes;
}

}  // namespace quorvane_drafts::testing
