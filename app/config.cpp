/*
 * Turns the compiled-in JSON text into the AppConfig record. `build` parses the text, checks the
 * version and development address, fills in each window and policy directive, and last puts the
 * update service into the plug-in settings; the first failure is returned as a message.
 * `build_on_own_thread` runs it on a thread with a fixed stack size, joins that thread, and ends
 * the process if no record came out.
 */
#include "app/config.hpp"

#include <glib.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include <fmt/format.h>

namespace quorvane_lib::config {

using quorvane_base::fail;
using quorvane_base::Result;
using ordered = nlohmann::ordered_json;

namespace {

bool is_semantic_version(const std::string& text) {
  // Made once, on first use. "1.0.0-beta.2" matches; "1.0" lacks a part and "01.0.0" has a leading
  // zero, so both are refused.
  static const std::regex pattern(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
  return std::regex_match(text, pattern);
}

template <class T>
T value_or(const ordered& object, const char* key, T fallback) {
  auto it = object.find(key);
  // A null counts as absent: `"minWidth": null` gives 0. A value of the wrong type, such as text
  // for a width, throws from `get` and is reported by `build`.
  if (it == object.end() || it->is_null()) return fallback;
  return it->get<T>();
}

quorvane_shell::WindowSpec window_from(const ordered& w, const std::string& product) {
  quorvane_shell::WindowSpec spec;
  spec.label = value_or<std::string>(w, "label", "main");
  spec.title = value_or<std::string>(w, "title", product);
  spec.url = value_or<std::string>(w, "url", "index.html");
  spec.width = value_or<int>(w, "width", 1200);
  spec.height = value_or<int>(w, "height", 800);
  spec.min_width = value_or<int>(w, "minWidth", 0);
  spec.min_height = value_or<int>(w, "minHeight", 0);
  spec.resizable = value_or<bool>(w, "resizable", true);
  spec.visible = value_or<bool>(w, "visible", true);
  spec.decorations = value_or<bool>(w, "decorations", true);
  spec.focus = value_or<bool>(w, "focus", true);
  spec.maximized = value_or<bool>(w, "maximized", false);
  spec.fullscreen = value_or<bool>(w, "fullscreen", false);
  return spec;
}

}  // namespace

Result<AppConfig> build(std::string_view text, std::string_view update_endpoint,
                        std::string_view update_pubkey) {
  ordered file;
  try {
    file = ordered::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(fmt::format("the configuration is not JSON: {}", e.what()));
  }
  // Required keys are read with `at`, which throws when one is missing, so a single catch covers
  // them all.
  try {
    AppConfig config;
    config.product_name = file.at("productName").get<std::string>();
    config.version = file.at("version").get<std::string>();
    config.identifier = file.at("identifier").get<std::string>();
    config.description = "Quorvane: mathematics and computer science, seen and checked";
    if (!is_semantic_version(config.version)) {
      return fail(fmt::format("the version {} is not a semantic version", config.version));
    }
    config.dev_url = file.at("build").at("devUrl").get<std::string>();
    if (!g_uri_is_valid(config.dev_url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
      return fail(fmt::format("the development address {} is not an address", config.dev_url));
    }
    for (const auto& w : file.at("app").at("windows")) {
      config.windows.push_back(window_from(w, config.product_name));
    }
    for (const auto& [name, sources] : file.at("app").at("security").at("csp").items()) {
      config.csp.emplace_back(name, sources.get<std::string>());
    }
    // The record holds plain JSON while the file was read as ordered JSON, so the section is
    // converted by way of its text. A missing section becomes an empty object.
    config.plugins = nlohmann::json::parse(value_or<ordered>(file, "plugins", ordered::object()).dump());
    // Either value alone is enough to replace the section; without an endpoint the list is empty.
    if (!update_endpoint.empty() || !update_pubkey.empty()) {
      config.plugins["updater"] = {
          {"endpoints", update_endpoint.empty() ? nlohmann::json::array()
                                                : nlohmann::json::array({update_endpoint})},
          {"pubkey", update_pubkey}};
    }
    return config;
  } catch (const nlohmann::json::exception& e) {
    return fail(fmt::format("the configuration is incomplete: {}", e.what()));
  }
}

AppConfig build_on_own_thread() {
  // Lives on the caller's stack, so the join below must come before the result is read or this
  // function returns.
  struct Work {
    std::optional<Result<AppConfig>> result;
  } work;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  pthread_t thread;
  int err = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* w = static_cast<Work*>(data);
        pthread_setname_np(pthread_self(), "config");
        // An exception leaving a thread's start function would end the process without the message
        // printed below.
        try {
          w->result.emplace(build(embedded_text(), build_update_endpoint(), build_update_pubkey()));
        } catch (const std::exception& e) {
          w->result.emplace(fail(e.what()));
        }
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(err));
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!work.result || !work.result->ok()) {
    std::fprintf(stderr, "the generated configuration failed during its creation: %s\n",
                 work.result ? work.result->message().c_str() : "no result");
    std::exit(101);
  }
  return std::move(*work.result).value();
}

}  // namespace quorvane_lib::config
