#include "shell/asset_server.hpp"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

namespace quorvane_shell {

using quorvane_base::Result;

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<std::string> brotli_decompress(const unsigned char* data, size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  size_t available_in = size;
  const uint8_t* next_in = data;
  uint8_t buffer[64 * 1024];
  for (;;) {
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    auto status = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
    if (status == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (status == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::nullopt;  // truncated
  }
}

}  // namespace

std::string percent_decode_path(std::string_view text) {
  std::string raw(text);
  std::string decoded = raw;
  if (GBytes* bytes = g_uri_unescape_bytes(raw.c_str(), -1, nullptr, nullptr)) {
    gsize size = 0;
    auto data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    decoded.assign(data, size);
    g_bytes_unref(bytes);
  }
  // A malformed escape ("%zz") leaves the text as it came.
  gchar* valid = g_utf8_make_valid(decoded.data(), static_cast<gssize>(decoded.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

std::vector<std::string> named_addresses(std::string_view html) {
  std::vector<std::string> out;
  for (std::size_t at = html.find("\"/"); at != std::string_view::npos; at = html.find("\"/", at)) {
    const std::size_t end = html.find('"', at + 1);
    if (end == std::string_view::npos) break;
    out.emplace_back(html.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

std::string content_type_for(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},
      {".json", "application/json"}, {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},
      {".txt", "text/plain"},        {".map", "application/json"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(key, ext)) return std::string(type);
  }
  return "application/octet-stream";
}

AssetServer::AssetServer(const AssetTable& table, ContentPolicy policy)
    : table_(table), policy_(std::move(policy)) {}

const AssetEntry* AssetServer::find(std::string_view key) const {
  auto it = std::lower_bound(table_.entries.begin(), table_.entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == table_.entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> AssetServer::plain(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return brotli_decompress(table_.blob + entry->offset, entry->size);
}

std::optional<std::string> AssetServer::take_warm(std::string_view key) const {
  std::lock_guard lock(warm_mutex_);
  if (auto it = warm_.find(key); it != warm_.end()) {
    auto node = warm_.extract(it);
    return std::move(node.mapped());
  }
  if (!warm_done_) served_early_.emplace(key);
  return std::nullopt;
}

void AssetServer::warm() {
  auto keep = [this](std::string_view key, std::string body) {
    std::lock_guard lock(warm_mutex_);
    if (!served_early_.contains(key)) warm_.emplace(std::string(key), std::move(body));
  };
  if (const AssetEntry* page = find("/index.html")) {
    if (auto html = brotli_decompress(table_.blob + page->offset, page->size)) {
      const auto named = named_addresses(*html);
      keep(page->key, std::move(*html));
      for (const auto& key : named) {
        const AssetEntry* entry = find(key);
        if (!entry) continue;
        if (auto body = brotli_decompress(table_.blob + entry->offset, entry->size)) keep(entry->key, std::move(*body));
      }
    }
  }
  std::lock_guard lock(warm_mutex_);
  warm_done_ = true;
  served_early_.clear();
}

Result<Asset> AssetServer::serve(std::string_view path) const {
  std::string_view trimmed = path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string decoded = percent_decode_path(trimmed);
  if (decoded.empty()) decoded = "index.html";
  else if (decoded.front() == '/') decoded.erase(0, 1);

  const std::string candidates[] = {"/" + decoded, "/" + decoded + ".html",
                                    "/" + decoded + "/index.html", "/index.html"};
  const AssetEntry* entry = nullptr;
  for (const auto& key : candidates) {
    if ((entry = find(key))) break;
  }
  if (!entry) return quorvane_base::fail(fmt::format("asset not found: {}", decoded));

  auto body = take_warm(entry->key);
  if (!body) body = brotli_decompress(table_.blob + entry->offset, entry->size);
  if (!body) return quorvane_base::fail(fmt::format("asset not found: {}", decoded));

  Asset asset;
  asset.key = std::string(entry->key);
  asset.content_type = content_type_for(entry->key);
  if (ends_with(entry->key, ".html")) {
    asset.headers.emplace_back("Content-Security-Policy", policy_.header_for(asset.key));
  }
  asset.body = std::move(*body);
  return asset;
}

}  // namespace quorvane_shell
