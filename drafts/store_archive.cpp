// Reading draft bundles: the Archive over libzip, which checks every entry
// name and caps every member read, and the readers built on it; libzip's
// failures are told in the program's own words.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "base/atomic_file.hpp"
#include "base/errno_text.hpp"
#include "base/json.hpp"
#include "base/unique_fd.hpp"
#include "drafts/store.hpp"
#include "drafts/store_internal.hpp"

namespace quorvane_drafts {

namespace {

// A name is quoted whole up to 64 bytes; a longer one by its start and its
// length, so that a hostile name of 65,535 bytes does not become the message.
std::string unsafe_name(std::string_view name) {
  constexpr std::size_t kShown = 64;
  if (name.size() <= kShown) {
    return fmt::format("the bundle has an entry with an unsafe name: {:?}", name);
  }
  std::size_t cut = kShown;
  // The cut falls at the start of a character, never inside one.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("the bundle has an entry with an unsafe name: {:?}… ({} bytes)",
                     name.substr(0, cut), name.size());
}

// What a reader is told when libzip cannot read a bundle, in this program's
// words and naming the member when one was being read: libzip's own
// ("Zip archive inconsistent", "Invalid argument") say neither what nor
// where. A bundle that needs a password is "the bundle is encrypted", one
// whose compression libzip was built without is not damaged but "uses a
// compression this program cannot read", a failure of the operating system
// keeps its message, and everything else is "the bundle is damaged: …".
std::string bundle_failure(zip_error_t* error, std::string_view member = {}) {
  const int code = libzip::calls().error_code_zip(error);
  if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP) {
    return "the bundle is encrypted";
  }
  if (libzip::calls().error_system_type(error) == ZIP_ET_SYS &&
      (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_SEEK || code == ZIP_ER_TELL) &&
      libzip::calls().error_code_system(error) != 0) {
    return quorvane_base::errno_text(libzip::calls().error_code_system(error));
  }
  const std::string who = member.empty() ? std::string("the bundle") : std::string(member);
  switch (code) {
    case ZIP_ER_COMPNOTSUPP:
      return fmt::format("{} uses a compression this program cannot read", who);
    case ZIP_ER_MULTIDISK:
      return "the bundle is split over several files, which this program cannot read";
    case ZIP_ER_MEMORY:
      return fmt::format("there is not enough memory to read {}", who);
    case ZIP_ER_NOZIP:
      return "the bundle is damaged: it is not a zip archive";
    case ZIP_ER_INCONS:
      return member.empty() ? "the bundle is damaged: its table of contents does not match its entries"
                            : fmt::format("the bundle is damaged: {} does not match the table of contents", member);
    case ZIP_ER_CRC:
      return fmt::format("the bundle is damaged: {} does not match its checksum", who);
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return fmt::format("the bundle is damaged: the compressed data of {} is broken", who);
    case ZIP_ER_EOF:
      return fmt::format("the bundle is damaged: {} ends early", who);
    default:
      return member.empty() ? std::string("the bundle is damaged")
                            : fmt::format("the bundle is damaged: {} cannot be read", member);
  }
}

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { libzip::calls().fclose(file); }
};

// A zip handle over the open file `fd`, which it takes.
Result<zip_t*> open_zip(quorvane_base::UniqueFd fd, int flags) {
  FILE* stream = ::fdopen(fd.get(), "rb");
  if (stream == nullptr) return fail(quorvane_base::errno_text(errno));
  fd.release();
  ZipError error;
  zip_source_t* source = libzip::calls().source_filep_create(stream, 0, -1, &error.error);
  if (source == nullptr) {
    std::fclose(stream);
    return fail(bundle_failure(&error.error));
  }
  zip_t* archive = libzip::calls().open_from_source(source, flags, &error.error);
  if (archive == nullptr) {
    libzip::calls().source_free(source);
    return fail(bundle_failure(&error.error));
  }
  return archive;
}

}  // namespace

std::string zip_error_text(zip_error_t* error) {
  std::string text = libzip::calls().error_strerror(error);
  return text;
}

