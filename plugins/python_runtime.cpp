/*
 * Serves the page's Python runtime files and the wheels of installed plug-ins, and tells the page
 * which packages and wheels to load. A request path is cut into a first part and one file name:
 * "runtime" selects the runtime folder, any other first part is looked up in the registry as a
 * plug-in id. Both branches read through one helper, which yields a whole regular file or nothing.
 * The wheel addresses that page_packages builds have the same id-then-file shape that kvdpy_answer
 * takes apart.
 */
#include "plugins/python_runtime.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "base/unique_fd.hpp"
#include "plugins/registry.hpp"

namespace quorvane_plugins {

namespace {

// The content type goes in the header list too: the page's fetch reads it
// from there (WebAssembly's streaming compile refuses a response without it).
SchemeAnswer answer(int status, std::string_view content_type, std::string body) {
  return SchemeAnswer{status,
                      std::string(content_type),
                      {{"Content-Type", std::string(content_type)}, {"Access-Control-Allow-Origin", "*"}},
                      std::move(body)};
}

SchemeAnswer plain(int status, std::string_view body) { return answer(status, "text/plain", std::string(body)); }

SchemeAnswer not_found() { return plain(404, "not found"); }

// The whole of a regular file that resolves inside `folder`, or nothing. A
// folder (the empty name names the folder itself), a link leading out of
// it, or an unreadable file is nothing.
std::optional<std::string> read_whole(const std::filesystem::path& folder, std::string_view name) {
  std::error_code error;
  const auto base = std::filesystem::canonical(folder, error);
  if (error || name.empty()) return std::nullopt;
  const auto file = std::filesystem::canonical(folder / std::string(name), error);
  // Compared after links are resolved, so the target must lie directly in the folder: a link to a
  // sibling file passes, one into a subfolder does not.
  if (error || file.parent_path() != base) return std::nullopt;
  // The path is already resolved, so O_NOFOLLOW fails only if its last component has become a link
  // since.
  quorvane_base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  // Asked of the open descriptor, so type and size belong to the file being read; a folder also
  // opens read-only and is turned away here.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t have = 0;
  // One read may return less than asked. End of file before the measured size gives nothing, not a
  // body padded with zero bytes; an empty file gives an empty string.
  while (have < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    have += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace

std::string_view runtime_content_type(std::string_view file) {
  const auto dot = file.rfind('.');
  // A name without a dot counts as its own extension, so "js" is text/javascript too.
  const std::string_view after = dot == std::string_view::npos ? file : file.substr(dot + 1);
  if (after == "js" || after == "mjs") return "text/javascript";
  if (after == "wasm") return "application/wasm";
  if (after == "json") return "application/json";
  return "application/zip";
}

SchemeAnswer kvdpy_answer(std::string_view path, const std::filesystem::path& runtime_folder,
                          const std::optional<std::filesystem::path>& plugins_folder) {
  // Cut first, so a slash in the query is not taken for part of the path: "runtime/a.js?v=1/2"
  // becomes "runtime/a.js".
  if (auto query = path.find('?'); query != std::string_view::npos) path = path.substr(0, query);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return not_found();
  const std::string_view first = path.substr(0, slash);
  const std::string_view file = path.substr(slash + 1);
  // One level only, and no hidden names: "..", "./x" and "a/../b" never get
  // past here. The path is not percent-decoded, so "%2e%2e" is a plain name.
  if (file.find('/') != std::string_view::npos || file.find('\\') != std::string_view::npos ||
      (!file.empty() && file.front() == '.')) {
    return not_found();
  }
  // Tested before the registry, so a plug-in with the id "runtime" is not reachable here.
  if (first == "runtime") {
    if (runtime_folder.empty() || file.empty()) return plain(404, RUNTIME_MISSING);
    auto bytes = read_whole(runtime_folder, file);
    if (!bytes) return plain(404, RUNTIME_MISSING);
    return answer(200, runtime_content_type(file), std::move(*bytes));
  }
  // Keeps "order.json" and other files beside the wheels from being served.
  if (file.size() < 4 || !(file.ends_with(".whl") || file.ends_with(".zip"))) return not_found();
  if (!plugins_folder) return plain(500, "no data folder");
  const auto folder = registry::Registry(*plugins_folder).dir_of(first);
  if (!folder) return not_found();
  auto bytes = read_whole(*folder / "wheels", file);
  if (!bytes) return not_found();
  return answer(200, "application/zip", std::move(*bytes));
}

nlohmann::json page_packages(const std::filesystem::path& plugins_folder) {
  const registry::Registry registry(plugins_folder);
  // File names listed so far, across plug-ins: when two list "a.whl", only the first one's address
  // is given.
  std::vector<std::string> taken;
  nlohmann::json wheels = nlohmann::json::array();
  for (const auto& plugin : registry.installed()) {
    if (!plugin.enabled || !plugin.manifest || !plugin.manifest->python) continue;
    const auto folder = registry.dir_of(plugin.id);
    if (!folder) continue;
    std::ifstream in(*folder / "wheels" / "order.json", std::ios::binary);
    if (!in) continue;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions off, broken JSON becomes a discarded value, which is no array, so that
    // plug-in is skipped.
    const auto order = nlohmann::json::parse(text, nullptr, false);
    // One entry that is not a string drops the plug-in's whole list; get<std::string> below would
    // throw on it.
    if (!order.is_array() ||
        !std::all_of(order.begin(), order.end(), [](const nlohmann::json& n) { return n.is_string(); })) {
      continue;
    }
    for (const auto& name : order) {
      const std::string file = name.get<std::string>();
      if (std::find(taken.begin(), taken.end(), file) != taken.end()) continue;
      taken.push_back(file);
      wheels.push_back(std::string(KVDPY_ADDRESS) + "/" + plugin.id + "/" + file);
    }
  }
  return nlohmann::json{{"packages", registry.python_packages()},
                        {"runtime", std::string(KVDPY_ADDRESS) + "/runtime/"},
                        {"wheels", std::move(wheels)}};
}

}  // namespace quorvane_plugins
