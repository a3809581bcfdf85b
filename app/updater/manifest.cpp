/*
 * Turns the update service's JSON text into a Manifest, stopping at the first field that is
 * missing, mistyped or refused. read_manifest parses the text, takes the version and the optional
 * notes and date, then narrows to this platform's entry for the address and the signature, which
 * decode_base64 turns back into text. The signature is only decoded here, not checked against
 * anything. expected_trusted_comment builds the string that a release's signature is later
 * compared with.
 */
#include "app/updater/manifest.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <vector>

#include "app/updater/addresses.hpp"
#include "base/json.hpp"

namespace quorvane_updater {

using quorvane_base::fail;
using quorvane_base::JsonKind;
using quorvane_base::JsonObject;
using quorvane_base::Result;

namespace {

// The manifest carries the signature file as base64 text.
std::optional<std::string> decode_base64(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  // Room enough for an input of whatever length: 10 characters give 10 / 4 * 3 + 3 = 9 bytes,
  // above the 7 they can hold.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Line breaks inside the text are skipped. Because `end` is passed, libsodium reports success
  // even when it stops at a foreign character, so comparing `end` with the end of the text is what
  // refuses trailing junk.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        "\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace

Result<Manifest> read_manifest(std::string_view text, bool loopback_http) {
  if (text.size() > kManifestMaxBytes) {
    return fail(fmt::format("the update manifest is larger than {} bytes", kManifestMaxBytes));
  }
  auto parsed = quorvane_base::parse_json_strict(text, {.reject_duplicate_keys = true, .max_depth = 32});
  if (!parsed.ok()) return fail(fmt::format("the update manifest is not valid JSON: {}", parsed.message()));

  Manifest manifest;
  manifest.raw = std::move(*parsed);
  auto top = JsonObject::from(manifest.raw, "the update manifest");
  if (!top.ok()) return top.error();
  auto version = top->string("version");
  if (!version.ok()) return version.error();
  auto semantic = Version::parse(*version);
  if (!semantic.ok()) return fail(fmt::format("the update manifest's version {}", semantic.message()));
  manifest.version_text = *version;
  manifest.version = std::move(*semantic);
  auto notes = top->optional_string("notes");
  if (!notes.ok()) return notes.error();
  manifest.notes = std::move(*notes);
  auto date = top->optional_string("pub_date");
  if (!date.ok()) return date.error();
  manifest.pub_date = std::move(*date);

  auto platforms = top->object("platforms");
  if (!platforms.ok()) return platforms.error();
  // Asked before the object is read, so that a release without a build for this platform gets a
  // message of its own.
  if (!platforms->has(kPlatform)) return fail(fmt::format("the update manifest has no download for {}", kPlatform));
  auto ours = platforms->object(kPlatform);
  if (!ours.ok()) return ours.error();
  auto url = ours->string("url");
  if (!url.ok()) return url.error();
  if (auto allowed = check_address(*url, loopback_http); !allowed.ok()) {
    return fail(fmt::format("the update manifest's download {}", allowed.message()));
  }
  auto signature = ours->string("signature");
  if (!signature.ok()) return signature.error();
  auto file = decode_base64(*signature);
  if (!file) return fail(fmt::format("the update manifest's signature for {} is not base64 text", kPlatform));
  manifest.url = std::move(*url);
  manifest.signature = std::move(*file);
  return manifest;
}

std::string expected_trusted_comment(std::string_view version_text) {
  return fmt::format("quorvane {} {}", version_text, kPlatform);
}

}  // namespace quorvane_updater
