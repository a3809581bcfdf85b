// Unpacking toolchain archives made at test time by Debian's tar and zstd
// (compared with what `tar -I zstd -xf` makes of them) and hostile archives
// made with Python's tarfile, each of which must leave everything outside the
// temporary folder as it was.

#include "lean/unpack.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "base/child_process.hpp"
#include "base/environment.hpp"
#include "base/tests/temp_folder.hpp"

namespace quorvane_lean::install {
namespace {

namespace fs = std::filesystem;
using quorvane_base::testing::read_text;
using quorvane_base::testing::TempFolder;
using quorvane_base::testing::write_text;
using ::testing::HasSubstr;

// Runs a shell command line; the test fails when it does.
void shell(const std::string& line) {
  quorvane_base::ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", line};
  spec.environment = quorvane_base::process_environment();
  auto ran = quorvane_base::run(spec, "", std::chrono::seconds(120));
  ASSERT_TRUE(ran.ok()) << ran.message();
  ASSERT_TRUE(ran->status.success()) << line << "\n" << ran->stderr_tail;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A tree as a listing: type, rwx bits, link target or content, and which
// files share an inode (by the first name found for it).
std::map<std::string, std::string> listing(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::map<std::pair<dev_t, ino_t>, std::string> inodes;
  std::vector<fs::path> all;
  for (auto& entry : fs::recursive_directory_iterator(root)) all.push_back(entry.path());
  std::sort(all.begin(), all.end());
  for (const auto& path : all) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    std::string name = fs::relative(path, root).string();
    std::string mode = fmt::format("{:04o}", status.st_mode & 07777);
    if (S_ISLNK(status.st_mode)) {
      out[name] = "link -> " + fs::read_symlink(path).string();
    } else if (S_ISDIR(status.st_mode)) {
      out[name] = "folder " + mode;
    } else {
      auto key = std::pair(status.st_dev, status.st_ino);
      std::string shared = inodes.contains(key) ? " same as " + inodes[key] : "";
      inodes.emplace(key, name);
      out[name] = fmt::format("file {} {}{}", mode, read_text(path), shared);
    }
  }
  return out;
}

class Unpack : public ::testing::Test {
 protected:
  TempFolder scratch;
  fs::path toolchains = scratch / "toolchains";
  fs::path destination = toolchains / "v4.35.0";
  fs::path outside = scratch / "outside";

  void SetUp() override {
    fs::create_directories(toolchains);
    fs::create_directories(outside);
    write_text(outside / "victim", "precious");
  }

  // The toolchain's shape in small: runnable tools, a library with a link to
  // it, a hard link, a read-only file, a deep header and an empty folder.
  fs::path source() {
    fs::path top = scratch / "src" / "lean-4.35.0-linux";
    fs::create_directories(top / "bin");
    fs::create_directories(top / "lib" / "lean");
    fs::create_directories(top / "include" / "lean" / "deep");
    fs::create_directories(top / "share" / "empty");
    write_text(top / "bin" / "lake", "#!/bin/sh\necho lake 5.0.0\n");
    write_text(top / "bin" / "lean", "#!/bin/sh\necho Lean 4.35.0\n");
    fs::permissions(top / "bin" / "lake", fs::perms(0755));
    fs::permissions(top / "bin" / "lean", fs::perms(0755));
    write_text(top / "lib" / "libleanshared.so", std::string(70000, 'L'));
    fs::create_symlink("libleanshared.so", top / "lib" / "libleanshared.so.4");
    fs::create_hard_link(top / "bin" / "lean", top / "lib" / "lean" / "lean-hard");
    write_text(top / "include" / "lean" / "deep" / "lean.h", "#pragma once\n");
    write_text(top / "LICENSE", "licence");
    fs::permissions(top / "LICENSE", fs::perms(0444));
    return top;
  }

