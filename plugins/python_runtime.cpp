#include "plugins/python_runtime.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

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

// The whole of a regular file, or nothing. A folder (the empty name names
// the runtime's folder itself) or an unreadable file is nothing.
std::optional<std::string> read_whole(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::string_view runtime_content_type(std::string_view file) {
  const auto dot = file.rfind('.');
  const std::string_view after = dot == std::string_view::npos ? file : file.substr(dot + 1);
  if (after == "js" || after == "mjs") return "text/javascript";
  if (after == "wasm") return "application/wasm";
  if (after == "json") return "application/json";
  return "application/zip";
}

SchemeAnswer kvdpy_answer(std::string_view path, const std::filesystem::path& runtime_folder) {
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
  if (first != "runtime") return not_found();
  if (runtime_folder.empty() || file.empty()) return plain(404, RUNTIME_MISSING);
  auto bytes = read_whole(runtime_folder / std::string(file));
  if (!bytes) return plain(404, RUNTIME_MISSING);
  return answer(200, runtime_content_type(file), std::move(*bytes));
}

nlohmann::json page_packages() {
  return nlohmann::json{{"packages", nlohmann::json::array()},
                        {"runtime", std::string(KVDPY_ADDRESS) + "/runtime/"},
                        {"wheels", nlohmann::json::array()}};
}

}  // namespace quorvane_plugins
