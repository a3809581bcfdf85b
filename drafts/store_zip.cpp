// Writing draft bundles: members to a zip file's bytes in memory, deflated or
// copied compressed from the bundle they were read from.
#include <fmt/format.h>
#include <zip.h>

#include <ctime>
#include <memory>
#include <utility>

#include "drafts/store.hpp"
#include "drafts/store_internal.hpp"

namespace quorvane_drafts {

namespace {

// zlib's own default level. libzip's default for deflate is the slowest
// level 9, which makes a save of a large bundle several times slower for a
// bundle one or two per cent smaller.
constexpr zip_uint32_t kDeflateLevel = 6;

// MS-DOS date and time fields of a moment in UTC; the zip format cannot hold
// a year outside 1980 to 2107, so such a moment becomes 1980-01-01 00:00:00.
std::pair<std::uint16_t, std::uint16_t> dos_date_time(
    std::chrono::system_clock::time_point moment) {
  constexpr std::pair<std::uint16_t, std::uint16_t> kEpoch{(1 << 5) | 1, 0};
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (::gmtime_r(&time, &utc) == nullptr) return kEpoch;
  const int year = utc.tm_year + 1900;
  if (year < 1980 || year > 2107) return kEpoch;
  const auto date =
      static_cast<std::uint16_t>(((year - 1980) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  const auto clock =
      static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  return {date, clock};
}

// The bundle's bytes, each member deflated from its bytes or, with a source,
// copied compressed when it is an unchanged deflated entry of that source.
Result<std::string> build_zip(const Members& members, std::chrono::system_clock::time_point moment,
                              zip_t* source_archive, const Archive* source) {
  ZipError error;
  zip_source_t* target = libzip::calls().source_buffer_create(nullptr, 0, 0, &error.error);
  if (target == nullptr) return fail(error.text());
  struct SourceFree {
    void operator()(zip_source_t* source) const { libzip::calls().source_free(source); }
  };
  std::unique_ptr<zip_source_t, SourceFree> owned_target(target);
  zip_t* archive = libzip::calls().open_from_source(target, ZIP_TRUNCATE, &error.error);
  if (archive == nullptr) return fail(error.text());
  // The archive holds the target from here; keep it for reading the bytes.
  libzip::calls().source_keep(target);
  const auto [dos_date, dos_time] = dos_date_time(moment);
  static constexpr char kEmpty[] = "";
  for (const auto& member : members) {
    // Deflating is most of a save's work: an unchanged member that is
    // already deflated is copied as it is compressed (its CRC was checked
    // when it was read).
    const bool copied = source != nullptr && member.entry && source->is_deflated(*member.entry);
    zip_source_t* data;
    if (copied) {
      data = libzip::calls().source_zip(archive, source_archive, *member.entry, ZIP_FL_COMPRESSED, 0, -1);
    } else {
      data = libzip::calls().source_buffer(archive, member.bytes.empty() ? kEmpty : member.bytes.data(),
                                           member.bytes.size(), 0);
    }
    const zip_int64_t index =
        data == nullptr ? -1 : libzip::calls().file_add(archive, member.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      if (data != nullptr) libzip::calls().source_free(data);
      std::string text = zip_error_text(libzip::calls().get_error(archive));
      libzip::calls().discard(archive);
      return fail(text);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if ((!copied && libzip::calls().set_file_compression(archive, at, ZIP_CM_DEFLATE, kDeflateLevel) != 0) ||
        libzip::calls().file_set_dostime(archive, at, dos_time, dos_date, 0) != 0 ||
        libzip::calls().file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                                     static_cast<zip_uint32_t>(0100644) << 16) != 0) {
      std::string text = zip_error_text(libzip::calls().get_error(archive));
      libzip::calls().discard(archive);
      return fail(text);
    }
  }
  if (libzip::calls().close(archive) != 0) {
    std::string text = zip_error_text(libzip::calls().get_error(archive));
    libzip::calls().discard(archive);
    return fail(text);
  }
  zip_stat_t stat;
  libzip::calls().stat_init(&stat);
  if (libzip::calls().source_stat(target, &stat) != 0 || libzip::calls().source_open(target) != 0) {
    return fail(zip_error_text(libzip::calls().source_error(target)));
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const zip_int64_t got = libzip::calls().source_read(target, bytes.data() + filled, bytes.size() - filled);
    if (got <= 0) {
      std::string text = zip_error_text(libzip::calls().source_error(target));
      libzip::calls().source_close(target);
      return fail(got == 0 ? std::string("the zip writer's output ended early") : text);
    }
    filled += static_cast<std::size_t>(got);
  }
  libzip::calls().source_close(target);
  return bytes;
}

}  // namespace

Result<std::string> zip_members(const Members& members,
                                std::chrono::system_clock::time_point moment, Archive* source) {
  if (auto ready = prepare_libzip(); !ready) return ready.error();
  if (source != nullptr) {
    auto copied = build_zip(members, moment, source->impl_->archive, source);
    if (copied) return copied;
    // A member's compressed bytes could not be copied (the file changed
    // since it was read, or its directory deceived the header check). Every
    // member was read whole and its CRC checked, so the bundle is written
    // anew from those bytes.
  }
  return build_zip(members, moment, nullptr, nullptr);
}

void set_member(Members& members, std::string_view name, std::string bytes) {
  std::erase_if(members, [&](const Member& member) { return member.name == name; });
  members.push_back({std::string(name), std::move(bytes)});
}

std::string pretty_json(const json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace quorvane_drafts
