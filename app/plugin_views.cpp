#include "app/plugin_views.hpp"

#include <charconv>
#include <mutex>

#include <fmt/format.h>

namespace quorvane_lib::plugins {

namespace {

quorvane_plugins::SchemeAnswer view_answer(int status, std::string_view type, std::string body) {
  return {status,
          std::string(type),
          {{"Content-Type", std::string(type)},
           {"Access-Control-Allow-Origin", "*"},
           {"Content-Security-Policy", std::string(VIEW_POLICY)}},
          std::move(body)};
}

// The number of a name "v{n}" exactly as view_put writes it.
std::optional<std::uint64_t> view_number(std::string_view name) {
  if (name.size() < 2 || name.front() != 'v' || name[1] == '0') return std::nullopt;
  std::uint64_t number = 0;
  const char* end = name.data() + name.size();
  const auto [at, error] = std::from_chars(name.data() + 1, end, number);
  if (error != std::errc() || at != end) return std::nullopt;
  return number;
}

}  // namespace

Answer view_put(Views& views, const std::string& html) {
  if (html.size() > MAX_VIEW_BYTES) return quorvane_base::fail("an output of more than 32 MB");
  std::uint64_t number = 0;
  {
    std::lock_guard lock(views.mutex);
    number = ++views.counter;
    views.pages[number] = html;
    if (number > VIEWS_KEPT) views.pages.erase(number - VIEWS_KEPT);
  }
  return answer(nlohmann::json(fmt::format("kvdview://localhost/v{}", number)));
}

quorvane_plugins::SchemeAnswer kvdview_answer(Views& views, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (const auto number = view_number(path)) {
    std::lock_guard lock(views.mutex);
    if (const auto found = views.pages.find(*number); found != views.pages.end()) {
      return view_answer(200, "text/html; charset=utf-8", found->second);
    }
  }
  return view_answer(404, "text/plain", "gone");
}

}  // namespace quorvane_lib::plugins