  // Packs the source with tar in `format` and compresses it with zstd `how`.
  fs::path pack(const std::string& format, const std::string& how) {
    fs::path top = scratch / "src" / "lean-4.35.0-linux";
    if (!fs::exists(top)) source();
    fs::path tar = scratch / fmt::format("{}.tar", format);
    fs::path archive = scratch / fmt::format("lean-{}-{}.tar.zst", format, how);
    shell(fmt::format("tar --format={} -cf {} -C {} lean-4.35.0-linux", format, quoted(tar), quoted(top.parent_path())));
    if (how == "frames") {
      // Two zstd frames one after the other, as a concatenated download would be.
      shell(fmt::format("head -c 20000 {0} | zstd -q -c > {1} && tail -c +20001 {0} | zstd -q -c >> {1}", quoted(tar),
                        quoted(archive)));
    } else {
      shell(fmt::format("zstd -q -f {} {} -o {}", how == "threads" ? "-T0 -19" : "-3", quoted(tar), quoted(archive)));
    }
    return archive;
  }

  // An archive written by Python's tarfile from `entries` (Python list items).
  fs::path hostile(const std::string& name, const std::string& entries) {
    fs::path script = scratch / (name + ".py");
    fs::path tar = scratch / (name + ".tar");
    write_text(script, fmt::format(R"(import io, sys, tarfile
def add(t, name, kind=tarfile.REGTYPE, data=b"x", link="", mode=0o644):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.linkname = link
    if kind == tarfile.REGTYPE:
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
    else:
        t.addfile(info)
with tarfile.open(sys.argv[1], "w", format=tarfile.GNU_FORMAT) as t:
    for entry in [{}]:
        add(t, *entry[:1], **entry[1])
)",
                                   entries));
    shell(fmt::format("python3 {} {} && zstd -q -f {} -o {}.zst", quoted(script), quoted(tar), quoted(tar),
                      quoted(tar)));
    return fs::path(tar.string() + ".zst");
  }

  void old_toolchain() {
    fs::create_directories(destination / "bin");
    write_text(destination / "bin" / "old-only", "old");
  }
};

TEST_F(Unpack, gives_the_same_tree_as_tar_for_every_format_and_compression) {
  for (const auto& [format, how] : std::vector<std::pair<std::string, std::string>>{
           {"gnu", "plain"}, {"pax", "plain"}, {"ustar", "plain"}, {"gnu", "frames"}, {"pax", "threads"}}) {
    SCOPED_TRACE(format + " " + how);
    fs::path archive = pack(format, how);
    fs::path reference = scratch / ("reference-" + format + how);
    fs::create_directories(reference);
    shell(fmt::format("tar -I zstd -xf {} -C {}", quoted(archive), quoted(reference)));

    old_toolchain();
    std::vector<std::uint64_t> reads;
    std::uint64_t total = 0;
    auto failed = unpack(archive, destination, Cancel{}, [&](std::uint64_t read, std::uint64_t length) {
      reads.push_back(read);
      total = length;
    });
    ASSERT_FALSE(failed) << failed->text();
    EXPECT_EQ(listing(destination), listing(reference / "lean-4.35.0-linux"));
    EXPECT_FALSE(fs::exists(destination / "bin" / "old-only"));  // replaced whole
    EXPECT_FALSE(fs::exists(toolchains / "v4.35.0.unpacking"));
    EXPECT_EQ(total, fs::file_size(archive));
    ASSERT_FALSE(reads.empty());
    EXPECT_TRUE(std::is_sorted(reads.begin(), reads.end()));
    EXPECT_LE(reads.back(), total);
  }
  // The unpacked tool runs.
  shell(quoted(destination / "bin" / "lake"));
}

TEST_F(Unpack, refuses_hostile_archives_and_changes_nothing_outside_its_folder) {
  const std::string out = outside.string();
  struct Case {
    std::string name;
    std::string entries;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"dotdot", R"(("top/bin/lake", {}), ("../outside/victim", {}))", "it names a path outside its folder (../outside/victim)"},
      {"deep-dotdot", R"(("top/bin/../../../outside/victim", {}))",
       "it names a path outside its folder (top/bin/../../../outside/victim)"},
      {"absolute", fmt::format(R"(("top/bin/lake", {{}}), ("{}/victim", {{}}))", out),
       fmt::format("it names a path outside its folder ({}/victim)", out)},
      {"through-link",
       fmt::format(R"(("top/bin/lake", {{}}), ("top/escape", {{"kind": tarfile.SYMTYPE, "link": "{}"}}), ("top/escape/victim", {{}}))",
                   out),
       "it names a path outside its folder (top/escape/victim)"},
      {"hard-link-out", R"(("top/bin/lake", {}), ("top/h", {"kind": tarfile.LNKTYPE, "link": "../outside/victim"}))",
       "it names a path outside its folder (top/h)"},
      {"hard-link-to-link",
       fmt::format(R"(("top/s", {{"kind": tarfile.SYMTYPE, "link": "{}/victim"}}), ("top/h", {{"kind": tarfile.LNKTYPE, "link": "top/s"}}))",
                   out),
       "it names a path outside its folder (top/h)"},
      {"fifo", R"(("top/bin/lake", {}), ("top/pipe", {"kind": tarfile.FIFOTYPE}))",
       "it holds an entry that is not a file, folder or link (top/pipe)"},
      {"device", R"(("top/bin/lake", {}), ("top/null", {"kind": tarfile.CHRTYPE}))",
       "it holds an entry that is not a file, folder or link (top/null)"},
      {"no-bin", R"(("top/lib/x", {}),)", "it has no `bin` folder"},
      {"two-tops", R"(("a/bin/x", {}), ("b/bin/y", {}))", "it has no `bin` folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path archive = hostile(c.name, c.entries);
    old_toolchain();
    auto failed = unpack(archive, destination, Cancel{}, {});
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->text(), fmt::format("{} could not be unpacked: {}", archive.filename().string(), c.reason));
    EXPECT_EQ(read_text(destination / "bin" / "old-only"), "old");
    EXPECT_FALSE(fs::exists(toolchains / "v4.35.0.unpacking"));
    EXPECT_EQ(listing(outside), (std::map<std::string, std::string>{{"victim", "file 0644 precious"}}));
  }
}