Result<void> prepare_libzip() {
  if (const std::string& failure = libzip::load(); !failure.empty()) return fail(failure);
  static std::once_flag once;
  std::call_once(once, [] {
    ZipError error;
    zip_source_t* empty = libzip::calls().source_buffer_create(nullptr, 0, 0, &error.error);
    if (empty == nullptr) return;
    zip_t* archive = libzip::calls().open_from_source(empty, ZIP_RDONLY, &error.error);
    if (archive != nullptr) {
      libzip::calls().discard(archive);
    } else {
      libzip::calls().source_free(empty);
    }
  });
  return {};
}

Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Result<quorvane_base::UniqueFd> open_regular(const fs::path& path) {
  // O_NONBLOCK keeps open() itself from waiting for a writer of a pipe.
  quorvane_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail(quorvane_base::errno_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(quorvane_base::errno_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(quorvane_base::errno_text(errno));
  }
  return fd;
}

Result<Archive> Archive::open(const fs::path& path, bool to_copy_from) {
  if (auto ready = prepare_libzip(); !ready) return ready.error();
  auto opened = open_regular(path);
  if (!opened) return opened.error();
  auto impl = std::make_unique<Impl>();
  if (to_copy_from) {
    // libzip's consistency check reads every local header. A directory that
    // gives a member more compressed bytes than it has (past the end of the
    // file, or into the next member) fails it; such a bundle still reads, as
    // the deflated data ends first, but its members are deflated anew when
    // it is rewritten instead of copied with what does not belong to them.
    quorvane_base::UniqueFd copy(::fcntl(opened->get(), F_DUPFD_CLOEXEC, 0));
    if (copy) {
      auto checked = open_zip(std::move(copy), ZIP_RDONLY | ZIP_CHECKCONS);
      if (checked) {
        impl->archive = *checked;
        impl->headers_agree = true;
      }
    }
  }
  if (impl->archive == nullptr) {
    auto archive = open_zip(std::move(*opened), ZIP_RDONLY);
    if (!archive) return archive.error();
    impl->archive = *archive;
  }
  const zip_int64_t count = libzip::calls().get_num_entries(impl->archive, 0);
  if (count < 0) return fail(bundle_failure(libzip::calls().get_error(impl->archive)));
  impl->entries = static_cast<std::size_t>(count);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = libzip::calls().get_name(impl->archive, i, ZIP_FL_ENC_GUESS);
    if (raw == nullptr) return fail(bundle_failure(libzip::calls().get_error(impl->archive)));
    std::string_view name(raw);
    // Nothing is ever unpacked to disk, but the members are carried into new
    // bundles and exports; a name that could escape a folder marks the
    // bundle as made to do harm, and a name longer than other zip programs
    // take would make every bundle a save writes from it unreadable to them.
    if (name.size() > kMaxNameBytes) return fail(unsafe_name(name));
    const bool folder = name.ends_with('/');
    if (folder) name.remove_suffix(1);
    if (!quorvane_base::is_safe_relative_name(name)) return fail(unsafe_name(raw));
    if (folder) continue;
    // Two entries of one name: the first wins, in every reader.
    if (impl->index_of.emplace(std::string(name), i).second) impl->names.emplace_back(name);
  }
  return Archive(std::move(impl));
}

std::size_t Archive::entry_count() const { return impl_->entries; }

std::optional<std::uint64_t> Archive::entry_of(std::string_view name) const {
  const auto found = impl_->index_of.find(std::string(name));
  if (found == impl_->index_of.end()) return std::nullopt;
  return found->second;
}

bool Archive::is_deflated(std::uint64_t entry) const {
  if (!impl_->headers_agree) return false;
  zip_stat_t stat;
  libzip::calls().stat_init(&stat);
  if (libzip::calls().stat_index(impl_->archive, entry, 0, &stat) != 0) return false;
  return (stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method == ZIP_CM_DEFLATE &&
         ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 || stat.encryption_method == ZIP_EM_NONE);
}

std::vector<std::string> Archive::file_names() const { return impl_->names; }

