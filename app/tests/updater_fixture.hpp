#pragma once
// What the updater's tests build on: release archives written with
// libarchive (hostile ones included), a listing of a folder's whole tree to
// compare before and after, and Debian's minisign making key pairs and
// signatures.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/child_process.hpp"
#include "base/environment.hpp"
#include "base/tests/temp_folder.hpp"

namespace quorvane_updater::testing {

namespace fs = std::filesystem;
using quorvane_base::testing::entries;
using quorvane_base::testing::read_text;
using quorvane_base::testing::TempFolder;
using quorvane_base::testing::write_text;

// One entry of a tar archive as written, whatever it claims.
struct Entry {
  std::string path;
  std::string content;  // files only
  unsigned type = AE_IFREG;
  unsigned mode = 0644;
  std::string link;      // symbolic links' targets
  std::string hardlink;  // a hard link's target
};

inline void write_archive(const fs::path& file, const std::vector<Entry>& entries) {
  struct archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_gzip(writer);
  ASSERT_EQ(archive_write_open_filename(writer, file.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    if (!e.link.empty()) archive_entry_set_symlink(entry, e.link.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
    archive_entry_set_size(entry, e.type == AE_IFREG && e.hardlink.empty() ? static_cast<la_int64_t>(e.content.size()) : 0);
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << e.path;
    if (e.type == AE_IFREG && !e.content.empty()) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

// A release as `cmake --install` lays it out, in its top-level folder.
inline std::vector<Entry> release_entries(const std::string& marker, const std::string& top = "quorvane-0.2.0") {
  return {
      {top, "", AE_IFDIR, 0755},
      {top + "/quorvane", "#!/bin/sh\necho " + marker + "\n", AE_IFREG, 0755},
      {top + "/quorvane-sandbox", "sandbox " + marker, AE_IFREG, 0755},
      {top + "/resources", "", AE_IFDIR, 0755},
      {top + "/resources/packs", "", AE_IFDIR, 0755},
      {top + "/resources/packs/demo.md", "# " + marker, AE_IFREG, 0644},
      {top + "/resources/current", "", AE_IFLNK, 0777, "packs/demo.md"},
  };
}

// Every entry under `folder`: files with their mode and content, folders,
// links with their targets.
inline std::map<std::string, std::string> listing(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto relative = it->path().lexically_relative(folder).string();
    struct stat status {};
    ::lstat(it->path().c_str(), &status);
    if (S_ISLNK(status.st_mode)) {
      out[relative] = "link " + fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(status.st_mode)) {
      out[relative] = "folder";
    } else {
      out[relative] = std::to_string(status.st_mode & 07777) + " " + read_text(it->path());
    }
  }
  return out;
}

// An installed copy: `quorvane` and `resources/` in `folder`.
inline void install_old(const fs::path& folder) {
  fs::create_directories(folder / "resources" / "packs");
  write_text(folder / "quorvane", "#!/bin/sh\necho old\n");
  fs::permissions(folder / "quorvane", fs::perms(0755));
  write_text(folder / "resources" / "packs" / "demo.md", "# old");
}

// Debian's minisign, with key pairs made in a scratch folder.
class Minisign {
 public:
  static std::optional<fs::path> program() {
    auto found = quorvane_base::find_executable("minisign");
    return found.ok() ? std::optional<fs::path>(*found) : std::nullopt;
  }

  // A new unencrypted key pair named `name`.
  Minisign(const fs::path& folder, const std::string& name)
      : public_(folder / (name + ".pub")), secret_(folder / (name + ".key")) {
    run({"-G", "-W", "-p", public_.string(), "-s", secret_.string()});
  }

  // The key as the configuration holds it: the public-key file in base64.
  std::string config_key() const { return encode(read_text(public_)); }
  // The public-key file's key line.
  std::string key_line() const {
    auto text = read_text(public_);
    auto start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
  }

  // The signature file's text for `file`; `legacy` signs the file itself
  // (-l), otherwise its BLAKE2b-512 hash.
  std::string sign(const fs::path& file, const std::string& trusted_comment, bool legacy = false) const {
    const fs::path signature = file.string() + ".minisig";
    std::vector<std::string> args{"-S", "-s", secret_.string(), "-m", file.string(), "-x", signature.string(),
                                  "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    run(args);
    return read_text(signature);
  }

  static std::string encode(const std::string& bytes) {
    EXPECT_GE(sodium_init(), 0);
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // its NUL
    return out;
  }
  static std::string decode(const std::string& text) {
    EXPECT_GE(sodium_init(), 0);
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                                nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    out.resize(length);
    return out;
  }

 private:
  static void run(const std::vector<std::string>& args) {
    quorvane_base::ProcessSpec spec;
    spec.program = *program();
    spec.args = args;
    auto done = quorvane_base::run(spec, "", std::chrono::seconds(30));
    ASSERT_TRUE(done.ok()) << done.message();
    ASSERT_TRUE(done->status.success()) << done->stderr_tail;
  }

  fs::path public_;
  fs::path secret_;
};

}  // namespace quorvane_updater::testing
