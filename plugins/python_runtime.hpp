#pragma once
// The page's Python runtime as the `kvdpy` scheme serves it, and the package
// list the page loads into it.
//
// Addresses are "kvdpy://localhost" and a path; only the path counts. The
// runtime's files live under "/runtime/{file}", one folder deep: a file name
// with a separator or a leading "." never reaches the file system, so no
// address reaches outside the runtime's folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane_plugins {

// The scheme's address, without a trailing "/".
inline constexpr std::string_view KVDPY_ADDRESS = "kvdpy://localhost";
inline constexpr std::string_view RUNTIME_MISSING = "Python's runtime is not downloaded yet: open Set up";

// One complete answer of the scheme; `headers` are "Content-Type" and
// "Access-Control-Allow-Origin", in that order.
struct SchemeAnswer {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The content type of a runtime file, from the text after its last ".".
std::string_view runtime_content_type(std::string_view file);

// Answers one `kvdpy` request from its path (still percent-encoded, query
// ignored). `runtime_folder` is the runtime's folder, possibly empty when
// there is none; "/{id}/{file}.whl" (or ".zip") is a wheel in the "wheels"
// folder of the installed plug-in `id` of `plugins_folder` (none when there
// is no data folder). A file is served only when it resolves, links
// followed, inside the folder it was asked of.
SchemeAnswer kvdpy_answer(std::string_view path, const std::filesystem::path& runtime_folder,
                          const std::optional<std::filesystem::path>& plugins_folder = std::nullopt);

// The answer of `python_packages`: {packages, runtime, wheels}: what the
// switched-on plug-ins of `plugins_folder` ask for, and their wheels'
// addresses from each "wheels/order.json", each file name once.
nlohmann::json page_packages(const std::filesystem::path& plugins_folder);

}  // namespace quorvane_plugins
