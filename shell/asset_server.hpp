#pragma once
// Serves the embedded front-end: maps a request path to an entry of the asset
// table (with the page as the fallback for every unknown path), decompresses
// it, and attaches the content security policy to pages.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "shell/asset_table.hpp"
#include "shell/content_policy.hpp"

namespace quorvane_shell {

struct Asset {
  std::string key;           // the table key that answered, "/index.html"
  std::string content_type;  // "text/html", "text/javascript", ...
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;          // the plain bytes
};

class AssetServer {
 public:
  AssetServer(const AssetTable& table, ContentPolicy policy);

  // `path` is the request address's path, still percent-encoded, without
  // the query or fragment. Fails with "asset not found: {}" only when not
  // even the page exists.
  quorvane_base::Result<Asset> serve(std::string_view path) const;

  // The decompressed bytes of one entry, or nothing when the key is absent.
  std::optional<std::string> plain(std::string_view key) const;
  // Unpacks the page and the files it names by their address ("/assets/…")
  // ahead of their requests, so that the window's first requests find them
  // ready; each is handed out once, to the next serve() that asks for it,
  // and a file asked for before its unpacking ahead is done is not kept.
  // Call it once, before the window opens; serve() may run meanwhile on
  // other threads.
  void warm();

 private:
  const AssetEntry* find(std::string_view key) const;
  // The unpacked bytes of `key` when warm() left them, taken out.
  std::optional<std::string> take_warm(std::string_view key) const;

  const AssetTable& table_;
  ContentPolicy policy_;
  // Guards the three below: what warm() unpacked and nothing has taken yet,
  // the keys served before warm() finished (it keeps none of those), and
  // whether it has finished.
  mutable std::mutex warm_mutex_;
  mutable std::map<std::string, std::string, std::less<>> warm_;
  mutable std::set<std::string, std::less<>> served_early_;
  mutable bool warm_done_ = false;
};

// The addresses a page names in its quoted attributes that start with "/"
// (its scripts and style sheets), in the page's order.
std::vector<std::string> named_addresses(std::string_view html);

// The media type the page's files are served with, from the file's name.
std::string content_type_for(std::string_view key);

// Percent-decodes `text`; bytes that do not form UTF-8 become U+FFFD.
std::string percent_decode_path(std::string_view text);

}  // namespace quorvane_shell