TEST_F(Unpack, keeps_rwx_bits_but_never_set_id_or_sticky_bits_and_takes_a_bin_at_the_top) {
  fs::path archive = hostile("modes", R"(("bin/lake", {"mode": 0o4755}), ("bin/tool", {"mode": 0o2750}), ("share", {"kind": tarfile.DIRTYPE, "mode": 0o1777}))");
  auto failed = unpack(archive, destination, Cancel{}, {});
  ASSERT_FALSE(failed) << failed->text();
  auto tree = listing(destination);
  EXPECT_EQ(tree["bin/lake"], "file 0755 x");
  EXPECT_EQ(tree["bin/tool"], "file 0750 x");
  EXPECT_EQ(tree["share"], "folder 0777");
}

TEST_F(Unpack, a_broken_stream_fails_and_a_cancel_or_a_leftover_leaves_things_clean) {
  fs::path good = pack("gnu", "plain");
  std::string bytes = read_text(good);
  fs::path truncated = scratch / "truncated.tar.zst";
  write_text(truncated, bytes.substr(0, bytes.size() / 2));
  fs::path corrupt = scratch / "corrupt.tar.zst";
  std::string flipped = bytes;
  for (std::size_t i = 100; i < 200 && i < flipped.size(); ++i) flipped[i] = static_cast<char>(~flipped[i]);
  write_text(corrupt, flipped);
  for (const fs::path& archive : {truncated, corrupt}) {
    SCOPED_TRACE(archive.filename().string());
    old_toolchain();
    auto failed = unpack(archive, destination, Cancel{}, {});
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind, InstallError::Kind::Unpack);
    EXPECT_THAT(failed->text(), HasSubstr(archive.filename().string() + " could not be unpacked: "));
    EXPECT_EQ(read_text(destination / "bin" / "old-only"), "old");
    EXPECT_FALSE(fs::exists(toolchains / "v4.35.0.unpacking"));
  }

  // A left-over temporary folder from an interrupted run is cleared first;
  // a cancel leaves the old toolchain and no temporary folder.
  fs::create_directories(toolchains / "v4.35.0.unpacking" / "stale");
  Cancel cancel;
  cancel.cancel();
  auto cancelled = unpack(good, destination, cancel, {});
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(cancelled->kind, InstallError::Kind::Cancelled);
  EXPECT_EQ(read_text(destination / "bin" / "old-only"), "old");
  EXPECT_FALSE(fs::exists(toolchains / "v4.35.0.unpacking"));

  auto missing = unpack(scratch / "missing.tar.zst", destination, Cancel{}, {});
  ASSERT_TRUE(missing.has_value());
  EXPECT_THAT(missing->text(), HasSubstr("Reading " + (scratch / "missing.tar.zst").string() + ": "));
}

}  // namespace
}  // namespace quorvane_lean::install
