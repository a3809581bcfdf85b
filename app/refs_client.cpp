#include "app/refs_client.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/json.hpp"
#include "refs/client.hpp"

namespace quorvane_lib::refs {
namespace {

// The components that name a folder: separators, a final "/" and "." after
// the first component say nothing.
std::vector<std::filesystem::path> components(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : folder) {
    if (part.empty()) continue;
    if (part == "." && !parts.empty()) continue;
    parts.push_back(part);
  }
  return parts;
}

#ifdef QUORVANE_TEST_COMMANDS
// Test builds only: QUORVANE_TEST_CATALOGUES names a JSON file that points
// the catalogues and sites at loopback doubles, so that end-to-end tests
// drive the real program without leaving the machine:
// {"catalogues": {"crossref": "http://127.0.0.11:8001", …},
//  "sites": {"doi_resolver": "…", …}, "pacing_ms": 0}.
// Other builds have no such door.
std::optional<quorvane_refs::ClientOptions> test_options() {
  const char* file = std::getenv("QUORVANE_TEST_CATALOGUES");
  if (file == nullptr || *file == '\0') return std::nullopt;
  auto read = quorvane_base::read_json_file(file);
  if (!read || !read->is_object()) return std::nullopt;
  quorvane_refs::ClientOptions options;
  const nlohmann::json& catalogues = (*read)["catalogues"];
  const std::pair<const char*, quorvane_base::http::Endpoint*> endpoints[] = {
      {"crossref", &options.catalogues.crossref}, {"arxiv", &options.catalogues.arxiv},
      {"dblp", &options.catalogues.dblp},         {"openalex", &options.catalogues.openalex},
      {"wikidata", &options.catalogues.wikidata}};
  for (const auto& [name, endpoint] : endpoints) {
    if (!catalogues.is_object() || !catalogues.contains(name) || !catalogues[name].is_string()) continue;
    if (auto parsed = quorvane_base::http::Endpoint::parse(catalogues[name].get<std::string>())) *endpoint = *parsed;
  }
  const nlohmann::json& sites = (*read)["sites"];
  const std::pair<const char*, std::string*> hosts[] = {
      {"doi_resolver", &options.sites.doi_resolver}, {"arxiv", &options.sites.arxiv},
      {"openalex", &options.sites.openalex},         {"wikidata", &options.sites.wikidata},
      {"dblp", &options.sites.dblp},                 {"code_host", &options.sites.code_host}};
  for (const auto& [name, host] : hosts) {
    if (sites.is_object() && sites.contains(name) && sites[name].is_string()) *host = sites[name].get<std::string>();
  }
  if (const nlohmann::json& pacing = (*read)["pacing_ms"]; pacing.is_number_unsigned()) {
    std::chrono::milliseconds every(pacing.get<std::uint64_t>());
    options.intervals = {every, every, every, every};
  }
  return options;
}
#else
std::optional<quorvane_refs::ClientOptions> test_options() { return std::nullopt; }
#endif

}  // namespace

std::filesystem::path mathlib_bibliography(const std::filesystem::path& project) {
  return project / ".lake" / "packages" / "mathlib" / "docs" / "references.bib";
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

quorvane_base::Result<std::shared_ptr<quorvane_refs::Client>> client(Refs& refs,
                                                                     const std::optional<std::string>& project) {
  std::filesystem::path folder = project ? std::filesystem::path(*project) : std::filesystem::path();
  std::lock_guard lock(refs.mutex);
  if (refs.kept && same_folder(refs.kept->first, folder)) return refs.kept->second;

  quorvane_refs::ClientOptions options =
      refs.options ? *refs.options : test_options().value_or(quorvane_refs::ClientOptions{});
  options.bibliography.reset();
  if (project) {
    std::error_code error;
    auto file = mathlib_bibliography(folder);
    if (std::filesystem::exists(file, error)) options.bibliography = file;
  }
  auto made = quorvane_refs::Client::create(std::move(options));
  if (!made) return made.error();
  auto shared = std::make_shared<quorvane_refs::Client>(std::move(made).value());
  refs.kept.emplace(std::move(folder), shared);
  return shared;
}

}  // namespace quorvane_lib::refs
