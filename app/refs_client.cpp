#include "app/refs_client.hpp"

#include <system_error>
#include <vector>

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

  quorvane_refs::ClientOptions options = refs.options ? *refs.options : quorvane_refs::ClientOptions{};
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