Result<std::optional<Archive::Start>> Archive::read_start(
    std::string_view name, std::size_t piece, const std::function<bool(std::string_view)>& enough) {
  const auto found = impl_->index_of.find(std::string(name));
  if (found == impl_->index_of.end()) return std::optional<Start>();
  std::unique_ptr<zip_file_t, ZipFileCloser> file(
      libzip::calls().fopen_index(impl_->archive, found->second, 0));
  if (!file) return fail(bundle_failure(libzip::calls().get_error(impl_->archive), name));
  // The cap is checked as the bytes come: a member that inflates to
  // gigabytes costs no more than 4 MiB and one byte.
  Start start{std::string(), false};
  std::string& bytes = start.bytes;
  while (bytes.size() <= kMaxTextBytes) {
    const std::size_t before = bytes.size();
    const std::size_t want = std::min(piece, kMaxTextBytes + 1 - before);
    bytes.resize(before + want);
    const zip_int64_t got = libzip::calls().fread(file.get(), bytes.data() + before, want);
    if (got < 0) return fail(bundle_failure(libzip::calls().file_get_error(file.get()), name));
    bytes.resize(before + static_cast<std::size_t>(got));
    // Only a read that answers nothing has passed the member's end and its
    // CRC check: libzip answers the bytes it has before reporting a fault.
    if (got == 0) {
      start.whole = true;
      break;
    }
    if (static_cast<std::size_t>(got) == want && enough && enough(bytes)) break;
  }
  if (bytes.size() > kMaxTextBytes) return fail(too_large(name));
  return std::optional<Start>(std::move(start));
}

Result<std::optional<std::string>> Archive::read(std::string_view name, bool text) {
  auto start = read_start(name, std::size_t{64} << 10, nullptr);
  if (!start) return start.error();
  if (!start->has_value()) return std::optional<std::string>();
  std::string& bytes = (*start)->bytes;
  if (text && !is_utf8(bytes)) return fail(not_utf8(name));
  return std::optional<std::string>(std::move(bytes));
}

std::optional<std::uint64_t> Archive::declared_size(std::uint64_t entry) const {
  zip_stat_t stat;
  libzip::calls().stat_init(&stat);
  if (libzip::calls().stat_index(impl_->archive, entry, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    return std::nullopt;
  }
  return stat.size;
}

Result<std::optional<std::string>> read_member(Archive& archive, std::string_view name) {
  return archive.read(name, true);
}

Result<std::optional<std::string>> read_member_bytes(Archive& archive, std::string_view name) {
  return archive.read(name, false);
}

Result<Unpacked> unpack(Archive& archive) {
  auto lesson = read_member(archive, "lesson.md");
  if (!lesson) return lesson.error();
  if (!lesson->has_value()) return fail("the bundle has no lesson.md");
  auto meta = read_member(archive, "meta.json");
  if (!meta) return meta.error();
  Unpacked unpacked{std::move(**lesson), json()};
  if (meta->has_value()) unpacked.meta = parse_or_null(**meta);
  return unpacked;
}

Result<Unpacked> unpack(const fs::path& path) {
  auto archive = Archive::open(path);
  if (!archive) return archive.error();
  return unpack(*archive);
}

Result<Bundle> read_bundle(const fs::path& path) {
  auto archive = Archive::open(path, /*to_copy_from=*/true);
  if (!archive) return archive.error();
  if (archive->entry_count() > kMaxMembers) {
    return fail(fmt::format("a bundle holds at most {} entries", kMaxMembers));
  }
  Members members;
  for (auto& name : archive->file_names()) {
    auto bytes = archive->read(name, is_member_name(name));
    if (!bytes) return bytes.error();
    const auto entry = archive->entry_of(name);
    members.push_back({std::move(name), std::move(**bytes), entry});
  }
  return Bundle{std::move(*archive), std::move(members)};
}

Result<Members> read_members(const fs::path& path) {
  auto bundle = read_bundle(path);
  if (!bundle) return bundle.error();
  return std::move(bundle->members);
}

}  // namespace quorvane_drafts
