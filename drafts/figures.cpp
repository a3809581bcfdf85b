#include "drafts/figures.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "drafts/store.hpp"
#include "base/atomic_file.hpp"
#include "base/errno_text.hpp"
#include "base/json.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_drafts::figures {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using quorvane_base::fail;

namespace {

// The whole file, or nullopt when there is none.
Result<std::optional<std::string>> read_file(const fs::path& file) {
  std::error_code missing;
  if (fs::status(file, missing).type() == fs::file_type::not_found) {
    return std::optional<std::string>();
  }
  auto opened = quorvane_drafts::open_regular(file);
  if (!opened) return opened.error();
  const quorvane_base::UniqueFd fd = std::move(*opened);
  std::string text;
  char chunk[1 << 16];
  while (true) {
    const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(quorvane_base::errno_text(errno));
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(text));
}

}  // namespace

Result<fs::path> path(const fs::path& data_folder) {
  std::error_code error;
  fs::create_directories(data_folder, error);
  if (error) return fail(error.message());
  return data_folder / "figures.json";
}

Result<ordered_json> figures_read(const fs::path& data_folder) {
  auto file = path(data_folder);
  if (!file) return file.error();
  auto text = read_file(*file);
  if (!text) return text.error();
  if (!text->has_value()) return ordered_json();
  if (!quorvane_drafts::is_utf8(**text)) return fail("stream did not contain valid UTF-8");
  auto value = quorvane_base::parse_json(**text);
  if (!value) return fail(fmt::format("figures.json: {}", value.message()));
  if (!value->is_array()) return fail("figures.json is not a list of figures");
  return ordered_json(*value);
}

Result<ordered_json> figures_write(const fs::path& data_folder, const json& figures) {
  auto file = path(data_folder);
  if (!file) return file.error();
  if (!figures.is_array()) return fail("Your figures must be a list");
  if (figures.size() > kMaxFigures ||
      std::any_of(figures.begin(), figures.end(),
                  [](const json& item) { return !item.is_object(); })) {
    return fail(
        fmt::format("Your figures must be at most {} figures, each an object", kMaxFigures));
  }
  // nlohmann::json keeps object keys in ascending order, so the compact dump
  // is the stored form.
  const std::string text = figures.dump(-1, ' ', false, json::error_handler_t::replace);
  // Through a unique sibling: another instance of the program may be saving
  // its list at the same moment.
  if (auto written = quorvane_base::write_file_atomically(*file, text); !written) {
    return written.error();
  }
  return ordered_json();
}

}  // namespace quorvane_drafts::figures
